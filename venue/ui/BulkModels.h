#pragma once

#include "venue/BulkFields.h"

#include <QAbstractTableModel>

#include <functional>
#include <utility>
#include <vector>

namespace qelvo::venue {

/** Every device and field a run changes, "old -> new", before anything is sent. */
class BulkPreviewModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DeviceColumn, FieldColumn, ChangeColumn, ColumnCount };

    /** The same changes for every device; each shows those that change its record. */
    void setPreview(const std::vector<SelectedDevice>* selection, std::vector<BulkChange> changes);
    /**
     * Each device with its own changes (selection order); a change to a value the device holds
     * already is left out, and a device without any has no rows.
     */
    void setPreview(const std::vector<SelectedDevice>* selection, DeviceChanges changes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /** The change column's text of a row: "60 -> 70", or for a password "已修改". */
    QString changeText(int row) const;

private:
    /** The device and change a row shows. */
    std::pair<const SelectedDevice*, const BulkChange*> rowAt(int row) const;

    const std::vector<SelectedDevice>* m_selection = nullptr;
    DeviceChanges m_deviceChanges; // each device's own, those that change its record
    std::vector<int> m_firstRow;   // of each device's own changes, and the row count last
};

/** The devices of the engine's latest run with their verdicts, failures first. */
class BulkVerdictModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DeviceColumn, VerdictColumn, ReasonColumn, ColumnCount };

    BulkVerdictModel(const WriteEngine& engine, const std::vector<SelectedDevice>& selection,
                     QObject* parent = nullptr);
    /** The verdicts of another run over selection: count devices so far, result gives device i's. */
    BulkVerdictModel(std::function<int()> count, std::function<DeviceResult(int)> result,
                     const std::vector<SelectedDevice>& selection, QObject* parent = nullptr);

    /** Orders the rows again from the engine's verdicts (failed, cancelled, under way, waiting, done). */
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int deviceAt(int row) const { return m_order[static_cast<size_t>(row)]; }

private:
    std::function<int()> m_count;
    std::function<DeviceResult(int)> m_result;
    const std::vector<SelectedDevice>& m_selection;
    std::vector<int> m_order;
};

} // namespace qelvo::venue
