#include "device/ReportRelay.h"

#include "device/api/KvService.h"
#include "device/text/TextCore.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qelvo {

namespace {

enum Slot { BsSlot = 0, TerminalSlot = 1, SlotCount = 2 };

// Beyond this many items a drained queue gives its memory back instead of keeping it for the
// next burst: a flood must not pin its peak for the rest of the run.
constexpr std::size_t kKeptCapacity = 8192;
// The GUI thread takes what it hands out off the pending count in steps of this many, not each
// item: the count's cache line is one the library's thread writes too.
constexpr int kCountStep = 64;
// Items a batch's callback prepares ahead of the one it copies.
constexpr std::size_t kStageAhead = 4;
// Room a batch keeps for its reports from its begin: as many as one system call reads.
constexpr std::size_t kStageReserve = 64;
// While the library says more is coming, the GUI thread is woken only once this many wait: a burst
// costs a few wake-ups, not one a batch, and the list still fills as the burst comes.
constexpr std::size_t kWakeEvery = 1024;

// One list's queue. The library's thread appends to `incoming` under the lock and posts one batch
// event when none is on its way: to the page, or to the relay's own receiver when only watchers
// listen. The GUI thread moves `incoming` behind what is still in its hand when that event is
// delivered, and hands the items out one at a time, each to the watchers and then to the page.
//
// The event posted is made beforehand on the GUI thread (`spare`); the library's thread only
// passes it to postEvent. So no memory of an event is written on one thread and read on the other
// outside our lock: Qt's own lock around posted events is invisible to ThreadSanitizer.
struct PageQueue {
    std::mutex mutex;
    QObject* page = nullptr;  // written on the GUI thread under the lock
    bool watched = false;     // a watcher is subscribed; written on the GUI thread under the lock
    unsigned generation = 0;  // bumped when the batches' receiver changes; an older event is stale
    bool outstanding = false; // a batch event is on its way and has not taken yet
    // A taken batch event is handing out and looks at `incoming` again before it ends, so what comes
    // meanwhile needs no event of its own; when the GUI thread is about to wait (a modal box's loop)
    // the relay posts one for it. Under the lock.
    bool draining = false;
    ReportBatchEvent* spare = nullptr;  // the next event to post, under the lock
    std::vector<RelayedItem> incoming;  // under the lock
    std::vector<RelayedItem> inHand;    // GUI thread only
    std::size_t cursor = 0;             // next item of inHand to hand out
    unsigned drops = 0;                 // GUI thread: counts the page's drops
    std::atomic<bool> listening{false}; // receiverLocked() is not null; written under the lock
};

// A library thread's reports between a batch's begin and end: kept here, without a lock, and
// queued together at the end.
struct Staging {
    bool open = false;
    int room = 0; // reports the batch may still keep before the back-pressure limit
    std::vector<RelayedItem> items[SlotCount];
    bool unposted[SlotCount] = {}; // queued without an event, the burst's end to post it
};
thread_local Staging t_staging;

PageQueue g_queues[SlotCount];
std::atomic<int> g_pending{0};

// Takes the batches when no page is published: hands every item to the watchers.
class Receiver final : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != WM_DEVICE_BATCH)
            return QObject::event(e);
        auto& batch = static_cast<ReportBatchEvent&>(*e);
        while (batch.next()) {
        }
        return true;
    }
};

// Made on the GUI thread with the first subscription and kept for the run: the library's thread may
// hold a pointer to it under a queue's lock at any time.
Receiver* g_receiver = nullptr;

// The watchers, GUI thread only. An entry ended during a delivery is only marked, and erased once
// no delivery runs: its function may be the one running.
struct WatcherEntry {
    unsigned id;
    relay::Hear hear;
    bool live = true;
};
std::vector<std::unique_ptr<WatcherEntry>> g_watchers;
unsigned g_lastWatcherId = 0;
int g_liveWatchers = 0;
int g_delivering = 0;

void eraseEndedWatchers() {
    std::erase_if(g_watchers, [](const auto& entry) { return !entry->live; });
}

void deliver(int slot, const RelayedItem& item) {
    ++g_delivering;
    struct Done {
        ~Done() {
            if (--g_delivering == 0 && static_cast<int>(g_watchers.size()) != g_liveWatchers)
                eraseEndedWatchers();
        }
    } done;
    // One subscribed during this item hears from the next one.
    const std::size_t count = g_watchers.size();
    const auto list = static_cast<relay::List>(slot);
    for (std::size_t i = 0; i < count; ++i) {
        WatcherEntry& entry = *g_watchers[i];
        if (entry.live)
            entry.hear(list, item);
    }
}

