// The simulator on its own: generated and file venues, and the faults it plays on demand.

#include "sim/Simulator.h"
#include "device/service/wire/Protocol.h"
#include "sim/Charset.h"
#include "sim/Consoles.h"
#include "sim/Venue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

using namespace qelvo;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The simulator works on a thread of its own, so its counters are polled. The condition is tested
// before the clock, so it is tried at least once even with a timeout of zero.
template <typename Pred> bool eventually(Pred pred, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

/** A bare UDP client on 127.0.0.1, speaking the wire format to one simulator. */
class Client {
public:
    // Binding to port 0 gives each client a free port of its own on loopback, where the
    // simulator's answers arrive. The socket is not connected, so send() names the simulator's
    // address every time.
    explicit Client(std::uint16_t simPort)
        : to_(wire::Endpoint{htonl(INADDR_LOOPBACK), simPort}.toSockaddr()) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in local = wire::Endpoint{htonl(INADDR_LOOPBACK), 0}.toSockaddr();
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    ~Client() { ::close(fd_); }
    void send(const std::vector<std::uint8_t>& bytes) {
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }
    void send(const wire::Message& m) { send(wire::encode(m)); }
    /** The next datagram, decoded; nullopt if none comes within the timeout. */
    std::optional<wire::Message> receive(std::chrono::milliseconds timeout = 5s) {
        // A timeout, a failed read and a datagram that does not decode all end in nullopt, so a
        // test that expects silence cannot tell them apart.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        std::uint8_t buffer[wire::kMaxDatagramSize];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        wire::Message m;
        if (n <= 0 ||
            wire::decode(std::span(buffer, static_cast<std::size_t>(n)), m) != wire::DecodeError::None)
            return std::nullopt;
        return m;
    }

private:
    int fd_;
    sockaddr_in to_;
};

// A command replies in lines: its data first, then "ok" or a line starting with "error ". The
// counters are the first line, as JSON, which is why this takes at(0) where other checks take
// back().
json stats(sim::Simulator& s) {
    return json::parse(s.command("stats").at(0));
}

// Takes the options by value and overwrites two of them, whatever the caller set: a free loopback
// port, and an announcement period so long that no unasked datagram mixes with the answers a test
// counts. The failure check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value.
std::unique_ptr<sim::Simulator> startSim(const sim::Venue& venue, sim::SimOptions options = {}) {
    options.listen = wire::Endpoint{htonl(INADDR_LOOPBACK), 0};
    options.announcePeriod = std::chrono::hours(1);
    auto s = std::make_unique<sim::Simulator>(options, venue);
    std::string error;
    EXPECT_TRUE(s->start(&error)) << error;
    return s;
}

} // namespace

TEST(GeneratedVenue, FillsTheLargestVenueWithValidDevices) {
    // The two maxima add up to 3000 terminals, and the last two values are the channel and
    // password that every device must then carry.
    const sim::Venue v = sim::generateVenue({5, sim::kMaxDesktops, sim::kMaxHandsets, 111, 999999999}, "GBK");
    ASSERT_EQ(v.baseStations.size(), 5u);
    ASSERT_EQ(v.terminals.size(), 3000u);
    std::set<std::string> serials;
    for (const auto& bs : v.baseStations) {
        serials.insert(bs.serial);
        EXPECT_EQ(bs.cfg.Channel, 111u);
    }
    std::set<std::uint32_t> ids;
    for (const auto& t : v.terminals) {
        serials.insert(t.serial());
        ids.insert(t.cfg.Id);
        EXPECT_EQ(t.cfg.CommPassword, 999999999u);
        // Bounded by the field's size, so a name that filled it without a terminator would not be
        // read past its end.
        const std::size_t nameBytes = strnlen(t.cfg.UserName, sizeof t.cfg.UserName);
        EXPECT_GT(nameBytes, 0u);
        EXPECT_LE(nameBytes, 11u);
        // The bytes must decode as GBK again, so a name may not be cut in the middle of a two-byte
        // character to fit.
        EXPECT_TRUE(sim::fromDevice(std::string_view(t.cfg.UserName, nameBytes), "GBK")) << t.serial();
    }
    // Stations and terminals share one set, so 5 + 3000 = 3005 also rules out a serial used by one
    // of each.
    EXPECT_EQ(serials.size(), 3005u) << "serials are unique";
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), 3000u);
    // The smallest ID is 1, the largest 3000, and 3000 of them differ, so together the three
    // checks leave no gap.
    EXPECT_EQ(ids.size(), 3000u);
}

