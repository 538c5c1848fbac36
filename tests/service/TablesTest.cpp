// The service's tables and its sender filter's watch on their own, under a clock of the test's:
// every call is told the time, so windows, hold-offs and runs are walked through without sockets.

#include "device/service/ingest/SenderFilter.h"
#include "device/service/tables/BsTable.h"
#include "device/service/tables/TerminalTable.h"
#include "device/service/wire/RecordOps.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

using namespace qelvo;
using namespace std::chrono_literals;
using svc::BsTable;
using svc::TerminalTable;

namespace {

// The clock's zero point. Only differences from it matter, and some tests also use times before
// it.
const svc::Clock::time_point t0{};

BsCfg bsCfg(std::uint32_t channel) {
    BsCfg cfg{};
    cfg.Channel = channel;
    return cfg;
}

// Copies at most one character less than the field holds, so the zero from cfg{} always ends the
// serial.
TerminalCfg terminal(const std::string& serial, std::uint32_t id) {
    TerminalCfg cfg{};
    serial.copy(cfg.Serial, sizeof cfg.Serial - 1);
    cfg.Id = id;
    return cfg;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the members.
std::vector<std::uint32_t> ids(const std::vector<TerminalCfg>& list) {
    std::vector<std::uint32_t> out;
    for (const TerminalCfg& cfg : list)
        out.push_back(cfg.Id);
    return out;
}

} // namespace

// The second report at 1 s starts the window anew: 4 s is exactly 3 s later and still online, one
// millisecond more is not. The channel tells which of the two reports the table kept.
TEST(BsTable, ABaseStationIsOnlineWithinItsWindowAndAKnownOneAlwaysUpdates) {
    BsTable table;
    EXPECT_EQ(table.take("BS1", bsCfg(60), t0).taken, BsTable::Taken::Yes);
    EXPECT_EQ(table.take("BS1", bsCfg(61), t0 + 1s).taken, BsTable::Taken::Yes);
    ASSERT_TRUE(table.find("BS1", t0 + 4s));
    EXPECT_EQ(table.find("BS1", t0 + 4s)->Channel, 61u);
    EXPECT_EQ(table.onlineCount(t0 + 4s), 1u) << "heard 3 s ago: the window's end still counts";
    EXPECT_FALSE(table.find("BS1", t0 + 4001ms));
    EXPECT_EQ(table.onlineCount(t0 + 4001ms), 0u);
    table.forgetAll();
    // At 1 s the last report would still be within its window, so the base station is missing
    // because it was forgotten and not because of its age.
    EXPECT_FALSE(table.find("BS1", t0 + 1s));
}

// Times since last heard decide everything here. At 2 s A has been silent for 0.5 s and B for 1 s,
// both within the window, so C finds no place.
TEST(BsTable, WhenFullOnlyABaseStationPastItsWindowGivesWayLeastRecentlyHeardFirst) {
    BsTable table({.capacity = 2});
    table.take("A", bsCfg(60), t0);
    table.take("B", bsCfg(60), t0 + 1s);
    table.take("A", bsCfg(60), t0 + 1500ms); // A is now the more recently heard
    EXPECT_EQ(table.take("C", bsCfg(60), t0 + 2s).taken, BsTable::Taken::TableFull);
    // This update matters later on: without it B would have been silent for 3.6 s at 4.6 s, and
    // would have given way instead of A.
    EXPECT_EQ(table.take("B", bsCfg(70), t0 + 2s).taken, BsTable::Taken::Yes) << "known ones update";

    // A was last heard at 1.5 s, 3.1 s ago, and B at 2 s, 2.6 s ago. Only A is past the 3 s
    // window.
    const BsTable::Take c = table.take("C", bsCfg(60), t0 + 4600ms); // A offline, B still online
    EXPECT_EQ(c.taken, BsTable::Taken::Yes);
    EXPECT_TRUE(c.evicted);
    EXPECT_FALSE(table.find("A", t0 + 4600ms));
    EXPECT_TRUE(table.find("B", t0 + 4600ms));
    // A finds the table full in its turn: B was heard 2.7 s ago and C 0.1 s ago.
    EXPECT_EQ(table.take("A", bsCfg(60), t0 + 4700ms).taken, BsTable::Taken::TableFull);
}

TEST(BsTable, AWrittenBaseStationIsHeldUntilItsRestartOrTheHoldOff) {
    // Report times after a write at t0, and what each one meets.
    using Taken = BsTable::Taken;
    struct Report {
        std::chrono::milliseconds at;
        Taken taken;
        bool released = false;
    };
    struct Case {
        // Silence is counted from the write or from the last report after it, whichever is later,
        // and 1200 ms of it pass for a restart. Reports at 500 and 1700 ms are 1200 apart and
        // release; 1199 and 2398 are 1199 apart and do not. The report before the write does not
        // count, or the one at 1199 ms, coming 1299 ms after it, would release. Only the report
        // that ends the hold says released, the next is an ordinary Yes.
        const char* name;
        std::vector<Report> reports;
    };
    const Case cases[] = {
        {"silent for its restart, then back", {{500ms, Taken::Held}, {1700ms, Taken::Yes, true}}},
        {"silence just short of a restart", {{1199ms, Taken::Held}, {2398ms, Taken::Held}}},
        {"announcing every second: the hold-off ends it", {}},
        {"the first report after the silence", {{1200ms, Taken::Yes, true}, {1300ms, Taken::Yes}}},
    };
    // Taken by copy because the case without reports is filled in below.
    for (Case c : cases) {
        // Built from the constant so that it follows a change of the hold-off. Reports a second
        // apart never leave the 1200 ms gap, so nothing but the hold-off, counted from the write,
        // can end this hold, and it does so at exactly its length.
        if (c.reports.empty()) {
            for (auto at = 1s; at < svc::kBsWriteHoldOff; at += 1s)
                c.reports.push_back({at, Taken::Held});
            c.reports.push_back({svc::kBsWriteHoldOff, Taken::Yes, true});
        }
        BsTable table;
        // Heard 100 ms before the write, so it would be online at t0 if the write did not take it
        // offline.
        table.take("BS1", bsCfg(60), t0 - 100ms);
        table.written("BS1", t0);
        EXPECT_FALSE(table.find("BS1", t0)) << c.name << ": not online until it reports again";
        EXPECT_TRUE(table.held("BS1")) << c.name;
        for (const Report& r : c.reports) {
            const BsTable::Take take = table.take("BS1", bsCfg(61), t0 + r.at);
            EXPECT_EQ(take.taken, r.taken) << c.name << " at " << r.at.count() << " ms";
            EXPECT_EQ(take.released, r.released) << c.name << " at " << r.at.count() << " ms";
        }
        // The state after the last report follows from how that report was met: taken means online
        // and no longer held, Held means neither.
        const bool back = c.reports.back().taken == Taken::Yes;
        EXPECT_EQ(table.held("BS1"), !back) << c.name;
        EXPECT_EQ(table.find("BS1", t0 + c.reports.back().at).has_value(), back) << c.name;
    }
}

TEST(BsTable, AWriteThatDidNotGoOutHoldsNothingAndOldHoldsLapse) {
    BsTable table;
    // A hold can be set for a base station that has never reported.
    table.written("BS1", t0);
    table.writeFailed("BS1");
    const BsTable::Take take = table.take("BS1", bsCfg(60), t0 + 100ms);
    EXPECT_EQ(take.taken, BsTable::Taken::Yes);
    // The failed write took the hold away at once, so there was nothing left for this report to
    // release.
    EXPECT_FALSE(take.released);

    table.written("BS2", t0);
    // held() is not told the time and cannot see a hold run out by itself. The next write brings a
    // time and clears the ones that have passed, though BS2 never reported.
    table.written("BS3", t0 + 10s); // BS2's hold-off has passed: its hold goes
    EXPECT_FALSE(table.held("BS2"));
    EXPECT_TRUE(table.held("BS3"));
}

// request() is true only when it starts a run, and id() counts the runs from 1. The gap of 3 s is
// measured from the latest request, not the first, and its end still belongs to the run.
TEST(DiscoveryRun, RequestsWithinTheGapMakeOneRunWhoseAnswersCount) {
    svc::DiscoveryRun run;
    EXPECT_FALSE(run.answers(1, t0));
    EXPECT_TRUE(run.request(1, t0));
    EXPECT_FALSE(run.request(2, t0 + 2s));
    EXPECT_EQ(run.id(), 1u);
    EXPECT_TRUE(run.answers(1, t0 + 5s)) << "3 s after the last request";
    EXPECT_FALSE(run.answers(3, t0 + 2s)) << "a number the run never asked";
    // The last request was at 2 s, so the run's answers end at 5 s.
    EXPECT_FALSE(run.answers(2, t0 + 5001ms));

    // 3001 ms after the last request, just too late to join it, so a new run starts without the
    // old one's numbers.
    EXPECT_TRUE(run.request(3, t0 + 5001ms));
    EXPECT_EQ(run.id(), 2u);
    EXPECT_FALSE(run.answers(1, t0 + 5001ms)) << "the last run's number";
    // Asks as many further numbers as a run can keep. With 3 that makes one too many, so 3 is
    // dropped and 4 is now the oldest kept.
    for (std::uint16_t seq = 4; seq < 4 + svc::kMaxRunSeqs; ++seq)
        run.request(seq, t0 + 5001ms);
    EXPECT_FALSE(run.answers(3, t0 + 5001ms)) << "only the latest numbers are kept";
    EXPECT_TRUE(run.answers(4, t0 + 5001ms));

    // Starts a run although the last request was less than 3 s ago, and starts it with no numbers,
    // so answers to 4 no longer count.
    run.restart(t0 + 6s);
    EXPECT_EQ(run.id(), 3u);
    EXPECT_FALSE(run.answers(4, t0 + 6s));
}

TEST(TerminalTable, WhenFullOnlyAnAnswerToTheRunPushesOutATerminalThatDidNotAnswerIt) {
    // Three places, filled a few milliseconds apart, so that it is clear who was heard least
    // recently. Number 0 marks a report that answers no request.
    TerminalTable table(3);
    table.take("T1", 0, terminal("T1", 1), t0);
    table.take("T2", 0, terminal("T2", 2), t0 + 1ms);
    table.take("T3", 0, terminal("T3", 3), t0 + 2ms);
    table.discoveryRequest(7, t0 + 1s);
    // Answering makes T2 part of the run and also more recently heard than T1 and T3.
    EXPECT_EQ(table.take("T2", 7, terminal("T2", 2), t0 + 1100ms).taken, TerminalTable::Taken::Yes);
    EXPECT_TRUE(table.answeredRun("T2"));

    EXPECT_EQ(table.take("X1", 0, terminal("X1", 9), t0 + 1200ms).taken, TerminalTable::Taken::TableFull)
        << "a report that answers no run";
    EXPECT_EQ(table.take("X1", 6, terminal("X1", 9), t0 + 1200ms).taken, TerminalTable::Taken::TableFull)
        << "an answer to a number the run never asked";
    const TerminalTable::Take t4 = table.take("T4", 7, terminal("T4", 4), t0 + 1300ms);
    EXPECT_EQ(t4.taken, TerminalTable::Taken::Yes);
    EXPECT_TRUE(t4.evicted);
    EXPECT_FALSE(table.find("T1")) << "the least recently heard of those outside the run";
    // With T3's answer T2, T3 and T4 have all answered the run, so even T5, which answers it as
    // well, finds nobody to push out.
    table.take("T3", 7, terminal("T3", 3), t0 + 1400ms);
    EXPECT_EQ(table.take("T5", 7, terminal("T5", 5), t0 + 1500ms).taken, TerminalTable::Taken::TableFull)
        << "every terminal answered the run";

    // A new run: those who answered the last one may give way again, least recently heard first.
    table.discoveryRequest(8, t0 + 5s);
    // The request at 5 s came 4 s after the last one, so it started a new run that nobody has
    // answered yet.
    EXPECT_FALSE(table.answeredRun("T2"));
    EXPECT_TRUE(table.take("T5", 8, terminal("T5", 5), t0 + 5100ms).evicted);
    // In order of hearing T2 came at 1.1 s, T4 at 1.3 s and T3 at 1.4 s, so T2 goes first and ids
    // 3, 4 and 5 are left.
    EXPECT_FALSE(table.find("T2"));
    EXPECT_EQ(ids(table.list(0, 100)), (std::vector<std::uint32_t>{3, 4, 5}));
}

TEST(TerminalTable, ListsByIdThenSerialAndForgetsOneOrAll) {
    TerminalTable table;
    table.take("S-C", 0, terminal("S-C", 1005), t0);
    table.take("S-B", 0, terminal("S-B", 3), t0);
    table.take("S-A", 0, terminal("S-A", 1005), t0);
    table.take("S-D", 0, terminal("S-D", 999), t0);
    table.take("S-B", 0, terminal("S-B", 1), t0); // a known serial updates in place
    EXPECT_EQ(table.size(), 4u);
    // S-B appears with its new id 1 and no longer with 3. The two terminals that share id 1005
    // both stay, since the serial is the key and not the id.
    EXPECT_EQ(ids(table.list(0, 5000)), (std::vector<std::uint32_t>{1, 999, 1005, 1005}));
    const std::vector<TerminalCfg> handsets = table.list(1000, 3000);
    ASSERT_EQ(handsets.size(), 2u);
    // S-A came in after S-C, so its place in front is due to the serial and not to the order of
    // arrival.
    EXPECT_STREQ(handsets[0].Serial, "S-A");
    // Both ends of the range count: the ids found are 1 and 999 themselves.
    EXPECT_EQ(table.count(1, 999), 2u);

    table.forget("S-D");
    EXPECT_FALSE(table.find("S-D"));
    EXPECT_EQ(table.count(1, 999), 1u);

    table.discoveryRequest(1, t0);
    table.forgetAll(t0 + 1s);
    EXPECT_EQ(table.size(), 0u);
    table.take("S-A", 1, terminal("S-A", 1005), t0 + 1100ms);
    EXPECT_FALSE(table.answeredRun("S-A")) << "the forgotten run's request is not the new run's";
}

// A report finds its terminal by the hash of its serial; the listing walks the table itself. Through
// growth, evictions, forgets and forgetAll both must always agree, for every serial.
TEST(TerminalTable, FindAgreesWithTheListingThroughEvictionsAndForgets) {
    // 600 serials compete for 200 places, so the table fills and evictions happen throughout.
    TerminalTable table(200);
    std::vector<std::string> pool;
    // 7919 shares no factor with 100000, so the numbers do not repeat within the pool, yet they
    // jump about: 13 gives 102947 % 100000 = 2947. Equal serials would make two pool entries one
    // terminal and upset the check of ids.
    for (int i = 0; i < 600; ++i)
        pool.push_back("HS" + std::to_string(i * 7919 % 100000));
    std::uint32_t state = 12345;
    // A simple generator with a fixed seed, so a failure comes back at the same step in every run.
    // The multiplication wraps at 32 bits as unsigned arithmetic may, and the lowest 8 bits are
    // dropped because they repeat soonest.
    const auto next = [&state](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    auto t = t0;
    for (int step = 0; step < 20000; ++step) {
        t += 1ms;
        const std::uint32_t i = next(static_cast<std::uint32_t>(pool.size()));
        // Of 100 draws 2 are requests and 10 forget one terminal. Draw 12 empties the table only
        // at every seventh step, about once in 700 steps, so there is time for it to fill again;
        // all other draws are reports.
        const std::uint32_t what = next(100);
        if (what < 2)
            table.discoveryRequest(static_cast<std::uint16_t>(step % 50 + 1), t);
        else if (what < 12)
            table.forget(pool[i]);
        else if (what == 12 && step % 7 == 0)
            table.forgetAll(t);
        else
            table.take(pool[i], static_cast<std::uint16_t>(next(3) == 0 ? 0 : step % 50 + 1),
                       terminal(pool[i], 1000 + i), t);
        // Checking all 600 serials at every step would be slow, so it is done every 500 steps and
        // once more at the very end.
        if (step % 500 != 0 && step != 19999)
            continue;
        // Each terminal's id is 1000 plus its place in the pool, which leads from a listed record
        // back to its serial.
        std::vector<bool> listed(pool.size());
        for (const TerminalCfg& cfg : table.list(0, 5000))
            listed[cfg.Id - 1000] = true;
        for (std::size_t k = 0; k < pool.size(); ++k) {
            const auto found = table.find(pool[k]);
            ASSERT_EQ(found.has_value(), listed[k]) << pool[k] << " at step " << step;
            if (found) {
                // Being found is not enough: a lookup that ended at another serial's entry would
                // show the wrong id here.
                ASSERT_EQ(found->Id, 1000 + k);
            }
        }
    }
    // Keeps the test honest: on a nearly empty table the lookups and the listing would agree
    // without proving much.
    EXPECT_GT(table.size(), 100u);
}

// After a download the handsets are forgotten and asked again; an answer to an earlier request
// still on its way would show the CRCs of before the download.
TEST(TerminalTable, AnAnswerToARequestMadeBeforeTheTableWasForgottenIsNotTaken) {
    TerminalTable table;
    table.discoveryRequest(7, t0);
    table.discoveryRequest(8, t0 + 400ms);
    table.forgetAll(t0 + 1s);
    table.discoveryRequest(9, t0 + 2s);
    // All four use one serial, so the outcome depends on the number alone: 7 and 8 were asked
    // before the table was forgotten at 1 s, 9 after it.
    const struct {
        std::uint16_t seq;
        TerminalTable::Taken taken;
    } cases[] = {
        {7, TerminalTable::Taken::Stale},
        {8, TerminalTable::Taken::Stale},
        {9, TerminalTable::Taken::Yes},
        {0, TerminalTable::Taken::Yes}, // never asked: not known to be old
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.take("HS-1", c.seq, terminal("HS-1", 1001), t0 + 2100ms).taken, c.taken) << c.seq;
    // 9 and 0 updated the same terminal.
    EXPECT_EQ(table.size(), 1u);

    // A number asked again once the counter came round is fresh; a second forget keeps only the
    // numbers asked since the first.
    table.discoveryRequest(7, t0 + 3s);
    EXPECT_EQ(table.take("HS-2", 7, terminal("HS-2", 1002), t0 + 3100ms).taken, TerminalTable::Taken::Yes);
    table.forgetAll(t0 + 4s);
    // 8 was last asked before the first forget, so after the second it is no longer remembered as
    // old and counts like a number never asked. 9 was asked between the two and is refused.
    EXPECT_EQ(table.take("HS-2", 8, terminal("HS-2", 1002), t0 + 4100ms).taken, TerminalTable::Taken::Yes);
    EXPECT_EQ(table.take("HS-2", 9, terminal("HS-2", 1002), t0 + 4100ms).taken, TerminalTable::Taken::Stale);
}

TEST(InterfaceWatch, AnInterfaceThatComesUpIsSeenAtMostOnceAnInterval) {
    // A venue's broadcast address whose interface is not up yet: nothing of its subnet is taken.
    std::vector<svc::NetInterface> up;
    int reads = 0;
    const wire::Endpoint device{inet_addr("192.168.1.255"), 47810};
    svc::InterfaceWatch watch(
        device,
        [&] {
            ++reads;
            return up;
        },
        t0);
    // With no interface up when the watch was made, the address cannot be recognised as a
    // broadcast address.
    EXPECT_FALSE(watch.broadcast());
    const wire::Endpoint neighbour{inet_addr("192.168.1.7"), 47810};
    // Interfaces are given in host byte order, hence ntohl, while endpoints keep the network order
    // of inet_addr. The mask puts .20 in the subnet whose broadcast address is .255, the device's
    // own.
    up.push_back({ntohl(inet_addr("192.168.1.20")), 0xFFFFFF00, true});

    // Taken after construction, so a reading made there does not count against the check below.
    const int before = reads;
    svc::InterfaceWatch::Verdict v = watch.check(neighbour, t0 + 999ms);
    EXPECT_FALSE(v.accepted);
    EXPECT_FALSE(v.rebuilt);
    EXPECT_EQ(reads, before) << "not looked at again within the interval";

    // The interval's end is enough for another look, and the sender that caused it is judged by
    // the new filter at once, so its message is not lost.
    v = watch.check(neighbour, t0 + svc::kFilterRebuildInterval);
    EXPECT_TRUE(v.rebuilt);
    EXPECT_TRUE(v.broadcast);
    EXPECT_TRUE(v.accepted);
    EXPECT_TRUE(watch.broadcast());
    // The address lies in the subnet but the port is not 47810, so the two parts of the verdict
    // differ. A refusal can lead to a new reading, but the last was at 1 s and the interval is not
    // over.
    v = watch.check(wire::Endpoint{inet_addr("192.168.1.7"), 5353}, t0 + 1500ms);
    EXPECT_FALSE(v.accepted);
    EXPECT_TRUE(v.addressAccepted) << "a device's address from another port";
    EXPECT_FALSE(v.rebuilt) << "built 0.5 s ago";
}
