#include "venue/ui/BulkModels.h"

#include "device/Translated.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>

#include <algorithm>

namespace qelvo::venue {

void BulkPreviewModel::setPreview(const std::vector<SelectedDevice>* selection,
                                  std::vector<BulkChange> changes) {
    // Each device shows only what it would change: a device that holds a value already has no row for it.
    DeviceChanges own(selection ? selection->size() : 0, changes);
    setPreview(selection, std::move(own));
}

void BulkPreviewModel::setPreview(const std::vector<SelectedDevice>* selection, DeviceChanges changes) {
    beginResetModel();
    m_selection = selection;
    m_deviceChanges = std::move(changes);
    m_deviceChanges.resize(selection ? selection->size() : 0);
    for (std::size_t i = 0; i < m_deviceChanges.size(); ++i) {
        std::vector<BulkChange>& own = m_deviceChanges[i];
        own.erase(std::remove_if(own.begin(), own.end(),
                                 [&](const BulkChange& c) { return !changesRecord((*selection)[i], c); }),
                  own.end());
    }
    m_firstRow.assign(1, 0);
    for (const std::vector<BulkChange>& own : m_deviceChanges)
        m_firstRow.push_back(m_firstRow.back() + static_cast<int>(own.size()));
    endResetModel();
}

int BulkPreviewModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_selection || m_firstRow.empty())
        return 0;
    return m_firstRow.back();
}

int BulkPreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

std::pair<const SelectedDevice*, const BulkChange*> BulkPreviewModel::rowAt(int row) const {
    // The device whose rows begin at or before row and end after it.
    const auto next = std::upper_bound(m_firstRow.begin(), m_firstRow.end(), row);
    const auto device = static_cast<size_t>(next - m_firstRow.begin() - 1);
    return {&(*m_selection)[device], &m_deviceChanges[device][static_cast<size_t>(row - m_firstRow[device])]};
}

QString BulkPreviewModel::changeText(int row) const {
    const auto [device, change] = rowAt(row);
    // Texts are made when a row is shown, so a preview of thousands opens at once.
    return venue::changeText(*device, *change);
}

QVariant BulkPreviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= rowCount())
        return {};
    switch (index.column()) {
    case DeviceColumn:
        return deviceText(*rowAt(index.row()).first);
    case FieldColumn:
        return fieldName(rowAt(index.row()).second->field);
    case ChangeColumn:
        return changeText(index.row());
    }
    return {};
}

QVariant BulkPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QString titles[ColumnCount] = {QCoreApplication::translate("qelvo::bulk", "设备"),
                                                QCoreApplication::translate("qelvo::bulk", "字段"),
                                                QCoreApplication::translate("qelvo::bulk", "原值 -> 新值")};
    return section >= 0 && section < ColumnCount ? titles[section] : QVariant();
}

BulkVerdictModel::BulkVerdictModel(const WriteEngine& engine, const std::vector<SelectedDevice>& selection,
                                   QObject* parent)
    : BulkVerdictModel([&engine] { return engine.count(); }, [&engine](int i) { return engine.result(i); },
                       selection, parent) {}

BulkVerdictModel::BulkVerdictModel(std::function<int()> count, std::function<DeviceResult(int)> result,
                                   const std::vector<SelectedDevice>& selection, QObject* parent)
    : QAbstractTableModel(parent), m_count(std::move(count)), m_result(std::move(result)),
      m_selection(selection) {}

namespace {

// Sort key for the verdict table, lowest first. Sent and Succeeded share a key, so a device going
// from one to the other does not jump in the list.
int rank(Verdict v) {
    switch (v) {
    case Verdict::Failed:
        return 0;
    case Verdict::Cancelled:
        return 1;
    case Verdict::Running:
        return 2;
    case Verdict::Waiting:
        return 3;
    case Verdict::Sent:
    case Verdict::Succeeded:
        return 4;
    }
    return 5;
}

} // namespace

void BulkVerdictModel::refresh() {
    std::vector<int> order;
    const int count = m_count();
    order.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        order.push_back(i);
    // Stable, so devices of one verdict keep the order of the selection.
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return rank(m_result(a).verdict) < rank(m_result(b).verdict); });
    if (order.size() == m_order.size()) {
        emit layoutAboutToBeChanged();
        m_order = std::move(order);
        emit layoutChanged();
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
        return;
    }
    beginResetModel();
    m_order = std::move(order);
    endResetModel();
}

int BulkVerdictModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int BulkVerdictModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BulkVerdictModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int device = deviceAt(index.row());
    const DeviceResult r = m_result(device);
    if (role == Qt::ForegroundRole && index.column() == VerdictColumn && r.verdict == Verdict::Failed)
        return QBrush(QColor(255, 0, 0));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case DeviceColumn:
        return deviceText(m_selection[static_cast<size_t>(device)]);
    case VerdictColumn:
        return i18n::translated("qelvo::venue", verdictText(r.verdict));
    case ReasonColumn:
        return r.verdict == Verdict::Succeeded ? QString()
                                               : i18n::translated("qelvo::venue", reasonText(r.reason));
    }
    return {};
}

QVariant BulkVerdictModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QString titles[ColumnCount] = {QCoreApplication::translate("qelvo::bulk", "设备"),
                                                QCoreApplication::translate("qelvo::bulk", "结果"),
                                                QCoreApplication::translate("qelvo::bulk", "原因")};
    return section >= 0 && section < ColumnCount ? titles[section] : QVariant();
}

} // namespace qelvo::venue
