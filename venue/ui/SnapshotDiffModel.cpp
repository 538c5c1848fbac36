/*
 * Presents a venue comparison as a two-level tree and turns the lines the user checks into a
 * selection to restore. setDiff() builds a node for each device, field, book entry and plan; a
 * node stores positions in m_diff rather than copies, so the two must be replaced together. m_all
 * owns the tree, while m_top lists the top-level nodes now visible, so hiding unchanged devices
 * destroys nothing. Model indexes carry raw node pointers. Clicks go through setData() to check(),
 * which keeps parents and children in step, and selection() later reads the checked children.
 */
#include "venue/ui/SnapshotDiffModel.h"

#include "device/TextRules.h"

#include <QCoreApplication>

namespace qelvo::venue {

// Nodes live behind unique_ptr, so their addresses stay fixed while the vectors grow; model
// indexes and the parent pointers depend on that. What item counts into follows from kind:
// m_diff.devices, m_diff.book or m_diff.plans. The two group kinds do not use it.
struct SnapshotDiffModel::Node {
    enum Kind { Device, Field, BookGroup, BookEntry, PlanGroup, Plan };
    Kind kind = Device;
    int item = 0;  // the device's, book entry's or plan's place in the diff
    int field = 0; // the field's place in its device's
    Node* parent = nullptr;
    // For a child this is its place in the parent's children. For a top-level node it is its place
    // in m_top, and showTop() renumbers it.
    int row = 0;
    bool checkable = false;
    Qt::CheckState state = Qt::Unchecked;
    std::vector<std::unique_ptr<Node>> children;

    Node* add(Kind childKind, int childItem, int childField, bool canCheck) {
        auto child = std::make_unique<Node>();
        child->kind = childKind;
        child->item = childItem;
        child->field = childField;
        child->parent = this;
        child->row = static_cast<int>(children.size());
        child->checkable = canCheck;
        children.push_back(std::move(child));
        return children.back().get();
    }
};

namespace {

// No value means that side has no such entry, which is shown differently from an entry with an
// empty name.
QString bookName(const std::optional<QByteArray>& name) {
    return name ? text::fromDevice(*name) : QCoreApplication::translate("qelvo::venue", "(无)");
}

} // namespace

SnapshotDiffModel::SnapshotDiffModel(QObject* parent) : QAbstractItemModel(parent) {}

// Defined where Node is complete, as destroying m_all requires.
SnapshotDiffModel::~SnapshotDiffModel() = default;

// Clearing m_all frees the nodes that existing indexes point to, so the whole rebuild sits inside
// a model reset. The changed-only setting survives it, and checksChanged follows the reset because
// new nodes start unchecked.
void SnapshotDiffModel::setDiff(VenueDiff diff, const VenueSide& from, const VenueSide& to, bool checkable) {
    beginResetModel();
    m_diff = std::move(diff);
    m_checkable = checkable;
    m_names.clear();
    // For a serial on both sides the later name wins, the one from "to". A replaced unit's former
    // serial keeps its name from "from", which data() can fall back on.
    for (const VenueSide* side : {&from, &to})
        for (const ports::RosterDevice& d : side->devices)
            m_names[d.serial] = text::fromDevice(d.name);
    m_all.clear();
    for (std::size_t i = 0; i < m_diff.devices.size(); ++i) {
        const DeviceDiff& d = m_diff.devices[i];
        // Only a device both sides hold can take the snapshot's fields back.
        const bool restorable = checkable && !d.fields.empty() &&
                                (d.change == DeviceChange::Changed || d.change == DeviceChange::Replaced);
        auto device = std::make_unique<Node>();
        device->kind = Node::Device;
        device->item = static_cast<int>(i);
        device->checkable = restorable;
        for (std::size_t f = 0; f < d.fields.size(); ++f)
            device->add(Node::Field, static_cast<int>(i), static_cast<int>(f), restorable);
        m_all.push_back(std::move(device));
    }
    if (!m_diff.book.empty()) {
        auto group = std::make_unique<Node>();
        group->kind = Node::BookGroup;
        group->checkable = checkable;
        for (std::size_t i = 0; i < m_diff.book.size(); ++i)
            group->add(Node::BookEntry, static_cast<int>(i), 0, checkable);
        m_all.push_back(std::move(group));
    }
    if (!m_diff.plans.empty()) {
        auto group = std::make_unique<Node>();
        group->kind = Node::PlanGroup;
        for (std::size_t i = 0; i < m_diff.plans.size(); ++i) {
            // A plan made after the snapshot has nothing in it to put back.
            const bool held = checkable && m_diff.plans[i].change != DeviceChange::Added;
            group->add(Node::Plan, static_cast<int>(i), 0, held);
            // One plan that can be put back makes the group checkable. With one added and one
            // missing plan, the group and the missing plan get a box and the added plan gets none.
            group->checkable = group->checkable || held;
        }
        m_all.push_back(std::move(group));
    }
    showTop();
    endResetModel();
    emit checksChanged();
}

void SnapshotDiffModel::setChangedOnly(bool on) {
    if (on == m_changedOnly)
        return;
    beginResetModel();
    m_changedOnly = on;
    showTop();
    endResetModel();
}

// Call this inside a model reset, since it changes row numbers. With devices A (same) and B
// (changed) and a book group, the rows are 0, 1, 2; with changed-only on, A is left out and B and
// the group become 0 and 1. A device marked Same is not checkable, so hiding it hides no check.
void SnapshotDiffModel::showTop() {
    m_top.clear();
    for (const std::unique_ptr<Node>& node : m_all) {
        if (m_changedOnly && node->kind == Node::Device &&
            m_diff.devices[static_cast<std::size_t>(node->item)].change == DeviceChange::Same)
            continue;
        node->row = static_cast<int>(m_top.size());
        m_top.push_back(node.get());
    }
}

VenueDiff SnapshotDiffModel::shownDiff() const {
    // The qualified name is needed: inside the class, plain changedOnly would find the member
    // function.
    return m_changedOnly ? venue::changedOnly(m_diff) : m_diff;
}

RestoreSelection SnapshotDiffModel::selection(qint64 snapshotId) const {
    RestoreSelection chosen;
    chosen.snapshotId = snapshotId;
    // Only children are read. The state of a device or group line merely sums up its children, so
    // it adds nothing to the selection.
    for (const std::unique_ptr<Node>& node : m_all)
        for (const std::unique_ptr<Node>& child : node->children) {
            if (child->state != Qt::Checked)
                continue;
            switch (child->kind) {
            case Node::Field: {
                const DeviceDiff& d = m_diff.devices[static_cast<std::size_t>(child->item)];
                // The snapshot holds a replaced unit under the serial of the one it took the place of.
                const QByteArray& serial = d.change == DeviceChange::Replaced ? d.formerSerial : d.serial;
                // If unit S2 replaced S1 and its field with key k is checked, k is filed under S1.
                chosen.devices[serial].insert(d.fields[static_cast<std::size_t>(child->field)].key);
                break;
            }
            case Node::BookEntry:
                chosen.bookIds.insert(m_diff.book[static_cast<std::size_t>(child->item)].id);
                break;
            case Node::Plan:
                chosen.plans.insert(m_diff.plans[static_cast<std::size_t>(child->item)].name);
                break;
            default:
                break;
            }
        }
    return chosen;
}

// A device with two of its three fields checked counts as 2; its own half-checked line is not
// counted.
int SnapshotDiffModel::checkedCount() const {
    int count = 0;
    for (const std::unique_ptr<Node>& node : m_all)
        for (const std::unique_ptr<Node>& child : node->children)
            count += child->state == Qt::Checked ? 1 : 0;
    return count;
}

SnapshotDiffModel::Node* SnapshotDiffModel::nodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

// The node's row must be current, so a top-level node has to be one of those in m_top.
QModelIndex SnapshotDiffModel::indexOf(Node* node, int column) const {
    return createIndex(node->row, column, node);
}

QModelIndex SnapshotDiffModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    const Node* above = nodeOf(parent);
    if (!above)
        return row < static_cast<int>(m_top.size()) ? indexOf(m_top[static_cast<std::size_t>(row)], column)
                                                    : QModelIndex();
    // Children hang from column 0 alone, as is usual for Qt tree models; rowCount() and parent()
    // keep to the same rule.
    if (parent.column() != 0 || row >= static_cast<int>(above->children.size()))
        return {};
    return indexOf(above->children[static_cast<std::size_t>(row)].get(), column);
}

