// The device service and the simulator with a venue key, both in this process over loopback: the
// keyed venue works as before, and nobody without the key is heard or obeyed.

#include "device/service/ingest/DeviceService.h"
#include "device/service/wire/Crc16.h"
#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/KeyedLink.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"
#include "tests/service/TestWaits.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>

using namespace qelvo;
using qelvo::test::eventually;
using namespace std::chrono_literals;

namespace {

wire::Endpoint loopback(std::uint16_t port) {
    return wire::Endpoint{htonl(INADDR_LOOPBACK), port};
}

// A stop takes milliseconds; one that takes this long has a thread that is never woken.
constexpr std::chrono::milliseconds kStopTimeout = 5s;
// A report held longer than this belongs to a test that failed before it let go.
constexpr std::chrono::milliseconds kHoldTimeout = 10s;

wire::VenueKey keyOf(std::uint8_t fill) {
    wire::VenueKey k;
    k.fill(fill);
    return k;
}

const wire::VenueKey kVenueKey = keyOf(0x5A);
const wire::SigningSeed kSigningSeed = keyOf(0x3C);

std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0).toSockaddr();
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

/** A bare UDP socket on 127.0.0.1 that plays the attacker on the venue's network. */
class RawSocket {
public:
    RawSocket() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local = loopback(0).toSockaddr();
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        socklen_t len = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
        port_ = ntohs(local.sin_port);
    }
    std::uint16_t port() const { return port_; }
    ~RawSocket() { ::close(fd_); }
    void send(std::uint16_t port, const std::vector<std::uint8_t>& bytes) const {
        const sockaddr_in to = loopback(port).toSockaddr();
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    /** The next datagram within timeout and the port it came from, or nothing. */
    std::optional<std::pair<std::vector<std::uint8_t>, std::uint16_t>>
    receive(std::chrono::milliseconds timeout) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        std::vector<std::uint8_t> bytes(wire::kMaxDatagramSize + 1);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return std::nullopt;
        bytes.resize(static_cast<std::size_t>(n));
        return std::pair(std::move(bytes), ntohs(from.sin_port));
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

/**
 * The venue's network between the console and the devices: every datagram either way passes this
 * socket, which the console takes for the device address, and is kept as it travelled.
 */
class Wire {
public:
    Wire() = default;
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;
    ~Wire() { stop(); }
    std::uint16_t port() const { return socket_.port(); }
    void start(std::uint16_t consolePort, std::uint16_t devicePort) {
        thread_ = std::thread([this, consolePort, devicePort] {
            while (!stop_)
                if (auto got = socket_.receive(20ms)) {
                    socket_.send(got->second == consolePort ? devicePort : consolePort, got->first);
                    std::lock_guard lock(mutex_);
                    seen_.push_back(std::move(got->first));
                }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<std::vector<std::uint8_t>> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    RawSocket socket_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> seen_;
};

sim::Venue mixedVenue();

class KeyedVenueTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (service_)
            test::finishesWithin(kStopTimeout, "the service's stop()", [this] { service_->stop(); });
        if (sim_)
            sim_->stop();
    }

    /** From here on both sides speak keys per device, the console with this signing key. */
    void keysPerDevice(const wire::SigningSeed& seed = kSigningSeed) { signing_ = seed; }

    void startSim(sim::Venue venue, std::optional<wire::VenueKey> key = kVenueKey,
                  sim::SimOptions options = {}) {
        options.listen = loopback(0);
        options.venueKey = key;
        if (signing_) {
            options.keyedVersion = wire::kDeviceKeyedVersion;
            options.consoleKey = wire::publicKeyOf(*signing_);
        }
        sim_ = std::make_unique<sim::Simulator>(options, std::move(venue));
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
    }
    void startService(std::optional<wire::VenueKey> key = kVenueKey, std::uint16_t devicePort = 0,
                      std::uint16_t localPort = 0) {
        svc::ServiceOptions options;
        options.device = loopback(devicePort ? devicePort : sim_->port());
        options.local = loopback(localPort);
        options.venueKey = key;
        if (signing_) {
            options.keyedVersion = wire::kDeviceKeyedVersion;
            options.signingKey = signing_;
        }
        service_ = std::make_unique<svc::DeviceService>(options);
        std::string error;
        ASSERT_TRUE(service_->start(&error)) << error;
    }
    std::size_t terminals() const { return service_->terminals(0, UINT32_MAX).size(); }
    /**
     * The mixed venue, its base stations announcing on their own (so the console hears the ones it
     * must refuse) and restarting quickly, until the console lists every device that holds its key.
     */
    void hearMixedVenue() {
        const std::uint16_t consolePort = freeLoopbackPort();
        sim::SimOptions announcing;
        announcing.console = loopback(consolePort);
        announcing.announcePeriod = 100ms;
        announcing.restart = 100ms;
        startSim(mixedVenue(), kVenueKey, announcing);
        startService(kVenueKey, 0, consolePort);
        ASSERT_TRUE(eventually([&] {
            service_->sendBsDiscovery();
            service_->sendTerminalDiscovery(1);
            return eventually([&] { return terminals() == 3 && service_->onlineBsCount() == 1; }, 300ms);
        }));
    }
    nlohmann::json simStats() { return nlohmann::json::parse(sim_->command("stats").at(0)); }
    nlohmann::json listed(const std::string& serial) {
        for (const std::string& line : sim_->command("list"))
            if (line != "ok" && nlohmann::json::parse(line)["serial"] == serial)
                return nlohmann::json::parse(line);
        return {};
    }
    std::uint64_t refused(wire::AuthError e) const {
        return service_->stats().refused[static_cast<std::size_t>(e)];
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<svc::DeviceService> service_;
    std::optional<wire::SigningSeed> signing_;
};

sim::Venue mixedVenue() {
    sim::Venue v = sim::generateVenue({3, 3, 2}, "GBK");
    v.baseStations[1].key = sim::DeviceKey::None; // SIMBS00002 was not given the key yet: version 1
    v.baseStations[2].key = sim::DeviceKey::Own;  // SIMBS00003 holds a wrong key
    v.terminals[1].key = sim::DeviceKey::None;    // SIMDT00002
    v.terminals[2].key = sim::DeviceKey::Own;     // SIMDT00003
    return v;
}

/** Bytes waiting unread in the receive buffer of the loopback UDP socket on port, from the kernel. */
std::size_t unreadBytes(std::uint16_t port) {
    std::FILE* f = std::fopen("/proc/net/udp", "r");
    if (!f)
        return 0;
    char line[512];
    std::size_t unread = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned address = 0, localPort = 0, tx = 0, rx = 0;
        if (std::sscanf(line, " %*u: %x:%x %*x:%*x %*x %x:%x", &address, &localPort, &tx, &rx) == 4 &&
            localPort == port)
            unread = rx;
    }
    std::fclose(f);
    return unread;
}

/**
 * A terminal callback that holds the service's reporting thread in its first report until let go,
 * and keeps the Ids of the rest in the order they came, with the threads they came on.
 */
class HeldReports {
public:
    void install(svc::DeviceService& service) {
        service.setTerminalCallback([this](const TerminalCfg& cfg) { take(cfg); });
    }
    bool holding() const { return holding_; }
    void letGo() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    std::vector<std::uint32_t> ids() const {
        std::lock_guard lock(mutex_);
        return ids_;
    }
    std::size_t threads() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }
    int overlaps() const { return overlaps_; }

private:
    void take(const TerminalCfg& cfg) {
        if (inside_.fetch_add(1) != 0)
            ++overlaps_;
        std::unique_lock lock(mutex_);
        if (!holding_) {
            holding_ = true;
            opened_.wait_for(lock, kHoldTimeout, [this] { return open_; });
        } else {
            ids_.push_back(cfg.Id);
        }
        if (std::find(threads_.begin(), threads_.end(), std::this_thread::get_id()) == threads_.end())
            threads_.push_back(std::this_thread::get_id());
        lock.unlock();
        inside_.fetch_sub(1);
    }

    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::atomic<bool> holding_{false};
    std::atomic<int> inside_{0};
    std::atomic<int> overlaps_{0};
    std::vector<std::uint32_t> ids_;
    std::vector<std::thread::id> threads_;
};

/** Sealed terminal reports with Ids first, first + 1, ... */
std::vector<std::vector<std::uint8_t>> sealedReports(wire::KeyedLink& device, std::uint32_t first,
                                                     int count) {
    std::vector<std::vector<std::uint8_t>> out;
    for (int i = 0; i < count; ++i) {
        TerminalCfg cfg{};
        const std::uint32_t id = first + static_cast<std::uint32_t>(i);
        std::snprintf(cfg.Serial, sizeof cfg.Serial, "ORDER-%u", id);
        cfg.Id = id;
        out.push_back(device.seal(wire::encode(wire::TerminalReport{0, cfg})));
    }
    return out;
}

// More reports than the ring between the receive thread and the opener holds, and as many of the
// rest as the socket's buffer surely takes, so that the receive thread has to wait.
int pastThePipe(const svc::DeviceService& service) {
    const int inBuffer = std::min(300, service.receiveBufferBytes() / 4096);
    return static_cast<int>(svc::kOpenerRing * svc::kReceiveBatch) + std::max(inBuffer, 20);
}

} // namespace

