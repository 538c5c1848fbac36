#pragma once

#include "device/api/records.h"

#include <QByteArray>
#include <QEvent>

#include <cstdint>
#include <functional>
#include <string_view>

class QObject;

namespace qelvo {

/**
 * The relay's reports and removals of one list: posted to its page, or to the relay's own receiver
 * when no page is published, when the list's queue stops being empty.
 */
constexpr QEvent::Type WM_DEVICE_BATCH = static_cast<QEvent::Type>(QEvent::User + 3);

/**
 * One report or removal request queued for a list: copies made when the library's callback or the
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
    friend struct RelayAccess;
    RelayedItem() = default;
    Kind m_kind = Kind::Gone;
    std::uint8_t m_serialLength = 0;
    bool m_forPage = false; // the page takes it; false: only the watchers hear it
    char m_serial[HW_SERIAL_MAX_CHARS] = {};
    union Record {
        BsCfg bs;
        TerminalCfg terminal;
    } m_record{};
};

/**
 * Posted to a page when its list's queue goes from empty to non-empty; the page takes the items
 * with next() until it returns nullptr, and the watchers hear each as it is taken. Every item is
 * taken off the queue before anyone sees it, so a nested event loop (a modal box opened while one
 * is handled) hands the rest, then what came since, to the batch event it delivers, in order and
 * each once. An event of a page that has since been unpublished hands out nothing.
 */
class ReportBatchEvent final : public QEvent {
public:
    ~ReportBatchEvent() override;
    ReportBatchEvent(const ReportBatchEvent&) = delete;
    ReportBatchEvent& operator=(const ReportBatchEvent&) = delete;

    /** The page's next report or removal, or nullptr; valid until the next call. */
    const RelayedItem* next();

private:
    friend struct RelayAccess;
    ReportBatchEvent(int slot, unsigned generation);
    const int m_slot;
    const unsigned m_generation;
    bool m_taken = false; // the queue was moved into the hand
    int m_uncounted = 0;  // handed out and not yet taken off the pending count
    RelayedItem m_current = RelayedItem::gone({});
};

namespace relay {

/** The two lists the relay carries, each with its own queue, page and order. */
enum class List : std::uint8_t { BaseStations, Terminals };

/** What a watcher is handed: every report and removal of either list, on the GUI thread. */
using Hear = std::function<void(List list, const RelayedItem& item)>;

/**
 * A watcher's hold on the relay (the overview's monitor, a benchmark, a program without windows):
 * while it lives, its function hears every item of both lists once, in each list's order, as the
 * list's page takes it, or as the relay's own receiver hands it out when no page is published. The
 * items a page drops ("刷新", or a page published in its place) are still heard. Made and ended on
 * the GUI thread; ending it inside its own function is allowed.
 */
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    /** Stops the deliveries; the function hears nothing more, not even the rest of a batch. */
    void reset();
    bool active() const { return m_id != 0; }

private:
    friend Subscription subscribe(Hear hear);
    explicit Subscription(unsigned id) : m_id(id) {}
    unsigned m_id = 0;
};

/**
 * Subscribes hear (GUI thread). From now on the callbacks queue reports even when no page is
 * published, so a program that has no page still hears them.
 */
Subscription subscribe(Hear hear);

/**
 * Reports queued and not yet handed out beyond which the callbacks drop new reports: far above
 * what a full venue's refresh brings, low enough that a device flooding the console cannot grow the
 * queue without bound. Removal requests are always queued.
 */
inline constexpr int kMaxPendingReports = 100000;
/** Reports and removals queued and not yet handed out, both lists. */
int pendingReports();

/**
 * Call before the application object is made. Qt's own event dispatcher wakes the GUI thread once
 * for a burst of posted events, where the GLib one writes to its wake-up descriptor for every event
 * it is handed. QT_NO_GLIB, when the environment already sets it, is left as it is.
 */
void useBatchedWakeUps();

/**
 * The two page references; set by the main window before the pages register callbacks, on the
 * user-interface thread. Setting one drops for the page what was queued before (the watchers still
 * hear it), so nothing reaches a page once the main window has let go of it; a page is unpublished
 * before it is deleted.
 */
void setBsPage(QObject* page);
void setTerminalPage(QObject* page);

/**
 * Drops for page what is queued and not yet handed out, the rest of a batch being handed out
 * included (user-interface thread): a page that forgets all its rows gets nothing older than that.
 * The watchers still hear it.
 */
void dropQueued(QObject* page);

/**
 * Library callbacks: copy the report into the list's queue. Safe on any thread. 0 when nothing was
 * queued: no page and no watcher yet, or kMaxPendingReports reports still waiting.
 */
int bsReportCallback(const char* serial, const BsCfg* cfg);
int terminalReportCallback(const TerminalCfg* cfg);

/**
 * The library's report batch callback (KV_REPORT_BATCH_BEGIN / KV_REPORT_BATCH_END). Between the
 * two, the report callbacks on the calling thread keep their copies on that thread, and the end hands
 * each list's copies to its queue at once: one lock, one count, at most one event, in the order they
 * came. The back-pressure limit is that of the batch's begin, the batch's own reports counted in. A
 * report callback in an open batch returns 1 when a page or a watcher listens as it runs; what nobody
 * listens for by the end is dropped there.
 */
int reportBatchCallback(int phase);

/** Removal requests (user-interface thread): queued behind the reports unless the serial is empty. */
int bsGone(const char* serial);
int terminalGone(const char* serial);

} // namespace relay
} // namespace qelvo