TEST(VenueFile, AListedDeviceSeedsTheSameDevice) {
    // A `list` line is a venue-file entry: what the simulator shows it can be given back.
    const sim::Venue v = sim::generateVenue({2, 2, 2}, "GBK");
    json doc = {{"base_stations", json::array()}, {"terminals", json::array()}};
    for (const auto& bs : v.baseStations)
        doc["base_stations"].push_back(sim::toJson(bs, false));
    for (const auto& t : v.terminals)
        doc["terminals"].push_back(sim::toJson(t, "GBK"));
    // The entries are read back in the order they were written, so the loops below can compare by
    // index.
    const sim::Venue back = sim::venueFromJson(doc, "GBK");
    ASSERT_EQ(back.baseStations.size(), 2u);
    ASSERT_EQ(back.terminals.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.baseStations[i].serial, v.baseStations[i].serial);
        EXPECT_EQ(back.baseStations[i].cfg, v.baseStations[i].cfg);
    }
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(back.terminals[i].cfg, v.terminals[i].cfg) << v.terminals[i].serial();
}

TEST(VenueFile, MistakesAreNamed) {
    // Each text has one mistake and the fragment its message must contain, with the device's
    // serial where it has one. The long serial has 28 characters against a limit of 27, and the
    // Japanese name needs 7 x 2 = 14 bytes in GBK, more than the 11 that generated names keep to.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"([1, 2])", "must be a JSON object"},
        {R"({"base_stations": [{"ip": "1.2.3.4"}]})", "'serial'"},
        {R"({"base_stations": [{"serial": "0123456789012345678901234567"}]})", "1 to 27"},
        {R"({"base_stations": [{"serial": "B", "ip": "1.2.3"}]})", "base station B: 'ip'"},
        {R"({"base_stations": [{"serial": "B", "channel": "sixty"}]})", "base station B: 'channel'"},
        {R"({"base_stations": [{"serial": "B", "online": "yes"}]})", "base station B: "},
        {R"({"terminals": [{"serial": "T"}]})", "'id'"},
        {R"({"terminals": [{"serial": "T", "id": -1}]})", "terminal T: 'id' is out of range"},
        {R"({"terminals": [{"serial": "T", "id": 1, "channel": 256}]})",
         "terminal T: 'channel' is out of range"},
        {R"({"terminals": [{"serial": "T", "id": 1, "roam_list": [1,2,3,4,5,6,7]}]})",
         "terminal T: 'roam_list'"},
        {R"({"terminals": [{"serial": "T", "id": 1, "user_name": "日本語テキスト"}]})",
         "terminal T: user name"},
        {R"({"terminals": [{"serial": "T", "id": 1}, {"serial": "T", "id": 2}]})",
         "'T' is used by two devices"},
        {R"({"base_stations": [{"serial": "X"}], "terminals": [{"serial": "X", "id": 2}]})",
         "'X' is used by two devices"},
    };
    for (const auto& [text, message] : cases) {
        try {
            // Mistakes must arrive as std::runtime_error. The JSON library's own exceptions are
            // not of that type, so one that slipped through untranslated, say for a text where a
            // boolean belongs, would pass the handler below and fail the test.
            sim::venueFromJson(json::parse(text), "GBK");
            ADD_FAILURE() << text << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << text << ": " << e.what();
        }
    }
}

TEST(SimulatorFaults, LossOneDropsEveryRequestAndOfflineDevicesStaySilent) {
    const sim::Venue v = sim::generateVenue({1, 3, 0}, "GBK");
    auto s = startSim(v);
    Client c(s->port());
    // Three desktops exist and the second is off, so exactly two answers are due. They are
    // gathered in a set because their order does not matter.
    ASSERT_EQ(s->command("offline SIMDT00002").back(), "ok");
    c.send(wire::TerminalDiscoveryAll{1});
    std::set<std::string> answered;
    for (int i = 0; i < 2; ++i) {
        auto m = c.receive();
        ASSERT_TRUE(m);
        answered.insert(std::get<wire::TerminalReport>(*m).cfg.Serial);
    }
    EXPECT_EQ(answered, (std::set<std::string>{"SIMDT00001", "SIMDT00003"}));
    // Waiting for the count to settle at 2 gives the second half a fixed starting point.
    ASSERT_TRUE(eventually([&] { return stats(*s)["sent"] == 2; }));

    ASSERT_EQ(s->command("loss 1").back(), "ok");
    c.send(wire::TerminalDiscoveryAll{2});
    c.send(wire::BsDiscovery{});
    // Counting the lost requests proves that both arrived and were dropped. Only then does an
    // unchanged "sent" mean that they were not answered, rather than not yet read.
    ASSERT_TRUE(eventually([&] { return stats(*s)["lost_in"] == 2; }));
    EXPECT_EQ(stats(*s)["sent"], 2);
}

