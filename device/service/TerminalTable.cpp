#include "device/service/TerminalTable.h"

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

TerminalTable::Take TerminalTable::take(std::string_view serial, std::uint16_t seq, const TerminalCfg& cfg,
                                        Clock::time_point now) {
    Take result;
    // Answers still on their way when the table was forgotten (in the venue's queues or the socket's)
    // carry what the terminal held before: after a phone-book download they would show old CRCs.
    if (std::find(stale_.begin(), stale_.end(), seq) != stale_.end()) {
        result.taken = Taken::Stale;
        return result;
    }
    const bool answersRun = run_.answers(seq, now);
    auto it = entries_.find(serial);
    if (it == entries_.end()) {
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
        it = entries_.emplace(std::string(serial), Entry{cfg, 0, {}}).first;
        it->second.order = others_.emplace(others_.end(), 0, &it->first);
    }
    Entry& entry = it->second;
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
    orderOf(it->second).erase(it->second.order);
    entries_.erase(it);
}

void TerminalTable::forgetAll(Clock::time_point now) {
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
    const auto it = entries_.find(serial);
    if (it == entries_.end())
        return std::nullopt;
    return it->second.cfg;
}

bool TerminalTable::answeredRun(std::string_view serial) const {
    const auto it = entries_.find(serial);
    return it != entries_.end() && inRun(it->second);
}

std::vector<TerminalCfg> TerminalTable::list(std::uint32_t minId, std::uint32_t maxId) const {
    std::vector<const Entries::value_type*> found;
    for (const auto& item : entries_) {
        if (item.second.cfg.Id >= minId && item.second.cfg.Id <= maxId)
            found.push_back(&item);
    }
    std::sort(found.begin(), found.end(), [](const auto* a, const auto* b) {
        return a->second.cfg.Id != b->second.cfg.Id ? a->second.cfg.Id < b->second.cfg.Id
                                                    : a->first < b->first;
    });
    std::vector<TerminalCfg> out;
    out.reserve(found.size());
    for (const auto* item : found)
        out.push_back(item->second.cfg);
    return out;
}

std::size_t TerminalTable::count(std::uint32_t minId, std::uint32_t maxId) const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
        return entry.second.cfg.Id >= minId && entry.second.cfg.Id <= maxId;
    }));
}

} // namespace qelvo::svc
