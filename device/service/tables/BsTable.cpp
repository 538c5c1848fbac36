/*
 * Keeps the latest settings of each base station by serial, a list of the same serials from
 * longest ago heard to most recent, and the holds of those just written. A write takes a serial
 * out of the table and puts a hold on it; take lets it back in once silence or time ends the hold.
 * Entries and list nodes refer to each other, so they are added and removed together.
 */
#include "device/service/tables/BsTable.h"

#include <algorithm>

namespace qelvo::svc {

BsTable::Take BsTable::take(const std::string& serial, const BsCfg& cfg, Clock::time_point now) {
    Take result;
    if (const auto hold = holds_.find(serial); hold != holds_.end()) {
        // With the defaults, after a write at 0 s the reports at 0.5 and 1.5 s stay held, while
        // one at 3 s follows 1.5 s of silence and ends the hold.
        if (now - hold->second.heard < options_.restartSilence &&
            now - hold->second.written < options_.writeHoldOff) {
            hold->second.heard = now;
            result.taken = Taken::Held;
            return result;
        }
        holds_.erase(hold);
        result.released = true;
    }
    auto it = entries_.find(serial);
    if (it == entries_.end()) {
        if (entries_.size() >= options_.capacity) {
            // The least recently heard one goes if it is offline by now; otherwise every slot
            // holds an online base station and the newcomer waits.
            if (order_.empty() || online(entries_.find(*order_.front().second)->second, now)) {
                result.taken = Taken::TableFull;
                return result;
            }
            // The entry goes before its list node, because the node's pointer to the key is what
            // finds it.
            entries_.erase(entries_.find(*order_.front().second));
            order_.pop_front();
            result.evicted = true;
        }
        it = entries_.emplace(serial, Entry{cfg, now, {}}).first;
        it->second.order = order_.emplace(order_.end(), ++heardCount_, &it->first);
    } else {
        it->second.cfg = cfg;
        it->second.heard = now;
        it->second.order->first = ++heardCount_;
        order_.splice(order_.end(), order_, it->second.order);
    }
    return result;
}

void BsTable::written(const std::string& serial, Clock::time_point now) {
    std::erase_if(holds_,
                  [&](const auto& hold) { return now - hold.second.written >= options_.writeHoldOff; });
    holds_[serial] = Hold{now, now};
    if (const auto it = entries_.find(serial); it != entries_.end()) {
        order_.erase(it->second.order);
        entries_.erase(it);
    }
}

void BsTable::writeFailed(const std::string& serial) {
    holds_.erase(serial);
}

std::optional<BsCfg> BsTable::find(const std::string& serial, Clock::time_point now) const {
    const auto it = entries_.find(serial);
    if (it == entries_.end() || !online(it->second, now))
        return std::nullopt;
    return it->second.cfg;
}

std::size_t BsTable::onlineCount(Clock::time_point now) const {
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(), [&](const auto& entry) { return online(entry.second, now); }));
}

// Holds stay, so a report from before a write is still refused after the table is emptied.
void BsTable::forgetAll() {
    entries_.clear();
    order_.clear();
}

} // namespace qelvo::svc
