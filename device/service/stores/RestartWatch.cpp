/*
 * Callers add watches and note returns under one mutex, then wake a single thread that matches the
 * two by serial. Each pass of that thread settles the watches that have a later return or have run
 * out of time, writes their outcomes unlocked, and otherwise sleeps until the earliest deadline.
 */
#include "device/service/stores/RestartWatch.h"

#include "device/service/stores/JournalText.h"

#include <utility>

namespace qelvo::svc {

namespace {

// Returns are remembered for the window only, and for a bounded number of base stations.
constexpr std::size_t kMaxReturns = 1024;

} // namespace

// The thread starts in the initialiser list, which is sound because thread_ is declared last and
// every member run() uses already exists.
RestartWatch::RestartWatch(WaitableClock& clock, WriteOutcome write)
    : clock_(clock), write_(std::move(write)), thread_([this] { run(); }) {}

// Watches still undecided at shutdown get no outcome; a batch already collected is written before
// the join returns.
RestartWatch::~RestartWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RestartWatch::watch(const std::string& serial, std::int64_t entry, Clock::time_point written) {
    {
        std::lock_guard lock(mutex_);
        watches_.push_back({serial, entry, written});
    }
    wake_.notify_all();
}

void RestartWatch::returned(const std::string& serial) {
    const Clock::time_point t = clock_.now();
    {
        std::lock_guard lock(mutex_);
        if (returned_.size() >= kMaxReturns && !returned_.count(serial))
            std::erase_if(returned_, [&](const auto& r) { return t - r.second >= kBsRestartWindow; });
        if (returned_.size() >= kMaxReturns && !returned_.count(serial))
            return; // a flood of serials nobody wrote; a written one is kept while it is watched
        returned_[serial] = t;
    }
    wake_.notify_all();
}

// An entry leaves this count just before its outcome is written, not after.
std::size_t RestartWatch::watching() const {
    std::lock_guard lock(mutex_);
    return watches_.size();
}

void RestartWatch::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const Clock::time_point t = clock_.now();
        std::vector<std::pair<std::int64_t, const char*>> due;
        Clock::time_point next = Clock::time_point::max();
        std::erase_if(watches_, [&](const Watch& w) {
            const auto back = returned_.find(w.serial);
            // Strictly later: for a write at 100 s, a return at 100 s does not count, one at 112 s
            // does, and with none the watch expires at 130 s.
            if (back != returned_.end() && back->second > w.written) {
                due.emplace_back(w.entry, kBsSeenAgain);
                return true;
            }
            if (t - w.written >= kBsRestartWindow) {
                due.emplace_back(w.entry, kBsNotSeen);
                return true;
            }
            next = std::min(next, w.written + kBsRestartWindow);
            return false;
        });
        // Dropped only after matching; a return this old can't serve a watch still inside its
        // window.
        std::erase_if(returned_, [&](const auto& r) { return t - r.second >= kBsRestartWindow; });
        if (!due.empty()) {
            // Written without the lock: the receive thread may hand over meanwhile.
            lock.unlock();
            for (const auto& [entry, outcome] : due)
                write_(entry, outcome);
            lock.lock();
            // Watches, returns or stopping_ may have changed while unlocked, so next is stale and
            // everything is scanned again.
            continue;
        }
        clock_.waitUntil(wake_, lock, next);
    }
}

} // namespace qelvo::svc
