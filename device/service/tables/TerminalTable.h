#pragma once

// The terminals that reported since they were last forgotten, and the discovery run their answers
// belong to, as pure state: every call is told the time, so the table is tested under a clock of
// the test's own. Not locked: its owner keeps it behind a mutex.

#include "device/api/records.h"
#include "device/service/tables/Heard.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelvo::svc {

/**
 * Discovery requests that follow each other within this gap make one discovery run (a refresh
 * asks every 400 ms, the phone-book download every second); its answers are taken as its own
 * until this long after the last request.
 */
inline constexpr std::chrono::milliseconds kDiscoveryRunGap{3000};
/** The run remembers this many of its latest request numbers. */
inline constexpr std::size_t kMaxRunSeqs = 64;
/**
 * A venue has at most 3000 terminals; the table stops growing well beyond that, so a flood of
 * invented serials cannot grow it without bound. Known serials always update. When the table is
 * full, a terminal that has not answered the running discovery gives way to one that does (least
 * recently heard first).
 */
inline constexpr std::size_t kMaxTerminals = 8192;

/** The discovery requests of one run and whether an answer belongs to it. */
class DiscoveryRun {
public:
    /** A request with this number goes out; true when it starts a new run. */
    bool request(std::uint16_t seq, Clock::time_point now);
    /** A run of its own starts now, before any request of it. */
    void restart(Clock::time_point now);
    /** Whether an answer to seq that arrives now answers the running discovery. */
    bool answers(std::uint16_t seq, Clock::time_point now) const;
    /** The running discovery's number; 0 before the first. */
    std::uint64_t id() const { return id_; }

private:
    std::uint64_t id_ = 0;
    std::vector<std::uint16_t> seqs_;
    Clock::time_point last_{};
};

class TerminalTable {
public:
    enum class Taken { Yes, TableFull, Stale };
    struct Take {
        Taken taken = Taken::Yes;
        bool evicted = false; // a terminal outside the running discovery gave way to this one
    };

    explicit TerminalTable(std::size_t capacity = kMaxTerminals) : capacity_(capacity) {}

    /** A discovery request with this number goes out; noted before it leaves. */
    void discoveryRequest(std::uint16_t seq, Clock::time_point now);
    /**
     * A report that answers the request seq (0 if none) arrived. An answer to a request made before
     * the last forgetAll() is stale: it tells what the terminal held then, and it is not taken.
     */
    Take take(std::string_view serial, std::uint16_t seq, const TerminalCfg& cfg, Clock::time_point now) {
        return take(serial, hashOf(serial), seq, cfg, now);
    }
    /** The same with hashOf(serial), for a caller that needed it before. */
    Take take(std::string_view serial, std::size_t hash, std::uint16_t seq, const TerminalCfg& cfg,
              Clock::time_point now);
    static std::size_t hashOf(std::string_view serial) { return std::hash<std::string_view>{}(serial); }
    /**
     * Hints that take() of the serial with this hash follows soon: stage 0 brings in its place in the index,
     * stage 1 (a while after stage 0) its entry. A batch of reports costs a cache miss or two each
     * otherwise, one after the other.
     */
    void prefetch(std::size_t hash, int stage) const { index_.prefetch(hash, stage); }
    /** Every terminal is forgotten; what the next requests bring is a run of its own. */
    void forgetAll(Clock::time_point now);
    void forget(std::string_view serial);

    std::optional<TerminalCfg> find(std::string_view serial) const;
    /** The terminals with minId <= Id <= maxId, in ascending ID order (then serial). */
    std::vector<TerminalCfg> list(std::uint32_t minId, std::uint32_t maxId) const;
    /** How many list() would return, without copying them. */
    std::size_t count(std::uint32_t minId, std::uint32_t maxId) const;
    std::size_t size() const { return entries_.size(); }
    /** Whether the terminal answered the running discovery. */
    bool answeredRun(std::string_view serial) const;

private:
    struct Entry {
        TerminalCfg cfg;
        std::uint64_t run = 0; // the discovery run it last answered
        HeardOrder::iterator order;
    };
    using Entries = std::map<std::string, Entry, std::less<>>;
    using Item = Entries::value_type;

    /**
     * The entries by the hash of their serial, open addressing: a report finds its entry with one
     * probe of a flat array, where the map's walk missed the cache at every level of the tree.
     */
    class SerialIndex {
    public:
        Item* find(std::string_view serial) const { return find(serial, hashOf(serial)); }
        Item* find(std::string_view serial, std::size_t hash) const;
        void insert(Item& item, std::size_t hash);
        void erase(std::string_view serial);
        void clear();
        void prefetch(std::size_t hash, int stage) const;

    private:
        struct Slot {
            std::size_t hash = 0;
            Item* item = nullptr; // null: empty
        };
        std::size_t homeOf(std::size_t hash) const { return hash & (slots_.size() - 1); }
        void grow();

        std::vector<Slot> slots_; // a power of two, at most half full
        std::size_t size_ = 0;
    };
    bool inRun(const Entry& entry) const { return run_.id() != 0 && entry.run == run_.id(); }
    HeardOrder& orderOf(const Entry& entry) { return inRun(entry) ? answeredRun_ : others_; }
    void startRun();
    void erase(Entries::iterator it);

    std::size_t capacity_;
    Entries entries_;
    SerialIndex index_;
    HeardOrder answeredRun_; // the terminals that answered the running discovery
    HeardOrder others_;
    std::uint64_t heardCount_ = 0;
    DiscoveryRun run_;
    std::vector<std::uint16_t> asked_; // the latest request numbers since the last forgetAll()
    std::vector<std::uint16_t> stale_; // those asked before it, not asked again since
};

} // namespace qelvo::svc
