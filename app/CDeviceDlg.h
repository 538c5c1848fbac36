#pragma once

#include "device/ports/Ports.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDialog>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class JournalModel;
namespace Ui {
class CDeviceDlg;
}
namespace qelvo {
class JournalFeed;
}
namespace qelvo::ports {
class JournalPort;
}
namespace qelvo::venue {
struct KnownDevice;
class Roster;
} // namespace qelvo::venue

namespace qelvo {

/** A device's record as the operator reads it: a field's name and its value, passwords hidden. */
class DeviceRecordModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FieldColumn, ValueColumn, ColumnCount };

    explicit DeviceRecordModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    /** Every field of the record its kind keeps, those the dialogs write first; none without one. */
    void show(const venue::KnownDevice& device);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<std::pair<QString, QString>> m_rows;
};

} // namespace qelvo

/**
 * "设备详情": one device of the roster, its facts (kind, serial, ID, name, when first and last
 * heard, state), the record it last reported, and its journal entries newest first, which follow
 * the journal as "操作记录" does.
 */
class CDeviceDlg final : public QDialog {
    Q_OBJECT
public:
    using Needs = qelvo::ports::Ports<qelvo::ports::JournalPort>;

    /** The device of the roster of kind (a KvRosterKind) and serial. */
    CDeviceDlg(Needs ports, const qelvo::venue::Roster& roster, int kind, QByteArray serial,
               QWidget* parent = nullptr);
    ~CDeviceDlg() override;

    const JournalModel& journal() const { return *m_journal; }
    const qelvo::DeviceRecordModel& record() const { return *m_record; }
    qelvo::JournalFeed& feed() const { return *m_feed; }

private:
    void showFacts();

    std::unique_ptr<Ui::CDeviceDlg> m_ui;
    const qelvo::venue::Roster& m_roster;
    int m_kind;
    QByteArray m_serial;
    qelvo::DeviceRecordModel* m_record;
    JournalModel* m_journal;
    qelvo::JournalFeed* m_feed;
};