TEST(SimulatorControl, AnAddedUnitAnswersAtOnceWithItsSerialAndId) {
    const sim::Venue v = sim::generateVenue({1, 0, 1}, "GBK");
    auto s = startSim(v);
    Client c(s->port());
    // The handset that the venue starts with has ID 1000. Turning it off lets the spare take the
    // same ID without two answers; what must be unique is the serial, not the ID.
    ASSERT_EQ(s->command("offline SIMHS00001").back(), "ok");
    // A spare with the missing handset's ID, its fields given as a venue file gives them.
    ASSERT_EQ(s->command(R"(add terminal {"serial": "SPARE-1", "id": 1000, "user_name": "备用"})").back(),
              "ok");
    c.send(wire::TerminalDiscoveryAll{1});
    const auto m = c.receive();
    ASSERT_TRUE(m);
    const TerminalCfg& cfg = std::get<wire::TerminalReport>(*m).cfg;
    EXPECT_STREQ(cfg.Serial, "SPARE-1");
    EXPECT_EQ(cfg.Id, 1000u);
    // Silence can only be shown by waiting, so the wait is kept short rather than the usual five
    // seconds.
    EXPECT_FALSE(c.receive(200ms)); // the offline one stays silent
    // The list gives base stations first, then terminals in the order they were added: the station
    // at 0, the missing handset at 1, the spare at 2.
    const json spare = json::parse(s->command("list").at(2));
    EXPECT_EQ(spare["serial"], "SPARE-1");
    EXPECT_EQ(spare["kind"], "handset");
    EXPECT_EQ(spare["user_name"], "备用");

    ASSERT_EQ(s->command(R"(add base_station {"serial": "BS-2", "ip": "10.0.0.2"})").back(), "ok");
    // That the next command finds the new station by its serial shows that it joined the venue.
    EXPECT_EQ(s->command("offline BS-2").back(), "ok");
    // Refused: a serial the venue has, a missing ID, a field out of its range, text that is not JSON.
    for (const char* line :
         {R"(add terminal {"serial": "SIMHS00001", "id": 1001})", R"(add terminal {"serial": "X"})",
          R"(add terminal {"serial": "X", "id": 1, "channel": 300})", "add terminal {serial",
          "add handset {}"}) {
        const std::string reply = s->command(line).back();
        EXPECT_EQ(reply.rfind("error ", 0), 0u) << line << ": " << reply;
    }
    // 2 + 2 + 1 = 5 lines, so none of the refused commands left a device behind.
    EXPECT_EQ(s->command("list").size(), 5u); // two base stations, two terminals, ok
}

