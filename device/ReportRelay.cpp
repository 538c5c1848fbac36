#include "device/ReportRelay.h"

#include "device/text/TextCore.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace qelvo {

namespace {

enum Slot { BsSlot = 0, TerminalSlot = 1, SlotCount = 2 };

// Beyond this many items a drained queue gives its memory back instead of keeping it for the
// next burst: a flood must not pin its peak for the rest of the run.
constexpr std::size_t kKeptCapacity = 8192;

// One page's queue. The library's thread appends to `incoming` under the lock and posts one batch
// event when none is on its way; the GUI thread moves `incoming` behind what is still in its hand
// when that event is delivered, and hands the items out one at a time.
//
// The event posted is made beforehand on the GUI thread (`spare`); the library's thread only
// passes it to postEvent. So no memory of an event is written on one thread and read on the other
// outside our lock: Qt's own lock around posted events is invisible to ThreadSanitizer.
struct PageQueue {
    std::mutex mutex;
    QObject* page = nullptr;           // written on the GUI thread under the lock
    unsigned generation = 0;           // written with page; an event of an older one is stale
    bool outstanding = false;          // a batch event is on its way and has not taken yet
    ReportBatchEvent* spare = nullptr; // the next event to post, under the lock
    std::vector<RelayedItem> incoming; // under the lock
    std::vector<RelayedItem> inHand;   // GUI thread only
    std::size_t cursor = 0;            // next item of inHand to hand out
};

PageQueue g_queues[SlotCount];
std::atomic<int> g_pending{0};

void fill(char* out, std::uint8_t& length, std::string_view serial) {
    length = static_cast<std::uint8_t>(std::min<std::size_t>(serial.size(), HW_SERIAL_MAX_CHARS));
    // An empty view may carry a null pointer, which memcpy must not be given even for no bytes.
    if (length > 0)
        std::memcpy(out, serial.data(), length);
}

// Under the queue's lock, on the GUI thread.
void dropLocked(PageQueue& q) {
    const std::size_t dropped = q.incoming.size() + (q.inHand.size() - q.cursor);
    g_pending.fetch_sub(static_cast<int>(dropped), std::memory_order_relaxed);
    q.incoming.clear();
    q.inHand.clear();
    q.cursor = 0;
}

} // namespace

struct RelayAccess {
    // GUI thread: made outside the lock, installed under it unless one is there already.
    static void provideSpare(int slot, unsigned generation) {
        PageQueue& q = g_queues[slot];
        auto* spare = new ReportBatchEvent(slot, generation);
        {
            std::lock_guard lock(q.mutex);
            if (!q.spare && q.page && q.generation == generation) {
                q.spare = spare;
                return;
            }
        }
        spare->m_taken = true; // never posted: nothing to release
        delete spare;
    }

    static void publish(int slot, QObject* page) {
        PageQueue& q = g_queues[slot];
        ReportBatchEvent* old = nullptr;
        unsigned generation = 0;
        {
            std::lock_guard lock(q.mutex);
            dropLocked(q);
            q.page = page;
            generation = ++q.generation;
            q.outstanding = false; // an event to the page before is stale and takes nothing
            old = std::exchange(q.spare, nullptr);
        }
        if (old)
            old->m_taken = true; // never posted
        delete old;
        if (page)
            provideSpare(slot, generation);
    }

    static int queue(int slot, const RelayedItem& item) {
        PageQueue& q = g_queues[slot];
        std::lock_guard lock(q.mutex);
        if (!q.page)
            return 0;
        q.incoming.push_back(item);
        g_pending.fetch_add(1, std::memory_order_relaxed);
        // Posting under the lock that unpublishing takes means no event is on its way to a page
        // once the main window has let go of it.
        if (!q.outstanding && q.spare) {
            q.outstanding = true;
            QCoreApplication::postEvent(q.page, std::exchange(q.spare, nullptr));
        }
        return 1;
    }
};

RelayedItem RelayedItem::bsReport(std::string_view serial, const BsCfg& cfg) {
    RelayedItem item;
    item.m_kind = Kind::BsReport;
    fill(item.m_serial, item.m_serialLength, serial);
    item.m_record.bs = cfg;
    return item;
}