TEST_F(KeyedVenueTest, AKeyedConsoleHearsOnlyTheDevicesThatHoldItsKeyAndCountsTheRest) {
    ASSERT_NO_FATAL_FAILURE(hearMixedVenue());
    BsCfg bs;
    EXPECT_TRUE(service_->findBs("SIMBS00001", bs));
    EXPECT_FALSE(service_->findBs("SIMBS00002", bs));
    EXPECT_FALSE(service_->findBs("SIMBS00003", bs));
    TerminalCfg t;
    for (const char* serial : {"SIMDT00001", "SIMHS00001", "SIMHS00002"})
        EXPECT_TRUE(service_->findTerminal(serial, t)) << serial;
    EXPECT_FALSE(service_->findTerminal("SIMDT00002", t));
    EXPECT_FALSE(service_->findTerminal("SIMDT00003", t));
    // The version-1 base station's and the wrong-keyed one's announcements; the two terminals
    // without the venue key never heard the console at all.
    ASSERT_TRUE(eventually([&] { return refused(wire::AuthError::Unkeyed) >= 2; }));
    ASSERT_TRUE(eventually([&] { return refused(wire::AuthError::BadMac) >= 2; }));
    EXPECT_EQ(service_->stats().malformed, decltype(svc::ServiceStats::malformed){});

    // Writes reach the keyed devices as before, and only them.
    TerminalCfg write = t;
    ASSERT_TRUE(service_->findTerminal("SIMHS00001", write));
    write.Channel = 99;
    ASSERT_TRUE(service_->sendTerminalWrite(write));
    std::strcpy(write.Serial, "SIMDT00002");
    write.Id = 2;
    ASSERT_TRUE(service_->sendTerminalWrite(write));
    ASSERT_TRUE(eventually([&] { return listed("SIMHS00001")["channel"] == 99; }));
    EXPECT_EQ(listed("SIMDT00002")["channel"], 60);
    EXPECT_EQ(listed("SIMDT00002")["key"], "none");
}

