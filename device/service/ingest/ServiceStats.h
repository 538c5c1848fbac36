#pragma once

// What the device service's receive thread saw, counted.

#include "device/service/wire/KeyedLink.h"
#include "device/service/wire/Protocol.h"

#include <array>
#include <cstdint>

namespace qelvo::svc {

/** Counters of what the receive thread saw; every datagram that was refused is counted once. */
struct ServiceStats {
    std::uint64_t received = 0;          // datagrams read from the socket
    std::uint64_t delivered = 0;         // reports that reached the tables and the callback
    std::uint64_t foreign = 0;           // from an address outside the device address, dropped unread
    std::uint64_t foreignPort = 0;       // from an accepted address but not the device port, dropped unread
    std::uint64_t ignored = 0;           // well-formed, but a request type the console does not take
    std::uint64_t bsTableFull = 0;       // a new base station while every slot was online, dropped
    std::uint64_t bsHeldAfterWrite = 0;  // from a written base station before its restart, dropped
    std::uint64_t terminalTableFull = 0; // a new terminal while the table was full, dropped
    std::uint64_t terminalStale = 0;     // answered a request made before the table was forgotten
    std::uint64_t bsEvicted = 0;         // base stations past their window that gave way to a new one
    std::uint64_t terminalsEvicted = 0;  // terminals outside the running discovery that gave way
    std::uint64_t filterRebuilds = 0;    // the sender filter built again from the interfaces
    std::array<std::uint64_t, wire::kDecodeErrorCount> malformed{}; // dropped, by DecodeError
    std::array<std::uint64_t, wire::kAuthErrorCount> refused{};     // by the venue key, by AuthError

    std::uint64_t droppedTotal() const;
    ServiceStats& operator+=(const ServiceStats& other);
};

} // namespace qelvo::svc