RelayedItem RelayedItem::terminalReport(const TerminalCfg& cfg) {
    RelayedItem item;
    item.m_kind = Kind::TerminalReport;
    item.m_record.terminal = cfg;
    return item;
}

RelayedItem RelayedItem::gone(std::string_view serial) {
    RelayedItem item;
    item.m_kind = Kind::Gone;
    fill(item.m_serial, item.m_serialLength, serial);
    return item;
}

ReportBatchEvent::ReportBatchEvent(int slot, unsigned generation)
    : QEvent(WM_DEVICE_BATCH), m_slot(slot), m_generation(generation) {}

ReportBatchEvent::~ReportBatchEvent() {
    if (m_taken)
        return;
    // Posted and deleted without taking (its page ignored it, or Qt dropped the page's posted
    // events): the next item must post again, or the queue would wait for an event that never comes.
    PageQueue& q = g_queues[m_slot];
    {
        std::lock_guard lock(q.mutex);
        if (q.generation != m_generation || q.spare == this || !q.outstanding)
            return;
        q.outstanding = false;
    }
    RelayAccess::provideSpare(m_slot, m_generation);
}

void ReportBatchEvent::tap(std::function<void(const RelayedItem&)> see) {
    m_taps.push_back(std::move(see));
}

const RelayedItem* ReportBatchEvent::next() {
    PageQueue& q = g_queues[m_slot];
    if (q.generation != m_generation)
        return nullptr;
    if (!m_taken) {
        m_taken = true;
        RelayAccess::provideSpare(m_slot, m_generation); // for what comes while this is handed out
        std::lock_guard lock(q.mutex);
        q.outstanding = false;
        if (q.cursor == q.inHand.size()) {
            q.inHand.clear();
            q.cursor = 0;
            q.inHand.swap(q.incoming);
            if (q.incoming.capacity() > kKeptCapacity)
                q.incoming = {};
        } else {
            // A nested loop: the rest of the outer batch goes first.
            q.inHand.insert(q.inHand.end(), q.incoming.begin(), q.incoming.end());
            q.incoming.clear();
        }
    }
    if (q.cursor == q.inHand.size())
        return nullptr;
    // Taken off before anyone sees it, and copied out: a nested loop may append to the hand.
    m_current = q.inHand[q.cursor++];
    if (q.cursor == q.inHand.size() && q.inHand.capacity() > kKeptCapacity) {
        q.inHand = {};
        q.cursor = 0;
    }
    g_pending.fetch_sub(1, std::memory_order_relaxed);
    for (const auto& see : m_taps)
        see(m_current);
    return &m_current;
}

namespace relay {

int pendingReports() {
    return g_pending.load(std::memory_order_relaxed);
}

void useBatchedWakeUps() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

void setBsPage(QObject* page) {
    RelayAccess::publish(BsSlot, page);
}
void setTerminalPage(QObject* page) {
    RelayAccess::publish(TerminalSlot, page);
}

void dropQueued(QObject* page) {
    for (PageQueue& q : g_queues) {
        if (!page || q.page != page)
            continue;
        std::lock_guard lock(q.mutex);
        dropLocked(q);
    }
}

int bsReportCallback(const char* serial, const BsCfg* cfg) {
    if (!serial || !cfg || pendingReports() >= kMaxPendingReports)
        return 0;
    return RelayAccess::queue(BsSlot, RelayedItem::bsReport(textcore::serialView(serial), *cfg));
}

int terminalReportCallback(const TerminalCfg* cfg) {
    if (!cfg || pendingReports() >= kMaxPendingReports)
        return 0;
    return RelayAccess::queue(TerminalSlot, RelayedItem::terminalReport(*cfg));
}

int bsGone(const char* serial) {
    if (!serial || serial[0] == '\0')
        return 0;
    return RelayAccess::queue(BsSlot, RelayedItem::gone(textcore::serialView(serial)));
}
int terminalGone(const char* serial) {
    if (!serial || serial[0] == '\0')
        return 0;
    return RelayAccess::queue(TerminalSlot, RelayedItem::gone(textcore::serialView(serial)));
}

} // namespace relay
} // namespace qelvo
