#pragma once

// The consoles that a group of devices announces to. Several consoles (or a console and a tool)
// may talk to one venue at a time: each one heard within the window keeps its announcements, so
// one that comes and goes does not take them away from another.

#include "device/service/wire/Endpoint.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace qelvo::sim {

/** A console counts as present while it was heard within this window. */
inline constexpr std::chrono::milliseconds kConsoleWindow{60000};
/** Consoles announced to at most; a new one beyond them takes the least recently heard one's place. */
inline constexpr std::size_t kMaxConsoles = 8;

class ConsoleList {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConsoleList(std::chrono::milliseconds window = kConsoleWindow, std::size_t max = kMaxConsoles)
        : window_(window), max_(max) {}

    /** A datagram came from this console. */
    void heard(const wire::Endpoint& console, Clock::time_point now);
    /** The consoles heard within the window, least recently heard first. */
    std::vector<wire::Endpoint> present(Clock::time_point now) const;

private:
    struct Heard {
        wire::Endpoint console;
        Clock::time_point at;
    };
    std::chrono::milliseconds window_;
    std::size_t max_;
    std::vector<Heard> heard_; // least recently heard first
};

} // namespace qelvo::sim
