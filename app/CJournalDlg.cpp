/*
 * Lists the journal with a filter, a count and a CSV export, and undoes a chosen entry. The model
 * does the reading and filtering; the feed's signal brings new entries in without a full reload,
 * while an undo ends with one. Counting is put off by a timer while a filter is being typed,
 * because it may read the whole journal. The two free functions at namespace level set up and
 * update a journal list, and the device window uses them too, so a change to them shows in both
 * windows.
 */
#include "app/CJournalDlg.h"

#include "ui_CJournalDlg.h"

#include "app/JournalFeed.h"
#include "app/JournalModel.h"
#include "device/Csv.h"
#include "device/api/KvService.h"
#include "ui/FileChooser.h"
#include "ui/PromptBox.h"
#include "venue/ui/CUndoDlg.h"

#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

// The feed is built from m_journal, so m_journal must stay declared ahead of m_feed in the class.
CJournalDlg::CJournalDlg(Needs ports, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CJournalDlg>()), m_ports(ports),
      m_journal(ports.get<qelvo::ports::JournalPort>()), m_book(ports), m_model(new JournalModel(this)),
      m_feed(new qelvo::JournalFeed(m_journal, this)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);

    QTableView* list = m_ui->journalList;
    qelvo::setUpJournalList(*list, m_model);

    // The rows follow each keystroke at once; only the count may lag behind.
    connect(m_ui->filterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setFilter(text);
        showCount();
    });
    // Each start() begins the 300 ms anew: keys typed 100 ms apart lead to one count, 300 ms after
    // the last of them.
    m_countTimer.setSingleShot(true);
    m_countTimer.setInterval(300);
    connect(&m_countTimer, &QTimer::timeout, this, &CJournalDlg::tellCount);
    connect(m_ui->exportButton, &QPushButton::clicked, this, &CJournalDlg::exportShown);
    connect(m_ui->undoButton, &QPushButton::clicked, this, &CJournalDlg::undoSelected);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
        const QModelIndex index = list->indexAt(at);
        // A click below the last row hits no entry, so no menu opens.
        if (!index.isValid())
            return;
        QMenu menu(this);
        QAction* undo = menu.addAction(tr("撤销此修改..."));
        // An entry that cannot be undone keeps the command in its menu, greyed out, so the
        // operator sees that it exists. Closing the menu without a choice returns null, which
        // differs from undo.
        undo->setEnabled(qelvo::venue::isUndoable(m_model->entryAt(index.row()).action));
        if (menu.exec(list->viewport()->mapToGlobal(at)) == undo)
            undoRow(index.row());
    });

    connect(m_feed, &qelvo::JournalFeed::changed, this, &CJournalDlg::takeNewEntries);

    reload();
}

QTableView* CJournalDlg::list() const {
    return m_ui->journalList;
}

void CJournalDlg::takeNewEntries() {
    qelvo::takeNewEntries(*m_ui->journalList, *m_model);
    showCount();
}

// The model must be set first: column widths and the resize mode of a single column apply to
// sections that exist only once the model is there.
void qelvo::setUpJournalList(QTableView& list, JournalModel* model) {
    list.setModel(model);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setWordWrap(false);
    list.verticalHeader()->hide();
    // One fixed height for all rows spares the view measuring each one; takeNewEntries also relies
    // on it when it scrolls by pixels.
    list.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list.verticalHeader()->setDefaultSectionSize(list.fontMetrics().height() + 6);
    list.horizontalHeader()->setSectionsClickable(false);
    list.horizontalHeader()->setStretchLastSection(false);
    // The device column holds a serial and a handset's ID, the operator's a user at a LAN address.
    const int widths[JournalModel::ColumnCount] = {140, 170, 190, 300, 150, 190};
    // The array is sized by ColumnCount, so a column added to the model without a width here would
    // get 0 and not be seen.
    for (int column = 0; column < JournalModel::ColumnCount; ++column)
        list.setColumnWidth(column, widths[column]);
    // This column takes whatever width the others leave, so its number in the array has no lasting
    // effect.
    list.horizontalHeader()->setSectionResizeMode(JournalModel::ChangesColumn, QHeaderView::Stretch);
}

