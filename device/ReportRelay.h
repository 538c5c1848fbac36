#pragma once

#include "device/api/records.h"

#include <QByteArray>
#include <QEvent>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class QObject;

namespace qelvo {

/** A device report posted to a list page on its own; carries copies of the serial and record. */
constexpr QEvent::Type WM_DEVICE_REPORT = static_cast<QEvent::Type>(QEvent::User + 1);
/** A request to drop one device's row, posted to a list page on its own. */
constexpr QEvent::Type WM_DEVICE_GONE = static_cast<QEvent::Type>(QEvent::User + 2);
/** The relay's reports and removals for a page: posted when the page's queue stops being empty. */
constexpr QEvent::Type WM_DEVICE_BATCH = static_cast<QEvent::Type>(QEvent::User + 3);

class BsReportEvent final : public QEvent {
public:
    BsReportEvent(QByteArray serial, const BsCfg& cfg)
        : QEvent(WM_DEVICE_REPORT), serial(std::move(serial)), cfg(cfg) {}
    const QByteArray serial; // 8-bit serial text without the terminator
    const BsCfg cfg;
};

class TerminalReportEvent final : public QEvent {
public:
    explicit TerminalReportEvent(const TerminalCfg& cfg) : QEvent(WM_DEVICE_REPORT), cfg(cfg) {}
    const TerminalCfg cfg;
};

class DeviceGoneEvent final : public QEvent {
public:
    explicit DeviceGoneEvent(QByteArray serial) : QEvent(WM_DEVICE_GONE), serial(std::move(serial)) {}
    const QByteArray serial; // 8-bit serial text without the terminator, at most 27 bytes
};

/**
 * One report or removal request queued for a page: copies made when the library's callback or the
 * gone call ran, in a fixed block so that queueing one allocates nothing.
 */
class RelayedItem {
public:
    enum class Kind : std::uint8_t { BsReport, TerminalReport, Gone };

    static RelayedItem bsReport(std::string_view serial, const BsCfg& cfg);
    static RelayedItem terminalReport(const TerminalCfg& cfg);
    static RelayedItem gone(std::string_view serial);

    Kind kind() const { return m_kind; }
    /** A base station's or a removed device's serial: 8-bit text without the terminator. */
    QByteArray serial() const { return QByteArray(m_serial, m_serialLength); }
    const BsCfg& bs() const { return m_record.bs; }                   // BsReport only
    const TerminalCfg& terminal() const { return m_record.terminal; } // TerminalReport only

private:
    RelayedItem() = default;
    Kind m_kind = Kind::Gone;
    std::uint8_t m_serialLength = 0;
    char m_serial[HW_SERIAL_MAX_CHARS] = {};
    union Record {
        BsCfg bs;
        TerminalCfg terminal;
    } m_record{};
};

/**
 * Posted to a page when its queue goes from empty to non-empty; the page takes the items with
 * next() until it returns nullptr. Every item is taken off the queue before the page sees it, so a
 * nested event loop (a modal box opened while one is handled) hands the rest, then what came since,
 * to the batch event it delivers, in order and each once. An event of a page that has since been
 * unpublished hands out nothing.
 */
class ReportBatchEvent final : public QEvent {
public:
    ~ReportBatchEvent() override;
    ReportBatchEvent(const ReportBatchEvent&) = delete;
    ReportBatchEvent& operator=(const ReportBatchEvent&) = delete;

    /** The page's next report or removal, or nullptr; valid until the next call. */
    const RelayedItem* next();
    /** Has see called with every item this event hands out, before the page gets it (for a filter). */
    void tap(std::function<void(const RelayedItem&)> see);

private:
    friend struct RelayAccess;
    ReportBatchEvent(int slot, unsigned generation);
    const int m_slot;
    const unsigned m_generation;
    bool m_taken = false; // the queue was moved into the page's hand
    RelayedItem m_current = RelayedItem::gone({});
    std::vector<std::function<void(const RelayedItem&)>> m_taps;
};

namespace relay {

/**
 * Reports queued and not yet handed to a page beyond which the callbacks drop new reports: far above
 * what a full venue's refresh brings, low enough that a device flooding the console cannot grow the
 * queue without bound. Removal requests are always queued.
 */
inline constexpr int kMaxPendingReports = 100000;
/** Reports and removals queued and not yet handed to their page, both pages. */
int pendingReports();

/**
 * Call before the application object is made. Qt's own event dispatcher wakes the GUI thread once
 * for a burst of posted events, where the GLib one writes to its wake-up descriptor for every event
 * it is handed. QT_NO_GLIB, when the environment already sets it, is left as it is.
 */
void useBatchedWakeUps();

/**
 * The two page references; set by the main window before the pages register callbacks, on the
 * user-interface thread. Setting one drops what was queued for the page before, so nothing reaches
 * a page once the main window has let go of it; a page is unpublished before it is deleted.
 */
void setBsPage(QObject* page);
void setTerminalPage(QObject* page);

/**
 * Drops what is queued for page and not yet handed out, the rest of a batch being handed out
 * included (user-interface thread): a page that forgets all its rows gets nothing older than that.
 */
void dropQueued(QObject* page);

/**
 * Library callbacks: copy the report into the page's queue. Safe on any thread. 0 when nothing was
 * queued: no page yet, or kMaxPendingReports reports still waiting.
 */
int bsReportCallback(const char* serial, const BsCfg* cfg);
int terminalReportCallback(const TerminalCfg* cfg);

/** Removal requests (user-interface thread): queued behind the reports unless the serial is empty. */
int bsGone(const char* serial);
int terminalGone(const char* serial);

} // namespace relay
} // namespace qelvo
