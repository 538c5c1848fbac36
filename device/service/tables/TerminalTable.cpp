#include "device/service/tables/TerminalTable.h"

#include <algorithm>

namespace qelvo::svc {

bool DiscoveryRun::request(std::uint16_t seq, Clock::time_point now) {
    const bool starts = id_ == 0 || now - last_ > kDiscoveryRunGap;
    if (starts)
        restart(now);
    last_ = now;
    if (std::find(seqs_.begin(), seqs_.end(), seq) == seqs_.end()) {
        if (seqs_.size() >= kMaxRunSeqs)
            seqs_.erase(seqs_.begin());
        seqs_.push_back(seq);
    }
    return starts;
}

void DiscoveryRun::restart(Clock::time_point now) {
    ++id_;
    seqs_.clear();
    last_ = now;
}

bool DiscoveryRun::answers(std::uint16_t seq, Clock::time_point now) const {
    return id_ != 0 && now - last_ <= kDiscoveryRunGap &&
           std::find(seqs_.begin(), seqs_.end(), seq) != seqs_.end();
}

void TerminalTable::startRun() {
    // Who answered the run that ended is now like everyone else, still in the order they were heard.
    others_.merge(answeredRun_, [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TerminalTable::discoveryRequest(std::uint16_t seq, Clock::time_point now) {
    if (run_.request(seq, now))
        startRun();
    // A number asked again (the 16-bit counter came round) is fresh once more.
    std::erase(stale_, seq);
    if (asked_.size() >= kMaxRunSeqs)
        asked_.erase(asked_.begin());
    asked_.push_back(seq);
}

TerminalTable::Take TerminalTable::take(std::string_view serial, std::size_t hash, std::uint16_t seq,
                                        const TerminalCfg& cfg, Clock::time_point now) {
    Take result;
    // Answers still on their way when the table was forgotten (in the venue's queues or the socket's)
    // carry what the terminal held before: after a phone-book download they would show old CRCs.
    if (std::find(stale_.begin(), stale_.end(), seq) != stale_.end()) {
        result.taken = Taken::Stale;
        return result;
    }
    const bool answersRun = run_.answers(seq, now);
    Item* item = index_.find(serial, hash);
    if (!item) {
        if (entries_.size() >= capacity_) {
            // Only an answer to the running discovery makes room, and only at the cost of a
            // terminal that has not answered it: a flood cannot push out the venue's own.
            if (!answersRun || others_.empty()) {
                result.taken = Taken::TableFull;
                return result;
            }
            erase(entries_.find(*others_.front().second));
            result.evicted = true;
        }
        const auto it = entries_.emplace(std::string(serial), Entry{cfg, 0, {}}).first;
        it->second.order = others_.emplace(others_.end(), 0, &it->first);
        item = &*it;
        index_.insert(*item, hash);
    }
    Entry& entry = item->second;
    entry.cfg = cfg;
    HeardOrder& from = orderOf(entry);
    if (answersRun)
        entry.run = run_.id();
    HeardOrder& to = orderOf(entry);
    entry.order->first = ++heardCount_;
    to.splice(to.end(), from, entry.order);
    return result;
}

void TerminalTable::erase(Entries::iterator it) {
    index_.erase(it->first);
    orderOf(it->second).erase(it->second.order);
    entries_.erase(it);
}

void TerminalTable::forgetAll(Clock::time_point now) {
    index_.clear();
    entries_.clear();
    answeredRun_.clear();
    others_.clear();
    // A refresh starts over: what its requests bring is a run of its own.
    run_.restart(now);
    stale_ = std::move(asked_);
    asked_.clear();
}

void TerminalTable::forget(std::string_view serial) {
    if (const auto it = entries_.find(serial); it != entries_.end())
        erase(it);
}

std::optional<TerminalCfg> TerminalTable::find(std::string_view serial) const {
    const Item* item = index_.find(serial);
    if (!item)
        return std::nullopt;
    return item->second.cfg;
}

bool TerminalTable::answeredRun(std::string_view serial) const {
    const Item* item = index_.find(serial);
    return item && inRun(item->second);
}

std::vector<TerminalCfg> TerminalTable::list(std::uint32_t minId, std::uint32_t maxId) const {
    std::vector<TerminalCfg> out;
    for (const auto& [serial, entry] : entries_) {
        if (entry.cfg.Id >= minId && entry.cfg.Id <= maxId)
            out.push_back(entry.cfg);
    }
    // The map walks in serial order; a stable sort keeps that order among equal IDs.
    std::stable_sort(out.begin(), out.end(),
                     [](const TerminalCfg& a, const TerminalCfg& b) { return a.Id < b.Id; });
    return out;
}

std::size_t TerminalTable::count(std::uint32_t minId, std::uint32_t maxId) const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
        return entry.second.cfg.Id >= minId && entry.second.cfg.Id <= maxId;
    }));
}

TerminalTable::Item* TerminalTable::SerialIndex::find(std::string_view serial, std::size_t hash) const {
    if (size_ == 0)
        return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (!slot.item)
            return nullptr;
        if (slot.hash == hash && slot.item->first == serial)
            return slot.item;
    }
}

void TerminalTable::SerialIndex::insert(Item& item, std::size_t hash) {
    if ((size_ + 1) * 2 > slots_.size())
        grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].item)
        i = (i + 1) & mask;
    slots_[i] = Slot{hash, &item};
    ++size_;
}

void TerminalTable::SerialIndex::erase(std::string_view serial) {
    if (size_ == 0)
        return;
    const std::size_t hash = hashOf(serial);
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = hash & mask;
    for (;; hole = (hole + 1) & mask) {
        if (!slots_[hole].item)
            return;
        if (slots_[hole].hash == hash && slots_[hole].item->first == serial)
            break;
    }
    // Backward shift: each later slot of the run moves into the hole unless its home lies after the
    // hole (cyclically), so that every entry stays reachable from its home without tombstones.
    for (std::size_t next = (hole + 1) & mask; slots_[next].item; next = (next + 1) & mask) {
        const std::size_t home = homeOf(slots_[next].hash);
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = Slot{};
    --size_;
}

void TerminalTable::SerialIndex::prefetch(std::size_t hash, int stage) const {
    if (size_ == 0)
        return;
    const Slot& home = slots_[homeOf(hash)];
    if (stage == 0) {
        __builtin_prefetch(&home);
    } else if (home.item) {
        // The key and the record the report overwrites.
        const auto* bytes = reinterpret_cast<const char*>(home.item);
        for (std::size_t at = 0; at < sizeof(Item); at += 64)
            __builtin_prefetch(bytes + at, 1);
    }
}

void TerminalTable::SerialIndex::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
}

void TerminalTable::SerialIndex::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(old.size() * 2, 64), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.item)
            continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].item)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace qelvo::svc
