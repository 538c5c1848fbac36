#pragma once

#include "device/ports/Ports.h"

#include <QDialog>

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QTableView;
namespace Ui {
class COverviewDlg;
}
namespace qelvo::venue {
struct KnownDevice;
using SelectedDevice = KnownDevice;
struct MoveDevice;
struct RestoreSelection;
class Roster;
} // namespace qelvo::venue
namespace qelvo::ports {
class DeviceLink;
class JournalPort;
class BookPort;
class PlanPort;
class RosterPort;
class SnapshotPort;
} // namespace qelvo::ports
namespace qelvo {
class OverviewFilter;
class OverviewModel;
} // namespace qelvo

/**
 * "设备总览": every device of the roster with its live state, sortable by column, filtered by a text
 * over ID, name and serial and by the quick filters; the venue's problems below. Enter or a double
 * click opens the settings dialog of an online device.
 */
class COverviewDlg final : public QDialog {
    Q_OBJECT
public:
    /** What the settings dialogs and the runs over many devices write to and keep. */
    using Needs =
        qelvo::ports::Ports<qelvo::ports::DeviceLink, qelvo::ports::JournalPort, qelvo::ports::RosterPort,
                            qelvo::ports::PlanPort, qelvo::ports::BookPort, qelvo::ports::SnapshotPort>;

    COverviewDlg(Needs ports, qelvo::venue::Roster& roster, QWidget* parent = nullptr);
    ~COverviewDlg() override;

    QTableView* table() const;
    qelvo::OverviewFilter& filter() const { return *m_filter; }
    const qelvo::OverviewModel& model() const { return *m_model; }

    /** The selected devices as (KvRosterKind, serial bytes), in the shown order. */
    std::vector<std::pair<int, QByteArray>> selectedDevices() const;

    /** Opens the settings dialog of the current row's device, if it is online. */
    void openCurrent();
    /** "设备详情": the current row's device, its facts, record and journal entries, online or not. */
    void showDetails();
    /** "从名册中删除": the selected devices, after the operator agrees. */
    void removeSelected();
    /** "批量设置...": the selected devices with the records they last reported. */
    void bulkSettings();
    /** "复制设置到...": between the selected handsets, from the current row's (or the first) unless the
     * operator picks another. */
    void copySettings();
    /** "更换信道/通讯密码...": the whole venue as the roster knows it, whatever is selected. */
    void venueMove();
    /** "服务安排...": the served tables of every handset of the roster. */
    void servicePlan();
    /**
     * "套用旧设备设置": the current row's unit, which replaced an offline device, is written the
     * settings that device last reported; when it has taken them, the old device may leave the roster.
     */
    void applyOldSettings();
    /** "采用设备设置": the selected devices changed at the device keep their new settings as known. */
    void adoptDeviceSettings();
    /**
     * "恢复原设置...": the current row's device, changed at the device, is written back the settings
     * the console last confirmed, through the preview and verdicts of a run.
     */
    void restoreSettings();
    /**
     * "撤销...": the journal, showing the current row's device if there is one, where the entry to
     * undo is chosen and previewed.
     */
    void undoFromJournal();

    /** "保存快照...": the venue as the roster, the book and the plans hold it now, under a name if given. */
    void saveSnapshot();
    /** "比较快照...": a snapshot against another or against the venue now. */
    void compareSnapshots();

    /** The main window's commands that act on the whole console, for the "数据" menu. */
    void addConsoleCommands(const QList<QAction*>& actions);
    /** What "撤销..." opens: the journal filtered by a text (a serial, or empty for all of it). */
    void setJournalOpener(std::function<void(const QString& filter)> open) {
        m_openJournal = std::move(open);
    }

signals:
    /** "恢复所选..." of a comparison against the venue now: what to put back from the snapshot. */
    void restoreRequested(const qelvo::venue::RestoreSelection& selection);

private:
    std::vector<qelvo::venue::SelectedDevice> selectionToWrite() const;
    std::vector<qelvo::venue::MoveDevice> venueToMove() const;
    void showCount();
    void showProblems();
    void showOldSettingsOffer();
    void showDriftOffer();

    std::unique_ptr<Ui::COverviewDlg> m_ui;
    Needs m_ports;
    qelvo::venue::Roster& m_roster;
    qelvo::OverviewModel* m_model;
    qelvo::OverviewFilter* m_filter;
    QAction* m_applyOldAction = nullptr;
    QAction* m_adoptAction = nullptr;
    QAction* m_restoreAction = nullptr;
    std::function<void(const QString&)> m_openJournal;
};
