/*
 * Shows one device of the roster in a window: its facts, the record it last reported as a
 * two-column table, and its journal entries. The window keeps the device's kind and serial rather
 * than a row or a pointer, and looks the entry up again each time the roster reports a change, so
 * it survives rows moving or the device being removed. The record model copies the texts it shows,
 * so it does not depend on the roster between two updates. The journal list is read once at the
 * start and then grows through the feed's signal.
 */
#include "app/CDeviceDlg.h"

#include "ui_CDeviceDlg.h"

#include "app/CJournalDlg.h"
#include "app/JournalFeed.h"
#include "app/JournalModel.h"
#include "app/OverviewModel.h"
#include "device/ports/JournalPort.h"
#include "ui/PromptBox.h"
#include "venue/RecordFields.h"
#include "venue/Roster.h"
#include "venue/ui/DialogWidgets.h"

#include <QDateTime>
#include <QHeaderView>

namespace qelvo {

namespace {

// Turns each field of the list into a name and text pair, appended in list order. A password's
// text is not even asked for: the placeholder goes into the row instead, so neither the cell nor
// its tooltip can show the real value.
template <typename Record>
void addFields(std::vector<std::pair<QString, QString>>& rows,
               const std::vector<venue::fields::Field<Record>>& fields, const Record& record) {
    for (const venue::fields::Field<Record>& field : fields)
        rows.emplace_back(venue::fields::fieldName(field.name),
                          field.password ? DeviceRecordModel::tr("（不显示）") : field.text(record));
}

} // namespace

// Zero or less stands for a time not known and gives "-", where formatting it would show a date of
// 1970 or earlier. Other values are shown in local time.
static QString timeText(qint64 seconds) {
    return seconds > 0
               ? QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
               : QStringLiteral("-");
}

void DeviceRecordModel::show(const venue::KnownDevice& device) {
    beginResetModel();
    m_rows.clear();
    // Without a record neither branch runs and the table ends up empty, which is also how an
    // earlier record is cleared. The two addFields calls of a branch append, so the report fields
    // stand below the settings.
    if (device.hasRecord && device.kind == venue::DeviceKind::BaseStation) {
        addFields(m_rows, venue::fields::bsFields(), device.bs);
        addFields(m_rows, venue::fields::bsReportFields(), device.bs);
    } else if (device.hasRecord) {
        addFields(m_rows, venue::fields::terminalFields(), device.terminal);
        addFields(m_rows, venue::fields::terminalReportFields(), device.terminal);
    }
    endResetModel();
}

int DeviceRecordModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DeviceRecordModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceRecordModel::data(const QModelIndex& index, int role) const {
    // The tooltip carries the same text as the cell, so a value cut off by the column width can
    // still be read.
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const auto& [name, value] = m_rows[static_cast<std::size_t>(index.row())];
    return index.column() == FieldColumn ? name : value;
}

QVariant DeviceRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == FieldColumn ? tr("字段") : tr("值");
}

} // namespace qelvo

// The roster is held by reference and must outlive the window. Both models and the feed are
// children of the window and go with it.
CDeviceDlg::CDeviceDlg(Needs ports, const qelvo::venue::Roster& roster, int kind, QByteArray serial,
                       QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CDeviceDlg>()), m_roster(roster), m_kind(kind),
      m_serial(std::move(serial)), m_record(new qelvo::DeviceRecordModel(this)),
      m_journal(new JournalModel(this)),
      m_feed(new qelvo::JournalFeed(ports.get<qelvo::ports::JournalPort>(), this)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);

    QTableView* record = m_ui->recordTable;
    qelvo::venue::setUpRowList(record);
    record->setModel(m_record);
    record->horizontalHeader()->setSectionsClickable(false);
    record->setColumnWidth(qelvo::DeviceRecordModel::FieldColumn, 200);

    QTableView* list = m_ui->journalTable;
    qelvo::setUpJournalList(*list, m_journal);
    // Every row is this device's.
    list->setColumnHidden(JournalModel::DeviceColumn, true);

    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_feed, &qelvo::JournalFeed::changed, this,
            [this] { qelvo::takeNewEntries(*m_ui->journalTable, *m_journal); });
    connect(&roster, &qelvo::venue::Roster::rowsChanged, this, [this](int first, int last) {
        // The signal gives a range of rows, so the device's present row is looked up first. A
        // removed device gives a negative row, which lies in no range and is skipped here.
        const int row = m_roster.indexOf(m_kind, m_serial);
        if (row >= first && row <= last)
            showFacts();
    });
    // Any removal may be this device's, so the facts are looked up again without comparing rows.
    connect(&roster, &qelvo::venue::Roster::rowRemoved, this, &CDeviceDlg::showFacts);

    showFacts();
    // The serial is set before the load, so that the first read is already for this device.
    m_journal->setDevice(m_serial);
    if (!m_journal->load(ports.get<qelvo::ports::JournalPort>()))
        qelvo::ui::prompt(this, tr("操作记录无法读取：通讯录数据库无法打开或已损坏。"));
}

// Defined here because destroying m_ui needs the complete Ui::CDeviceDlg, which the header merely
// declares.
CDeviceDlg::~CDeviceDlg() = default;

void CDeviceDlg::showFacts() {
    const int row = m_roster.indexOf(m_kind, m_serial);
    // Once the device has left the roster, only the state line changes; the other facts and the
    // record stay as last shown.
    if (row < 0) {
        m_ui->stateValue->setText(tr("已从名册中删除"));
        return;
    }
    const qelvo::venue::RosterEntry& d = m_roster.devices()[static_cast<std::size_t>(row)];
    setWindowTitle(tr("设备详情 - %1").arg(d.idText.isEmpty() ? d.serialText : d.idText));
    m_ui->kindValue->setText(qelvo::OverviewModel::kindText(d));
    m_ui->serialValue->setText(d.serialText);
    m_ui->idValue->setText(d.idText.isEmpty() ? QStringLiteral("-") : d.idText);
    m_ui->nameValue->setText(d.name.isEmpty() ? QStringLiteral("-") : d.name);
    m_ui->firstHeardValue->setText(qelvo::timeText(d.known.firstHeard));
    // The later of the two times counts: with known.lastHeard at 0 and a stored time of
    // 1700000000, the stored one is shown, and "-" appears if both are 0.
    m_ui->lastHeardValue->setText(qelvo::timeText(std::max(d.known.lastHeard, d.storedLastHeard)));
    m_ui->stateValue->setText(qelvo::venue::stateText(d.state));
    m_ui->problemValue->setText(d.problem.isEmpty() ? QStringLiteral("-") : d.problem);
    m_record->show(d.known);
    // The table and the label that stands in for it swap places: exactly one of them is visible.
    m_ui->recordTable->setVisible(d.known.hasRecord);
    m_ui->noRecordLabel->setVisible(!d.known.hasRecord);
}
