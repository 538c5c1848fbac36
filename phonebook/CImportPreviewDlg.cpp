/*
 * Plans a phone-book import from the bytes of a file and shows the outcome without storing
 * anything. Both the constructor and a pick in the encoding box go through setEncoding, which
 * plans the import afresh from the kept bytes and the kept copy of the current entries, then hands
 * the plan to present. That fills the list, the labels and the state of the import button from one
 * plan, and keeps it in m_plan, so what plan() returns is what the window shows.
 */
#include "phonebook/CImportPreviewDlg.h"

#include "ui_CImportPreviewDlg.h"

#include "device/TextRules.h"
#include "phonebook/TextListModel.h"
#include "ui/AccessibleNames.h"

#include <QCoreApplication>
#include <QHeaderView>

#include <algorithm>

namespace {

QString kindText(qelvo::PhoneBookImportRow::Kind kind) {
    return qelvo::importKindText(kind);
}

} // namespace

// m_encodings is worked out from m_bytes, not from the parameter, which has been moved from by
// then. This relies on m_bytes being declared before m_encodings in the class.
CImportPreviewDlg::CImportPreviewDlg(const QString& path, QByteArray bytes,
                                     std::vector<qelvo::PhoneBookEntry> current,
                                     qelvo::csv::Encoding encoding, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CImportPreviewDlg>()),
      m_model(new qelvo::TextListModel({QStringLiteral("ID"),
                                        QCoreApplication::translate("qelvo::import", "用户名"),
                                        QCoreApplication::translate("qelvo::import", "变化"),
                                        QCoreApplication::translate("qelvo::import", "原用户名")},
                                       this)),
      m_bytes(std::move(bytes)), m_current(std::move(current)), m_encodings(qelvo::importEncodings(m_bytes)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    qelvo::ui::nameAfterCaption(m_ui->encodingBox, m_ui->encodingLabel);
    m_ui->fileLabel->setText(QCoreApplication::translate("qelvo::import", "文件：%1").arg(path));

    QTableView* list = m_ui->previewList;
    list->setModel(m_model);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->horizontalHeader()->setSectionsClickable(false);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    // Item i of the box is m_encodings[i]; setEncoding and the handler below both convert between
    // the two by position.
    for (const qelvo::csv::Encoding candidate : m_encodings)
        m_ui->encodingBox->addItem(qelvo::csv::encodingName(candidate));
    // A file with the mark says it is UTF-8; without it the encoding is a guess the operator checks.
    m_ui->encodingBox->setEnabled(m_encodings.size() > 1);
    m_ui->encodingNote->setText(
        m_encodings.size() > 1 ? QCoreApplication::translate("qelvo::import", "（猜测，乱码时请换一种编码）")
                               : QCoreApplication::translate("qelvo::import", "（文件标明了 UTF-8 编码）"));

    connect(m_ui->importButton, &QPushButton::clicked, this, [this] {
        if (m_plan.ok)
            accept();
    });
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The first plan is made before the box is connected, so filling the box above, which already
    // changes its current index, plans nothing.
    setEncoding(encoding);
    connect(m_ui->encodingBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_encodings.size()))
            setEncoding(m_encodings[static_cast<std::size_t>(index)]);
    });
}

CImportPreviewDlg::~CImportPreviewDlg() = default;

// An encoding that is not among the candidates is ignored, and the plan and the list stay as they
// were. For a file marked as UTF-8 there is just the one candidate.
void CImportPreviewDlg::setEncoding(qelvo::csv::Encoding encoding) {
    const auto found = std::find(m_encodings.begin(), m_encodings.end(), encoding);
    if (found == m_encodings.end())
        return;
    {
        // Without the blocker, a call from code would change the index, enter setEncoding again
        // through the box's signal and plan the import twice. The block ends before present.
        const QSignalBlocker quiet(m_ui->encodingBox);
        m_ui->encodingBox->setCurrentIndex(static_cast<int>(found - m_encodings.begin()));
    }
    present(qelvo::planPhoneBookImport(m_bytes, encoding, m_current));
}

void CImportPreviewDlg::present(const qelvo::PhoneBookImportPlan& plan) {
    m_plan = plan;
    // What changes the book comes first, in file order; the entries that stay as they are after.
    std::vector<const qelvo::PhoneBookImportRow*> order;
    // The pointers lead into the rows of the plan passed in, which lives until present returns;
    // sorting them leaves the file order in m_plan untouched.
    order.reserve(plan.rows.size());
    for (const qelvo::PhoneBookImportRow& row : plan.rows)
        order.push_back(&row);
    // Stable, so each group keeps its file order: rows that are unchanged, new, unchanged,
    // replaced come out as new, replaced, unchanged, unchanged.
    std::stable_partition(order.begin(), order.end(), [](const qelvo::PhoneBookImportRow* row) {
        return row->kind != qelvo::PhoneBookImportRow::Kind::Unchanged;
    });
    QList<QStringList> rows;
    // A file of 25 entries shows 20 and the label gives both numbers; a file of 3 shows 3.
    const std::size_t shown = std::min(order.size(), static_cast<std::size_t>(PreviewRows));
    for (std::size_t i = 0; i < shown; ++i) {
        const qelvo::PhoneBookImportRow& row = *order[i];
        // The name as the page will show it once stored, so that a wrong encoding shows as garbage here.
        const bool replaced = row.kind == qelvo::PhoneBookImportRow::Kind::Replaced;
        rows.append({QString::number(row.entry.id), qelvo::text::fromDevice(row.entry.name),
                     kindText(row.kind), replaced ? qelvo::text::fromDevice(row.oldName) : QString()});
    }
    m_model->setRows(std::move(rows));
    m_ui->rowsLabel->setText(
        plan.ok ? QCoreApplication::translate("qelvo::import",
                                              "文件中共 %1 条，新增和替换的在前；前 %2 条保存后如下：")
                      .arg(plan.rows.size())
                      .arg(shown)
                : QString());
    m_ui->summaryLabel->setText(
        plan.ok ? plan.summary()
                : QCoreApplication::translate("qelvo::import", "无法导入：%1。").arg(plan.refusal()));
    m_ui->summaryLabel->setStyleSheet(plan.ok ? QString() : QStringLiteral("color: rgb(255, 0, 0);"));
    m_ui->importButton->setEnabled(plan.ok);
}
