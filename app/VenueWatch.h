#pragma once

#include "app/COverviewDlg.h"
#include "app/VenueMonitor.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class CTerminalListDlg;
class QAction;
class QSystemTrayIcon;
class QWidget;

namespace qelvo {

namespace ports {
class BookPort;
class PlanPort;
} // namespace ports
class PhoneBook;
class StatusLine;

/** Alerts as desktop notifications, through the tray icon made when the first one is due. */
class DesktopNotifier final : public Notifier {
public:
    ~DesktopNotifier() override;
    void notify(const QString& title, const QString& text) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

/**
 * What the main window adds for the venue at a glance: the monitor fed by the relay and the phone
 * book, the status line, the overview window and its command (Ctrl+L).
 */
class VenueWatch final : public QObject {
    Q_OBJECT
public:
    struct Sources {
        CTerminalListDlg* terminal; // its discovery is the operator's time on the network
        PhoneBook* book;            // null: no book for the checks and the line
        bool rosterLater = false;   // the owner calls readRoster, after the window's first paint
    };
    /** The monitor's and the overview's ports, and the book's, whose state the line respects. */
    using Needs = ports::Ports<ports::DeviceLink, ports::BookPort, ports::JournalPort, ports::RosterPort,
                               ports::PlanPort>;
    /** notifier null: desktop notifications. options.operatorBusy unset: the page and modal dialogs say. */
    VenueWatch(QWidget& window, Needs ports, Sources sources, Notifier* notifier = nullptr,
               std::optional<VenueMonitor::Options> options = std::nullopt);
    ~VenueWatch() override;

    static VenueMonitor::Options defaultOptions(ports::DeviceLink& link);

    VenueMonitor& monitor() { return *m_monitor; }
    StatusLine* statusLine() const { return m_line; }
    QAction* overviewAction() const { return m_action; }
    /** The overview window if it was opened. */
    COverviewDlg* overview() const { return m_overview; }

    /** Opens (or raises) "设备总览". */
    void showOverview();
    /** Reads the service's health and shows the status line again. */
    void updateLine();
    /**
     * Why the roster could not be read whole, for the box of a database that cannot be used;
     * empty when it was read.
     */
    QString rosterNote() const { return m_rosterNote; }
    /**
     * Reads the roster into the monitor: at the start, and again after its file was rebuilt. A
     * failure is told once in the "提示" box, unless the database's own box will carry it.
     */
    void readRoster();
    /** Reads the phone book into the monitor: at the start, after each change, after a rebuild. */
    void readBook();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool bookUnusable();

    QWidget& m_window;
    Needs m_ports;
    PhoneBook* m_book;
    std::unique_ptr<DesktopNotifier> m_ownNotifier;
    VenueMonitor* m_monitor;
    StatusLine* m_line;
    QAction* m_action;
    QPointer<COverviewDlg> m_overview;
    int m_bookEntries = 0;
    QString m_rosterNote;
};

} // namespace qelvo
