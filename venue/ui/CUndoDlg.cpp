#include "venue/ui/CUndoDlg.h"

#include "phonebook/PhoneBook.h"
#include "ui/PromptBox.h"
#include "venue/ui/DialogWidgets.h"
#include "venue/ui/RunPage.h"

#include "ui_CUndoDlg.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

using namespace qelvo::venue;

namespace {

// Copies both the terminal and the base-station record whatever the kind, so one shape serves the
// preview's device names and the verdict list.
SelectedDevice selected(const WriteTarget& t) {
    SelectedDevice d;
    d.kind = t.kind;
    d.serial = t.serial;
    d.terminal = t.terminal;
    d.bs = t.bs;
    // The verdict list names devices; it has no use for their passwords.
    d.terminal.CommPassword = d.bs.CommPassword = d.bs.AreaPassword = 0;
    return d;
}

} // namespace

namespace qelvo::venue {

// The rows keep pointers into plan rather than copies, so the plan must outlive the model and its
// vectors must not be altered while the model is in use.
UndoPreviewModel::UndoPreviewModel(const UndoPlan& plan, QObject* parent) : QAbstractTableModel(parent) {
    for (const DeviceUndoItem& item : plan.devices) {
        SelectedDevice d = selected(item.target);
        const QString device = deviceText(d);
        for (const UndoFieldRow& row : item.rows)
            m_rows.push_back({device, &row, item.currentKnown, item.changedSince});
        // Counted per device, not per row: a device with changedSince set and five restored fields
        // adds five rows but 1 here.
        m_devicesChanged += item.changedSince ? 1 : 0;
    }
    // Book rows pass currentKnown true and deviceChanged false, so their note is either the
    // overwrite warning or empty.
    for (const BookUndoItem& item : plan.book)
        m_rows.push_back({tr("通讯录"), &item.row, true, false});
}

int UndoPreviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int UndoPreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

int UndoPreviewModel::changedSinceCount() const {
    return static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.field->changedSince; }));
}

QVariant UndoPreviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = m_rows[static_cast<size_t>(index.row())];
    const UndoFieldRow& f = *r.field;
    if (role == Qt::ForegroundRole && index.column() == NoteColumn && f.changedSince)
        return QBrush(QColor(255, 0, 0));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case DeviceColumn:
        return r.device;
    case FieldColumn:
        return f.field;
    case ChangeColumn:
        // A password says only whether it changes.
        return f.password ? f.restored : f.current + QStringLiteral(" -> ") + f.restored;
    case NoteColumn:
        if (f.changedSince)
            return tr("此后已被改动，撤销将覆盖");
        if (f.alreadyRestored)
            return tr("最近所知已是原值");
        if (r.deviceChanged)
            return tr("设备的其他设置此后有改动，予以保留");
        if (!r.currentKnown)
            return tr("当前设置未知，按原值写入");
        return QString();
    }
    return {};
}

QVariant UndoPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    // The titles must follow the order of the Column enum. QT_TR_NOOP only marks them for
    // extraction; tr() below looks up the translation on each call.
    const char* const titles[ColumnCount] = {QT_TR_NOOP("设备"), QT_TR_NOOP("字段"),
                                             QT_TR_NOOP("当前值 -> 原值"), QT_TR_NOOP("说明")};
    return tr(titles[section]);
}

} // namespace qelvo::venue

