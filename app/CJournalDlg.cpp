#include "app/CJournalDlg.h"

#include "ui_CJournalDlg.h"

#include "app/JournalModel.h"
#include "device/Csv.h"
#include "device/KvDevice.h"
#include "ui/FileChooser.h"
#include "ui/PromptBox.h"

#include <QHeaderView>

CJournalDlg::CJournalDlg(qelvo::KvDevice& device, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CJournalDlg>()), m_model(new JournalModel(this)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);

    QTableView* list = m_ui->journalList;
    list->setModel(m_model);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->horizontalHeader()->setSectionsClickable(false);
    list->horizontalHeader()->setStretchLastSection(false);
    const int widths[JournalModel::ColumnCount] = {140, 110, 170, 300, 150};
    for (int column = 0; column < JournalModel::ColumnCount; ++column)
        list->setColumnWidth(column, widths[column]);
    list->horizontalHeader()->setSectionResizeMode(JournalModel::ChangesColumn, QHeaderView::Stretch);

    connect(m_ui->filterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->setFilter(text);
        showCount();
    });
    connect(m_ui->exportButton, &QPushButton::clicked, this, &CJournalDlg::exportShown);

    if (!m_model->load(device))
        qelvo::ui::prompt(this, tr("操作记录无法读取：通讯录数据库无法打开或已损坏。"));
    showCount();
}

CJournalDlg::~CJournalDlg() = default;

void CJournalDlg::showCount() {
    m_ui->countLabel->setText(tr("%1 / %2 条").arg(m_model->rowCount()).arg(m_model->totalCount()));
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
    if (!path.isEmpty())
        exportTo(path);
}
