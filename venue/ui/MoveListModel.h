#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace qelvo::venue {

/**
 * A list of the venue move: the plan's order of writes, or the run's devices with what happened to
 * each. A stranded device's state is painted red and its advice, longer than the cell, is its tip.
 */
class MoveListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QStringList cells;
        bool stranded = false;
    };
    /** In the run's list, the state and the advice of a device. */
    enum RunColumn { RunDeviceColumn, RunStateColumn, RunAdviceColumn };

    explicit MoveListModel(QStringList titles, QObject* parent = nullptr);

    void setRows(std::vector<Row> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_titles;
    std::vector<Row> m_rows;
};

} // namespace qelvo::venue