QModelIndex SnapshotDiffModel::parent(const QModelIndex& child) const {
    const Node* node = nodeOf(child);
    if (!node || !node->parent)
        return {};
    return indexOf(node->parent, 0);
}

int SnapshotDiffModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(m_top.size());
    if (parent.column() != 0)
        return 0;
    return static_cast<int>(nodeOf(parent)->children.size());
}

int SnapshotDiffModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

QVariant SnapshotDiffModel::data(const QModelIndex& index, int role) const {
    const Node* node = nodeOf(index);
    if (!node)
        return {};
    // An invalid value, unlike Unchecked, makes the view draw no check box at all.
    if (role == Qt::CheckStateRole)
        return index.column() == ItemColumn && node->checkable ? QVariant(node->state) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const int column = index.column();
    const auto item = static_cast<std::size_t>(node->item);
    switch (node->kind) {
    case Node::Device: {
        const DeviceDiff& d = m_diff.devices[item];
        if (column == ChangeColumn)
            return changeText(d.change);
        if (column != ItemColumn)
            return {};
        QString serial = text::serialToScreen(d.serial);
        // A replaced unit shows both serials, the former one first: "S1 -> S2".
        if (d.change == DeviceChange::Replaced)
            serial = QStringLiteral("%1 -> %2").arg(text::serialToScreen(d.formerSerial), serial);
        QString line = kindText(d.kind) + u' ' + serial;
        // A base station's line ends here, without ID or name.
        if (d.kind == DeviceKind::BaseStation)
            return line;
        QString name = m_names.count(d.serial) ? m_names.at(d.serial) : QString();
        // A replacement with no name of its own is shown under the name of the unit it took over
        // from.
        if (name.isEmpty() && m_names.count(d.formerSerial))
            name = m_names.at(d.formerSerial);
        return name.isEmpty() ? QStringLiteral("%1 (ID %2)").arg(line).arg(d.deviceId)
                              : QStringLiteral("%1 (ID %2, %3)").arg(line).arg(d.deviceId).arg(name);
    }
    case Node::Field: {
        const FieldChange& f = m_diff.devices[item].fields[static_cast<std::size_t>(node->field)];
        switch (column) {
        case ItemColumn:
            return f.field;
        case ChangeColumn:
            return f.password ? tr("已修改") : QString();
        case BeforeColumn:
            return f.before;
        default:
            return f.after;
        }
    }
    case Node::BookGroup:
        if (column == ItemColumn)
            return tr("通讯录");
        return column == ChangeColumn ? tr("%1 处").arg(m_diff.book.size()) : QVariant();
    case Node::BookEntry: {
        const BookDiff& b = m_diff.book[item];
        switch (column) {
        case ItemColumn:
            return tr("ID %1").arg(b.id);
        case ChangeColumn:
            // A missing "before" is tested first and means the entry was added; only then does a
            // missing "after" mean it is gone.
            return changeText(!b.before  ? DeviceChange::Added
                              : !b.after ? DeviceChange::Missing
                                         : DeviceChange::Changed);
        case BeforeColumn:
            return bookName(b.before);
        default:
            return bookName(b.after);
        }
    }
    case Node::PlanGroup:
        if (column == ItemColumn)
            return tr("服务安排");
        return column == ChangeColumn ? tr("%1 个").arg(m_diff.plans.size()) : QVariant();
    case Node::Plan: {
        const PlanDiff& p = m_diff.plans[item];
        switch (column) {
        case ItemColumn:
            return tr("“%1”").arg(p.name);
        case ChangeColumn:
            return changeText(p.change);
        case BeforeColumn:
            // An added plan has no earlier state, so its cell stays blank rather than giving a
            // handset count; a missing plan does the same in the "after" column.
            return p.change == DeviceChange::Added ? QString() : tr("手持机 %1 台").arg(p.handsetsBefore);
        default:
            return p.change == DeviceChange::Missing ? QString() : tr("手持机 %1 台").arg(p.handsetsAfter);
        }
    }
    }
    return {};
}