void fill(char* out, std::uint8_t& length, std::string_view serial) {
    length = static_cast<std::uint8_t>(std::min<std::size_t>(serial.size(), HW_SERIAL_MAX_CHARS));
    // An empty view may carry a null pointer, which memcpy must not be given even for no bytes.
    if (length > 0)
        std::memcpy(out, serial.data(), length);
}

// Under the queue's lock: where its batch events go, null when nobody listens.
QObject* receiverLocked(const PageQueue& q) {
    if (q.page)
        return q.page;
    return q.watched ? g_receiver : nullptr;
}

std::size_t heldLocked(const PageQueue& q) {
    return q.incoming.size() + (q.inHand.size() - q.cursor);
}

// Under the queue's lock, on the GUI thread: removes the items selected from what is queued and not
// yet handed out.
template <class Selected> void eraseLocked(PageQueue& q, Selected selected) {
    const std::size_t before = heldLocked(q);
    std::erase_if(q.incoming, selected);
    q.inHand.erase(
        std::remove_if(q.inHand.begin() + static_cast<std::ptrdiff_t>(q.cursor), q.inHand.end(), selected),
        q.inHand.end());
    g_pending.fetch_sub(static_cast<int>(before - heldLocked(q)), std::memory_order_relaxed);
    if (q.cursor == q.inHand.size()) {
        q.inHand.clear();
        q.cursor = 0;
    }
}

} // namespace

struct RelayAccess {
    // GUI thread: made outside the lock, installed under it unless one is there already. postHeld:
    // the batches' receiver was changed, and what waits goes to the new one now.
    static void provideSpare(int slot, unsigned generation, bool postHeld = false) {
        PageQueue& q = g_queues[slot];
        auto* spare = new ReportBatchEvent(slot, generation);
        {
            std::lock_guard lock(q.mutex);
            if (!q.spare && receiverLocked(q) && q.generation == generation) {
                q.spare = spare;
                if (postHeld && heldLocked(q) > 0)
                    postLocked(q);
                return;
            }
        }
        discard(spare);
    }

    static void discard(ReportBatchEvent* never) {
        if (!never)
            return;
        never->m_taken = true; // never posted: nothing to release
        delete never;
    }

    // The library's appends: no event while the GUI thread will look at the queue anyway, so that a
    // busy GUI thread is not woken for each batch.
    static void postLocked(PageQueue& q) {
        if (q.draining)
            return;
        postAnywayLocked(q);
    }

    static void postAnywayLocked(PageQueue& q) {
        if (q.outstanding || !q.spare)
            return;
        q.outstanding = true;
        QCoreApplication::postEvent(receiverLocked(q), std::exchange(q.spare, nullptr));
    }

    // Under the lock: the page no longer takes what is queued. The watchers still hear it; with
    // none, nobody wants it.
    static void forgetForPageLocked(PageQueue& q) {
        ++q.drops;
        if (!q.watched) {
            eraseLocked(q, [](const RelayedItem&) { return true; });
            return;
        }
        for (RelayedItem& item : q.incoming)
            item.m_forPage = false;
        for (std::size_t i = q.cursor; i < q.inHand.size(); ++i)
            q.inHand[i].m_forPage = false;
    }

    // GUI thread. change runs under the lock and changes where the batches go: every event on its
    // way becomes stale, and what is queued is posted to the new receiver.
    template <class Change> static void redirect(int slot, Change change) {
        PageQueue& q = g_queues[slot];
        ReportBatchEvent* old = nullptr;
        unsigned generation = 0;
        bool listened = false;
        {
            std::lock_guard lock(q.mutex);
            change(q);
            q.listening.store(receiverLocked(q) != nullptr, std::memory_order_relaxed);
            generation = ++q.generation;
            q.outstanding = false;
            q.draining = false;
            old = std::exchange(q.spare, nullptr);
            listened = receiverLocked(q) != nullptr;
            if (!listened)
                eraseLocked(q, [](const RelayedItem&) { return true; });
        }
        discard(old);
        if (listened)
            provideSpare(slot, generation, true);
    }

    static void publish(int slot, QObject* page) {
        hookWaits();
        redirect(slot, [page](PageQueue& q) {
            forgetForPageLocked(q);
            q.page = page;
        });
    }

