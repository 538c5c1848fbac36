#include "venue/ui/MoveListModel.h"

#include <QBrush>
#include <QColor>

namespace qelvo::venue {

MoveListModel::MoveListModel(QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)) {}

void MoveListModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int MoveListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int MoveListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QVariant MoveListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    const QString text = index.column() < row.cells.size() ? row.cells[index.column()] : QString();
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::ForegroundRole:
        if (row.stranded && index.column() == RunStateColumn)
            return QBrush(QColor(255, 0, 0));
        return {};
    case Qt::ToolTipRole:
        if (row.stranded && index.column() == RunAdviceColumn)
            return text;
        return {};
    default:
        return {};
    }
}

QVariant MoveListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_titles.size())
        return {};
    return m_titles[section];
}

} // namespace qelvo::venue
