#pragma once

// Which senders the service takes as devices, and the watch that builds that filter again from the
// interfaces as they come and go.

#include "device/service/tables/Heard.h"
#include "device/service/wire/Endpoint.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace qelvo::svc {

/**
 * While senders the filter refuses keep arriving, the interfaces are looked at again at most this
 * often: an interface that comes up after the start makes its subnet's answers welcome.
 */
inline constexpr std::chrono::milliseconds kFilterRebuildInterval{1000};

/** One IPv4 address of a local interface. */
struct NetInterface {
    std::uint32_t address = 0; // host order
    std::uint32_t netmask = 0; // host order
    bool broadcast = false;    // the interface can broadcast (IFF_BROADCAST)
};
using InterfaceList = std::function<std::vector<NetInterface>()>;

/** The IPv4 addresses of this host's interfaces as the system lists them now. */
std::vector<NetInterface> systemInterfaces();

/**
 * Which senders are taken as devices: the device address and port itself, or for a broadcast
 * address any address on the subnets it reaches, from the device port.
 */
class SenderFilter {
public:
    SenderFilter(const wire::Endpoint& device, const std::vector<NetInterface>& interfaces);
    bool acceptsAddress(std::uint32_t address) const; // network order
    bool accepts(const wire::Endpoint& from) const {
        return from.port == port_ && acceptsAddress(from.address);
    }
    bool broadcast() const { return broadcast_; }

private:
    struct Net {
        std::uint32_t address; // host order
        std::uint32_t mask;    // host order
    };
    std::vector<Net> nets_;
    std::uint16_t port_ = 0;
    bool broadcast_ = false;
};

/** The sender filter kept up with the interfaces; may be used from any thread. */
class InterfaceWatch {
public:
    /** interfaces unset: systemInterfaces(). */
    InterfaceWatch(const wire::Endpoint& device, InterfaceList interfaces, Clock::time_point now);

    struct Verdict {
        bool accepted = false;
        bool addressAccepted = false; // the address is a device's, whatever the port
        bool rebuilt = false;         // the filter was built again to decide
        bool broadcast = false;       // the filter takes broadcasts (set when rebuilt)
    };
    /** Whether the filter takes this sender, looking at the interfaces again if it is time. */
    Verdict check(const wire::Endpoint& from, Clock::time_point now);
    /** Builds the filter again from the interfaces as they are now; true when it takes broadcasts. */
    bool rebuild(Clock::time_point now);
    bool broadcast() const;
    /** Counts the filters built; a copy taken with snapshot() is current while this is unchanged. */
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    /** The filter as it is now, and its generation. */
    SenderFilter snapshot(std::uint64_t& generation) const;

private:
    const wire::Endpoint device_;
    const InterfaceList interfaces_;
    mutable std::mutex mutex_;
    SenderFilter filter_;
    Clock::time_point built_;
    std::atomic<std::uint64_t> generation_{0};
};

} // namespace qelvo::svc