TEST(SimulatorControl, SettingsChangedAtTheDeviceAreReportedAsTheDeviceWould) {
    const sim::Venue v = sim::generateVenue({1, 0, 1}, "GBK");
    sim::SimOptions options;
    // Long enough for the two commands below to find the base station still restarting, and well
    // within the five seconds that receive() waits.
    options.restart = 300ms;
    auto s = startSim(v, options);
    Client c(s->port());

    // A handset's menu: taken at once, shown on the next discovery; the rest of its record stays.
    ASSERT_EQ(
        s->command(R"(change SIMHS00001 {"channel": 70, "user_name": "小王", "roam_list": [3]})").back(),
        "ok");
    c.send(wire::TerminalDiscoveryOne{7, wire::makeSerial("SIMHS00001")});
    const auto m = c.receive();
    ASSERT_TRUE(m);
    const TerminalCfg& t = std::get<wire::TerminalReport>(*m).cfg;
    EXPECT_EQ(t.Channel, 70u);
    EXPECT_EQ(t.RoamList[0], 3u);
    // The fields that the command did not name must keep their old values, so the change is merged
    // into the record and does not replace it.
    EXPECT_EQ(t.CommPassword, v.terminals[0].cfg.CommPassword);
    EXPECT_EQ(t.Reserved0, v.terminals[0].cfg.Reserved0);
    EXPECT_EQ(json::parse(s->command("list").at(1))["user_name"], "小王");

    // A base station's own page: it restarts as after a write, silent, then announces the change.
    c.send(wire::BsDiscovery{});
    // Periodic announcements are an hour apart here, so after this answer the next datagram can
    // only be the one that the restart brings.
    ASSERT_TRUE(c.receive()); // heard, so the console gets its announcement
    ASSERT_EQ(s->command(R"(change SIMBS00001 {"channel": 71, "ip": "10.0.0.9"})").back(), "ok");
    EXPECT_EQ(json::parse(s->command("list").at(0))["restarting"], true);
    // A change during the restart is refused, not queued, which is why the announcement below
    // shows channel 71 and not 72.
    EXPECT_EQ(s->command(R"(change SIMBS00001 {"channel": 72})").back().rfind("error ", 0), 0u);
    const auto back = c.receive();
    ASSERT_TRUE(back);
    const BsCfg& bs = std::get<wire::BsReport>(*back).cfg;
    EXPECT_EQ(bs.Channel, 71u);
    // inet_addr() returns network byte order, so the record holds the address in that order too.
    EXPECT_EQ(bs.IpAddress, inet_addr("10.0.0.9"));
    EXPECT_EQ(bs.Version, v.baseStations[0].cfg.Version);

    // Refused, nothing changed: what is not a setting, a value out of range, an unknown or offline device.
    ASSERT_EQ(s->command("offline SIMHS00001").back(), "ok");
    for (const char* line :
         {R"(change SIMBS00001 {"version": 1})", R"(change SIMBS00001 {"ip": "10.0.0"})",
          R"(change SIMBS00001 {})", "change SIMBS00001 [1", R"(change NOPE {"channel": 60})",
          R"(change SIMHS00001 {"channel": 61})", R"(change SIMBS00001 {"phone_book_crc": [1]})"}) {
        const std::string reply = s->command(line).back();
        EXPECT_EQ(reply.rfind("error ", 0), 0u) << line << ": " << reply;
    }
    // Both devices still show the values of the last accepted changes, so a refused command has
    // not applied part of its fields.
    EXPECT_EQ(json::parse(s->command("list").at(0))["channel"], 71);
    EXPECT_EQ(json::parse(s->command("list").at(1))["channel"], 70);
}

TEST(SimulatorFaults, TheSameSeedLosesTheSameDatagrams) {
    const sim::Venue v = sim::generateVenue({0, 60, 0}, "GBK");
    std::vector<std::set<std::string>> runs;
    // Each run builds a new simulator from the same seed. Requests go out one at a time, since the
    // draws repeat only if the datagrams come in the same order.
    for (int run = 0; run < 2; ++run) {
        sim::SimOptions options;
        options.seed = 77;
        auto s = startSim(v, options);
        ASSERT_EQ(s->command("loss 0.5").back(), "ok");
        Client c(s->port());
        // Repeat until one request got through; the draws are the same in both runs.
        std::set<std::string> answered;
        int sentBefore = 0;
        // A request may itself be lost, and then nobody answers, so the next one follows; the
        // bound of 50 keeps a broken simulator from looping for good. A lost request still counts
        // as received, so the wait below ends for it as well.
        for (std::uint16_t seq = 1; answered.empty() && seq < 50; ++seq) {
            c.send(wire::TerminalDiscoveryAll{seq});
            // Once the simulator counted the request, its answers have gone out (one locked step).
            ASSERT_TRUE(eventually([&] { return stats(*s)["received"] == seq; }));
            // The growth in "sent" since the last round says how many answers to read, so no round
            // has to wait for a timeout to learn that it is over.
            const int sent = stats(*s)["sent"];
            for (int i = sentBefore; i < sent; ++i)
                if (auto m = c.receive())
                    answered.insert(std::get<wire::TerminalReport>(*m).cfg.Serial);
            sentBefore = sent;
        }
        runs.push_back(answered);
    }
    EXPECT_FALSE(runs[0].empty());
    // Fewer than 60 shows that answers are lost one by one, not just whole requests; without that
    // the comparison of the two runs would prove little.
    EXPECT_LT(runs[0].size(), 60u);
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(SimulatorFaults, AnswersWaitForTheirDelay) {
    sim::SimOptions options;
    options.delay = 150ms;
    // Jitter may only lengthen the delay, so 150 ms stays the lower bound. No upper bound is
    // checked, as a busy machine could exceed it.
    options.jitter = 50ms;
    auto s = startSim(sim::generateVenue({1, 0, 0}, "GBK"), options);
    Client c(s->port());
    // Taken before the send, so the measured time can only be longer than the simulator's own
    // delay, never shorter.
    const auto sentAt = std::chrono::steady_clock::now();
    c.send(wire::BsDiscovery{});
    ASSERT_TRUE(c.receive());
    EXPECT_GE(std::chrono::steady_clock::now() - sentAt, 150ms);
}

TEST(SimulatorFaults, MalformedDatagramsAreCountedAndUnanswered) {
    auto s = startSim(sim::generateVenue({1, 1, 0}, "GBK"));
    Client c(s->port());
    // Three kinds of damage: a good datagram with an unknown version in byte 4, a long run of
    // bytes without a valid header, and 3 bytes, fewer than the 8 of a header.
    auto bad = wire::encode(wire::BsDiscovery{});
    bad[4] = 9; // version
    c.send(bad);
    c.send(std::vector<std::uint8_t>(1000, 1));
    c.send(std::vector<std::uint8_t>{1, 2, 3});
    ASSERT_TRUE(eventually([&] { return stats(*s)["malformed"] == 3; }));
    c.send(wire::BsDiscovery{}); // still answering
    auto m = c.receive();
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<wire::BsReport>(*m));
    // One answer for four datagrams: it belongs to the valid request, so the malformed ones drew
    // none.
    EXPECT_EQ(stats(*s)["sent"], 1);
}