void qelvo::takeNewEntries(QTableView& list, JournalModel& model) {
    QScrollBar* bar = list.verticalScrollBar();
    // Read before the refresh, because the new rows go in above the ones on screen.
    const int scrolled = bar->value();
    const int added = model.refresh();
    // At the very top nothing is moved, and the new entries simply appear there.
    if (added <= 0 || scrolled == 0)
        return;
    // The bar counts rows in one scroll mode and pixels in the other. With 3 new rows, a value of
    // 12 becomes 15 by rows; with rows 21 pixels high, 200 becomes 263 by pixels.
    const int step = list.verticalScrollMode() == QAbstractItemView::ScrollPerItem
                         ? 1
                         : list.verticalHeader()->defaultSectionSize();
    // The range follows the new rows only when the view lays itself out again.
    bar->setMaximum(bar->maximum() + added * step);
    // setValue clamps to the maximum, so the maximum has to be raised first or a list near its end
    // would slip.
    bar->setValue(scrolled + added * step);
}

void CJournalDlg::reload() {
    if (!m_model->load(m_journal))
        qelvo::ui::prompt(this, tr("操作记录无法读取：通讯录数据库无法打开或已损坏。"));
    // Runs after a failed load too, so the label matches what the model holds then.
    showCount();
}

void CJournalDlg::undoSelected() {
    const QModelIndex current = m_ui->journalList->currentIndex();
    if (!current.isValid()) {
        qelvo::ui::prompt(this, tr("请先在列表中选择要撤销的记录。"));
        return;
    }
    undoRow(current.row());
}

void CJournalDlg::undoRow(int row) {
    // Callers outside the window may pass any row, so one out of range is ignored without a
    // message.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const qelvo::venue::JournalRef entry = m_model->entryAt(row);
    qelvo::venue::BookNow book;
    // The phone book is read only when the entry is none of these three actions. For them book
    // goes to planUndo with neither entries nor a failure.
    if (entry.action != KV_JOURNAL_BS_WRITE && entry.action != KV_JOURNAL_TERMINAL_WRITE &&
        entry.action != KV_JOURNAL_BATCH) {
        qelvo::PhoneBookRead read = m_book.read();
        if (read.failed()) {
            book.failure = read.failure;
        } else {
            // Creates the map even if the book has no entries, so that an empty book differs from
            // one that was not read.
            book.entries.emplace();
            for (const qelvo::PhoneBookEntry& e : read.entries)
                (*book.entries)[e.id] = e.name;
        }
    }
    const qelvo::venue::UndoPlan plan = qelvo::venue::planUndo(m_ports, entry, m_model->allEntries(), book);
    // The plan is checked before any window opens; a refusal ends here and leaves the list as it
    // was.
    if (!plan.ok()) {
        qelvo::ui::prompt(this, plan.refusal);
        return;
    }
    CUndoDlg dialog(m_ports, m_book, plan, this);
    dialog.exec();
    // Done however the dialog ended, because its run may have added entries to the journal.
    reload();
}

CJournalDlg::~CJournalDlg() = default;

// Goes through the edit's textChanged signal, so the filter and the count follow as if it had been
// typed.
void CJournalDlg::showOnly(const QString& text) {
    m_ui->filterEdit->setText(text);
}

void CJournalDlg::showCount() {
    // Counting what a filter lets through reads every entry: done once the typing pauses, unless
    // every one is read already.
    m_countTimer.stop();
    // A filter of blanks counts as none here and in tellCount; the two tests must stay the same,
    // or the costly count would run without the pause.
    if (!m_model->atEnd() && !m_ui->filterEdit->text().trimmed().isEmpty()) {
        m_countTimer.start();
        return;
    }
    tellCount();
}

// Without a filter the number shown is the total itself, so nothing has to be matched.
void CJournalDlg::tellCount() {
    const int shown =
        m_ui->filterEdit->text().trimmed().isEmpty() ? m_model->totalCount() : m_model->matchCount();
    m_ui->countLabel->setText(tr("%1 / %2 条").arg(shown).arg(m_model->totalCount()));
}

bool CJournalDlg::exportTo(const QString& path) {
    QString error;
    if (qelvo::csv::writeFile(path, m_model->shownRows(), &error))
        return true;
    qelvo::ui::prompt(this, tr("导出失败：%1").arg(error));
    return false;
}

void CJournalDlg::exportShown() {
    const QString path =
        qelvo::ui::chooseCsvFile(this, qelvo::ui::FileMode::Save, tr("导出操作记录"), tr("操作记录.csv"));
    // An empty path means the operator cancelled. The result of exportTo is not needed, as it
    // reports a failure itself.
    if (!path.isEmpty())
        exportTo(path);
}
