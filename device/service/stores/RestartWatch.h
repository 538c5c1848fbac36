#pragma once

// Gives a base-station write its outcome: whether the base station came back after its restart.
// "Came back" is the device service's own judgement (the write hold it keeps for the base station
// ends with a report from after the restart); the watch only adds the 30 s limit and writes the
// outcome, on a thread of its own, so that neither the receive thread nor the window waits for it.

#include "device/service/stores/WaitableClock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qelvo::svc {

/** A written base station that comes back within this time has restarted with its settings. */
inline constexpr std::chrono::seconds kBsRestartWindow{30};

class RestartWatch {
public:
    /** Writes an entry's outcome; runs on the watch's thread. */
    using WriteOutcome = std::function<void(std::int64_t entry, const char* outcome)>;

    RestartWatch(WaitableClock& clock, WriteOutcome write);
    ~RestartWatch();
    RestartWatch(const RestartWatch&) = delete;
    RestartWatch& operator=(const RestartWatch&) = delete;

    /** Entry records a write of serial made at written (by this watch's clock). */
    void watch(const std::string& serial, std::int64_t entry, Clock::time_point written);
    /**
     * The service took serial again after its write hold: called on the receive thread, it only
     * notes the time and wakes the watch's thread.
     */
    void returned(const std::string& serial);

    /** Writes that have no outcome yet. */
    std::size_t watching() const;

private:
    struct Watch {
        std::string serial;
        std::int64_t entry;
        Clock::time_point written;
    };
    void run();

    WaitableClock& clock_;
    WriteOutcome write_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<Watch> watches_;
    std::map<std::string, Clock::time_point> returned_; // the latest return of each serial
    std::thread thread_;
};

} // namespace qelvo::svc
