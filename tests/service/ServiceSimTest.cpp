// The device service and the simulator together over loopback, both in this process on free ports.

#include "device/service/ingest/DeviceService.h"
#include "device/service/wire/Crc16.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"
#include "tests/service/TestWaits.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace qelvo;
using qelvo::test::eventually;
using qelvo::test::threadCount;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = test::kEventuallyTimeout;

wire::Endpoint loopback(std::uint16_t port) {
    return wire::Endpoint{htonl(INADDR_LOOPBACK), port};
}

wire::Endpoint at(const char* ip, std::uint16_t port) {
    return wire::Endpoint{inet_addr(ip), port};
}

// A venue's subnet made of loopback addresses: the service is told that 127.0.0.1/30 is an
// interface that broadcasts, and its device address is that subnet's broadcast 127.0.0.3, where
// kvsim listens. Every datagram stays a unicast one on loopback, and a sender on 127.0.0.2 at the
// device port stands where a device's neighbour on the venue's LAN would.
constexpr const char* kSubnetSim = "127.0.0.3";
constexpr const char* kNeighbour = "127.0.0.2";
std::vector<svc::NetInterface> venueSubnet() {
    return {{ntohl(inet_addr("127.0.0.1")), 0xFFFFFFFC, true}};
}

/** The service's clock, ahead of the steady clock by what the test says (or stopped at its start). */
class TestClock {
public:
    std::function<svc::Clock::time_point()> running() const {
        return [lead = lead_] { return svc::Clock::now() + std::chrono::milliseconds(lead->load()); };
    }
    std::function<svc::Clock::time_point()> stopped() const {
        return [lead = lead_, start = svc::Clock::now()] {
            return start + std::chrono::milliseconds(lead->load());
        };
    }
    void setLead(std::chrono::milliseconds lead) { *lead_ = lead.count(); }

private:
    std::shared_ptr<std::atomic<std::int64_t>> lead_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

/** A sender on loopback that speaks the devices' protocol from an address and port of its choosing. */
class Forger {
public:
    explicit Forger(const wire::Endpoint& from) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in sa = from.toSockaddr();
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~Forger() { ::close(fd_); }
    Forger(const Forger&) = delete;
    Forger& operator=(const Forger&) = delete;

    bool bound() const { return bound_; }
    int fd() const { return fd_; }
    bool send(const std::vector<std::uint8_t>& bytes, const wire::Endpoint& to) const {
        const sockaddr_in sa = to.toSockaddr();
        return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&sa),
                        sizeof sa) == static_cast<ssize_t>(bytes.size());
    }
    bool send(const wire::Message& message, const wire::Endpoint& to) const {
        return send(wire::encode(message), to);
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

/** What the callbacks saw, with a wait on a condition instead of sleeps. */
class Recorder {
public:
    void bs(const char* serial, const BsCfg& cfg) {
        std::lock_guard lock(mutex_);
        bsReports.emplace_back(serial, cfg);
        bsTimes.push_back(std::chrono::steady_clock::now());
        threads.insert(std::this_thread::get_id());
        changed_.notify_all();
    }
    void terminal(const TerminalCfg& cfg) {
        std::lock_guard lock(mutex_);
        terminalReports.push_back(cfg);
        threads.insert(std::this_thread::get_id());
        changed_.notify_all();
    }
    template <typename Pred> bool waitFor(Pred pred, std::chrono::milliseconds timeout = kTimeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pred(*this); });
    }
    template <typename F> auto with(F f) {
        std::lock_guard lock(mutex_);
        return f(*this);
    }

    std::vector<std::pair<std::string, BsCfg>> bsReports;
    std::vector<std::chrono::steady_clock::time_point> bsTimes;
    std::vector<TerminalCfg> terminalReports;
    std::set<std::thread::id> threads;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

class ServiceSimTest : public ::testing::Test {
protected:
    // The service's thread calls into rec_: it ends before the members go.
    void TearDown() override {
        if (service_)
            service_->stop();
        if (sim_)
            sim_->stop();
    }

    void startVenue(const sim::VenueCounts& counts, sim::SimOptions simOptions = {},
                    svc::ServiceOptions serviceOptions = {}, const char* simAddress = "127.0.0.1") {
        venue_ = sim::generateVenue(counts, "GBK");
        simOptions.listen = at(simAddress, 0);
        sim_ = std::make_unique<sim::Simulator>(simOptions, venue_);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        serviceOptions.device = at(simAddress, sim_->port());
        startService(std::move(serviceOptions));
    }
    // The venue on the loopback subnet, with a forger beside its devices at the device port.
    void startVenueOnSubnet(const sim::VenueCounts& counts, sim::SimOptions simOptions = {},
                            svc::ServiceOptions serviceOptions = {}) {
        serviceOptions.interfaces = venueSubnet;
        startVenue(counts, simOptions, std::move(serviceOptions), kSubnetSim);
        forger_ = std::make_unique<Forger>(at(kNeighbour, sim_->port()));
        ASSERT_TRUE(forger_->bound());
    }
    wire::Endpoint serviceEndpoint() const { return loopback(service_->localPort()); }
    // Sends count forged datagrams, a few at a time so that the receive buffer never overruns:
    // every one of them reaches the service's filter and tables.
    void flood(std::size_t count, const std::function<wire::Message(std::size_t)>& make) {
        constexpr std::size_t kChunk = 64;
        const std::uint64_t before = service_->stats().received;
        for (std::size_t sent = 0; sent < count;) {
            const std::size_t end = std::min(count, sent + kChunk);
            for (; sent < end; ++sent)
                ASSERT_TRUE(forger_->send(make(sent), serviceEndpoint()));
            ASSERT_TRUE(eventually([&] { return service_->stats().received >= before + sent; }))
                << service_->stats().received - before << " of " << sent << " arrived";
        }
    }
    void startService(svc::ServiceOptions options) {
        service_ = std::make_unique<svc::DeviceService>(std::move(options));
        service_->setBsCallback([this](const char* s, const BsCfg& c) { rec_.bs(s, c); });
        service_->setTerminalCallback([this](const TerminalCfg& c) { rec_.terminal(c); });
        std::string error;
        ASSERT_TRUE(service_->start(&error)) << error;
    }
    nlohmann::json listed(const std::string& serial) {
        for (const std::string& line : sim_->command("list"))
            if (line != "ok" && nlohmann::json::parse(line)["serial"] == serial)
                return nlohmann::json::parse(line);
        return {};
    }
    nlohmann::json simStats() { return nlohmann::json::parse(sim_->command("stats").at(0)); }
    std::size_t desktops() const {
        return service_->terminals(svc::kDesktopIdMin, svc::kDesktopIdMax).size();
    }
    std::size_t handsets() const {
        return service_->terminals(svc::kHandsetIdMin, svc::kHandsetIdMax).size();
    }

