// Service ingest: terminal report datagrams per second that the device service reads, decodes,
// stores and hands to the console, against a bare recvmmsg drain on its own thread in the same run.
// Each run preloads the receiving socket with the same datagrams and then times the drain, so the
// sender's speed does not enter the figure:
//   bare       a thread that only reads (recvmmsg, 64 at a time) until every datagram is in;
//   handoff    DeviceService, its callbacks the console's relay, which keeps the report copies of
//              each batch read at once and queues them together for a page object on the main
//              thread, posting one event per burst (whose event loop runs it, and the page takes
//              the burst);
//   service    DeviceService with a callback that only counts.
// The service's thread is held in its first callback (a gate report) while the socket fills.
//   build-release/bench/service_ingest_bench   (QELVO_BENCH_REPS=N, QELVO_BENCH_DATAGRAMS=N)
// --service-only runs the service with the counting callback alone, without the key-less pair (for
// a profiler: callgrind's counts are then the service's and the sender's only); --open-only, with a
// key, times the opening of the reports alone, a new link each repetition.
// Venue key: QELVO_BENCH_VENUE_KEY=1 runs the same with a key drawn for the run set on both sides
// (the sender seals every datagram, the service opens each and checks its counter); any other value
// names a key file. A key file that cannot be used ends the bench with exit code 2. With a key, each
// repetition also runs the service without one on the same reports, for the keyed / unkeyed ratio.
// QELVO_BENCH_WIRE_VERSION=4 with a key: keys per device, each terminal sealing its reports under its
// own key, the service holding the master and a signing key.

#include "bench/Harness.h"
#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/service/ingest/DeviceService.h"
#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/KeyedLink.h"
#include "device/service/wire/Protocol.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

using namespace qelvo;
using bench::Clock;