TEST_F(KeyedVenueTest, AConsoleWithoutTheKeyHearsNothingOfAKeyedVenue) {
    startSim(sim::generateVenue({1, 2, 0}, "GBK"));
    startService(std::nullopt);
    for (std::uint16_t seq = 1; seq <= 3; ++seq) {
        service_->sendBsDiscovery();
        service_->sendTerminalDiscovery(seq);
    }
    // kvsim counts the console's version-1 requests; the console would count any answer as bad version.
    ASSERT_TRUE(eventually([&] { return simStats()["unkeyed"] == 6; }));
    EXPECT_EQ(simStats()["sent"], 0);
    EXPECT_EQ(terminals(), 0u);
    EXPECT_EQ(service_->onlineBsCount(), 0u);
}

TEST_F(KeyedVenueTest, AHundredThousandForgedMutatedAndReplayedDatagramsListNothing) {
    // The attacker sends from the very address and port the service takes devices from.
    RawSocket attacker;
    startService(kVenueKey, attacker.port());
    const std::uint16_t port = service_->localPort();

    // Genuine traffic of a keyed device first, recorded by the attacker as it passes.
    wire::KeyedLink device(kVenueKey);
    std::vector<std::vector<std::uint8_t>> recorded;
    for (int i = 1; i <= 50; ++i) {
        TerminalCfg cfg{};
        std::snprintf(cfg.Serial, sizeof cfg.Serial, "REAL-%d", i);
        cfg.Id = static_cast<std::uint32_t>(i);
        recorded.push_back(device.seal(wire::encode(wire::TerminalReport{0, cfg})));
        BsCfg bs{};
        recorded.push_back(
            device.seal(wire::encode(wire::BsReport{wire::makeSerial("REAL-BS-" + std::to_string(i)), bs})));
    }
    for (const auto& d : recorded)
        attacker.send(port, d);
    ASSERT_TRUE(eventually([&] { return service_->stats().delivered == recorded.size(); }));
    service_->forgetAllTerminals();
    service_->forgetAllBs();
    const std::uint64_t before = service_->stats().received;

    std::mt19937 rng(2024);
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    const wire::VenueKey wrongKey = keyOf(0x77);
    constexpr int kForged = 100000;
    for (int i = 0; i < kForged; ++i) {
        std::vector<std::uint8_t> d = recorded[pick(recorded.size())];
        switch (i % 5) {
        case 0: // a replay as it was recorded
            break;
        case 1: // a recorded datagram with a few bytes changed
            for (int n = 1 + static_cast<int>(pick(4)); n > 0; --n)
                d[pick(d.size())] ^= static_cast<std::uint8_t>(1 + pick(255));
            break;
        case 2: { // a well-formed version-1 report with an invented serial, as anyone could send
            TerminalCfg cfg{};
            std::snprintf(cfg.Serial, sizeof cfg.Serial, "FAKE-%d", i);
            cfg.Id = static_cast<std::uint32_t>(1 + pick(3000));
            d = wire::encode(wire::TerminalReport{0, cfg});
            break;
        }
        case 3: { // sealed, but with a key that is not the venue's
            TerminalCfg cfg{};
            std::snprintf(cfg.Serial, sizeof cfg.Serial, "WRONG-%d", i);
            d = wire::seal(wrongKey, 1, static_cast<std::uint64_t>(i) << 20,
                           wire::encode(wire::TerminalReport{0, cfg}));
            break;
        }
        case 4: // a recorded datagram with one bit of its sealed payload changed
            d[24 + pick(d.size() - 24 - wire::kTagSize)] ^= 0x80;
            break;
        }
        attacker.send(port, d);
        if (i % 1000 == 999) { // let the service keep up, so that the kernel drops nothing
            const std::uint64_t sent = static_cast<std::uint64_t>(i) + 1;
            ASSERT_TRUE(eventually([&] { return service_->stats().received - before >= sent; }));
        }
    }
    ASSERT_TRUE(eventually([&] { return service_->stats().received - before == kForged; }));

    const svc::ServiceStats s = service_->stats();
    EXPECT_EQ(terminals(), 0u);
    EXPECT_EQ(service_->onlineBsCount(), 0u);
    EXPECT_EQ(s.delivered, recorded.size());
    using A = wire::AuthError;
    const auto count = [&](A e) { return s.refused[static_cast<std::size_t>(e)]; };
    EXPECT_GE(count(A::Unkeyed), kForged / 5u); // a mutation may turn version 3 into 1
    EXPECT_EQ(count(A::Unkeyed) + count(A::BadMac) + count(A::Replayed), static_cast<std::uint64_t>(kForged));
    EXPECT_GE(count(A::Replayed), kForged / 5u);
    std::printf(
        "forged datagrams: %d, rows listed: %zu, refused: unkeyed %llu, bad MAC %llu, replayed %llu\n",
        kForged, terminals() + service_->onlineBsCount(), static_cast<unsigned long long>(count(A::Unkeyed)),
        static_cast<unsigned long long>(count(A::BadMac)),
        static_cast<unsigned long long>(count(A::Replayed)));
}