TEST(SimulatorFaults, WhatWaitsToGoOutIsBoundedAndTheExcessCounted) {
    EXPECT_EQ(sim::SimOptions{}.maxQueued, sim::kMaxQueuedDatagrams);
    sim::SimOptions options;
    // Five requests to 100 terminals make 500 answers. The first 250 fill the queue, and the other
    // 250 are dropped and counted in "queue_full".
    options.maxQueued = 250;
    options.delay = std::chrono::hours(1); // nothing leaves while the requests pile up
    auto s = startSim(sim::generateVenue({0, 100, 0}, "GBK"), options);
    Client c(s->port());
    for (std::uint16_t seq = 1; seq <= 5; ++seq)
        c.send(wire::TerminalDiscoveryAll{seq});
    ASSERT_TRUE(eventually([&] { return stats(*s)["received"] == 5; }));
    // One snapshot for all three checks, so the numbers belong to the same moment.
    const json st = stats(*s);
    EXPECT_EQ(st["queued"], 250);
    EXPECT_EQ(st["queue_full"], 250);
    EXPECT_EQ(st["sent"], 0);
}

TEST(VenueFile, TheKindFollowsTheIdRanges) {
    // A venue may hold IDs outside both ranges on purpose, to try the console's refusals.
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "other"},      {1, "desktop"},  {999, "desktop"}, {1000, "handset"},
        {3000, "handset"}, {3001, "other"}, {5000, "other"}};
    json doc = {{"terminals", json::array()}};
    for (const auto& [id, kind] : cases)
        doc["terminals"].push_back({{"serial", "T" + std::to_string(id)}, {"id", id}});
    const sim::Venue v = sim::venueFromJson(doc, "GBK");
    ASSERT_EQ(v.terminals.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(sim::toJson(v.terminals[i], "GBK")["kind"], cases[i].second) << cases[i].first;
}

TEST(ConsoleList, EveryConsoleHeardWithinTheWindowIsAnnouncedToUpToTheBound) {
    using Ports = std::vector<std::uint16_t>;
    // The list is handed its times instead of reading a clock, so a minute passes without waiting
    // and the edges can be hit to the second.
    const sim::ConsoleList::Clock::time_point t0{};
    sim::ConsoleList list(60s, 3);
    const auto present = [&](std::chrono::seconds at) {
        // Ports stand for consoles, as the address is the same for all. The order matters in the
        // comparisons: least recently heard first.
        Ports out;
        for (const wire::Endpoint& e : list.present(t0 + at))
            out.push_back(e.port);
        return out;
    };
    const auto heard = [&](std::uint16_t port, std::chrono::seconds at) {
        list.heard(wire::Endpoint{htonl(INADDR_LOOPBACK), port}, t0 + at);
    };

    EXPECT_EQ(present(0s), Ports{});
    heard(1, 0s);
    heard(2, 10s);
    heard(1, 20s); // heard again: one entry, now the most recent
    EXPECT_EQ(present(20s), (Ports{2, 1}));
    EXPECT_EQ(present(70s), (Ports{2, 1})) << "heard 60 s ago: still within the window";
    // Console 2 was last heard at 10 s, so at 70 s it is exactly 60 s old and stays, and at 71 s
    // it is gone. Console 1 was renewed at 20 s and remains.
    EXPECT_EQ(present(71s), (Ports{1}));

    heard(3, 30s);
    heard(4, 40s); // a fourth: the least recently heard gives way
    EXPECT_EQ(present(40s), (Ports{1, 3, 4}));
    heard(5, 85s); // one is past its window by now: it goes, not a present one
    // At 85 s console 1 is 65 s old and drops out, which frees a place for 5. Console 3, heard 55
    // s ago, is kept although the list was full.
    EXPECT_EQ(present(85s), (Ports{3, 4, 5}));
    // The latest was heard at 85 s, which is 61 s ago, so even that one has expired.
    EXPECT_EQ(present(146s), Ports{});
}

