/*
 * Stores a journal entry ahead of the device write it describes, and remembers the entry's number
 * while further packets or an outcome can still belong to it. The public methods hold one mutex
 * right through send, so writes leave one at a time and send must not call back into this object.
 * Open terminal entries are kept by serial and the open download in a single slot, both closed by
 * setOutcome, while a base-station entry is handed to the restart watch. An entry number of 0
 * means there is nothing to close later.
 */
#include "device/service/stores/WriteCorrelator.h"

#include "device/api/KvService.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/RestartWatch.h"

#include <cstring>
#include <utility>

namespace qelvo::svc {

namespace {

std::string serialOf(const TerminalCfg& cfg) {
    // The length is bounded by the array, as the field may be full with no NUL at its end.
    return std::string(cfg.Serial, strnlen(cfg.Serial, sizeof cfg.Serial));
}

} // namespace

WriteCorrelator::WriteCorrelator(Journal& journal, PhoneBookDb& book, RestartWatch& watch,
                                 WaitableClock& clock, ToUtf8 toUtf8, std::function<std::string()> localTime,
                                 UndoSeal* seal)
    : journal_(journal), book_(book), watch_(watch), clock_(clock), toUtf8_(std::move(toUtf8)),
      localTime_(std::move(localTime)), seal_(seal) {}

std::int64_t WriteCorrelator::add(int action, std::string serial, int deviceId, std::string changes,
                                  std::string outcome, const UndoData* undo) {
    return journal_.add(
        {0, localTime_(), action, std::move(serial), deviceId, std::move(changes), std::move(outcome), {}},
        undo);
}

bool WriteCorrelator::bsWrite(const std::string& serial, const BsCfg* before, const BsCfg& after,
                              const Send& send) {
    std::lock_guard lock(mutex_);
    const std::optional<UndoData> undo = seal_ ? std::optional(bsUndo(before, after, *seal_)) : std::nullopt;
    const std::int64_t entry =
        add(KV_JOURNAL_BS_WRITE, serial, 0, describeBsChanges(before, after), {}, undo ? &*undo : nullptr);
    // Taken before the send: the base station may come back from its restart any time after it.
    const Clock::time_point written = clock_.now();
    const bool sent = send();
    if (entry == 0)
        return sent;
    if (sent)
        watch_.watch(serial, entry, written);
    else
        journal_.setOutcome(entry, kNotSent);
    return sent;
}

void WriteCorrelator::rememberTerminal(const TerminalCfg& cfg) {
    std::lock_guard lock(mutex_);
    // A handful is enough: only a terminal that is being written is looked up again.
    if (remembered_.size() >= 256)
        remembered_.clear();
    remembered_[serialOf(cfg)] = cfg;
}

bool WriteCorrelator::terminalWrite(const TerminalCfg* before, const TerminalCfg& after, const Send& send) {
    std::lock_guard lock(mutex_);
    const std::string key = serialOf(after);
    const Clock::time_point t = clock_.now();
    const auto open = openTerminals_.find(key);
    // last moves with each copy, so the window runs from the previous one: equal writes at 0, 8
    // and 16 s share an entry, while a gap of exactly 10 s starts another. The comparison covers
    // the raw bytes of the whole record.
    if (open != openTerminals_.end() && std::memcmp(&open->second.written, &after, sizeof after) == 0 &&
        t - open->second.last < kTerminalWriteJoin) {
        open->second.last = t;
        return send();
    }
    if (!before) {
        const auto known = remembered_.find(key);
        if (known != remembered_.end())
            before = &known->second;
    }
    const std::optional<UndoData> undo =
        seal_ ? std::optional(terminalUndo(before, after, *seal_)) : std::nullopt;
    const std::int64_t entry =
        add(KV_JOURNAL_TERMINAL_WRITE, key, static_cast<int>(after.Id),
            describeTerminalChanges(before, after, toUtf8_), {}, undo ? &*undo : nullptr);
    // Entries idle for over a minute are dropped here, after which setOutcome answers 1 for them.
    for (auto it = openTerminals_.begin(); it != openTerminals_.end();)
        it = t - it->second.last > std::chrono::minutes(1) ? openTerminals_.erase(it) : std::next(it);
    if (entry != 0)
        openTerminals_[key] = {entry, after, t};
    return send();
}

bool WriteCorrelator::phoneBookBlock(int index, const Send& send) {
    std::lock_guard lock(mutex_);
    const Clock::time_point t = clock_.now();
    // Any block refreshes lastBlock_, but only block 0 opens an entry: after packets at 0 and 4 s,
    // a block 0 at 8 s still joins, while at 10 s it begins a new download.
    if (index == 0 && (!openDownload_ || t - lastBlock_ > kDownloadJoin)) {
        const std::int64_t entry = add(KV_JOURNAL_DOWNLOAD, {}, 0, describeDownload(book_.count()));
        // Cleared even when add stored nothing, so this download's outcome cannot land on the
        // previous one's entry.
        openDownload_.reset();
        if (entry != 0)
            openDownload_ = entry;
    }
    lastBlock_ = t;
    return send();
}

int WriteCorrelator::setOutcome(int action, const std::string& serial, const char* outcome) {
    if (!outcome)
        return 1;
    std::lock_guard lock(mutex_);
    if (action == KV_JOURNAL_TERMINAL_WRITE) {
        const auto open = openTerminals_.find(serial);
        if (open == openTerminals_.end())
            return 1;
        journal_.setOutcome(open->second.entry, outcome);
        openTerminals_.erase(open);
        return 0;
    }
    if (action == KV_JOURNAL_DOWNLOAD && openDownload_) {
        journal_.setOutcome(*openDownload_, outcome);
        openDownload_.reset();
        return 0;
    }
    // Base-station writes end here too, as their entries are not kept in this class.
    return 1;
}

} // namespace qelvo::svc