TEST_F(KeyedVenueTest, AKeyedDeviceObeysOnlyTheKeyedConsole) {
    sim::SimOptions quiet; // no announcements: whatever kvsim sends here is an answer
    quiet.announcePeriod = std::chrono::hours(1);
    startSim(sim::generateVenue({1, 1, 1}, "GBK"), kVenueKey, quiet);
    RawSocket attacker;
    const std::uint16_t port = sim_->port();
    const nlohmann::json handset = listed("SIMHS00001");
    const nlohmann::json bs = listed("SIMBS00001");

    TerminalCfg forged{};
    std::strcpy(forged.Serial, "SIMDT00001");
    forged.Id = 777;
    forged.Channel = 99;
    std::strcpy(forged.UserName, "x");
    BsCfg bsForged{};
    bsForged.Channel = 99;
    wire::PhoneBookBlock block;
    block.data[0] = 'X';
    const std::vector<std::uint8_t> plainWrite = wire::encode(wire::TerminalWrite{forged});

    // A genuine write, recorded by the attacker, then undone by the console.
    wire::KeyedLink console(kVenueKey);
    const std::vector<std::uint8_t> genuine = console.seal(plainWrite);
    attacker.send(port, genuine);
    ASSERT_TRUE(eventually([&] { return listed("SIMDT00001")["id"] == 777; }));
    TerminalCfg undo = forged;
    undo.Id = 1;
    undo.Channel = 60;
    attacker.send(port, console.seal(wire::encode(wire::TerminalWrite{undo})));
    ASSERT_TRUE(eventually([&] { return listed("SIMDT00001")["id"] == 1; }));
    const nlohmann::json desktop = listed("SIMDT00001");
    const std::uint64_t received = simStats()["received"];
    const std::uint64_t sent = simStats()["sent"];

    attacker.send(port, plainWrite);                                      // version 1
    attacker.send(port, wire::seal(keyOf(1), 7, 1ull << 40, plainWrite)); // the wrong key
    attacker.send(port, genuine);                                         // a replay
    auto mutated = genuine;
    mutated[8 + 16 + 40] ^= 0x01; // the channel byte under a tag that no longer fits
    attacker.send(port, mutated);
    attacker.send(port, wire::encode(wire::BsWrite{wire::makeSerial("SIMBS00001"), bsForged}));
    attacker.send(port, wire::encode(wire::PhoneBookBlock{block}));
    attacker.send(port, wire::encode(wire::TerminalDiscoveryAll{1}));
    attacker.send(port, wire::encode(wire::BsDiscovery{}));
    ASSERT_TRUE(eventually([&] { return simStats()["received"] == received + 8; }));

    const nlohmann::json stats = simStats();
    EXPECT_EQ(stats["unkeyed"], 5);
    EXPECT_EQ(stats["bad_mac"], 2);
    EXPECT_EQ(stats["replayed"], 1);
    EXPECT_EQ(stats["sent"], sent); // no discovery was answered
    EXPECT_EQ(stats["blocks"], 0);
    EXPECT_EQ(listed("SIMDT00001"), desktop);
    EXPECT_EQ(listed("SIMHS00001"), handset);
    EXPECT_EQ(listed("SIMBS00001"), bs);
}