CUndoDlg::CUndoDlg(EnginePorts ports, qelvo::PhoneBook& book, UndoPlan plan, QWidget* parent,
                   EngineOptions options)
    : QDialog(parent), m_ui(std::make_unique<Ui::CUndoDlg>()), m_book(book), m_plan(std::move(plan)),
      m_engine(ports, options), m_preview(m_plan), m_verdicts(m_engine, m_selection) {
    for (const DeviceUndoItem& item : m_plan.devices)
        m_selection.push_back(selected(item.target));
    m_ui->setupUi(this);

    QString text =
        tr("%1\n将恢复 %2 项原值；确认后开始撤销。").arg(m_plan.headline).arg(m_preview.rowCount());
    if (const int changed = m_preview.changedSinceCount())
        text += tr("\n其中 %1 项此后已被改动（标为红色），撤销将覆盖这些改动。").arg(changed);
    if (const int devices = m_preview.devicesChangedSince())
        text += tr("\n%1 台设备的设置已不是此记录写入后的设置。").arg(devices);
    m_ui->previewLabel->setText(text);
    setUpRowList(m_ui->previewView);
    m_ui->previewView->setModel(&m_preview);
    fitColumns(m_ui->previewView);
    m_ui->notesLabel->setText(m_plan.notes.join(u'\n'));
    m_ui->notesLabel->setVisible(!m_plan.notes.isEmpty());
    connect(m_ui->undoButton, &QPushButton::clicked, this, &CUndoDlg::startUndo);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_engine.setAsk(askInPrompt(this));
    m_ui->runPage->attach(m_engine, m_verdicts);
    connect(m_ui->runPage, &qelvo::venue::RunPage::closeRequested, this, &QDialog::accept);
}

CUndoDlg::~CUndoDlg() = default;

// Each column as wide as its longest text, the window as wide as the columns while the screen allows;
// beyond that the list scrolls sideways rather than cutting a text.
void CUndoDlg::fitColumns(QTableView* view) {
    QHeaderView* header = view->horizontalHeader();
    header->setResizeContentsPrecision(-1); // every row: a later row may hold the longest text
    header->setStretchLastSection(false);   // a stretched section keeps no width of its own
    view->resizeColumnsToContents();
    int columns = 0;
    for (int c = 0; c < UndoPreviewModel::ColumnCount; ++c)
        columns += view->columnWidth(c);
    // The list's frame and scroll bar, and the margins of the page's layout and the window's.
    const int margins = style()->pixelMetric(QStyle::PM_LayoutLeftMargin) +
                        style()->pixelMetric(QStyle::PM_LayoutRightMargin);
    const int chrome = 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width() + 2 * margins;
    int width = std::max(DefaultWidth, columns + chrome);
    if (const QScreen* screen = this->screen())
        width = std::min(width, screen->availableGeometry().width());
    header->setStretchLastSection(columns + chrome <= width);
    resize(width, DefaultHeight);
}

bool CUndoDlg::startUndo() {
    if (!m_plan.ok() || m_engine.isRunning())
        return false;
    if (!m_plan.book.empty()) {
        std::vector<std::pair<int, std::optional<QByteArray>>> entries;
        for (const BookUndoItem& item : m_plan.book)
            entries.emplace_back(item.id, item.restore);
        // A failure has been told by the book, with its reason; the preview stays for another try.
        if (!m_book.restore(KV_JOURNAL_PHONEBOOK_UNDO, entries, this))
            return false;
        qelvo::ui::prompt(this, tr("已撤销：%1 条通讯录恢复原值。").arg(entries.size()));
        accept();
        return true;
    }
    std::vector<WriteTarget> targets;
    for (const DeviceUndoItem& item : m_plan.devices)
        targets.push_back(item.target);
    // "否" to the engine's question about devices taken out of reach leaves the preview open.
    if (!m_engine.start(std::move(targets), m_plan.description))
        return false;
    m_ui->pages->setCurrentIndex(RunPage);
    m_ui->runPage->begin();
    return true;
}

void CUndoDlg::tick() {
    m_ui->runPage->tick();
}

QString CUndoDlg::summaryText() const {
    return m_ui->runPage->summaryText();
}

QTimer* CUndoDlg::runTimer() const {
    return m_ui->runPage->timer();
}

void CUndoDlg::done(int result) {
    // Closed mid-run: the run stops; what was sent stays sent, and the verdicts are journalled.
    m_ui->runPage->halt();
    QDialog::done(result);
}
