/*
 * Decides which senders count as devices by matching their address and port against subnets worked
 * out from the device endpoint and the local interfaces. The watch replaces the filter whole under
 * its mutex and raises a generation number, so the holder of a copy can tell when it is out of
 * date. A refused sender triggers that replacement once the rebuild interval has passed.
 */
#include "device/service/ingest/SenderFilter.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

namespace qelvo::svc {

std::vector<NetInterface> systemInterfaces() {
    std::vector<NetInterface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
            continue;
        NetInterface n;
        n.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        n.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        n.broadcast = (i->ifa_flags & IFF_BROADCAST) != 0;
        out.push_back(n);
    }
    freeifaddrs(list);
    return out;
}

SenderFilter::SenderFilter(const wire::Endpoint& device, const std::vector<NetInterface>& interfaces)
    : port_(device.port) {
    const std::uint32_t host = ntohl(device.address);
    // A broadcast is answered by every device from its own address: take the subnets it reaches.
    for (const NetInterface& i : interfaces) {
        // Setting every host bit gives the subnet's broadcast address: with mask 0xFFFFFF00, an
        // address ending in 0x14 gives one ending in 0xFF. An all-ones mask has no host bits, so
        // the interface's own address would pass for a broadcast.
        const bool directed = i.broadcast && (i.address | ~i.netmask) == host && i.netmask != 0xFFFFFFFF;
        if (device.isLimitedBroadcast() || directed) {
            nets_.push_back({i.address & i.netmask, i.netmask});
            broadcast_ = true;
        }
    }
    // Holds even when no interface was listed: the filter then has no subnets and refuses everyone
    // until a rebuild finds some, where the next step would match the broadcast address itself as
    // a sender.
    if (device.isLimitedBroadcast())
        broadcast_ = true;
    if (!broadcast_)
        nets_.push_back({host, 0xFFFFFFFF});
}

bool SenderFilter::acceptsAddress(std::uint32_t address) const {
    const std::uint32_t host = ntohl(address);
    return std::any_of(nets_.begin(), nets_.end(),
                       [host](const Net& n) { return (host & n.mask) == n.address; });
}

InterfaceWatch::InterfaceWatch(const wire::Endpoint& device, InterfaceList interfaces, Clock::time_point now)
    : device_(device), interfaces_(interfaces ? std::move(interfaces) : InterfaceList(systemInterfaces)),
      filter_(device_, interfaces_()), built_(now) {}

bool InterfaceWatch::rebuild(Clock::time_point now) {
    SenderFilter rebuilt(device_, interfaces_());
    const bool broadcast = rebuilt.broadcast();
    std::lock_guard lock(mutex_);
    filter_ = std::move(rebuilt);
    built_ = now;
    // Raised under the lock, so snapshot() cannot pair a filter with another one's number.
    generation_.fetch_add(1, std::memory_order_release);
    return broadcast;
}

InterfaceWatch::Verdict InterfaceWatch::check(const wire::Endpoint& from, Clock::time_point now) {
    Verdict verdict;
    {
        std::lock_guard lock(mutex_);
        if (filter_.accepts(from)) {
            verdict.accepted = verdict.addressAccepted = true;
            return verdict;
        }
        verdict.rebuilt = now - built_ >= kFilterRebuildInterval;
    }
    // The interfaces are read without the lock: the system call may take its time.
    if (verdict.rebuilt)
        verdict.broadcast = rebuild(now);
    std::lock_guard lock(mutex_);
    // Looked up apart from the port, so the caller can tell a wrong port from a foreign address.
    verdict.addressAccepted = filter_.acceptsAddress(from.address);
    verdict.accepted = verdict.rebuilt && filter_.accepts(from);
    return verdict;
}

SenderFilter InterfaceWatch::snapshot(std::uint64_t& generation) const {
    std::lock_guard lock(mutex_);
    generation = generation_.load(std::memory_order_relaxed);
    return filter_;
}

bool InterfaceWatch::broadcast() const {
    std::lock_guard lock(mutex_);
    return filter_.broadcast();
}

} // namespace qelvo::svc