TEST_F(KeyedVenueTest, NoPasswordOrNameCrossesTheWireInTheClear) {
    constexpr std::uint32_t kPassword = 0x5EC2E7A1;
    const std::string kName = "SECRETNAME";
    sim::Venue venue = sim::generateVenue({1, 2, 1}, "GBK");
    for (sim::SimTerminal& t : venue.terminals) {
        t.cfg.CommPassword = kPassword;
        std::strcpy(t.cfg.UserName, kName.c_str());
    }
    startSim(std::move(venue));
    Wire wire;
    startService(kVenueKey, wire.port());
    wire.start(service_->localPort(), sim_->port());

    // Keyed reports, a keyed write, and the reports of the written record.
    service_->sendBsDiscovery();
    ASSERT_TRUE(eventually([&] {
        service_->sendTerminalDiscovery(1);
        return eventually([&] { return terminals() == 3; }, 300ms);
    }));
    TerminalCfg write;
    ASSERT_TRUE(service_->findTerminal("SIMHS00001", write));
    ASSERT_EQ(write.CommPassword, kPassword);
    write.Channel = 99;
    ASSERT_TRUE(service_->sendTerminalWrite(write));
    ASSERT_TRUE(eventually([&] { return listed("SIMHS00001")["channel"] == 99; }));
    service_->sendTerminalDiscovery(2);
    ASSERT_TRUE(
        eventually([&] { return service_->findTerminal("SIMHS00001", write) && write.Channel == 99; }));
    wire.stop();

    std::uint8_t passwordBytes[4];
    for (int i = 0; i < 4; ++i)
        passwordBytes[i] = static_cast<std::uint8_t>(kPassword >> (8 * i));
    const auto holds = [](const std::vector<std::uint8_t>& bytes, const std::uint8_t* what,
                          std::size_t size) {
        return std::search(bytes.begin(), bytes.end(), what, what + size) != bytes.end();
    };
    const auto* name = reinterpret_cast<const std::uint8_t*>(kName.data());
    int reports = 0, writes = 0;
    for (const std::vector<std::uint8_t>& d : wire.seen()) {
        ASSERT_GE(d.size(), wire::kKeyedHeaderSize);
        EXPECT_EQ(d[4], wire::kKeyedVersion);
        EXPECT_FALSE(holds(d, passwordBytes, sizeof passwordBytes)) << "type " << int(d[5]);
        EXPECT_FALSE(holds(d, name, kName.size())) << "type " << int(d[5]);
        // What the datagram carries once opened: the test would prove nothing if it were not there.
        std::vector<std::uint8_t> plain;
        ASSERT_EQ(wire::unseal(kVenueKey, d, plain).error, wire::AuthError::None);
        wire::Message m;
        ASSERT_EQ(wire::decode(plain, m), wire::DecodeError::None);
        if (const auto* r = std::get_if<wire::TerminalReport>(&m)) {
            EXPECT_EQ(r->cfg.CommPassword, kPassword);
            EXPECT_TRUE(holds(plain, passwordBytes, sizeof passwordBytes) &&
                        holds(plain, name, kName.size()));
            ++reports;
        } else if (const auto* w = std::get_if<wire::TerminalWrite>(&m)) {
            EXPECT_EQ(w->cfg.CommPassword, kPassword);
            ++writes;
        }
    }
    EXPECT_GE(reports, 6);
    EXPECT_EQ(writes, 1);
}

TEST_F(KeyedVenueTest, ReportsPastAFullPipeComeInArrivalOrderOnOneThreadAtATime) {
    RawSocket device;
    startService(kVenueKey, device.port());
    const std::uint16_t port = service_->localPort();
    HeldReports held;
    held.install(*service_);
    wire::KeyedLink link(kVenueKey);
    device.send(port, sealedReports(link, 1, 1).front());
    ASSERT_TRUE(eventually([&] { return held.holding(); }));

    // The reporting thread is held: the ring fills, and the rest waits in the socket.
    const auto reports = sealedReports(link, 2, pastThePipe(*service_));
    for (const auto& d : reports)
        device.send(port, d);
    ASSERT_TRUE(eventually([&] { return unreadBytes(port) > 0; }));
    held.letGo();
    ASSERT_TRUE(eventually([&] { return held.ids().size() == reports.size(); }));

    std::vector<std::uint32_t> expected(reports.size());
    std::iota(expected.begin(), expected.end(), 2u);
    EXPECT_EQ(held.ids(), expected);
    EXPECT_EQ(held.threads(), 1u);
    EXPECT_EQ(held.overlaps(), 0);
    const svc::ServiceStats s = service_->stats();
    EXPECT_EQ(s.received, reports.size() + 1);
    EXPECT_EQ(s.delivered, reports.size() + 1);
    EXPECT_EQ(s.droppedTotal(), 0u);
}

