/*
 * Serves a table of strings to Qt views from three lists matched by row position: cell texts, raw
 * bytes and numeric IDs. setRows() swaps all three inside one model reset, and the accessors check
 * the row against their own list, so a side list left empty or short yields an empty value or 0.
 */
#include "phonebook/TextListModel.h"

namespace qelvo {

TextListModel::TextListModel(QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)) {}

int TextListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell, and cells have no children here.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TextListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QVariant TextListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

QVariant TextListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_titles.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_titles.at(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

void TextListModel::setRows(QList<QStringList> rows, QList<QByteArray> rowBytes, QList<int> rowIds) {
    beginResetModel();
    m_rows = std::move(rows);
    m_rowBytes = std::move(rowBytes);
    m_rowIds = std::move(rowIds);
    endResetModel();
}

QString TextListModel::text(int row, int column) const {
    if (row < 0 || row >= m_rows.size())
        return {};
    const QStringList& cells = m_rows.at(row);
    // A row may have fewer cells than there are titles: column 2 of a two-cell row reads as an
    // empty string.
    return column >= 0 && column < cells.size() ? cells.at(column) : QString();
}

QByteArray TextListModel::rowBytes(int row) const {
    return row >= 0 && row < m_rowBytes.size() ? m_rowBytes.at(row) : QByteArray();
}

int TextListModel::rowId(int row) const {
    return row >= 0 && row < m_rowIds.size() ? m_rowIds.at(row) : 0;
}

} // namespace qelvo
