/*
 * Keeps one entry per console, oldest first: hearing one again removes its entry and appends a new
 * one.
 */
#include "sim/Consoles.h"

#include <algorithm>

namespace qelvo::sim {

void ConsoleList::heard(const wire::Endpoint& console, Clock::time_point now) {
    std::erase_if(heard_, [&](const Heard& h) { return h.console == console || now - h.at > window_; });
    if (max_ == 0)
        return;
    if (heard_.size() >= max_)
        heard_.erase(heard_.begin());
    heard_.push_back({console, now});
}

std::vector<wire::Endpoint> ConsoleList::present(Clock::time_point now) const {
    // Expired entries are removed only in heard(), so age is checked again here.
    std::vector<wire::Endpoint> out;
    for (const Heard& h : heard_)
        if (now - h.at <= window_)
            out.push_back(h.console);
    return out;
}

} // namespace qelvo::sim
