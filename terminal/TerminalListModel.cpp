#include "terminal/TerminalListModel.h"

#include "device/TextRules.h"
#include "device/Translated.h"
#include "device/api/InstallationRanges.h"
#include "device/text/TextCore.h"

#include <algorithm>
#include <cstring>

namespace qelvo {

namespace {
// Indexed by Column, so the order must follow that enum. The strings are only marked for
// translation here; headerData() translates them.
const char* const ColumnTitles[TerminalListModel::ColumnCount] = {
    QT_TRANSLATE_NOOP("qelvo::TerminalListModel", "机器类型"),
    QT_TRANSLATE_NOOP("qelvo::TerminalListModel", "ID"),
    QT_TRANSLATE_NOOP("qelvo::TerminalListModel", "用户名"),
    QT_TRANSLATE_NOOP("qelvo::TerminalListModel", "频道"),
    QT_TRANSLATE_NOOP("qelvo::TerminalListModel", "通讯密码"),
    QT_TRANSLATE_NOOP("qelvo::TerminalListModel", "硬件序列号"),
};

// Orders rows against a bare ID, for the binary searches over the rows.
struct ById {
    // Both argument orders are needed: equal_range compares a row with the ID as well as the ID
    // with a row, while upper_bound uses the second form alone.
    bool operator()(const TerminalRow* row, uint32_t id) const { return row->id < id; }
    bool operator()(uint32_t id, const TerminalRow* row) const { return id < row->id; }
};
} // namespace

QString TerminalListModel::typeText(uint32_t id) {
    // addReport() also uses the empty result as its range test, so a new kind of terminal has to
    // get a text here before it can be listed.
    if (ranges::isDesktopId(id))
        return i18n::translated("qelvo::TerminalListModel", DesktopText);
    if (ranges::isHandsetId(id))
        return i18n::translated("qelvo::TerminalListModel", HandsetText);
    return {};
}

TerminalListModel::TerminalListModel(QObject* parent) : QAbstractTableModel(parent) {}

TerminalListModel::~TerminalListModel() {
    qDeleteAll(m_rows);
}

int TerminalListModel::addReport(const TerminalCfg& cfg) {
    // At most 27 bytes, as a removal request names the serial.
    const qsizetype serialBytes = static_cast<qsizetype>(textcore::serialView(cfg.Serial).size());
    // fromRawData() wraps the report's bytes without copying them, which is enough for a look-up.
    // The key that stays in the hash is the row's own copy, made below.
    if (m_byDeviceSerial.contains(QByteArray::fromRawData(cfg.Serial, serialBytes)) ||
        typeText(cfg.Id).isEmpty())
        return -1;

    // upper_bound: the new row goes after every row with the same or a lower ID.
    const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), cfg.Id, ById{});
    // With IDs 5, 7, 7, 9 a new 7 gets index 3. The index is taken now because the insertion below
    // invalidates the iterator.
    const int index = static_cast<int>(at - m_rows.begin());

    auto row = std::make_unique<TerminalRow>();
    row->id = cfg.Id;
    row->userName = text::fromDevice(cfg.UserName, sizeof cfg.UserName);
    row->channel = cfg.Channel;
    row->commPassword = static_cast<int32_t>(cfg.CommPassword);
    row->deviceSerial = QByteArray(cfg.Serial, serialBytes);
    row->serial = text::serialToScreen(row->deviceSerial);

    beginInsertRows({}, index, index);
    // The hash entry has to come before release(), which leaves row empty.
    m_byDeviceSerial.insert(row->deviceSerial, row.get());
    m_rows.insert(at, row.release());
    endInsertRows();
    return index;
}

int TerminalListModel::rowOf(const TerminalRow* row) const {
    // Rows with one ID are contiguous; the search narrows to them before comparing pointers.
    const auto [first, last] = std::equal_range(m_rows.begin(), m_rows.end(), row->id, ById{});
    const auto it = std::find(first, last, row);
    return it == last ? -1 : static_cast<int>(it - m_rows.begin());
}

int TerminalListModel::rowOfSerial(const QByteArray& deviceSerial) const {
    const auto it = m_byDeviceSerial.constFind(deviceSerial);
    return it == m_byDeviceSerial.cend() ? -1 : rowOf(it.value());
}

int TerminalListModel::otherRowWithId(uint32_t id, const QByteArray& exceptSerial) const {
    const auto [first, last] = std::equal_range(m_rows.begin(), m_rows.end(), id, ById{});
    // Several serials may share an ID, so the excepted one can stand first in the run and the
    // search must go on past it.
    for (auto it = first; it != last; ++it)
        if ((*it)->deviceSerial != exceptSerial)
            return static_cast<int>(it - m_rows.begin());
    return -1;
}

bool TerminalListModel::removeSerial(const QByteArray& deviceSerial) {
    const int index = rowOfSerial(deviceSerial);
    if (index < 0)
        return false;
    beginRemoveRows({}, index, index);
    const auto at = m_rows.begin() + index;
    // The key is read from the row itself, so the hash entry must go before the row is deleted.
    // The argument is not used after that either, as it may be a reference to the same row's
    // deviceSerial.
    m_byDeviceSerial.remove((*at)->deviceSerial);
    delete *at;
    m_rows.erase(at);
    endRemoveRows();
    return true;
}

void TerminalListModel::clear() {
    beginResetModel();
    m_byDeviceSerial.clear();
    qDeleteAll(m_rows);
    m_rows.clear();
    endResetModel();
}

int TerminalListModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TerminalListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TerminalListModel::data(const QModelIndex& index, int role) const {
    // A valid index has no negative row, but it may be older than a removal, hence the upper
    // bound.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole) {
        // The first column stands left-aligned, as list views show it; the others are centred.
        const Qt::Alignment alignment = index.column() == TypeColumn ? (Qt::AlignLeft | Qt::AlignVCenter)
                                                                     : Qt::Alignment(Qt::AlignCenter);
        return alignment.toInt();
    }
    if (role != Qt::DisplayRole)
        return {};
    const TerminalRow& row = terminal(index.row());
    switch (index.column()) {
    case TypeColumn:
        return typeText(row.id);
    case IdColumn:
        return QString::number(row.id);
    case UserNameColumn:
        return row.userName;
    case ChannelColumn:
        return QString::number(row.channel);
    case PasswordColumn:
        return QString::number(row.commPassword);
    case SerialColumn:
        return row.serial;
    default:
        return {};
    }
}

QVariant TerminalListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return tr(ColumnTitles[section]);
}

} // namespace qelvo
