#pragma once

#include "venue/ServicePlan.h"

#include <QAbstractTableModel>

#include <vector>

namespace qelvo::venue {

/** The plan's handsets with their two lists; the list cells are edited in place. */
class PlanHandsetModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { HandsetColumn, PriorityColumn, SecondaryColumn, StateColumn, ColumnCount };

    explicit PlanHandsetModel(ServicePlan& plan, QObject* parent = nullptr);
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /** A list as the grid shows it: "5, 9", "全部服务 + 5, 9" or "无". */
    static QString listText(const ServedList& entries);

signals:
    /** An edited cell was refused (nothing changed), with the operator's reason. */
    void editRefused(const QString& why);
    /** The plan changed through an edit in the grid. */
    void planEdited();

private:
    ServicePlan& m_plan;
};

/** Every table of the plan with the handsets serving it; the tables served by nobody marked. */
class PlanTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TableColumn, PriorityColumn, SecondaryColumn, ColumnCount };

    explicit PlanTableModel(const ServicePlan& plan, QObject* parent = nullptr);
    /** Takes the plan's tables and who serves them again. */
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int tableAt(int row) const { return m_rows[static_cast<size_t>(row)].table; }
    bool unservedAt(int row) const;

private:
    struct Row {
        int table = 0;
        QString serving[2]; // the handsets of each list, "1003 张三, 1005"
    };
    const ServicePlan& m_plan;
    std::vector<Row> m_rows;
};

/** "无人服务": the mark of a table no handset serves. */
inline const QString UnservedText = QStringLiteral(QT_TRANSLATE_NOOP("qelvo::plan", "无人服务"));

} // namespace qelvo::venue