TEST_F(KeyedVenueTest, AStopWithBatchesInThePipeDropsThemAndARestartTakesThemAgain) {
    const int threadsBefore = qelvo::test::threadCount();
    RawSocket device;
    startService(kVenueKey, device.port());
    const std::uint16_t port = service_->localPort();
    auto held = std::make_unique<HeldReports>();
    held->install(*service_);
    wire::KeyedLink link(kVenueKey);
    device.send(port, sealedReports(link, 1, 1).front());
    ASSERT_TRUE(eventually([&] { return held->holding(); }));
    const auto reports = sealedReports(link, 2, pastThePipe(*service_));
    for (const auto& d : reports)
        device.send(port, d);
    ASSERT_TRUE(eventually([&] { return unreadBytes(port) > 0; }));

    // stop() waits for the report being delivered; once it has asked, nothing more is delivered.
    std::thread stopper([&] { service_->stop(); });
    ASSERT_TRUE(eventually([&] { return !service_->running(); }));
    held->letGo();
    test::finishesWithin(kStopTimeout, "the service's stop()", [&] { stopper.join(); });
    EXPECT_TRUE(held->ids().empty());
    EXPECT_EQ(held->threads(), 1u);
    EXPECT_EQ(qelvo::test::threadCount(), threadsBefore);
    // What was dropped was never opened, so its counters are not taken: sent again, it is heard.
    const svc::ServiceStats stopped = service_->stats();
    EXPECT_EQ(stopped.delivered, 1u);
    EXPECT_EQ(stopped.refused, decltype(stopped.refused){});

    held = std::make_unique<HeldReports>();
    held->install(*service_);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
    const std::uint16_t again = service_->localPort();     // a port of its own again
    device.send(again, sealedReports(link, 1, 1).front()); // held first, as before
    ASSERT_TRUE(eventually([&] { return held->holding(); }));
    held->letGo();
    for (const auto& d : reports)
        device.send(again, d);
    ASSERT_TRUE(eventually([&] { return held->ids().size() == reports.size(); }));
    std::vector<std::uint32_t> expected(reports.size());
    std::iota(expected.begin(), expected.end(), 2u);
    EXPECT_EQ(held->ids(), expected);
    EXPECT_EQ(service_->stats().refused, decltype(stopped.refused){});
    test::finishesWithin(kStopTimeout, "the service's stop()", [this] { service_->stop(); });
    EXPECT_EQ(qelvo::test::threadCount(), threadsBefore);
}

// Keys per device. The attacker holds one device's key file (a lost handset's): its key and the
// console's public key. Each of the three floods below tries one thing that key must not do.

namespace {

/** A flood of count datagrams from the socket to port, paced so that the kernel drops none. */
template <typename Make, typename Received>
void flood(const RawSocket& from, std::uint16_t port, int count, Make make, Received received) {
    const std::uint64_t before = received();
    for (int i = 0; i < count; ++i) {
        from.send(port, make(i));
        if (i % 1000 == 999) {
            const std::uint64_t sent = static_cast<std::uint64_t>(i) + 1;
            ASSERT_TRUE(eventually([&] { return received() - before >= sent; }));
        }
    }
    ASSERT_TRUE(eventually([&] { return received() - before == static_cast<std::uint64_t>(count); }, 20s));
}

constexpr int kFlood = 100000;

TerminalCfg terminalNamed(const std::string& serial, std::uint32_t id) {
    TerminalCfg cfg{};
    std::snprintf(cfg.Serial, sizeof cfg.Serial, "%s", serial.c_str());
    cfg.Id = id;
    std::strcpy(cfg.UserName, "x");
    return cfg;
}

} // namespace

