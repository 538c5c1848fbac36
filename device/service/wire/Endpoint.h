#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelvo::wire {

/** The port the simulator listens on and the service sends to unless told otherwise. */
inline constexpr std::uint16_t kDefaultDevicePort = 47810;

/** An IPv4 UDP address. */
struct Endpoint {
    std::uint32_t address = 0; // network order, as in sockaddr_in
    std::uint16_t port = 0;    // host order

    static Endpoint fromSockaddr(const sockaddr_in& sa);
    sockaddr_in toSockaddr() const;
    std::string toString() const; // "a.b.c.d:port"
    bool isLoopback() const;      // 127.0.0.0/8
    bool isLimitedBroadcast() const;
    bool operator==(const Endpoint&) const = default;
};

/**
 * Parses "host:port" (a dotted IPv4 address or a host name that resolves to one). Port 0 is
 * accepted only when allowAnyPort is set, for local binds. On failure, error tells why.
 */
std::optional<Endpoint> parseEndpoint(std::string_view text, bool allowAnyPort, std::string* error);

} // namespace qelvo::wire
