#pragma once

#include "app/COverviewDlg.h"
#include "app/VenueMonitor.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class CBsListDlg;
class CPhoneBookDlg;
class CTerminalListDlg;
class QAction;
class QSystemTrayIcon;
class QWidget;

namespace qelvo {

class KvDevice;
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
 * What the main window adds for the venue at a glance: the monitor fed from the pages' report
 * events, the status line, the overview window and its command (Ctrl+L).
 */
class VenueWatch final : public QObject {
    Q_OBJECT
public:
    struct Pages {
        CBsListDlg* bs;
        CTerminalListDlg* terminal;
        CPhoneBookDlg* phoneBook;
    };
    /** notifier null: desktop notifications. options.operatorBusy unset: the pages and modal dialogs say. */
    VenueWatch(QWidget& window, KvDevice& device, Pages pages, Notifier* notifier = nullptr,
               std::optional<VenueMonitor::Options> options = std::nullopt);
    ~VenueWatch() override;

    static VenueMonitor::Options defaultOptions(KvDevice& device);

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readBook();
    bool bookUnusable();

    QWidget& m_window;
    KvDevice& m_device;
    Pages m_pages;
    std::unique_ptr<DesktopNotifier> m_ownNotifier;
    VenueMonitor* m_monitor;
    StatusLine* m_line;
    QAction* m_action;
    QPointer<COverviewDlg> m_overview;
    int m_bookEntries = 0;
    QString m_rosterNote;
};

} // namespace qelvo