TEST_F(KeyedVenueTest, WithKeysPerDeviceTheConsoleHearsItsDevicesWritesThemAndFillsTheHandsets) {
    keysPerDevice();
    ASSERT_NO_FATAL_FAILURE(hearMixedVenue());
    BsCfg bs;
    EXPECT_TRUE(service_->findBs("SIMBS00001", bs));
    EXPECT_FALSE(service_->findBs("SIMBS00003", bs)); // another venue's key
    TerminalCfg t;
    EXPECT_FALSE(service_->findTerminal("SIMDT00003", t));
    ASSERT_TRUE(eventually([&] { return refused(wire::AuthError::Unkeyed) >= 1; }));
    ASSERT_TRUE(eventually([&] { return refused(wire::AuthError::BadMac) >= 1; }));

    // A write and a single discovery reach their device, a base-station write its station.
    ASSERT_TRUE(service_->findTerminal("SIMHS00001", t));
    t.Channel = 99;
    ASSERT_TRUE(service_->sendTerminalWrite(t));
    ASSERT_TRUE(eventually([&] { return listed("SIMHS00001")["channel"] == 99; }));
    ASSERT_TRUE(service_->sendTerminalDiscovery(7, "SIMHS00001"));
    ASSERT_TRUE(eventually([&] { return service_->findTerminal("SIMHS00001", t) && t.Channel == 99; }));
    bs.Channel = 77;
    ASSERT_TRUE(service_->sendBsWrite("SIMBS00001", bs));
    ASSERT_TRUE(eventually([&] { return listed("SIMBS00001")["channel"] == 77; }));

    // A phone-book block goes to each handset the console knows, sealed for it.
    std::array<std::uint8_t, wire::kPhoneBookBlockSize> block{};
    block[0] = 'Z';
    ASSERT_TRUE(service_->sendPhoneBookBlock(1, block));
    ASSERT_TRUE(eventually([&] { return simStats()["blocks"] == 2; }));
    EXPECT_EQ(listed("SIMHS00002")["phone_book_crc"][1], wire::crc16(std::span(block.data(), 1)));
    EXPECT_EQ(simStats()["bad_mac"], 0);
}

TEST_F(KeyedVenueTest, OneDevicesKeyPassesForNoOtherDeviceWithTheConsole) {
    keysPerDevice();
    RawSocket attacker;
    startService(kVenueKey, attacker.port());
    const std::uint16_t port = service_->localPort();
    const wire::DeviceKey stolen = wire::deriveDeviceKey(kVenueKey, "LOST-HS");
    wire::DeviceEnd lost("LOST-HS", stolen, wire::publicKeyOf(kSigningSeed));
    attacker.send(port, lost.seal(wire::encode(wire::TerminalReport{0, terminalNamed("LOST-HS", 1001)})));
    ASSERT_TRUE(eventually([&] { return terminals() == 1; }));

    std::mt19937 rng(2027);
    std::uint64_t counter = 1ull << 40;
    flood(
        attacker, port, kFlood,
        [&](int i) {
            const std::string other = "SIMHS" + std::to_string(1 + rng() % 3000);
            const auto reportOf = [&](const std::string& serial) {
                return wire::encode(wire::TerminalReport{0, terminalNamed(serial, 1000 + i % 2000)});
            };
            const std::uint64_t sender = rng();
            switch (i % 4) {
            case 0: // another serial in the header, sealed with the lost key
                return wire::sealAsDevice(stolen, sender, ++counter, other, reportOf(other));
            case 1: // the lost device's own header, another device's report inside
                return wire::sealAsDevice(stolen, sender, ++counter, "LOST-HS", reportOf(other));
            case 2: { // a base station's report the same way
                BsCfg cfg{};
                return wire::sealAsDevice(
                    stolen, sender, ++counter, "LOST-HS",
                    wire::encode(wire::BsReport{wire::makeSerial("SIMBS" + other), cfg}));
            }
            default: { // its own report with the header's serial changed afterwards
                auto d = wire::sealAsDevice(stolen, sender, ++counter, "LOST-HS", reportOf("LOST-HS"));
                d[wire::kKeyedHeaderSize] = 'X';
                return d;
            }
            }
        },
        [&] { return service_->stats().received; });

    EXPECT_EQ(terminals(), 1u);
    EXPECT_EQ(service_->onlineBsCount(), 0u);
    EXPECT_EQ(service_->stats().delivered, 1u);
    EXPECT_EQ(refused(wire::AuthError::BadMac), static_cast<std::uint64_t>(kFlood));
}

