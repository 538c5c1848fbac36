#pragma once

// Helpers shared by the service tests: a bounded poll for conditions that nothing announces, a
// bounded wait for a call that may never return, and counts of this process's threads and
// descriptors, so a test can see that nothing was left behind.

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace qelvo::test {

inline constexpr std::chrono::milliseconds kEventuallyTimeout{5000};

/** Polls pred until it holds; false when it still fails after the timeout. */
template <typename Pred> bool eventually(Pred pred, std::chrono::milliseconds timeout = kEventuallyTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

/**
 * Runs call on a thread of its own and waits for it at most timeout. A call still running then
 * waits for something that will not come (a thread that is never woken): the test cannot go on or
 * end, so the process ends here, saying what was stuck, rather than at the suite's timeout.
 */
template <typename Call> void finishesWithin(std::chrono::milliseconds timeout, const char* what, Call call) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread runner([&] {
        call();
        done.set_value();
    });
    if (finished.wait_for(timeout) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return within %lld ms: a thread waits for good\n", what,
                     static_cast<long long>(timeout.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
}

/** The entries of a /proc directory, without "." and "..". */
inline int procEntryCount(const char* path) {
    int n = 0;
    if (DIR* d = opendir(path)) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

inline int threadCount() {
    return procEntryCount("/proc/self/task");
}

inline int openFdCount() {
    return procEntryCount("/proc/self/fd");
}

} // namespace qelvo::test
