#pragma once

#include "app/COverviewDlg.h"
#include "venue/Roster.h"
#include "venue/Supervisor.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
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
class DesktopNotifier final : public venue::Notifier {
public:
    ~DesktopNotifier() override;
    void notify(const QString& title, const QString& text) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_tray;
};

/**
 * What the main window adds for the venue at a glance: the roster fed by the relay and the phone
 * book and its supervisor, with their failures told in the "提示" box; the status line, the overview
 * window and its command (Ctrl+L).
 */
class VenueWatch final : public QObject {
    Q_OBJECT
public:
    struct Sources {
        CTerminalListDlg* terminal; // its discovery is the operator's time on the network
        PhoneBook* book;            // null: no book for the checks and the line
        bool rosterLater = false;   // the owner calls readRoster, after the window's first paint
    };
    /** The roster's, the supervisor's and the overview's ports, and the book's, whose state the line
     * respects. */
    using Needs = ports::Ports<ports::DeviceLink, ports::BookPort, ports::JournalPort, ports::RosterPort,
                               ports::PlanPort, ports::SnapshotPort>;
    /** notifier null: desktop notifications. options.operatorBusy unset: the page and modal dialogs say. */
    VenueWatch(QWidget& window, Needs ports, Sources sources, venue::Notifier* notifier = nullptr,
               std::optional<venue::Supervisor::Options> options = std::nullopt);
    ~VenueWatch() override;

    venue::Roster& roster() { return *m_roster; }
    venue::Supervisor& supervisor() { return *m_supervisor; }
    StatusLine* statusLine() const { return m_line; }
    QAction* overviewAction() const { return m_action; }
    /** The overview window if it was opened. */
    COverviewDlg* overview() const { return m_overview; }

    /**
     * The main window's console-wide commands, which the overview's menu offers too, and what its
     * "撤销..." opens: the journal filtered by a text.
     */
    void setConsoleCommands(QList<QAction*> actions, std::function<void(const QString&)> openJournal) {
        m_consoleCommands = std::move(actions);
        m_openJournal = std::move(openJournal);
    }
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
     * Reads the roster: at the start, and again after its file was rebuilt. A
     * failure is told once in the "提示" box, unless the database's own box will carry it.
     */
    void readRoster();
    /** Reads the phone book for the checks: at the start, after each change, after a rebuild. */
    void readBook();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool bookUnusable();

    QWidget& m_window;
    Needs m_ports;
    PhoneBook* m_book;
    std::unique_ptr<DesktopNotifier> m_ownNotifier;
    venue::Roster* m_roster;
    venue::Supervisor* m_supervisor;
    StatusLine* m_line;
    QAction* m_action;
    QPointer<COverviewDlg> m_overview;
    int m_bookEntries = 0;
    QString m_rosterNote;
    QList<QAction*> m_consoleCommands;
    std::function<void(const QString&)> m_openJournal;
};

} // namespace qelvo
