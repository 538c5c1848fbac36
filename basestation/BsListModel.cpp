/*
 * Keeps the base station rows in a vector and serves them to a view as centred text. Each change
 * of the vector is wrapped in Qt's begin and end calls, without which attached views would lose
 * step with the rows. Rows are looked up by device serial, which is held apart from the serial
 * text on display.
 */
#include "basestation/BsListModel.h"

int BsListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int BsListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return cell(index.row(), static_cast<Column>(index.column()));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

QVariant BsListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ChannelColumn:
        return tr("频道");
    case CommPasswordColumn:
        return tr("通讯密码");
    case IpAddressColumn:
        return tr("IP地址");
    case SerialColumn:
        return tr("硬件序列号");
    default:
        return {};
    }
}

QString BsListModel::cell(int row, Column column) const {
    if (row < 0 || row >= rowCount())
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    switch (column) {
    case ChannelColumn:
        return r.channel;
    case CommPasswordColumn:
        return r.commPassword;
    case IpAddressColumn:
        return r.ipAddress;
    case SerialColumn:
        return r.serial;
    default:
        return {};
    }
}

// Returns the first match or -1. append() doesn't check for duplicates, so a caller wanting one
// row per device must look here first. The result holds only until rows are removed.
int BsListModel::findSerial(const QByteArray& deviceSerial) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].deviceSerial == deviceSerial)
            return static_cast<int>(i);
    }
    return -1;
}

QByteArray BsListModel::deviceSerial(int row) const {
    return row < 0 || row >= rowCount() ? QByteArray() : m_rows[static_cast<std::size_t>(row)].deviceSerial;
}

void BsListModel::append(Row row) {
    // The new row's index is the old count: with 3 rows it is row 3.
    const int at = rowCount();
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void BsListModel::removeAt(int row) {
    // A -1 from findSerial() may be passed straight in and changes nothing.
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void BsListModel::clear() {
    // An empty model sends no reset, which would cost views their selection and scroll state for
    // nothing.
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}
