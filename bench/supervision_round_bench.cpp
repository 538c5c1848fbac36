// What one check of the terminals costs on the network at a full venue (3,000 terminals): the
// datagrams and bytes of the request and of the answers, as the console's socket receives them.

#include "bench/Harness.h"
#include "device/service/wire/Protocol.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"
#include "venue/Supervisor.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace qelvo;

namespace {

struct Round {
    double requestBytes = 0;
    double answers = 0;
    double answerBytes = 0;
};

Round oneRound() {
    sim::SimOptions options;
    options.listen = wire::Endpoint{htonl(INADDR_LOOPBACK), 0};
    options.announcePeriod = std::chrono::hours(1); // the base stations' own announcements are apart
    sim::Simulator simulator(options, sim::generateVenue({0, sim::kMaxDesktops, sim::kMaxHandsets}, "GBK"));
    Round round;
    if (!simulator.start(nullptr))
        return round;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int buffer = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    const sockaddr_in local = wire::Endpoint{htonl(INADDR_LOOPBACK), 0}.toSockaddr();
    ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const sockaddr_in to = wire::Endpoint{htonl(INADDR_LOOPBACK), simulator.port()}.toSockaddr();
    const std::vector<std::uint8_t> request = wire::encode(wire::TerminalDiscoveryAll{1});
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    round.requestBytes = static_cast<double>(request.size());
    std::vector<std::uint8_t> datagram(65536);
    pollfd waiting{fd, POLLIN, 0};
    // The answers are in once the venue has been silent for a second.
    while (::poll(&waiting, 1, 1000) > 0) {
        const ssize_t n = ::recv(fd, datagram.data(), datagram.size(), 0);
        if (n <= 0)
            break;
        ++round.answers;
        round.answerBytes += static_cast<double>(n);
    }
    ::close(fd);
    return round;
}

bench::Summary once(double value) {
    return {value, value};
}

} // namespace

int main() {
    const Round r = oneRound();
    const double perMinute = 60'000.0 / static_cast<double>(venue::Supervisor::roundMs(60));
    bench::printHeader("one check of the terminals, 3,000 terminals, UDP payload");
    bench::printRow("request datagrams", once(1), "");
    bench::printRow("request bytes", once(r.requestBytes), "B");
    bench::printRow("answer datagrams", once(r.answers), "");
    bench::printRow("answer bytes", once(r.answerBytes), "B");
    bench::printRow("checks a minute at the 60 s interval", once(perMinute), "");
    bench::printRow("average at the 60 s interval",
                    once((r.answerBytes + r.requestBytes) * perMinute / 60.0 / 1024.0), "KiB/s");
    return r.answers > 0 ? 0 : 1;
}