TEST_F(KeyedVenueTest, OneDevicesKeyMakesNoRequestThatAnotherDeviceTakes) {
    keysPerDevice();
    sim::SimOptions quiet; // no announcements: whatever kvsim sends is an answer
    quiet.announcePeriod = std::chrono::hours(1);
    startSim(sim::generateVenue({1, 1, 2}, "GBK"), kVenueKey, quiet);
    RawSocket attacker;
    const std::uint16_t port = sim_->port();
    // SIMHS00002 is lost; SIMHS00001, SIMDT00001 and the base station must not take its orders.
    const wire::DeviceKey stolen = wire::deriveDeviceKey(kVenueKey, "SIMHS00002");
    const nlohmann::json before = nlohmann::json::array(
        {listed("SIMHS00001"), listed("SIMDT00001"), listed("SIMBS00001"), listed("SIMHS00002")});

    std::mt19937 rng(2028);
    std::uint64_t counter = 1ull << 40;
    const char* victims[] = {"SIMHS00001", "SIMDT00001", "SIMBS00001"};
    flood(
        attacker, port, kFlood,
        [&](int i) {
            const std::string victim = victims[i % 3];
            TerminalCfg write = terminalNamed(victim, 777);
            write.Channel = 99;
            BsCfg bs{};
            bs.Channel = 99;
            const std::vector<std::uint8_t> request =
                i % 3 == 2         ? wire::encode(wire::BsWrite{wire::makeSerial(victim), bs})
                : (i / 3) % 3 == 0 ? wire::encode(wire::PhoneBookBlock{static_cast<std::uint16_t>(i % 4), {}})
                : (i / 3) % 3 == 1 ? wire::encode(wire::TerminalDiscoveryOne{1, wire::makeSerial(victim)})
                                   : wire::encode(wire::TerminalWrite{write});
            // Sealed under the lost key as the console would seal it: for the victim, or for the lost
            // device itself with the victim named inside (a block names no one: it goes to the victim).
            const bool block = request[5] == static_cast<std::uint8_t>(wire::MessageType::PhoneBookBlock);
            return wire::sealAsConsole(stolen, rng(), ++counter, i % 2 || block ? victim : "SIMHS00002",
                                       request);
        },
        [&] { return simStats()["received"].get<std::uint64_t>(); });

    const nlohmann::json stats = simStats();
    EXPECT_EQ(stats["sent"], 0);
    EXPECT_EQ(stats["blocks"], 0);
    EXPECT_EQ(stats["bad_mac"], kFlood);
    const nlohmann::json after = nlohmann::json::array(
        {listed("SIMHS00001"), listed("SIMDT00001"), listed("SIMBS00001"), listed("SIMHS00002")});
    EXPECT_EQ(after, before);
}

TEST_F(KeyedVenueTest, OneDevicesKeyMakesNoRequestToAllThatAnyDeviceTakes) {
    keysPerDevice();
    sim::SimOptions quiet;
    quiet.announcePeriod = std::chrono::hours(1);
    startSim(sim::generateVenue({2, 2, 2}, "GBK"), kVenueKey, quiet);
    RawSocket attacker;
    const std::uint16_t port = sim_->port();
    const wire::DeviceKey stolen = wire::deriveDeviceKey(kVenueKey, "SIMHS00002");
    // A key pair of the attacker's own making, as close to the console's as the lost key gets it.
    std::array<std::uint8_t, 32> pk;
    std::array<std::uint8_t, 64> sk;
    crypto_sign_seed_keypair(pk.data(), sk.data(), stolen.data());
    // One genuine request to all, recorded: answered once by all six devices.
    wire::ConsoleLink console(kVenueKey, kSigningSeed);
    const std::vector<std::uint8_t> genuine = console.seal(wire::encode(wire::TerminalDiscoveryAll{5}));
    attacker.send(port, genuine);
    ASSERT_TRUE(eventually([&] { return simStats()["sent"] == 4; })); // the terminals answer

    std::mt19937 rng(2029);
    std::uint64_t counter = 1ull << 40;
    flood(
        attacker, port, kFlood,
        [&](int i) {
            const std::vector<std::uint8_t> request =
                i % 2 ? wire::encode(wire::BsDiscovery{}) : wire::encode(wire::TerminalDiscoveryAll{9});
            std::vector<std::uint8_t> d(wire::kKeyedHeaderSize + request.size() - wire::kHeaderSize +
                                        wire::kSignatureSize);
            std::copy(genuine.begin(), genuine.begin() + static_cast<std::ptrdiff_t>(wire::kKeyedHeaderSize),
                      d.begin());
            d[5] = request[5];
            d[6] = request[6];
            for (int b = 0; b < 8; ++b)
                d[16 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(++counter >> (8 * b));
            std::copy(request.begin() + wire::kHeaderSize, request.end(), d.begin() + wire::kKeyedHeaderSize);
            switch (i % 4) {
            case 0: // signed with the attacker's own pair
                crypto_sign_detached(d.data() + d.size() - wire::kSignatureSize, nullptr, d.data(),
                                     d.size() - wire::kSignatureSize, sk.data());
                return d;
            case 1: // sealed under the lost key, as the console seals requests to one device
                return wire::sealAsConsole(stolen, rng(), counter, "SIMHS00002", request);
            case 2: { // the genuine signature on a changed counter
                auto copy = genuine;
                copy[16] ^= static_cast<std::uint8_t>(1 + rng() % 255);
                return copy;
            }
            default: // the genuine request again
                return genuine;
            }
        },
        [&] { return simStats()["received"].get<std::uint64_t>(); });

    const nlohmann::json stats = simStats();
    EXPECT_EQ(stats["sent"], 4);
    EXPECT_EQ(stats["bad_mac"].get<int>() + stats["replayed"].get<int>(), kFlood);
    EXPECT_EQ(stats["replayed"], kFlood / 4);
}
