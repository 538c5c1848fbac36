#pragma once

// Helpers shared by the service tests: a bounded poll for conditions that nothing announces, and
// counts of this process's threads and descriptors, so a test can see that nothing was left behind.

#include <dirent.h>

#include <chrono>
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
