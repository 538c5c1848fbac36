#pragma once

// The base stations heard lately, as pure state: every call is told the time, so the table is
// tested under a clock of the test's own. Not locked: its owner keeps it behind a mutex.

#include "device/api/records.h"
#include "device/service/tables/Heard.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace qelvo::svc {

/** A base station counts as online while it was heard within this window. */
inline constexpr std::chrono::milliseconds kBsOnlineWindow{3000};
/**
 * After a write, a base station's reports are not taken until it has been silent this long (it
 * announces every second, so a longer silence is its restart) or the hold-off has passed since
 * the write: reports that were on their way when it was written carry its old settings.
 */
inline constexpr std::chrono::milliseconds kBsRestartSilence{1200};
inline constexpr std::chrono::milliseconds kBsWriteHoldOff{10000};
/**
 * A venue has far fewer base stations; the table stops growing here, so a flood of invented
 * serials cannot grow it without bound. Known serials always update; when the table is full, a
 * base station past its online window gives way to a new one (least recently heard first).
 */
inline constexpr std::size_t kMaxBaseStations = 1024;

struct BsTableOptions {
    std::chrono::milliseconds onlineWindow = kBsOnlineWindow;
    std::chrono::milliseconds restartSilence = kBsRestartSilence;
    std::chrono::milliseconds writeHoldOff = kBsWriteHoldOff;
    std::size_t capacity = kMaxBaseStations;
};

class BsTable {
public:
    enum class Taken { Yes, TableFull, Held };
    struct Take {
        Taken taken = Taken::Yes;
        bool evicted = false;  // a base station past its window gave way to this one
        bool released = false; // this report ended the hold of a write: the base station is back
    };

    explicit BsTable(BsTableOptions options = {}) : options_(options) {}

    /** A report of this base station arrived. */
    Take take(const std::string& serial, const BsCfg& cfg, Clock::time_point now);
    /**
     * The base station is being written and restarts: it is not online until it reports again,
     * and what it said before the write must not bring the old settings back in the meantime.
     */
    void written(const std::string& serial, Clock::time_point now);
    /** The write did not go out: what the base station says is still true. */
    void writeFailed(const std::string& serial);
    /** Whether the base station's reports are held after a write (until one of them ends it). */
    bool held(const std::string& serial) const { return holds_.count(serial) != 0; }

    /** The base station's settings, while it is online. */
    std::optional<BsCfg> find(const std::string& serial, Clock::time_point now) const;
    std::size_t onlineCount(Clock::time_point now) const;
    void forgetAll();

private:
    struct Entry {
        BsCfg cfg;
        Clock::time_point heard;
        HeardOrder::iterator order;
    };
    struct Hold {
        Clock::time_point written;
        Clock::time_point heard; // the write, or the last report since
    };
    bool online(const Entry& entry, Clock::time_point now) const {
        return now - entry.heard <= options_.onlineWindow;
    }

    BsTableOptions options_;
    std::map<std::string, Entry> entries_;
    HeardOrder order_;
    std::uint64_t heardCount_ = 0;
    std::map<std::string, Hold> holds_;
};

} // namespace qelvo::svc