// The tree has two levels, so one pass down to the children and one step up to the parent reach
// every line affected. The node passed in must be checkable, which setData() makes sure of.
void SnapshotDiffModel::check(Node* node, Qt::CheckState state) {
    node->state = state;
    // Children without a box are passed over; otherwise checking the plan group would put added
    // plans into selection().
    for (const std::unique_ptr<Node>& child : node->children)
        if (child->checkable)
            child->state = state;
    // The first and last child share a parent, so a single range covers them all.
    if (!node->children.empty())
        emit dataChanged(indexOf(node->children.front().get(), ItemColumn),
                         indexOf(node->children.back().get(), ItemColumn), {Qt::CheckStateRole});
    if (Node* above = node->parent) {
        // Siblings that cannot be checked are left out of both counts, so they do not keep the
        // parent from becoming fully checked. With three checkable fields, 0 checked gives
        // Unchecked, 1 or 2 PartiallyChecked and 3 Checked.
        int checkable = 0, checked = 0;
        for (const std::unique_ptr<Node>& sibling : above->children) {
            checkable += sibling->checkable ? 1 : 0;
            checked += sibling->checkable && sibling->state == Qt::Checked ? 1 : 0;
        }
        above->state = checked == 0           ? Qt::Unchecked
                       : checked == checkable ? Qt::Checked
                                              : Qt::PartiallyChecked;
        emit dataChanged(indexOf(above, ItemColumn), indexOf(above, ItemColumn), {Qt::CheckStateRole});
    }
    emit dataChanged(indexOf(node, ItemColumn), indexOf(node, ItemColumn), {Qt::CheckStateRole});
    emit checksChanged();
}

bool SnapshotDiffModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    Node* node = nodeOf(index);
    if (!node || role != Qt::CheckStateRole || index.column() != ItemColumn || !node->checkable)
        return false;
    // A line half checked takes a click as "all of it".
    const auto state = static_cast<Qt::CheckState>(value.toInt());
    // PartiallyChecked is therefore not stored from outside; it arises in check() as the sum of
    // the children.
    check(node, state == Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
    return true;
}

Qt::ItemFlags SnapshotDiffModel::flags(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->checkable && index.column() == ItemColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant SnapshotDiffModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ItemColumn:
        return tr("设备 / 字段");
    case ChangeColumn:
        return tr("改动");
    case BeforeColumn:
        // The comparison's own labels head the two value columns, and the generic words stand in
        // when a label is empty.
        return m_diff.from.isEmpty() ? tr("原值") : m_diff.from;
    case AfterColumn:
        return m_diff.to.isEmpty() ? tr("新值") : m_diff.to;
    default:
        return {};
    }
}

} // namespace qelvo::venue
