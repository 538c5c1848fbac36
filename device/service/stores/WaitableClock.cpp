#include "device/service/stores/WaitableClock.h"

#include <algorithm>

namespace qelvo::svc {

namespace {

class SteadyClock final : public WaitableClock {
public:
    Clock::time_point now() const override { return Clock::now(); }
    void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                   Clock::time_point deadline) override {
        if (deadline == Clock::time_point::max())
            wake.wait(lock);
        else
            wake.wait_until(lock, deadline);
    }
};

} // namespace

WaitableClock& WaitableClock::steady() {
    // Never destroyed: the library's own static instance stops the service threads that wait on
    // this clock only in its destructor, which runs after a function-local clock would be gone.
    static SteadyClock* const clock = new SteadyClock;
    return *clock;
}

Clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                            Clock::time_point deadline) {
    {
        std::lock_guard guard(mutex_);
        if (now_ >= deadline)
            return;
        waiters_.push_back({&wake, lock.mutex()});
    }
    // advance() takes the waiter's mutex before it notifies, so the move cannot slip in between
    // the look at the time above and this wait.
    wake.wait(lock);
    std::lock_guard guard(mutex_);
    const auto it =
        std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.wake == &wake; });
    if (it != waiters_.end())
        waiters_.erase(it);
}

void ManualClock::advance(Clock::duration by) {
    std::vector<Waiter> waiters;
    {
        std::lock_guard guard(mutex_);
        now_ += by;
        waiters = waiters_;
    }
    for (const Waiter& w : waiters) {
        std::lock_guard held(*w.mutex);
        w.wake->notify_all();
    }
}

} // namespace qelvo::svc
