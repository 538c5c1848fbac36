#pragma once

#include "venue/RestoreSelection.h"
#include "venue/SnapshotDiff.h"

#include <QAbstractItemModel>

#include <map>
#include <memory>
#include <vector>

namespace qelvo::venue {

/**
 * A comparison as a tree: a line a device with a line a field below it, then the phone book's
 * entries and the plans, each under a line of its own. Checkable (for a comparison against the
 * venue now) are the lines a restore can put back: a changed or replaced device and its fields,
 * every book entry that differs, and a plan the snapshot holds.
 */
class SnapshotDiffModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { ItemColumn, ChangeColumn, BeforeColumn, AfterColumn, ColumnCount };

    explicit SnapshotDiffModel(QObject* parent = nullptr);
    ~SnapshotDiffModel() override;

    /** Shows diff of from -> to; the sides give the devices' names. Every check is cleared. */
    void setDiff(VenueDiff diff, const VenueSide& from, const VenueSide& to, bool checkable);
    /** Leaves out (or shows again) the devices that did not change; checks are kept. */
    void setChangedOnly(bool on);
    bool changedOnly() const { return m_changedOnly; }
    bool checkable() const { return m_checkable; }

    /** The comparison as shown (with or without the devices that did not change). */
    VenueDiff shownDiff() const;
    /** What the checked lines put back from the snapshot of id snapshotId. */
    RestoreSelection selection(qint64 snapshotId) const;
    /** Checked lines that choose something: fields, book entries, plans. */
    int checkedCount() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void checksChanged();

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOf(Node* node, int column) const;
    void check(Node* node, Qt::CheckState state);
    void showTop();

    VenueDiff m_diff;
    std::map<QByteArray, QString> m_names; // serial -> the device's name (user or table name)
    bool m_checkable = false;
    bool m_changedOnly = false;
    std::vector<std::unique_ptr<Node>> m_all; // every top-level line, same devices included
    std::vector<Node*> m_top;                 // the top-level lines shown
};

} // namespace qelvo::venue
