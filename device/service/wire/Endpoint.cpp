/*
 * Converts IPv4 endpoints between socket structures, text and Endpoint. The address stays in
 * network byte order throughout while the port is held in host order, so only the port is swapped
 * on the way in and out. Parsing reports failure as an empty result, with a message if the caller
 * passed a string for it.
 */
#include "device/service/wire/Endpoint.h"

#include "device/text/TextCore.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <charconv>
#include <cstring>

namespace qelvo::wire {

Endpoint Endpoint::fromSockaddr(const sockaddr_in& sa) {
    return Endpoint{sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

sockaddr_in Endpoint::toSockaddr() const {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}

std::string Endpoint::toString() const {
    return textcore::ipv4Text(address) + ":" + std::to_string(port);
}

bool Endpoint::isLoopback() const {
    return (ntohl(address) >> 24) == 127;
}
bool Endpoint::isLimitedBroadcast() const {
    // All ones reads the same in either byte order, so no swap is needed.
    return address == INADDR_BROADCAST;
}

std::optional<Endpoint> parseEndpoint(std::string_view text, bool allowAnyPort, std::string* error) {
    const auto fail = [error, text](const std::string& why) -> std::optional<Endpoint> {
        if (error)
            *error = "'" + std::string(text) + "': " + why;
        return std::nullopt;
    };
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
        return fail("expected host:port");
    const std::string host(text.substr(0, colon));
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The end check rejects trailing characters: "80x" stops at the x.
    if (ec != std::errc() || end != portText.data() + portText.size() || port > 65535)
        return fail("the port must be a number from 1 to 65535");
    if (port == 0 && !allowAnyPort)
        return fail("the port must be a number from 1 to 65535");

    Endpoint ep;
    ep.port = static_cast<std::uint16_t>(port);
    in_addr a{};
    // Dotted addresses are taken here without a resolver lookup, which can block.
    if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
        ep.address = a.s_addr;
        return ep;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return fail("unknown host '" + host + "'");
    sockaddr_in sa{};
    // Takes the first result, copied before the list that owns it is freed.
    std::memcpy(&sa, found->ai_addr, sizeof sa);
    freeaddrinfo(found);
    ep.address = sa.sin_addr.s_addr;
    return ep;
}

} // namespace qelvo::wire