    // Asks the base stations to report and waits until this one is online.
    bool discoverBs(const std::string& serial, BsCfg& cfg) {
        service_->sendBsDiscovery();
        return rec_.waitFor([&](Recorder&) { return service_->findBs(serial.c_str(), cfg); });
    }
    // Discovers every terminal, asking again while some are missing (the venue may drop datagrams).
    bool discoverTerminals(std::size_t expected) {
        return eventually([&] {
            service_->sendTerminalDiscovery(++seq_);
            return eventually([&] { return desktops() + handsets() >= expected; }, 300ms);
        });
    }

    sim::Venue venue_;
    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<svc::DeviceService> service_;
    std::unique_ptr<Forger> forger_;
    Recorder rec_;
    std::uint16_t seq_ = 0;
};

} // namespace

TEST_F(ServiceSimTest, DiscoveryListsEveryDeviceAndCallbacksRunOnTheServiceThread) {
    startVenue({3, 20, 10});
    ASSERT_TRUE(service_->sendBsDiscovery());
    ASSERT_TRUE(service_->sendTerminalDiscovery(++seq_));
    ASSERT_TRUE(
        rec_.waitFor([](Recorder& r) { return r.bsReports.size() >= 3 && r.terminalReports.size() >= 30; }));
    EXPECT_EQ(service_->onlineBsCount(), 3u);
    EXPECT_EQ(desktops(), 20u);
    EXPECT_EQ(handsets(), 10u);
    EXPECT_EQ(service_->terminalCount(svc::kDesktopIdMin, svc::kDesktopIdMax), 20u);
    EXPECT_EQ(service_->terminalCount(svc::kHandsetIdMin, svc::kHandsetIdMax), 10u);
    EXPECT_EQ(service_->terminalCount(0, 0xFFFFFFFF), 30u);
    rec_.with([](Recorder& r) {
        EXPECT_EQ(r.threads.size(), 1u);
        EXPECT_EQ(r.threads.count(std::this_thread::get_id()), 0u) << "callbacks ran on the test's thread";
        return 0;
    });

    // Records arrive whole, uninterpreted words included.
    for (const sim::SimBaseStation& bs : venue_.baseStations) {
        BsCfg found{};
        ASSERT_TRUE(service_->findBs(bs.serial.c_str(), found)) << bs.serial;
        EXPECT_EQ(found, bs.cfg);
    }
    for (const sim::SimTerminal& t : venue_.terminals) {
        TerminalCfg found{};
        ASSERT_TRUE(service_->findTerminal(t.cfg.Serial, found)) << t.serial();
        EXPECT_EQ(found, t.cfg);
    }
    const auto all = service_->terminals(0, 0xFFFFFFFF);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.Id < b.Id; }));
}

TEST_F(ServiceSimTest, RepeatedReportsAllReachTheCallback) {
    startVenue({0, 4, 2});
    for (int i = 0; i < 3; ++i)
        service_->sendTerminalDiscovery(++seq_);
    EXPECT_TRUE(rec_.waitFor([](Recorder& r) { return r.terminalReports.size() == 18; }));
    EXPECT_EQ(desktops() + handsets(), 6u);
}

TEST_F(ServiceSimTest, ForgetAndFindFollowTheTerminalsThatReportedSinceTheyWereForgotten) {
    startVenue({2, 3, 2});
    ASSERT_TRUE(discoverTerminals(5));
    const std::string gone = venue_.terminals[1].serial();
    service_->forgetTerminal(gone.c_str());
    TerminalCfg cfg{};
    EXPECT_FALSE(service_->findTerminal(gone.c_str(), cfg));
    EXPECT_TRUE(service_->findTerminal(venue_.terminals[0].cfg.Serial, cfg));
    EXPECT_EQ(desktops() + handsets(), 4u);

    // Asking that one terminal brings it back, and only it reports.
    const std::size_t before = rec_.with([](Recorder& r) { return r.terminalReports.size(); });
    service_->sendTerminalDiscovery(++seq_, gone.c_str());
    ASSERT_TRUE(rec_.waitFor([&](Recorder& r) { return r.terminalReports.size() == before + 1; }));
    EXPECT_EQ(rec_.with([](Recorder& r) { return std::string(r.terminalReports.back().Serial); }), gone);
    EXPECT_TRUE(service_->findTerminal(gone.c_str(), cfg));

    service_->forgetAllTerminals();
    EXPECT_EQ(desktops() + handsets(), 0u);
    EXPECT_FALSE(service_->findTerminal(gone.c_str(), cfg));

    service_->sendBsDiscovery();
    ASSERT_TRUE(rec_.waitFor([](Recorder& r) { return r.bsReports.size() >= 2; }));
    service_->forgetAllBs();
    BsCfg bs{};
    EXPECT_FALSE(service_->findBs(venue_.baseStations[0].serial.c_str(), bs));
    EXPECT_FALSE(service_->findBs("", bs));
    EXPECT_FALSE(service_->findBs("NO-SUCH", bs));
}

