#pragma once

// What the service's tables share: the clock they are kept by and the order their entries were
// heard in.

#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <utility>

namespace qelvo::svc {

using Clock = std::chrono::steady_clock;

/**
 * A table's serials in the order they were last heard, oldest first, so that the entry that
 * gives way is found without a walk over the table: (heard count, the table's own key).
 */
using HeardOrder = std::list<std::pair<std::uint64_t, const std::string*>>;

} // namespace qelvo::svc