// With the radio on, a terminal is reached only through a base station on its own channel and
// password: one written to another channel falls silent until a base station follows it.
TEST(SimulatorRadio, ATerminalOnAnotherChannelThanEveryBaseStationIsOutOfReach) {
    const sim::Venue v = sim::generateVenue({1, 2, 0}, "GBK");
    sim::SimOptions options;
    options.radio = true;
    options.restart = 50ms;
    auto s = startSim(v, options);
    Client c(s->port());
    // Asks every terminal to report and collects serials until nothing comes for 300 ms. Other
    // messages are skipped, so replies to the writes do not count as terminals.
    const auto reachable = [&](std::uint16_t seq) {
        c.send(wire::TerminalDiscoveryAll{seq});
        std::set<std::string> answered;
        while (auto m = c.receive(300ms))
            if (const auto* r = std::get_if<wire::TerminalReport>(&*m))
                answered.insert(r->cfg.Serial);
        return answered;
    };
    ASSERT_EQ(reachable(1), (std::set<std::string>{"SIMDT00001", "SIMDT00002"}));

    // The write carries a complete record, so it starts from the terminal's present one and
    // changes just the channel.
    wire::TerminalWrite moved{v.terminals[0].cfg};
    moved.cfg.Channel = 77;
    c.send(moved);
    EXPECT_EQ(reachable(2), (std::set<std::string>{"SIMDT00002"}));
    // A second write to the terminal out of reach is not heard either.
    moved.cfg.CommPassword = 999;
    c.send(moved);
    const json listed = json::parse(s->command("list").at(1));
    EXPECT_EQ(listed["channel"], 77);
    // Still the password the terminal started with, not the 999 of the second write, while the 77
    // above came from the first.
    EXPECT_EQ(listed["comm_password"], 123456);
    // The list shows a terminal that is out of reach, although no discovery would find it; the
    // control commands do not go over the simulated radio.
    EXPECT_EQ(listed["in_reach"], false);

    // The base station follows: after its restart the moved terminal is back and the other is out.
    wire::BsWrite bs{wire::makeSerial("SIMBS00001"), v.baseStations[0].cfg};
    bs.cfg.Channel = 77;
    c.send(bs);
    // Asking for terminals before the station has its new channel would find the moved one still
    // unreachable, so the test waits for the change to show.
    ASSERT_TRUE(eventually([&] { return json::parse(s->command("list").at(0))["channel"] == 77; }));
    // The station now serves channel 77 alone, so the terminal left on the old channel is the one
    // that has gone silent.
    EXPECT_EQ(reachable(3), (std::set<std::string>{"SIMDT00001"}));
}

TEST(SimulatorRadio, WithoutTheRadioEveryTerminalIsWithinReach) {
    const sim::Venue v = sim::generateVenue({1, 1, 0}, "GBK");
    auto s = startSim(v);
    Client c(s->port());
    wire::TerminalWrite moved{v.terminals[0].cfg};
    moved.cfg.Channel = 77;
    c.send(moved);
    c.send(wire::TerminalDiscoveryAll{1});
    std::optional<wire::Message> m;
    // Passes over whatever the write brought back until a terminal reports. If none does,
    // receive() times out, the loop ends and the check below fails.
    do
        m = c.receive();
    while (m && !std::holds_alternative<wire::TerminalReport>(*m));
    ASSERT_TRUE(m);
    EXPECT_EQ(std::get<wire::TerminalReport>(*m).cfg.Channel, 77);
    // With the radio off the field is left out entirely, so a reader of the list must not expect
    // it to be there.
    EXPECT_FALSE(json::parse(s->command("list").at(1)).contains("in_reach"));
}
