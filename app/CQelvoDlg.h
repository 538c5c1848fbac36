#pragma once

#include "device/ports/Ports.h"

#include <QDialog>
#include <QList>

#include <memory>

namespace Ui {
class CQelvoDlg;
}
namespace qelvo {
class PhoneBook;
namespace ports {
class BookPort;
class DeviceLink;
class JournalPort;
class PlanPort;
class RosterPort;
class SnapshotPort;
} // namespace ports
} // namespace qelvo
class CBsListDlg;
class CTerminalListDlg;
class CPhoneBookDlg;
class QAction;
class QToolButton;
namespace qelvo {
class VenueWatch;
}

/** The main window: one tab per page; every page stays live while hidden. */
class CQelvoDlg final : public QDialog {
    Q_OBJECT
public:
    enum Tab { BaseStationTab = 0, TerminalTab = 1, PhoneBookTab = 2 };

    /**
     * The window tells of the phone book and the journal itself; it hands the ports on to the pages,
     * the journal window and the venue watch, each the ones it takes.
     */
    using Needs =
        qelvo::ports::Ports<qelvo::ports::DeviceLink, qelvo::ports::BookPort, qelvo::ports::JournalPort,
                            qelvo::ports::RosterPort, qelvo::ports::PlanPort, qelvo::ports::SnapshotPort>;

    /** When the devices' roster is read: as the window is made, or by the start after its first paint. */
    enum class Roster { AtOnce, AfterFirstPaint };

    explicit CQelvoDlg(Needs ports, QWidget* parent = nullptr, Roster roster = Roster::AtOnce);
    ~CQelvoDlg() override;

    CBsListDlg* baseStationPage() const { return m_bsPage; }
    CTerminalListDlg* terminalPage() const { return m_terminalPage; }
    CPhoneBookDlg* phoneBookPage() const { return m_phoneBookPage; }
    QAction* aboutAction() const { return m_aboutAction; }
    /** The roster, status line and overview; null until the pages are built. */
    qelvo::VenueWatch* venueWatch() const { return m_venueWatch; }

    /**
     * Tells the operator once if the phone-book database is unusable; a file damaged outside the
     * book is offered to be rebuilt.
     */
    void reportPhoneBookProblem();

public slots:
    void showAbout();
    /** Opens "操作记录", the journal of writes. */
    void showJournal();
    /** Opens "操作记录" showing only the entries that match filter (a serial, an ID, a text). */
    void showJournalOf(const QString& filter);

private:
    void offerRebuild(const QString& file, const QString& reason);
    void onTabChanged(int index);
    /** Shows the page step tabs on, wrapping around at either end. */
    void turnPage(int step);
    /** Puts actions into the window's and the tab bar's context menus, above the about command. */
    /** The status line below the tab control, with the overview's and the journal's buttons at its end. */
    void placeStatusRow();
    void insertMenuCommands(const QList<QAction*>& actions);

    std::unique_ptr<Ui::CQelvoDlg> m_ui;
    Needs m_ports;
    qelvo::ports::BookPort& m_bookPort;
    qelvo::ports::JournalPort& m_journal;
    qelvo::PhoneBook* m_phoneBook = nullptr;
    CBsListDlg* m_bsPage = nullptr;
    CTerminalListDlg* m_terminalPage = nullptr;
    CPhoneBookDlg* m_phoneBookPage = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_journalAction = nullptr;
    QToolButton* m_overviewButton = nullptr;
    QToolButton* m_journalButton = nullptr;
    qelvo::VenueWatch* m_venueWatch = nullptr;
};