TEST_F(ServiceSimTest, ABaseStationIsOnlineOnlyWithinTheWindowSinceItWasHeard) {
    // A clock the test moves: the window is checked without waiting for it.
    TestClock clock;
    svc::ServiceOptions options;
    options.now = clock.running();
    sim::SimOptions simOptions;
    simOptions.announcePeriod = std::chrono::hours(1); // only the answer to our discovery
    startVenue({1, 0, 0}, simOptions, options);

    service_->sendBsDiscovery();
    ASSERT_TRUE(rec_.waitFor([](Recorder& r) { return !r.bsReports.empty(); }));
    const char* serial = venue_.baseStations[0].serial.c_str();
    BsCfg cfg{};
    clock.setLead(2900ms);
    EXPECT_TRUE(service_->findBs(serial, cfg));
    EXPECT_EQ(service_->onlineBsCount(), 1u);
    clock.setLead(svc::kBsOnlineWindow + 100ms);
    EXPECT_FALSE(service_->findBs(serial, cfg));
    EXPECT_EQ(service_->onlineBsCount(), 0u);
}

TEST_F(ServiceSimTest, BaseStationsAnnounceThemselvesToTheConsole) {
    // Before any request: to the --console address. The service sends nothing here, but it takes
    // answers only from the device port, so the simulator gets a port known beforehand.
    std::uint16_t simPort = 0;
    {
        Forger placeholder(loopback(0));
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ASSERT_EQ(::getsockname(placeholder.fd(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
        simPort = ntohs(bound.sin_port);
    }
    svc::ServiceOptions options;
    options.device = loopback(simPort);
    startService(options);
    venue_ = sim::generateVenue({2, 0, 0}, "GBK");
    sim::SimOptions simOptions;
    simOptions.listen = loopback(simPort);
    simOptions.console = loopback(service_->localPort());
    simOptions.announcePeriod = 40ms;
    sim_ = std::make_unique<sim::Simulator>(simOptions, venue_);
    ASSERT_TRUE(sim_->start(nullptr));
    EXPECT_TRUE(rec_.waitFor([](Recorder& r) { return r.bsReports.size() >= 6; })) << "three rounds of two";
    EXPECT_EQ(service_->onlineBsCount(), 2u);
}

TEST_F(ServiceSimTest, ASecondConsoleComingAndGoingLeavesTheFirstOneItsBaseStations) {
    // Time scaled down: kvsim forgets a console after 1.5 s of silence (60 s by default), this
    // console makes itself heard every 0.5 s (20 s); 8 s make more than five of kvsim's windows.
    sim::SimOptions simOptions;
    simOptions.announcePeriod = 100ms;
    simOptions.consoleWindow = 1500ms;
    svc::ServiceOptions options;
    options.helloInterval = 500ms;
    startVenue({3, 0, 0}, simOptions, options);
    ASSERT_TRUE(service_->sendBsDiscovery());
    ASSERT_TRUE(eventually([&] { return service_->onlineBsCount() == 3; }));

    int visits = 0;
    std::size_t fewest = 3;
    const auto end = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < end) {
        // Another console starts, asks for the base stations as a console does, and goes again.
        svc::ServiceOptions otherOptions;
        otherOptions.device = service_->device();
        svc::DeviceService other(otherOptions);
        ASSERT_TRUE(other.start(nullptr));
        ASSERT_TRUE(other.sendBsDiscovery());
        EXPECT_TRUE(eventually([&] { return other.onlineBsCount() == 3; })) << "visit " << visits;
        other.stop();
        ++visits;
        for (int i = 0; i < 10; ++i) {
            fewest = std::min(fewest, service_->onlineBsCount());
            std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_GE(visits, 5);
    EXPECT_EQ(fewest, 3u) << "the first console lost base stations while the other came and went";
}

TEST_F(ServiceSimTest, AWrittenBaseStationReturnsOnlyWithTheSettingsItHasAfterItsRestart) {
    sim::SimOptions simOptions;
    simOptions.restart = 400ms;
    simOptions.announcePeriod = 20ms;
    simOptions.delay = 100ms; // announcements made just before the write arrive after it
    svc::ServiceOptions options;
    options.bsRestartSilence = 200ms;
    startVenue({2, 0, 0}, simOptions, options);
    const std::string serial = venue_.baseStations[0].serial;
    BsCfg cfg{};
    ASSERT_TRUE(discoverBs(serial, cfg));

    BsCfg written = cfg;
    written.Channel = 99;
    written.CommPassword = 7654321;
    written.IpAddress = inet_addr("192.168.7.20");
    written.Reserved4 = 0x01234567; // uninterpreted words travel back as written
    written.Reserved40 = 0;
    written.Version = 0xFFFF; // firmware's own: not taken from a write
    // The end of the write hold is handed over once, ahead of the report that ends it.
    std::mutex returnMutex;
    std::vector<std::pair<std::string, std::size_t>> returns; // serial, reports heard before
    service_->setBsReturnCallback([&](const std::string& returned) {
        const std::size_t heard = rec_.with([](Recorder& r) { return r.bsReports.size(); });
        std::lock_guard lock(returnMutex);
        returns.emplace_back(returned, heard);
    });
    const auto writtenAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(service_->sendBsWrite(serial.c_str(), written));
    EXPECT_FALSE(service_->findBs(serial.c_str(), cfg)) << "restarting, so not online";

    ASSERT_TRUE(rec_.waitFor([&](Recorder& r) {
        return std::any_of(r.bsReports.begin(), r.bsReports.end(),
                           [&](auto& rep) { return rep.first == serial && rep.second.Channel == 99; });
    }));
    rec_.with([&](Recorder& r) {
        for (std::size_t i = 0; i < r.bsReports.size(); ++i) {
            if (r.bsReports[i].first == serial && r.bsTimes[i] > writtenAt) {
                EXPECT_GE(r.bsTimes[i] - writtenAt, 350ms) << "reported during its restart";
                EXPECT_EQ(r.bsReports[i].second.Channel, 99u) << "came back with old settings";
                break;
            }
        }
        return 0;
    });
    EXPECT_GE(service_->stats().bsHeldAfterWrite, 2u) << "announcements in flight at the write";
    {
        std::lock_guard lock(returnMutex);
        ASSERT_EQ(returns.size(), 1u);
        EXPECT_EQ(returns[0].first, serial);
        rec_.with([&](Recorder& r) {
            const auto& back = r.bsReports.at(returns[0].second);
            EXPECT_EQ(back.first, serial) << "the report right after the hand-over is the returned one";
            EXPECT_EQ(back.second.Channel, 99u);
            return 0;
        });
    }
    BsCfg back{};
    ASSERT_TRUE(service_->findBs(serial.c_str(), back));
    BsCfg expected = written;
    expected.Version = cfg.Version;
    EXPECT_EQ(back, expected);
    EXPECT_EQ(listed(serial)["ip"], "192.168.7.20");
    BsCfg other{};
    EXPECT_TRUE(service_->findBs(venue_.baseStations[1].serial.c_str(), other))
        << "the other one kept announcing";
}

TEST_F(ServiceSimTest, ABaseStationThatMissedItsWriteReturnsAfterTheHoldOff) {
    TestClock clock;
    svc::ServiceOptions options;
    options.now = clock.running();
    options.bsRestartSilence = std::chrono::hours(1); // only the hold-off lets it back
    sim::SimOptions simOptions;
    simOptions.announcePeriod = 20ms;
    startVenue({1, 0, 0}, simOptions, options);
    const std::string serial = venue_.baseStations[0].serial;
    BsCfg cfg{};
    ASSERT_TRUE(discoverBs(serial, cfg));

    ASSERT_EQ(sim_->command("loss 1 " + serial).back(), "ok"); // the write does not reach it
    BsCfg written = cfg;
    written.Channel = 99;
    ASSERT_TRUE(service_->sendBsWrite(serial.c_str(), written));
    ASSERT_TRUE(eventually([&] { return simStats()["received"] == 2; })) << "the discovery and the write";
    ASSERT_EQ(sim_->command("loss 0 " + serial).back(), "ok");
    ASSERT_TRUE(eventually([&] { return service_->stats().bsHeldAfterWrite >= 3; }));
    EXPECT_FALSE(service_->findBs(serial.c_str(), cfg));

    clock.setLead(svc::kBsWriteHoldOff);
    ASSERT_TRUE(eventually([&] { return service_->findBs(serial.c_str(), cfg); }));
    EXPECT_EQ(cfg.Channel, venue_.baseStations[0].cfg.Channel) << "what it says is what it has";
}

TEST_F(ServiceSimTest, ATerminalWriteIsAppliedAndReportedOnTheNextDiscovery) {
    startVenue({0, 1, 1});
    ASSERT_TRUE(discoverTerminals(2));
    const std::string serial = venue_.terminals[1].serial(); // the handset
    TerminalCfg cfg{};
    ASSERT_TRUE(service_->findTerminal(serial.c_str(), cfg));

    TerminalCfg written = cfg;
    written.Id = 2999;
    written.Channel = 55;
    written.CommPassword = 42;
    written.RoamList[5] = 200;
    written.SecondaryTables[19] = 4095;
    written.Reserved0 = 0x0BADF00D;
    std::memset(written.UserName, 0, sizeof written.UserName);
    std::memcpy(written.UserName, "\xc0\xee\xcb\xc4", 4); // 李四
    written.PhoneBookCrc[0] = 0x1234;                     // read only: the handset keeps its own
    const std::size_t before = rec_.with([](Recorder& r) { return r.terminalReports.size(); });
    ASSERT_TRUE(service_->sendTerminalWrite(written));

    ASSERT_TRUE(eventually([&] { return listed(serial)["id"] == 2999; }));
    const nlohmann::json shown = listed(serial);
    EXPECT_EQ(shown["user_name"], "李四");
    EXPECT_EQ(shown["channel"], 55);
    EXPECT_EQ(shown["reserved0"], 0x0BADF00D);
    EXPECT_EQ(rec_.with([](Recorder& r) { return r.terminalReports.size(); }), before)
        << "a write is not answered";

    service_->forgetTerminal(serial.c_str());
    service_->sendTerminalDiscovery(++seq_, serial.c_str());
    ASSERT_TRUE(eventually([&] { return service_->findTerminal(serial.c_str(), cfg); }));
    TerminalCfg expected = written;
    expected.PhoneBookCrc[0] = 0;
    EXPECT_EQ(cfg, expected);
}

TEST_F(ServiceSimTest, HandsetsReportTheCrcsOfTheBlocksTheyReceived) {
    startVenue({1, 2, 3});
    // Block k holds the text of entries 10k+1..; block 3 stays empty as in a short phone book.
    std::array<std::array<std::uint8_t, 160>, 4> blocks{};
    const char* texts[] = {"5:A1\n12:B\n", "21:\xd5\xc5\xce\xb0\n", "31:x\n32:y\n", ""};
    for (int k = 0; k < 4; ++k)
        std::memcpy(blocks[k].data(), texts[k], std::strlen(texts[k]));
    const std::string missing = venue_.terminals[3].serial(); // second handset
    ASSERT_EQ(sim_->command("loss 1 " + missing).back(), "ok");
    for (int k = 0; k < 4; ++k) {
        if (k == 3) {
            // It misses blocks 0..2: let the simulator take those before the handset hears again.
            ASSERT_TRUE(eventually([&] { return simStats()["received"] == 12; }));
            ASSERT_EQ(sim_->command("loss 0 " + missing).back(), "ok");
        }
        for (int copy = 0; copy < 4; ++copy)
            ASSERT_TRUE(service_->sendPhoneBookBlock(static_cast<std::uint16_t>(k), blocks[k]));
    }
    ASSERT_TRUE(eventually([&] { return simStats()["blocks"] == 4 * 3 * 4 - 3 * 4; }));

    service_->forgetAllTerminals();
    ASSERT_TRUE(discoverTerminals(5));
    std::uint16_t crc[4];
    for (int k = 0; k < 4; ++k)
        crc[k] = wire::crc16(std::span(blocks[k].data(), std::strlen(texts[k])));
    EXPECT_EQ(crc[3], 0xFFFF) << "an empty block's CRC is that of zero bytes";
    for (const TerminalCfg& h : service_->terminals(svc::kHandsetIdMin, svc::kHandsetIdMax)) {
        const bool isMissing = std::string(h.Serial) == missing;
        for (int k = 0; k < 4; ++k) {
            if (isMissing && k < 3) {
                EXPECT_NE(h.PhoneBookCrc[k], crc[k]) << h.Serial << " block " << k;
            } else {
                EXPECT_EQ(h.PhoneBookCrc[k], crc[k]) << h.Serial << " block " << k;
            }
        }
    }
    for (const TerminalCfg& d : service_->terminals(svc::kDesktopIdMin, svc::kDesktopIdMax))
        EXPECT_EQ(d.PhoneBookCrc[0], 0) << "desktop units take no phone book";
}

TEST_F(ServiceSimTest, MalformedOversizedAndForeignDatagramsAreDroppedAndCounted) {
    startVenueOnSubnet({0, 0, 0});
    const std::uint16_t devicePort = sim_->port();
    BsCfg cfg{};
    cfg.Channel = 60;
    auto good = wire::encode(wire::BsReport{wire::makeSerial("BS-X"), cfg});
    auto badMagic = good;
    badMagic[0] ^= 0xFF;
    auto noNul = good;
    std::memset(noNul.data() + 8, 'S', 28);
    std::vector<std::uint8_t> oversized(2000, 0xAB);
    const std::vector<std::uint8_t> block = wire::encode(wire::PhoneBookBlock{}); // a request: not for us

    ASSERT_TRUE(forger_->send(badMagic, serviceEndpoint()));
    ASSERT_TRUE(forger_->send(noNul, serviceEndpoint()));
    ASSERT_TRUE(forger_->send(oversized, serviceEndpoint()));
    ASSERT_TRUE(forger_->send(std::vector<std::uint8_t>(good.begin(), good.begin() + 20), serviceEndpoint()));
    ASSERT_TRUE(forger_->send(block, serviceEndpoint()));
    // Well-formed reports from outside the venue's subnet, and from inside it but another port.
    Forger outside(at("127.0.0.5", devicePort));
    Forger otherPort(at(kNeighbour, 0));
    ASSERT_TRUE(outside.send(good, serviceEndpoint()));
    ASSERT_TRUE(otherPort.send(good, serviceEndpoint()));
    ASSERT_TRUE(otherPort.send(wire::TerminalReport{0, TerminalCfg{}}, serviceEndpoint()));
    ASSERT_TRUE(eventually([&] { return service_->stats().received == 8; }));
    const svc::ServiceStats s = service_->stats();
    using E = wire::DecodeError;
    EXPECT_EQ(s.malformed[static_cast<int>(E::BadMagic)], 1u);
    EXPECT_EQ(s.malformed[static_cast<int>(E::BadSerial)], 1u);
    EXPECT_EQ(s.malformed[static_cast<int>(E::Oversized)], 1u);
    EXPECT_EQ(s.malformed[static_cast<int>(E::BadLength)], 1u);
    EXPECT_EQ(s.foreign, 1u);
    EXPECT_EQ(s.foreignPort, 2u);
    EXPECT_EQ(s.ignored, 1u);
    EXPECT_EQ(s.delivered, 0u);
    EXPECT_EQ(s.droppedTotal(), 7u);
    EXPECT_EQ(service_->onlineBsCount(), 0u);

    ASSERT_TRUE(forger_->send(good, serviceEndpoint())); // and the service still works
    ASSERT_TRUE(rec_.waitFor([](Recorder& r) { return r.bsReports.size() == 1; }));
    EXPECT_EQ(rec_.with([](Recorder& r) { return r.bsReports[0].first; }), "BS-X");
}

TEST_F(ServiceSimTest, ACallbackSeesEveryDatagramUpToItsOwnCountedInABurst) {
    startVenueOnSubnet({0, 0, 0});
    std::vector<std::uint64_t> receivedAtCallback;
    std::vector<std::uint64_t> oversizedAtCallback;
    service_->setTerminalCallback([&](const TerminalCfg& c) {
        const svc::ServiceStats s = service_->stats();
        receivedAtCallback.push_back(s.received);
        oversizedAtCallback.push_back(s.malformed[static_cast<int>(wire::DecodeError::Oversized)]);
        rec_.terminal(c);
    });
    const std::vector<std::uint8_t> oversized(2000, 0xAB);
    auto report = [](const char* serial) {
        TerminalCfg cfg{};
        std::strcpy(cfg.Serial, serial);
        cfg.Id = 7;
        return wire::encode(wire::TerminalReport{0, cfg});
    };
    auto badMagic = report("X");
    badMagic[0] ^= 0xFF;
    // Sent at once, these are read in one batch; the counts a callback sees must not lag behind.
    for (const auto& datagram : {oversized, report("A"), badMagic, report("B"), oversized})
        ASSERT_TRUE(forger_->send(datagram, serviceEndpoint()));
    ASSERT_TRUE(eventually([&] { return service_->stats().received == 5; }));
    ASSERT_TRUE(rec_.waitFor([](Recorder& r) { return r.terminalReports.size() == 2; }));
    service_->stop();
    // Counted once a batch, before its callbacks: a callback may see later datagrams of its batch
    // counted too, never fewer than those up to its own.
    ASSERT_EQ(receivedAtCallback.size(), 2u);
    EXPECT_GE(receivedAtCallback[0], 2u);
    EXPECT_GE(receivedAtCallback[1], 4u);
    EXPECT_GE(oversizedAtCallback[0], 1u);
    EXPECT_GE(oversizedAtCallback[1], 1u);
    EXPECT_EQ(service_->stats().malformed[static_cast<int>(wire::DecodeError::Oversized)], 2u);
    EXPECT_EQ(service_->stats().delivered, 2u);
}

// The batch callback brackets each read's reports; a full read says more is coming, and the burst
// is told its end once the socket is drained, also when no report came after all.
TEST_F(ServiceSimTest, TheBatchCallbackBracketsEachReadAndEndsTheBurst) {
    startVenueOnSubnet({0, 0, 0});
    std::mutex mutex;
    std::condition_variable released;
    bool gateOpen = false;
    std::atomic<bool> gated{false};
    std::vector<std::string> calls; // the reports' thread only, read after stop()
    service_->setReportBatchCallback([&](svc::BatchPhase phase) {
        calls.push_back(phase == svc::BatchPhase::Begin ? "begin"
                        : phase == svc::BatchPhase::End ? "end"
                                                        : "end-more");
    });
    service_->setTerminalCallback([&](const TerminalCfg& c) {
        calls.push_back("report");
        if (!gated.exchange(true)) { // held while the socket fills
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return gateOpen; });
        }
        rec_.terminal(c);
    });
    auto report = [](int i) {
        TerminalCfg cfg{};
        std::snprintf(cfg.Serial, sizeof cfg.Serial, "T%d", i);
        cfg.Id = 7;
        return wire::encode(wire::TerminalReport{0, cfg});
    };
    ASSERT_TRUE(forger_->send(report(0), serviceEndpoint()));
    ASSERT_TRUE(eventually([&] { return gated.load(); }));
    constexpr int kWaiting = 2 * static_cast<int>(svc::kReceiveBatch); // two full reads, then none
    for (int i = 1; i <= kWaiting; ++i)
        ASSERT_TRUE(forger_->send(report(i), serviceEndpoint()));
    {
        std::lock_guard lock(mutex);
        gateOpen = true;
    }
    released.notify_all();
    ASSERT_TRUE(rec_.waitFor([&](Recorder& r) { return r.terminalReports.size() == kWaiting + 1u; }));
    ASSERT_TRUE(eventually([&] { return service_->stats().received == kWaiting + 1u; }));
    service_->stop();

    // Every report inside a batch; an end-more only after a full read; the burst ended last.
    std::string phase = "none";
    int inBatch = 0, reports = 0, endMores = 0;
    for (const std::string& call : calls) {
        if (call == "report") {
            EXPECT_EQ(phase, "begin");
            ++inBatch;
            ++reports;
        } else if (call == "begin") {
            EXPECT_NE(phase, "begin");
            phase = call;
            inBatch = 0;
        } else {
            if (phase != "begin") { // a lone end: the burst said more was coming
                EXPECT_TRUE(phase == "end-more" && call == "end") << call << " after " << phase;
            }
            if (call == "end-more") {
                EXPECT_EQ(inBatch, static_cast<int>(svc::kReceiveBatch));
                ++endMores;
            }
            phase = call;
        }
    }
    EXPECT_EQ(reports, kWaiting + 1);
    EXPECT_GE(endMores, 1);
    EXPECT_EQ(phase, "end");
}

TEST_F(ServiceSimTest, ReportsFromAnotherPortOfTheDevicesAddressAreRefused) {
    startVenue({1, 2, 0});
    Forger samePlace(loopback(0)); // the devices' own address, any other port
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(samePlace.send(wire::BsReport{wire::makeSerial("FAKE-BS" + std::to_string(i)), BsCfg{}},
                                   serviceEndpoint()));
        TerminalCfg cfg{};
        std::snprintf(cfg.Serial, sizeof cfg.Serial, "FAKE-T%d", i);
        cfg.Id = 5;
        ASSERT_TRUE(samePlace.send(wire::TerminalReport{0, cfg}, serviceEndpoint()));
    }
    service_->sendBsDiscovery();
    ASSERT_TRUE(discoverTerminals(2));
    ASSERT_TRUE(eventually([&] { return service_->onlineBsCount() == 1; }));
    ASSERT_TRUE(eventually([&] { return service_->stats().foreignPort == 100; }));
    EXPECT_EQ(desktops(), 2u);
    EXPECT_EQ(service_->stats().foreign, 0u);
}

TEST_F(ServiceSimTest, AnInterfaceThatComesUpAfterTheStartHasItsSubnetsAnswersTaken) {
    // Started before the venue's interface had its address: the filter knows no subnet for the
    // broadcast address and takes only that address itself.
    auto up = std::make_shared<std::atomic<bool>>(false);
    TestClock clock;
    svc::ServiceOptions options;
    options.now = clock.stopped();
    options.interfaces = [up] { return *up ? venueSubnet() : std::vector<svc::NetInterface>{}; };
    startVenue({0, 0, 0}, {}, options, kSubnetSim);
    Forger device(at(kNeighbour, sim_->port())); // a device of that subnet answering the broadcast
    Forger outsider(at("127.0.0.5", sim_->port()));
    int sent = 0;
    const auto report = [&](const Forger& from) {
        ASSERT_TRUE(from.send(wire::BsReport{wire::makeSerial("BS-" + std::to_string(++sent)), BsCfg{}},
                              serviceEndpoint()));
        ASSERT_TRUE(
            eventually([&] { return service_->stats().received == static_cast<std::uint64_t>(sent); }));
    };

    report(device);
    EXPECT_EQ(service_->stats().foreign, 1u);
    *up = true;
    report(device);
    EXPECT_EQ(service_->stats().foreign, 2u) << "the interfaces are looked at no more than once a second";
    EXPECT_EQ(service_->stats().filterRebuilds, 0u);

    clock.setLead(svc::kFilterRebuildInterval);
    report(device);
    EXPECT_EQ(service_->stats().delivered, 1u);
    EXPECT_EQ(service_->stats().filterRebuilds, 1u);
    EXPECT_EQ(rec_.with([](Recorder& r) { return r.bsReports.at(0).first; }), "BS-3");

    // Senders it still refuses bring one more look per interval, however many there are.
    for (int i = 0; i < 20; ++i)
        report(outsider);
    EXPECT_EQ(service_->stats().filterRebuilds, 1u);
    clock.setLead(2 * svc::kFilterRebuildInterval);
    report(outsider);
    EXPECT_EQ(service_->stats().filterRebuilds, 2u);
    EXPECT_EQ(service_->stats().foreign, 23u);
}

TEST_F(ServiceSimTest, AFailedSendLooksAtTheInterfacesAgain) {
    auto looks = std::make_shared<std::atomic<int>>(0);
    svc::ServiceOptions options;
    options.device = loopback(0); // port 0: the system refuses every send, and nothing leaves
    options.interfaces = [looks] {
        ++*looks;
        return std::vector<svc::NetInterface>{};
    };
    startService(options);
    ASSERT_EQ(looks->load(), 1);
    EXPECT_FALSE(service_->sendBsDiscovery());
    EXPECT_EQ(looks->load(), 2);
    EXPECT_EQ(service_->stats().filterRebuilds, 1u);
}

TEST_F(ServiceSimTest, StopEndsTheThreadWhileASenderKeepsFlooding) {
    startVenueOnSubnet({0, 0, 0});
    // A callback slower than the sender: the socket never runs dry.
    service_->setBsCallback([](const char*, const BsCfg&) { std::this_thread::sleep_for(200us); });
    const std::vector<std::uint8_t> report = wire::encode(wire::BsReport{wire::makeSerial("BS-F"), BsCfg{}});
    std::atomic<bool> flooding{true};
    std::thread flooder([&] {
        while (flooding)
            forger_->send(report, serviceEndpoint());
    });
    ASSERT_TRUE(eventually([&] { return service_->stats().delivered > 100; }));
    auto stopped = std::async(std::launch::async, [&] { service_->stop(); });
    const bool inTime = stopped.wait_for(5s) == std::future_status::ready;
    flooding = false;
    flooder.join();
    stopped.wait();
    EXPECT_TRUE(inTime) << "stop() waited for the flood to end";
}

TEST_F(ServiceSimTest, StartingTwiceKeepsOneThreadAndOneSocket) {
    startVenue({1, 0, 0});
    // A thread that an earlier test joined can stay listed in /proc for a moment after the join, so
    // the count may fall meanwhile; it must not grow.
    const int threads = threadCount();
    const std::uint16_t port = service_->localPort();
    EXPECT_TRUE(service_->start());
    EXPECT_LE(threadCount(), threads);
    EXPECT_EQ(service_->localPort(), port);
    service_->stop();
    EXPECT_FALSE(service_->sendBsDiscovery()) << "a stopped service sends nothing";
}

TEST_F(ServiceSimTest, RequestsThatCannotBeSentAreRefused) {
    startVenue({0, 0, 0});
    TerminalCfg cfg{};
    EXPECT_FALSE(service_->sendTerminalWrite(cfg)) << "empty serial";
    std::memset(cfg.Serial, 'A', sizeof cfg.Serial);
    EXPECT_FALSE(service_->sendTerminalWrite(cfg)) << "serial without NUL";
    std::strcpy(cfg.Serial, "T");
    std::memset(cfg.UserName, 'n', sizeof cfg.UserName);
    EXPECT_FALSE(service_->sendTerminalWrite(cfg)) << "user name without NUL";
    EXPECT_FALSE(service_->sendBsWrite("", BsCfg{}));
    EXPECT_FALSE(service_->sendBsWrite(nullptr, BsCfg{}));
    EXPECT_FALSE(service_->sendTerminalDiscovery(1, nullptr));
    std::array<std::uint8_t, 160> block{};
    EXPECT_FALSE(service_->sendPhoneBookBlock(4, block));
}

TEST_F(ServiceSimTest, ABurstOf3000ReportsArrivesWhole) {
    startVenue({0, sim::kMaxDesktops, sim::kMaxHandsets});
    service_->sendTerminalDiscovery(++seq_);
    EXPECT_TRUE(rec_.waitFor([](Recorder& r) { return r.terminalReports.size() >= 3000; }, 20s))
        << rec_.with([](Recorder& r) { return r.terminalReports.size(); }) << " of 3000";
    EXPECT_EQ(desktops(), 999u);
    EXPECT_EQ(handsets(), 2001u);
    EXPECT_EQ(service_->stats().droppedTotal(), 0u);
}

TEST_F(ServiceSimTest, InventedBaseStationsGiveWayOnceOfflineToARealOneThatComesOnline) {
    TestClock clock;
    svc::ServiceOptions options;
    options.now = clock.running();
    sim::SimOptions simOptions;
    simOptions.announcePeriod = 20ms;
    startVenueOnSubnet({1, 0, 0}, simOptions, options);
    const std::string real = venue_.baseStations[0].serial;
    ASSERT_EQ(sim_->command("offline " + real).back(), "ok");
    service_->sendBsDiscovery(); // kvsim now knows where to announce

    const std::size_t invented = 1100;
    flood(invented, [](std::size_t i) {
        BsCfg cfg{};
        cfg.Channel = 60;
        return wire::BsReport{wire::makeSerial("FORGED-BS" + std::to_string(i)), cfg};
    });
    EXPECT_EQ(service_->onlineBsCount(), svc::kMaxBaseStations);
    EXPECT_EQ(service_->stats().bsTableFull, invented - svc::kMaxBaseStations);
    flood(1, [](std::size_t) { // a known base station still updates
        BsCfg cfg{};
        cfg.Channel = 99;
        return wire::BsReport{wire::makeSerial("FORGED-BS0"), cfg};
    });
    BsCfg cfg{};
    ASSERT_TRUE(service_->findBs("FORGED-BS0", cfg));
    EXPECT_EQ(cfg.Channel, 99u);

    // While every slot holds a base station heard within its window, the real one waits...
    ASSERT_EQ(sim_->command("online " + real).back(), "ok");
    const std::uint64_t full = service_->stats().bsTableFull;
    ASSERT_TRUE(eventually([&] { return service_->stats().bsTableFull > full; }));
    EXPECT_FALSE(service_->findBs(real.c_str(), cfg));
    // ...and takes the place of one once they have gone quiet for longer than the window.
    clock.setLead(svc::kBsOnlineWindow + 100ms);
    ASSERT_TRUE(eventually([&] { return service_->findBs(real.c_str(), cfg); }));
    EXPECT_EQ(cfg, venue_.baseStations[0].cfg);
    EXPECT_EQ(service_->onlineBsCount(), 1u);
    EXPECT_EQ(service_->stats().bsEvicted, 1u);
}

TEST_F(ServiceSimTest, InventedTerminalsDoNotPushOutTheVenuesTerminalsDuringARefresh) {
    startVenueOnSubnet({0, 20, 10});
    const auto listedReal = [&] {
        return std::count_if(venue_.terminals.begin(), venue_.terminals.end(),
                             [&](const sim::SimTerminal& t) {
                                 TerminalCfg cfg{};
                                 return service_->findTerminal(t.cfg.Serial, cfg);
                             });
    };
    const auto inventedTerminal = [](std::uint16_t seq, std::size_t i) {
        TerminalCfg cfg{};
        std::snprintf(cfg.Serial, sizeof cfg.Serial, "FORGED-T%zu", i);
        cfg.Id = static_cast<std::uint32_t>(1 + i % 999);
        return wire::TerminalReport{seq, cfg};
    };

    service_->forgetAllTerminals(); // "刷新": the run starts
    const std::size_t invented = 10000;
    flood(invented, [&](std::size_t i) { return inventedTerminal(static_cast<std::uint16_t>(i), i); });
    EXPECT_EQ(service_->terminals(0, 0xFFFFFFFF).size(), svc::kMaxTerminals);
    EXPECT_EQ(service_->stats().terminalTableFull, invented - svc::kMaxTerminals);

    // The run's requests: every answer makes room at the cost of an invented terminal.
    for (int tick = 0; tick < 21 && listedReal() < 30; ++tick) {
        service_->sendTerminalDiscovery(++seq_);
        eventually([&] { return listedReal() == 30; }, 400ms);
    }
    EXPECT_EQ(listedReal(), 30);
    EXPECT_EQ(service_->stats().terminalsEvicted, 30u);
    EXPECT_EQ(desktops() + handsets(), svc::kMaxTerminals);

    // More invented terminals, even with the running request's number, cannot push them out now:
    // what gives way is only what has not answered the run.
    const svc::ServiceStats before = service_->stats();
    flood(2000, [&](std::size_t i) { return inventedTerminal(i % 2 ? seq_ : 0, invented + i); });
    EXPECT_EQ(listedReal(), 30);
    const svc::ServiceStats after = service_->stats();
    EXPECT_EQ(after.terminalTableFull - before.terminalTableFull, 1000u);
    EXPECT_EQ(after.terminalsEvicted - before.terminalsEvicted, 1000u);
}
