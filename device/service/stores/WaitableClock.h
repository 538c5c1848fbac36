#pragma once

// A clock that threads can wait on: the steady clock in the product, a clock that tests move by
// hand, so that a thread waiting for a deadline runs in tests without anyone sleeping.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace qelvo::svc {

using Clock = std::chrono::steady_clock;

class WaitableClock {
public:
    virtual ~WaitableClock() = default;
    virtual Clock::time_point now() const = 0;
    /**
     * Waits on wake, whose mutex lock holds, until deadline by this clock or a notification;
     * like a condition variable it may return early, so callers look again.
     */
    virtual void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                           Clock::time_point deadline) = 0;

    /** The steady clock, shared by the whole process. */
    static WaitableClock& steady();
};

/** Time that moves only when advanced; every thread waiting on it looks again then. */
class ManualClock final : public WaitableClock {
public:
    explicit ManualClock(Clock::time_point start = Clock::time_point(std::chrono::hours(1))) : now_(start) {}

    Clock::time_point now() const override;
    void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                   Clock::time_point deadline) override;
    void advance(Clock::duration by);

private:
    struct Waiter {
        std::condition_variable* wake;
        std::mutex* mutex;
    };
    mutable std::mutex mutex_;
    Clock::time_point now_;
    std::vector<Waiter> waiters_;
};

} // namespace qelvo::svc