namespace {

constexpr int kVenueTerminals = 3000;
constexpr int kReceiveBuffer = 256 * 1024 * 1024;
constexpr int kBatch = 64;

// Where the venue key enters: the sender seals each datagram, the service is told the key. The
// gate report has a sender of its own, so that its counter does not push the preloaded ones out of
// the service's replay window.
struct VenueKey {
    VenueKey(std::string name, int version) : key(std::move(name)), perDevice(bytes && version == 4) {}
    std::string key;
    std::optional<wire::VenueKey> bytes = key.empty()  ? std::nullopt
                                          : key == "1" ? std::optional(wire::randomVenueKey())
                                                       : wire::readVenueKeyFile(key).key;
    bool perDevice;
    wire::SigningSeed signing = wire::randomSigningSeed();
    std::unique_ptr<wire::KeyedLink> sender =
        bytes && !perDevice ? std::make_unique<wire::KeyedLink>(*bytes) : nullptr;
    std::unique_ptr<wire::KeyedLink> gateSender =
        bytes && !perDevice ? std::make_unique<wire::KeyedLink>(*bytes) : nullptr;
    // Keys per device: each terminal its own end, made when it first reports.
    mutable std::map<std::string, std::unique_ptr<wire::DeviceEnd>> ends;
    bool supported() const { return key.empty() || bytes.has_value(); }
    std::vector<std::uint8_t> outgoing(std::vector<std::uint8_t> datagram) const {
        return sender ? sender->seal(datagram) : perDevice ? endOf(datagram).seal(datagram) : datagram;
    }
    std::vector<std::uint8_t> gate(std::vector<std::uint8_t> datagram) const {
        return gateSender  ? gateSender->seal(datagram)
               : perDevice ? endOf(datagram).seal(datagram)
                           : datagram;
    }
    void configure(svc::ServiceOptions& options) const {
        options.venueKey = bytes;
        if (perDevice) {
            options.keyedVersion = wire::kDeviceKeyedVersion;
            options.signingKey = signing;
        }
    }

private:
    // The terminal report's serial: after the header, the seq and the record's first word.
    wire::DeviceEnd& endOf(const std::vector<std::uint8_t>& report) const {
        const std::string serial(reinterpret_cast<const char*>(report.data() + wire::kHeaderSize + 6));
        auto& end = ends[serial];
        if (!end)
            end = std::make_unique<wire::DeviceEnd>(serial, wire::deriveDeviceKey(*bytes, serial),
                                                    wire::publicKeyOf(signing));
        return *end;
    }
};

std::vector<std::vector<std::uint8_t>> reportDatagrams(int count, const VenueKey& key) {
    std::vector<std::vector<std::uint8_t>> out;
    for (int i = 0; i < count; ++i) {
        TerminalCfg cfg{};
        const int t = i % kVenueTerminals;
        std::snprintf(cfg.Serial, sizeof cfg.Serial, "SIMHS%05d", t);
        std::snprintf(cfg.UserName, sizeof cfg.UserName, "T%04d", t);
        cfg.Id = t < 999 ? static_cast<uint32_t>(t + 1) : static_cast<uint32_t>(1000 + t - 999);
        cfg.Channel = 60;
        cfg.CommPassword = 123456;
        out.push_back(key.outgoing(
            wire::encode(wire::TerminalReport{static_cast<uint16_t>(i / kVenueTerminals + 1), cfg})));
    }
    return out;
}

int loopbackSocket(int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0 &&
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const int sendBuffer = 4 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    sockaddr_in a = wire::Endpoint{htonl(INADDR_LOOPBACK), 0}.toSockaddr();
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

std::uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

void sendAll(int fd, std::uint16_t port, const std::vector<std::vector<std::uint8_t>>& datagrams) {
    const sockaddr_in to = wire::Endpoint{htonl(INADDR_LOOPBACK), port}.toSockaddr();
    for (const auto& d : datagrams)
        while (::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0 &&
               (errno == ENOBUFS || errno == EAGAIN))
            std::this_thread::yield();
}

// Datagrams per second, or 0 when some never arrived (the socket's buffer was too small).
double perSecond(int count, double ms) {
    return ms > 0 ? count / (ms / 1000.0) : 0;
}

double bareRun(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    const int rx = loopbackSocket(kReceiveBuffer);
    const int tx = loopbackSocket(0);
    sendAll(tx, portOf(rx), datagrams);
    const int want = static_cast<int>(datagrams.size());
    double ms = 0;
    std::thread drain([&] {
        std::array<std::array<std::uint8_t, wire::kMaxDatagramSize>, kBatch> buffers;
        std::array<iovec, kBatch> iov;
        std::array<mmsghdr, kBatch> msgs{};
        std::array<sockaddr_in, kBatch> from;
        int got = 0;
        const auto start = Clock::now();
        while (got < want) {
            for (int i = 0; i < kBatch; ++i) {
                iov[i] = {buffers[i].data(), buffers[i].size()};
                msgs[i].msg_hdr = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
                msgs[i].msg_hdr.msg_name = &from[i];
                msgs[i].msg_hdr.msg_namelen = sizeof from[i];
            }
            const int n = ::recvmmsg(rx, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
            if (n > 0) {
                got += n;
                continue;
            }
            pollfd p{rx, POLLIN, 0};
            if (::poll(&p, 1, 200) == 0)
                break; // nothing more is coming
        }
        ms = got == want ? bench::millisecondsSince(start) : 0;
    });
    drain.join();
    ::close(rx);
    ::close(tx);
    return perSecond(want, ms);
}

// Counts the reports the console's terminal page would handle.
class PageStandIn final : public QObject {
public:
    std::atomic<int> handled{0};
    bool event(QEvent* e) override {
        if (e->type() != WM_DEVICE_BATCH)
            return QObject::event(e);
        auto& batch = static_cast<ReportBatchEvent&>(*e);
        int taken = 0;
        while (batch.next())
            ++taken;
        handled.fetch_add(taken, std::memory_order_relaxed);
        return true;
    }
};

double serviceRun(const std::vector<std::vector<std::uint8_t>>& datagrams, bool handOff, const VenueKey& key,
                  PageStandIn& page) {
    const int tx = loopbackSocket(0);
    svc::ServiceOptions options;
    options.device = wire::Endpoint{htonl(INADDR_LOOPBACK), portOf(tx)};
    options.receiveBufferBytes = kReceiveBuffer;
    key.configure(options);
    svc::DeviceService service(options);

    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = false;
    std::atomic<bool> gated{false};
    const int want = static_cast<int>(datagrams.size());
    std::atomic<int> got{0};
    Clock::time_point start, end;
    service.setTerminalCallback([&](const TerminalCfg& cfg) {
        if (!gated.exchange(true)) {
            std::unique_lock lock(mutex);
            opened.wait(lock, [&] { return gateOpen; });
            start = Clock::now();
            return;
        }
        if (handOff)
            relay::terminalReportCallback(&cfg);
        if (got.fetch_add(1, std::memory_order_relaxed) + 1 == want && !handOff)
            end = Clock::now();
    });
    // As the console: the relay keeps a batch's reports and queues them at its end, which is when
    // the last report has been handed over.
    if (handOff)
        service.setReportBatchCallback([&](svc::BatchPhase phase) {
            relay::reportBatchCallback(phase == svc::BatchPhase::Begin ? KV_REPORT_BATCH_BEGIN
                                       : phase == svc::BatchPhase::End ? KV_REPORT_BATCH_END
                                                                       : KV_REPORT_BATCH_END_MORE);
            if (phase != svc::BatchPhase::Begin && got.load(std::memory_order_relaxed) == want &&
                end == Clock::time_point{})
                end = Clock::now();
        });
    page.handled = 0;
    if (!service.start()) {
        std::fprintf(stderr, "service did not start\n");
        std::exit(1);
    }
    // The gate: one report that holds the service's thread until the socket is full.
    TerminalCfg gate{};
    std::strcpy(gate.Serial, "GATE");
    gate.Id = 1;
    sendAll(tx, service.localPort(), {key.gate(wire::encode(wire::TerminalReport{0, gate}))});
    while (!gated)
        std::this_thread::yield();
    sendAll(tx, service.localPort(), datagrams);
    {
        std::lock_guard lock(mutex);
        gateOpen = true;
    }
    opened.notify_all();
    // The main thread is the console's GUI thread: its event loop sleeps until reports are posted.
    QEventLoop loop;
    QTimer check;
    auto idleSince = Clock::now();
    int last = 0;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (got != last) {
            last = got;
            idleSince = Clock::now();
        }
        const bool taken = got == want && (!handOff || page.handled == want);
        if (taken || bench::millisecondsSince(idleSince) > 1000)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    service.stop();
    ::close(tx);
    if (got != want) {
        std::fprintf(stderr, "service took %d of %d datagrams\n", got.load(), want);
        return 0;
    }
    return perSecond(want, std::chrono::duration<double, std::milli>(end - start).count());
}

// The opener's share alone: each repetition opens every datagram with a new link, as a new service
// would, and returns the microseconds a report; then the same link opens them all again, every
// sender known (each refused as a replay, after the whole work of opening it).
std::pair<double, double> openRun(const std::vector<std::vector<std::uint8_t>>& datagrams,
                                  const VenueKey& key) {
    std::unique_ptr<wire::KeyedLink> shared =
        key.perDevice ? nullptr : std::make_unique<wire::KeyedLink>(*key.bytes);
    std::unique_ptr<wire::ConsoleLink> perDevice =
        key.perDevice ? std::make_unique<wire::ConsoleLink>(*key.bytes, key.signing) : nullptr;
    std::vector<std::uint8_t> plain;
    const auto pass = [&](wire::AuthError want) {
        int opened = 0;
        const auto start = Clock::now();
        for (const auto& d : datagrams)
            opened += (shared ? shared->open(d, plain) : perDevice->open(d, plain)) == want;
        const double ms = bench::millisecondsSince(start);
        if (opened != static_cast<int>(datagrams.size())) {
            std::fprintf(stderr, "opened %d of %zu datagrams\n", opened, datagrams.size());
            std::exit(1);
        }
        return ms * 1000.0 / static_cast<double>(datagrams.size());
    };
    const double fresh = pass(wire::AuthError::None);
    return {fresh, pass(wire::AuthError::Replayed)};
}

} // namespace

int main(int argc, char** argv) {
    relay::useBatchedWakeUps(); // as the console does
    QCoreApplication app(argc, argv);
    const VenueKey key(qEnvironmentVariable("QELVO_BENCH_VENUE_KEY").toStdString(),
                       qEnvironmentVariableIntValue("QELVO_BENCH_WIRE_VERSION"));
    const VenueKey noKey("", 0);
    if (!key.supported()) {
        std::fprintf(stderr, "service_ingest_bench: the venue key file %s cannot be used\n", key.key.c_str());
        return 2;
    }
    PageStandIn page;
    relay::setTerminalPage(&page);

    const bool smoke = QCoreApplication::arguments().contains(QStringLiteral("--smoke"));
    const int count = smoke ? 2000
                      : qEnvironmentVariableIntValue("QELVO_BENCH_DATAGRAMS") > 0
                          ? qEnvironmentVariableIntValue("QELVO_BENCH_DATAGRAMS")
                          : 10 * kVenueTerminals;
    const int reps = smoke ? 1 : bench::repetitions();
    if (QCoreApplication::arguments().contains(QStringLiteral("--open-only")) && key.bytes) {
        const auto datagrams = reportDatagrams(count, key);
        std::vector<double> each, known;
        for (int i = 0; i < reps; ++i) {
            const auto [fresh, again] = openRun(datagrams, key);
            each.push_back(fresh);
            known.push_back(again);
        }
        std::printf("opening %d reports with a new link each repetition, %d repetitions\n", count, reps);
        bench::printHeader("microseconds a report");
        bench::printRow("the first repetition's link", bench::summarise({each.front()}), "");
        bench::printRow("every link", bench::summarise(each), "");
        bench::printRow("the same link again, every sender known", bench::summarise(known), "");
        relay::setTerminalPage(nullptr);
        return 0;
    }
    if (QCoreApplication::arguments().contains(QStringLiteral("--service-only"))) {
        const auto datagrams = reportDatagrams(count, key);
        for (int i = 0; i < reps; ++i)
            std::printf("service, callback only counts: %.3f M/s\n",
                        serviceRun(datagrams, false, key, page) / 1e6);
        relay::setTerminalPage(nullptr);
        return 0;
    }
    const auto datagrams = reportDatagrams(count, key);
    const bool keyed = !key.key.empty();
    const auto unkeyedDatagrams = keyed ? reportDatagrams(count, noKey) : decltype(datagrams){};

    std::vector<double> bare, handoff, plain, unkeyedHandoff, unkeyed;
    for (int i = 0; i < reps; ++i) {
        bare.push_back(bareRun(datagrams) / 1e6);
        handoff.push_back(serviceRun(datagrams, true, key, page) / 1e6);
        plain.push_back(serviceRun(datagrams, false, key, page) / 1e6);
        if (keyed) {
            unkeyedHandoff.push_back(serviceRun(unkeyedDatagrams, true, noKey, page) / 1e6);
            unkeyed.push_back(serviceRun(unkeyedDatagrams, false, noKey, page) / 1e6);
        }
    }
    std::printf("service ingest: %d terminal report datagrams preloaded, %d repetitions%s\n", count, reps,
                key.key.empty() ? ""
                : key.perDevice ? ", keys per device"
                                : ", venue key set");
    bench::printHeader("million datagrams per second");
    const bench::Summary b = bench::summarise(bare), h = bench::summarise(handoff),
                         p = bench::summarise(plain);
    bench::printRow("bare recvmmsg drain", b, "");
    bench::printRow("service, handed to the console (relay)", h, "");
    bench::printRow("service, callback only counts", p, "");
    bench::printRatio("with the hand-off / bare, paired", bench::pairedRatio(handoff, bare));
    bench::printRatio("without the hand-off / bare, paired", bench::pairedRatio(plain, bare));
    if (keyed) {
        bench::printRow("service without a key, handed to the console", bench::summarise(unkeyedHandoff), "");
        bench::printRow("service without a key, callback only counts", bench::summarise(unkeyed), "");
        bench::printRatio("keyed / unkeyed, hand-off, paired", bench::pairedRatio(handoff, unkeyedHandoff));
        bench::printRatio("keyed / unkeyed, callback only, paired", bench::pairedRatio(plain, unkeyed));
    }
    relay::setTerminalPage(nullptr);
    return 0;
}
