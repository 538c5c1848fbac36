/*
 * Shows a service plan from two sides: by handset, with lists that can be edited, and by table,
 * with the handsets that serve it. The handset model keeps no rows of its own and reads the plan
 * on each request, so an accepted edit goes straight into the plan. The table model instead holds
 * rows computed by refresh() and goes stale when the plan changes. The two are not connected here:
 * whoever listens to planEdited has to refresh the table model.
 */
#include "venue/ui/ServicePlanModels.h"

#include "device/Translated.h"
#include "venue/ServedTables.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>

#include <map>

namespace qelvo::venue {

namespace {

const QColor UnservedColour(255, 0, 0);

} // namespace

PlanHandsetModel::PlanHandsetModel(ServicePlan& plan, QObject* parent)
    : QAbstractTableModel(parent), m_plan(plan) {}

// There is no cached data to rebuild; the reset makes the views drop their indexes and read the
// plan again, including a changed number of handsets.
void PlanHandsetModel::refresh() {
    beginResetModel();
    endResetModel();
}

int PlanHandsetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_plan.handsetCount();
}

int PlanHandsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// The serve-all mark comes first and the tables follow it. With the mark and no tables the result
// is the mark alone; with neither it is "无", so the cell is not blank.
QString PlanHandsetModel::listText(const ServedList& entries) {
    const ServedTablesOf of = unpackList(entries);
    QStringList tables;
    for (int t : of.tables)
        tables << QString::number(t);
    const QString listed = tables.join(QStringLiteral(", "));
    if (of.serveAll) {
        const QString all = i18n::translated("qelvo::ServedTables", ServeAllText);
        return listed.isEmpty() ? all : all + QStringLiteral(" + ") + listed;
    }
    return listed.isEmpty() ? QCoreApplication::translate("qelvo::bulk", "无") : listed;
}

QVariant PlanHandsetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const bool list = index.column() == PriorityColumn || index.column() == SecondaryColumn;
    // For the handset and state columns this falls to Secondary, which does no harm because it is
    // used for the two list columns alone.
    const PlanList which = index.column() == PriorityColumn ? PlanList::Priority : PlanList::Secondary;
    // The editor gets the listCell() form rather than the displayed text, since setData() hands
    // what comes back to parseListCell().
    if (role == Qt::EditRole && list)
        return listCell(m_plan.planned(row, which));
    // A list of many tables is wider than its column: whole in the tooltip.
    if (role == Qt::ToolTipRole && list)
        return listText(m_plan.planned(row, which));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case HandsetColumn:
        return m_plan.handsetText(row);
    case PriorityColumn:
    case SecondaryColumn:
        return listText(m_plan.planned(row, which));
    case StateColumn:
        return m_plan.changed(row) ? QCoreApplication::translate("qelvo::plan", "待写入") : QString();
    }
    return {};
}

bool PlanHandsetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() ||
        (index.column() != PriorityColumn && index.column() != SecondaryColumn))
        return false;
    const PlanList which = index.column() == PriorityColumn ? PlanList::Priority : PlanList::Secondary;
    QString why;
    // One string carries the refusal of either step: the parser's reason, or what setList()
    // returns. Empty means accepted, so a failed parse has to leave a reason in it.
    const std::optional<ServedList> parsed = parseListCell(value.toString(), which, &why);
    if (parsed)
        why = m_plan.setList(index.row(), which, *parsed);
    if (!why.isEmpty()) {
        emit editRefused(why);
        return false;
    }
    // The whole row is announced, not just the edited cell, because the state column depends on
    // whether the lists changed.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
    emit planEdited();
    return true;
}

Qt::ItemFlags PlanHandsetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == PriorityColumn || index.column() == SecondaryColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant PlanHandsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case HandsetColumn:
        return QCoreApplication::translate("qelvo::plan", "手持机");
    case PriorityColumn:
        return QCoreApplication::translate("qelvo::bulk", "优先服务桌台列表");
    case SecondaryColumn:
        return QCoreApplication::translate("qelvo::bulk", "次优服务桌台列表");
    case StateColumn:
        return QCoreApplication::translate("qelvo::plan", "状态");
    }
    return {};
}

// The model has no rows until the first refresh().
PlanTableModel::PlanTableModel(const ServicePlan& plan, QObject* parent)
    : QAbstractTableModel(parent), m_plan(plan) {}

void PlanTableModel::refresh() {
    // Who serves what is gathered in one pass over the handsets, not once per table.
    std::map<int, QStringList> serving[2];
    // In both arrays index 0 is the priority list and 1 the secondary one. The cast to PlanList
    // below relies on the enumerators having these values.
    QStringList servingAll[2];
    for (int i = 0; i < m_plan.handsetCount(); ++i) {
        // By ID and user name, as the handset list names them.
        const QString id = m_plan.handsetText(i);
        for (int l = 0; l < 2; ++l) {
            const ServedTablesOf of = unpackList(m_plan.planned(i, static_cast<PlanList>(l)));
            if (of.serveAll)
                servingAll[l] << id;
            // A table entered twice in one list still names the handset once.
            for (int t : of.tables)
                if (!serving[l][t].contains(id))
                    serving[l][t] << id;
        }
    }
    beginResetModel();
    m_rows.clear();
    // Rows come from the plan's own tables, so a table that a handset lists but the plan does not
    // know gets no row.
    for (int table : m_plan.tables()) {
        Row row{table, {}};
        for (int l = 0; l < 2; ++l) {
            // Handsets serving everything come before those that name the table. If A serves all
            // and B lists 5, table 5 gets "A, B" and table 6 gets "A". Using find() avoids adding
            // empty map entries for tables nobody names.
            QStringList ids = servingAll[l];
            if (const auto it = serving[l].find(table); it != serving[l].end())
                ids << it->second;
            row.serving[l] = ids.join(QStringLiteral(", "));
        }
        m_rows.push_back(row);
    }
    endResetModel();
}

// Being in either list is enough to count as served. The row is not checked here, so it must be
// within rowCount().
bool PlanTableModel::unservedAt(int row) const {
    const Row& r = m_rows[static_cast<size_t>(row)];
    return r.serving[0].isEmpty() && r.serving[1].isEmpty();
}

int PlanTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int PlanTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PlanTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = m_rows[static_cast<size_t>(index.row())];
    const bool unserved = unservedAt(index.row());
    // This comes before the column is looked at, so the whole row of an unserved table is
    // coloured.
    if (role == Qt::ForegroundRole && unserved)
        return QBrush(UnservedColour);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case TableColumn:
        return m_plan.tableText(r.table);
    case PriorityColumn:
        // The mark stands in the priority column alone; the secondary cell of such a row is empty.
        return unserved ? i18n::translated("qelvo::plan", UnservedText) : r.serving[0];
    case SecondaryColumn:
        return r.serving[1];
    }
    return {};
}

QVariant PlanTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TableColumn:
        return QCoreApplication::translate("qelvo::plan", "桌台");
    case PriorityColumn:
        return QCoreApplication::translate("qelvo::plan", "优先服务的手持机");
    case SecondaryColumn:
        return QCoreApplication::translate("qelvo::plan", "次优服务的手持机");
    }
    return {};
}

} // namespace qelvo::venue
