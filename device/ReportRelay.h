#pragma once

#include "device/api/records.h"

#include <QByteArray>
#include <QEvent>

class QObject;

namespace qelvo {

/** A device report, posted to a list page; carries copies made when the library's callback ran. */
constexpr QEvent::Type WM_DEVICE_REPORT = static_cast<QEvent::Type>(QEvent::User + 1);
/** A request to drop one device's row, posted to a list page. */
constexpr QEvent::Type WM_DEVICE_GONE = static_cast<QEvent::Type>(QEvent::User + 2);

namespace relay {

/**
 * Report events alive at once (posted and not yet handled) beyond which the callbacks drop new
 * reports: far above what a full venue's refresh brings, low enough that a device flooding the
 * console cannot grow the event queue without bound.
 */
inline constexpr int kMaxPendingReports = 100000;
int pendingReports();

/**
 * The acquire half of the hand-off of report events from the library's thread. postEvent passes
 * them under a lock inside Qt that ThreadSanitizer cannot see; the relay counts every post with a
 * release and a filter on each published page runs this before the page reads the event, so the
 * copies made on the library's thread are seen to happen before. Costs one atomic load.
 */
void acquireHandOff();

/** Counts a report event from its creation to its deletion. */
class PendingReport {
public:
    PendingReport();
    ~PendingReport();
    PendingReport(const PendingReport&) = delete;
    PendingReport& operator=(const PendingReport&) = delete;
};

} // namespace relay

class BsReportEvent final : public QEvent {
public:
    BsReportEvent(QByteArray serial, const BsCfg& cfg)
        : QEvent(WM_DEVICE_REPORT), serial(std::move(serial)), cfg(cfg) {}
    const QByteArray serial; // 8-bit serial text without the terminator
    const BsCfg cfg;

private:
    relay::PendingReport pending_;
};

class TerminalReportEvent final : public QEvent {
public:
    explicit TerminalReportEvent(const TerminalCfg& cfg) : QEvent(WM_DEVICE_REPORT), cfg(cfg) {}
    const TerminalCfg cfg;

private:
    relay::PendingReport pending_;
};

class DeviceGoneEvent final : public QEvent {
public:
    explicit DeviceGoneEvent(QByteArray serial) : QEvent(WM_DEVICE_GONE), serial(std::move(serial)) {}
    const QByteArray serial; // 8-bit serial text without the terminator, at most 27 bytes
};

namespace relay {

/**
 * Call before the application object is made. Qt's own event dispatcher wakes the GUI thread once
 * for a burst of posted reports, where the GLib one writes to its wake-up descriptor for every
 * report it is handed, and a discovery posts thousands at once. QT_NO_GLIB, when the environment
 * already sets it, is left as it is.
 */
void useBatchedWakeUps();

/**
 * The two page references; set once by the main window before the pages register callbacks, on the
 * user-interface thread. Each page published gets a child filter that calls acquireHandOff().
 */
void setBsPage(QObject* page);
void setTerminalPage(QObject* page);

/**
 * Library callbacks: copy the report and post it to the page. Safe on any thread. 0 when nothing
 * was posted: no page yet, or kMaxPendingReports reports still waiting.
 */
int bsReportCallback(const char* serial, const BsCfg* cfg);
int terminalReportCallback(const TerminalCfg* cfg);

/** Removal requests (user-interface thread): post WM_DEVICE_GONE unless the serial is empty. */
int bsGone(const char* serial);
int terminalGone(const char* serial);

} // namespace relay
} // namespace qelvo