    static void watch(bool watched) {
        hookWaits();
        for (int slot = 0; slot < SlotCount; ++slot) {
            PageQueue& q = g_queues[slot];
            if (q.page) {
                // The page keeps its batches; what was kept only for the watchers goes.
                std::lock_guard lock(q.mutex);
                q.watched = watched;
                if (!watched)
                    eraseLocked(q, [](const RelayedItem& item) { return !item.m_forPage; });
                continue;
            }
            redirect(slot, [watched](PageQueue& q) { q.watched = watched; });
        }
    }

    static int queue(int slot, RelayedItem item) {
        PageQueue& q = g_queues[slot];
        std::lock_guard lock(q.mutex);
        if (!receiverLocked(q))
            return 0;
        item.m_forPage = q.page != nullptr;
        q.incoming.push_back(item);
        g_pending.fetch_add(1, std::memory_order_relaxed);
        // Posting under the lock that publishing takes means no event is on its way to a page
        // once the main window has let go of it, except a stale one that hands out nothing.
        postLocked(q);
        return 1;
    }

    // The report callbacks inside an open batch: kept on this thread until the batch ends.
    static int stage(int slot, const RelayedItem& item) {
        Staging& s = t_staging;
        if (s.room <= 0 || !g_queues[slot].listening.load(std::memory_order_relaxed))
            return 0;
        --s.room;
        std::vector<RelayedItem>& items = s.items[slot];
        items.push_back(item);
        // The storage was last read on the GUI thread's core: asking for the lines of the items a
        // few ahead now means their writes do not each wait for the other core to let go of them.
        if (items.size() + kStageAhead <= items.capacity()) {
            const auto* ahead = reinterpret_cast<const char*>(items.data() + items.size() + kStageAhead - 1);
            for (std::size_t at = 0; at < sizeof(RelayedItem); at += 64)
                __builtin_prefetch(ahead + at, 1);
        }
        return 1;
    }

    static void flush(int slot, std::vector<RelayedItem>& items, bool burstGoesOn, bool& unposted) {
        if (items.empty() && !unposted)
            return;
        PageQueue& q = g_queues[slot];
        {
            std::lock_guard lock(q.mutex);
            if (!items.empty() && receiverLocked(q)) {
                const auto count = static_cast<int>(items.size());
                const bool page = q.page != nullptr;
                for (RelayedItem& item : items)
                    item.m_forPage = page;
                // The GUI thread keeping up finds the queue empty: the batch becomes the queue
                // without a copy, and the batch goes on in the queue's old storage.
                if (q.incoming.empty())
                    q.incoming.swap(items);
                else
                    q.incoming.insert(q.incoming.end(), items.begin(), items.end());
                g_pending.fetch_add(count, std::memory_order_relaxed);
            }
            unposted = burstGoesOn && q.incoming.size() < kWakeEvery;
            if (!unposted && !q.incoming.empty())
                postLocked(q);
        }
        items.clear();
        if (items.capacity() > kKeptCapacity)
            items = {};
    }

    static bool forPage(const RelayedItem& item) { return item.m_forPage; }

    // Under the lock, GUI thread: what was queued goes behind what is still in the hand.
    static void takeIncomingLocked(PageQueue& q) {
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

    // GUI thread, its event loop about to wait: a batch being handed out in an outer loop is not
    // going to look at the queue before this loop ends, so what came meanwhile gets its event.
    static void aboutToWait() {
        for (PageQueue& q : g_queues) {
            std::lock_guard lock(q.mutex);
            if (q.draining && !q.incoming.empty())
                postAnywayLocked(q);
        }
    }

    // GUI thread, once per event dispatcher: the hook that lets a waiting loop have its events.
    static void hookWaits() {
        static QAbstractEventDispatcher* hooked = nullptr;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher || dispatcher == hooked)
            return;
        hooked = dispatcher;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { aboutToWait(); });
    }

    static void settle(ReportBatchEvent& event) {
        if (event.m_uncounted > 0)
            g_pending.fetch_sub(std::exchange(event.m_uncounted, 0), std::memory_order_relaxed);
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
    RelayAccess::settle(*this);
    PageQueue& q = g_queues[m_slot];
    if (m_taken) {
        // Its page stopped taking before next() said there was no more: what is left, and what comes,
        // must not wait for a look at the queue that will not come.
        std::lock_guard lock(q.mutex);
        if (q.generation == m_generation && q.draining) {
            q.draining = false;
            if (heldLocked(q) > 0)
                RelayAccess::postLocked(q);
        }
        return;
    }
    // Posted and deleted without taking (its page ignored it, or Qt dropped the page's posted
    // events): the next item must post again, or the queue would wait for an event that never comes.
    {
        std::lock_guard lock(q.mutex);
        if (q.generation != m_generation || q.spare == this || !q.outstanding)
            return;
        q.outstanding = false;
    }
    RelayAccess::provideSpare(m_slot, m_generation);
}

