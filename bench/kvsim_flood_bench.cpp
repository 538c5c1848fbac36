// kvsim under a flood of "discover all" requests to a full venue (3,000 terminals): how much its
// resident memory grows with the outgoing queue bounded (as shipped) against an unbounded one.
// Each run is a child process of its own, so that one run's heap does not count in the next.

#include "bench/Harness.h"
#include "device/service/wire/Protocol.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <string>
#include <thread>

using namespace qelvo;

namespace {

constexpr int Requests = 300;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// In the child: the venue, the flood, and the largest growth of resident memory while kvsim works
// through it, in MiB.
double floodGrowth(std::size_t maxQueued) {
    sim::SimOptions options;
    options.listen = wire::Endpoint{htonl(INADDR_LOOPBACK), 0};
    options.announcePeriod = std::chrono::hours(1);
    options.maxQueued = maxQueued;
    sim::Simulator simulator(options, sim::generateVenue({0, sim::kMaxDesktops, sim::kMaxHandsets}, "GBK"));
    if (!simulator.start(nullptr))
        return -1;
    const long before = residentKiB();

    // A client that never reads: the answers it is sent are lost at its socket, as a console that
    // has gone away would lose them.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in local = wire::Endpoint{htonl(INADDR_LOOPBACK), 0}.toSockaddr();
    ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const sockaddr_in to = wire::Endpoint{htonl(INADDR_LOOPBACK), simulator.port()}.toSockaddr();
    for (int seq = 1; seq <= Requests; ++seq) {
        const std::vector<std::uint8_t> bytes =
            wire::encode(wire::TerminalDiscoveryAll{static_cast<std::uint16_t>(seq)});
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    long peak = before;
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peak = std::max(peak, residentKiB());
    }
    ::close(fd);
    return static_cast<double>(peak - before) / 1024.0;
}

double inChild(std::size_t maxQueued) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        const double growth = floodGrowth(maxQueued);
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    double growth = -1;
    if (::read(pipeFds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    return growth;
}

} // namespace

int main() {
    const int reps = bench::repetitions(3);
    const auto [unbounded, bounded] = bench::sideBySide(
        reps, [] { return inChild(std::numeric_limits<std::size_t>::max()); },
        [] { return inChild(sim::kMaxQueuedDatagrams); });
    bench::printHeader("kvsim: resident memory growth under 300 discover-all requests, 3,000 terminals");
    bench::printRow("unbounded outgoing queue (baseline)", unbounded, "MB");
    bench::printRow("queue bounded at 32,768 datagrams", bounded, "MB");
    bench::printRatio("bounded / unbounded", bounded, unbounded);
    return 0;
}