const RelayedItem* ReportBatchEvent::next() {
    PageQueue& q = g_queues[m_slot];
    if (q.generation != m_generation) {
        RelayAccess::settle(*this);
        return nullptr;
    }
    if (!m_taken) {
        m_taken = true;
        RelayAccess::provideSpare(m_slot, m_generation); // for what comes while this is handed out
        std::lock_guard lock(q.mutex);
        q.outstanding = false;
        q.draining = true;
        RelayAccess::takeIncomingLocked(q);
    }
    for (;;) {
        if (q.cursor == q.inHand.size()) {
            // What came while the hand was handed out is taken here, without an event of its own.
            std::lock_guard lock(q.mutex);
            if (q.incoming.empty()) {
                q.draining = false;
                break;
            }
            RelayAccess::takeIncomingLocked(q);
        }
        // Taken off before anyone sees it, and copied out: a nested loop may append to the hand.
        m_current = q.inHand[q.cursor++];
        if (q.cursor == q.inHand.size() && q.inHand.capacity() > kKeptCapacity) {
            q.inHand = {};
            q.cursor = 0;
        }
        if (++m_uncounted == kCountStep)
            RelayAccess::settle(*this);
        const unsigned drops = q.drops;
        if (g_liveWatchers > 0)
            deliver(m_slot, m_current);
        if (q.generation != m_generation) {
            // A watcher's nested loop saw another page published: the rest is its.
            RelayAccess::settle(*this);
            return nullptr;
        }
        // A drop while the watchers heard it (a nested loop's "刷新") holds for this item too.
        if (RelayAccess::forPage(m_current) && q.drops == drops)
            return &m_current;
    }
    RelayAccess::settle(*this);
    return nullptr;
}

namespace relay {

Subscription::Subscription(Subscription&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Subscription::~Subscription() {
    reset();
}

void Subscription::reset() {
    const unsigned id = std::exchange(m_id, 0);
    if (id == 0)
        return;
    const auto it = std::find_if(g_watchers.begin(), g_watchers.end(),
                                 [id](const auto& entry) { return entry->id == id && entry->live; });
    if (it == g_watchers.end())
        return;
    (*it)->live = false;
    if (g_delivering == 0)
        eraseEndedWatchers();
    if (--g_liveWatchers == 0)
        RelayAccess::watch(false);
}

Subscription subscribe(Hear hear) {
    if (!g_receiver)
        g_receiver = new Receiver; // on the GUI thread, like the pages
    g_watchers.push_back(std::make_unique<WatcherEntry>(WatcherEntry{++g_lastWatcherId, std::move(hear)}));
    if (g_liveWatchers++ == 0)
        RelayAccess::watch(true);
    return Subscription(g_lastWatcherId);
}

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
        RelayAccess::forgetForPageLocked(q);
    }
}

int bsReportCallback(const char* serial, const BsCfg* cfg) {
    if (!serial || !cfg)
        return 0;
    if (t_staging.open)
        return RelayAccess::stage(BsSlot, RelayedItem::bsReport(textcore::serialView(serial), *cfg));
    if (pendingReports() >= kMaxPendingReports)
        return 0;
    return RelayAccess::queue(BsSlot, RelayedItem::bsReport(textcore::serialView(serial), *cfg));
}

int terminalReportCallback(const TerminalCfg* cfg) {
    if (!cfg)
        return 0;
    if (t_staging.open)
        return RelayAccess::stage(TerminalSlot, RelayedItem::terminalReport(*cfg));
    if (pendingReports() >= kMaxPendingReports)
        return 0;
    return RelayAccess::queue(TerminalSlot, RelayedItem::terminalReport(*cfg));
}

int reportBatchCallback(int phase) {
    Staging& s = t_staging;
    if (phase == KV_REPORT_BATCH_BEGIN) {
        if (!s.open) {
            s.room = kMaxPendingReports - pendingReports();
            for (std::vector<RelayedItem>& items : s.items)
                items.reserve(kStageReserve);
        }
        s.open = true;
        return 0;
    }
    if (phase != KV_REPORT_BATCH_END && phase != KV_REPORT_BATCH_END_MORE)
        return 0;
    s.open = false;
    for (int slot = 0; slot < SlotCount; ++slot)
        RelayAccess::flush(slot, s.items[slot], phase == KV_REPORT_BATCH_END_MORE, s.unposted[slot]);
    return 0;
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
