// The roster and its supervisor driven tick by tick on a test clock: states, alerts and journal
// notes, the checks waiting for the operator, the roster's batches, the checks over a venue file.

#include "sim/Venue.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/SupervisionRig.h"
#include "venue/Roster.h"
#include "venue/Supervisor.h"

#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include <nlohmann/json.hpp>

using qelvo::test::discoveries;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;
using qelvo::test::Rig;
using qelvo::venue::DeviceState;
using qelvo::venue::Roster;

class SupervisionTest : public QObject {
    Q_OBJECT

private slots:
    void aHandsetThatStopsAnsweringIsOfflineAfterTwoChecksAndRecovers() {
        FakeKvDevice device;
        // Table 5, known from the roster and not heard this run, is served by the handset alone.
        const TerminalCfg desk = makeTerminal("D-5", 5);
        device.roster[{KV_ROSTER_TERMINAL, "D-5"}] = {
            KV_ROSTER_TERMINAL,
            "D-5",
            5,
            "",
            QByteArray(reinterpret_cast<const char*>(&desk), sizeof desk),
            1'700'000'000,
            1'700'000'000};
        Rig rig(device, 60);
        QVERIFY(rig.roster->loadRoster());
        const auto unserved = [&] {
            QStringList out;
            for (const qelvo::venue::Problem& p : rig.roster->problems())
                if (p.kind == qelvo::venue::ProblemKind::TableUnserved)
                    out << p.text;
            return out;
        };
        TerminalCfg handset = makeTerminal("HS-1", 1003);
        handset.PriorityTables[0] = 5;
        rig.roster->terminalReported(handset);
        rig.advance(10'000); // the first check
        QCOMPARE(discoveries(device), 1);
        rig.advance(5'000);
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::NoAnswer);
        QVERIFY(rig.notifier.notices.isEmpty()); // one missed check may be one lost datagram
        QCOMPARE(rig.roster->counts().fallen, 0);
        QCOMPARE(unserved(), QStringList{}); // and its tables are still served
        rig.advance(60'000);
        QCOMPARE(discoveries(device), 4); // a check every 20 s at the 60 s interval
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::Offline);
        QCOMPARE(unserved(), QStringList{QStringLiteral("桌面机 5 没有在线的手持机服务")});
        QCOMPARE(device.journalNotes, QStringList{QStringLiteral("HS-1 1003 手持机 1003 未响应")});
        QCOMPARE(rig.notifier.notices, QStringList{QStringLiteral("设备离线: 手持机 1003 未响应")});
        QCOMPARE(rig.roster->counts().fallen, 1);
        rig.advance(120'000); // still away: nothing more is said
        QCOMPARE(rig.notifier.notices.size(), 1);

        rig.roster->terminalReported(handset);
        rig.advance(1'000); // the return is told at the tick
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::Online);
        QCOMPARE(device.journalNotes.last(), QStringLiteral("HS-1 1003 恢复"));
        QCOMPARE(rig.notifier.notices.last(), QStringLiteral("设备恢复: 手持机 1003 恢复"));
        QCOMPARE(rig.roster->counts().fallen, 0);
    }

    // The console's window, and so its supervisor, is made before the service starts: the checks
    // follow the service's interval once it says it, a venue's "no checks" included.
    void theChecksFollowTheServicesIntervalOnceItStarts() {
        const struct {
            int interval;
            int fewest, most; // checks in the 31 s after the start
        } cases[] = {{6, 5, 5}, {0, 0, 0}, {60, 2, 2}};
        for (const auto& c : cases) {
            FakeKvDevice device;
            device.serviceUp = false;
            device.health.SupervisionInterval = c.interval;
            qint64 now = 0;
            qelvo::venue::Supervisor::Options options = qelvo::venue::Supervisor::serviceOptions(device);
            options.nowMs = [&now] { return now; };
            Roster roster(device);
            qelvo::venue::Supervisor supervisor(roster, device, nullptr, options);
            now += 1'000;
            supervisor.tick(); // the service is not up yet
            device.serviceUp = true;
            for (int tick = 0; tick < 30; ++tick) {
                now += 1'000;
                supervisor.tick();
            }
            // At 6 s a check is due every 2 s, and each waits 5 s for the last one's answers.
            QVERIFY2(discoveries(device) >= c.fewest && discoveries(device) <= c.most,
                     qPrintable(
                         QStringLiteral("interval %1: %2 checks").arg(c.interval).arg(discoveries(device))));
        }
    }

    // At the default interval a terminal that falls silent, whenever it does, reads "未响应" within
    // 30 s and "离线" within 60 s; a shorter interval is faster still.
    void aSilentTerminalIsSeenWithinTheInterval() {
        const struct {
            int interval;
            qint64 silentAtMs; // after the start; it answers every check until then
            qint64 noAnswerWithinMs, offlineWithinMs;
        } cases[] = {
            {60, 16'000, 30'000, 60'000}, // just after the first check's answers were judged
            {60, 29'000, 30'000, 60'000}, // just before the second check
            {60, 47'000, 30'000, 60'000},
            {15, 16'000, 15'000, 20'000},
        };
        for (const auto& c : cases) {
            FakeKvDevice device;
            Rig rig(device, c.interval);
            rig.roster->terminalReported(makeTerminal("D-1", 12));
            int answered = 0;
            while (rig.now < c.silentAtMs) {
                rig.advance(1'000);
                if (discoveries(device) > answered) { // the check is out: the terminal answers it
                    answered = discoveries(device);
                    rig.roster->terminalReported(makeTerminal("D-1", 12));
                }
            }
            QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "D-1"), DeviceState::Online);
            qint64 noAnswerMs = -1, offlineMs = -1;
            while (offlineMs < 0 && rig.now < c.silentAtMs + 200'000) {
                rig.advance(1'000);
                const DeviceState state = rig.state(KV_ROSTER_TERMINAL, "D-1");
                if (state != DeviceState::Online && noAnswerMs < 0)
                    noAnswerMs = rig.now - c.silentAtMs;
                if (state == DeviceState::Offline)
                    offlineMs = rig.now - c.silentAtMs;
            }
            const QString seen =
                QStringLiteral("interval %1, silent at %2 s: 未响应 after %3 s, 离线 after %4 s")
                    .arg(c.interval)
                    .arg(c.silentAtMs / 1000)
                    .arg(noAnswerMs / 1000)
                    .arg(offlineMs / 1000);
            QVERIFY2(noAnswerMs > 0 && noAnswerMs <= c.noAnswerWithinMs, qPrintable(seen));
            QVERIFY2(offlineMs > noAnswerMs && offlineMs <= c.offlineWithinMs, qPrintable(seen));
        }
    }

    // A first start with an empty roster: the checks find the venue's terminals without a refresh,
    // within one interval, and still wait while the operator's dialog is on the network.
    void anEmptyRosterIsCheckedToo() {
        FakeKvDevice device;
        Rig rig(device, 60);
        rig.advance(10'000);
        QCOMPARE(discoveries(device), 1);
        rig.roster->terminalReported(makeTerminal("D-1", 12)); // its answer
        rig.advance(20'000);
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "D-1"), DeviceState::Online);
        QCOMPARE(rig.roster->counts().desktopKnown, 1);

        FakeKvDevice busyDevice;
        Rig busy(busyDevice, 60);
        busy.busy = true;
        busy.advance(60'000);
        QCOMPARE(discoveries(busyDevice), 0);
        busy.busy = false;
        busy.advance(4'000);
        QCOMPARE(discoveries(busyDevice), 1);
    }

    // Read from the roster at a restart: unconfirmed, and the checks take them as there, so the
    // problems do not jump to every table before the first check; after it the silent ones are
    // offline, without alerts, and listed as problems of their own.
    void aRestartShowsUnconfirmedDevicesUntilTheFirstCheck() {
        FakeKvDevice device;
        {
            Rig first(device);
            first.roster->bsReported("BS-1", makeBs(60, 1));
            first.roster->terminalReported(makeTerminal("D-1", 1, "", 60, 1));
            first.roster->terminalReported(makeTerminal("D-2", 2, "", 60, 1));
            TerminalCfg handset = makeTerminal("HS-1", 1003, "", 60, 1);
            handset.PriorityTables[0] = 1;
            handset.PriorityTables[1] = 2;
            first.roster->terminalReported(handset);
            QVERIFY(first.roster->flush());
        }
        Rig rig(device);
        QVERIFY(rig.roster->loadRoster());
        for (const auto& d : rig.roster->devices())
            QCOMPARE(d.state, DeviceState::Unconfirmed);
        const auto problemTexts = [&rig] {
            QStringList texts;
            for (const qelvo::venue::Problem& p : rig.roster->problems())
                texts << p.text;
            return texts;
        };
        QCOMPARE(problemTexts().join("|"), QString());
        QCOMPARE(rig.roster->counts().problems, 0);
        const auto announcing = [&rig](qint64 ms) { // the base station announces every second
            for (qint64 t = 0; t < ms; t += 1'000) {
                rig.roster->bsReported("BS-1", makeBs(60, 1));
                rig.advance(1'000);
            }
        };
        announcing(10'000); // the first check
        QCOMPARE(discoveries(device), 1);
        TerminalCfg handset = makeTerminal("HS-1", 1003, "", 60, 1);
        handset.PriorityTables[0] = 1;
        handset.PriorityTables[1] = 2;
        rig.roster->terminalReported(handset);
        rig.roster->terminalReported(makeTerminal("D-1", 1, "", 60, 1));
        announcing(4'000);
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "D-2"), DeviceState::Unconfirmed);
        QCOMPARE(problemTexts().join("|"), QString());
        announcing(1'000);
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "D-2"), DeviceState::Offline);
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "D-1"), DeviceState::Online);
        QVERIFY(rig.notifier.notices.isEmpty());
        QVERIFY(device.journalNotes.isEmpty());
        QCOMPARE(problemTexts(), QStringList{QStringLiteral("桌面机 2 离线")});
        QCOMPARE(rig.roster->counts().problems, 0); // the status line counts the offline apart
    }

    // Not answering and offline devices are problems, counted by the status line beside the checks'.
    void statesAreProblemsAndCounted() {
        FakeKvDevice device;
        Rig rig(device);
        rig.roster->terminalReported(makeTerminal("HS-1", 1003));
        rig.roster->terminalReported(makeTerminal("HS-2", 1004));
        rig.advance(15'000);
        QCOMPARE(rig.roster->counts().noAnswer, 2);
        QCOMPARE(rig.roster->problems().size(), std::size_t(2));
        QCOMPARE(rig.roster->problems()[0].text, QStringLiteral("手持机 1003 未响应"));
        QCOMPARE(rig.roster->problems()[0].kind, qelvo::venue::ProblemKind::DeviceNoAnswer);
        rig.roster->terminalReported(makeTerminal("HS-2", 1004));
        rig.advance(20'000);
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::Offline);
        QCOMPARE(rig.roster->counts().noAnswer, 1); // HS-2 missed the second check
        QCOMPARE(rig.roster->counts().fallen, 1);
        QCOMPARE(rig.roster->problems()[0].text, QStringLiteral("手持机 1004 未响应"));
        QCOMPARE(rig.roster->problems()[1].text, QStringLiteral("手持机 1003 离线"));
    }

    // The generated venue, as the demo plays it: its handsets serve every table but one.
    void theGeneratedVenueHasOneUnservedTable() {
        for (const auto& counts : {qelvo::sim::VenueCounts{3, 12, 6}, qelvo::sim::VenueCounts{1, 999, 2001},
                                   qelvo::sim::VenueCounts{1, 60, 2}}) {
            const qelvo::sim::Venue venue = qelvo::sim::generateVenue(counts, "GBK");
            FakeKvDevice device;
            Rig rig(device);
            for (const qelvo::sim::SimBaseStation& bs : venue.baseStations)
                rig.roster->bsReported(QByteArray::fromStdString(bs.serial), bs.cfg);
            for (const qelvo::sim::SimTerminal& t : venue.terminals)
                rig.roster->terminalReported(t.cfg);
            rig.roster->publish();
            QStringList problems;
            for (const qelvo::venue::Problem& p : rig.roster->problems())
                problems << p.text;
            QCOMPARE(problems,
                     QStringList{QStringLiteral("桌面机 %1 没有在线的手持机服务").arg(counts.desktops)});
        }
    }

    void anAnswerWithinTheCheckKeepsTheTerminalOnline() {
        FakeKvDevice device;
        Rig rig(device, 60);
        rig.roster->terminalReported(makeTerminal("D-1", 12));
        rig.advance(11'000);
        rig.roster->terminalReported(makeTerminal("D-1", 12));
        rig.advance(140'000);
        // Checks keep coming, every 20 s at the 60 s interval.
        QCOMPARE(discoveries(device), 8);
    }

    void checksWaitForTheOperatorAndStopAtZero() {
        FakeKvDevice device;
        Rig rig(device, 60);
        rig.roster->terminalReported(makeTerminal("D-1", 12));
        rig.busy = true;
        rig.advance(30'000);
        QCOMPARE(discoveries(device), 0);
        rig.busy = false;
        rig.advance(2'000); // a quiet spell after the operator's refresh comes first
        QCOMPARE(discoveries(device), 0);
        rig.advance(2'000);
        QCOMPARE(discoveries(device), 1);

        FakeKvDevice off;
        Rig none(off, 0);
        none.roster->terminalReported(makeTerminal("D-1", 12));
        none.advance(600'000);
        QCOMPARE(discoveries(off), 0);
    }

    void aSilentBaseStationGoesOfflineAndARestartIsNotAnAlert() {
        FakeKvDevice device;
        Rig rig(device);
        rig.roster->bsReported("BS-1", makeBs(60, 1));
        rig.roster->bsReported("BS-2", makeBs(60, 1));
        rig.supervisor->deviceGone(KV_ROSTER_BASE_STATION, "BS-2"); // written: it restarts
        rig.advance(6'000);
        QCOMPARE(rig.state(KV_ROSTER_BASE_STATION, "BS-1"), DeviceState::Offline);
        QCOMPARE(rig.state(KV_ROSTER_BASE_STATION, "BS-2"), DeviceState::Restarting);
        QCOMPARE(device.journalNotes, QStringList{QStringLiteral("BS-1 0 基站离线")});
        rig.roster->bsReported("BS-2", makeBs(60, 1));
        rig.roster->publish();
        QCOMPARE(rig.state(KV_ROSTER_BASE_STATION, "BS-2"), DeviceState::Online);
        QCOMPARE(rig.notifier.notices, QStringList{QStringLiteral("设备离线: 基站 BS-1 离线")});
        // A restart that never ends is a device gone.
        rig.supervisor->deviceGone(KV_ROSTER_BASE_STATION, "BS-2");
        rig.advance(31'000);
        QCOMPARE(rig.state(KV_ROSTER_BASE_STATION, "BS-2"), DeviceState::Offline);
    }

    // A write's removal request marks a restart only on a base station that was there to take it:
    // a terminal is not restarted by a write, and a silent device stays what it was.
    void onlyABaseStationThatTookAWriteRestarts() {
        const struct {
            const char* name;
            int kind;
            bool offlineFirst;
            DeviceState after;
            int online; // of its kind, counted by the status line
        } cases[] = {
            {"offline handset", KV_ROSTER_TERMINAL, true, DeviceState::Offline, 0},
            {"online handset", KV_ROSTER_TERMINAL, false, DeviceState::Online, 1},
            {"offline base station", KV_ROSTER_BASE_STATION, true, DeviceState::Offline, 0},
            {"online base station", KV_ROSTER_BASE_STATION, false, DeviceState::Restarting, 1},
        };
        for (const auto& c : cases) {
            FakeKvDevice device;
            Rig rig(device);
            const QByteArray serial = c.kind == KV_ROSTER_BASE_STATION ? "BS-1" : "HS-1";
            const auto report = [&] {
                if (c.kind == KV_ROSTER_BASE_STATION)
                    rig.roster->bsReported(serial, makeBs(60, 1));
                else
                    rig.roster->terminalReported(makeTerminal(serial, 1003));
            };
            report();
            if (c.offlineFirst)
                rig.advance(c.kind == KV_ROSTER_BASE_STATION ? 6'000 : 75'000);
            else
                rig.advance(1'000);
            const qsizetype notices = rig.notifier.notices.size();
            rig.supervisor->deviceGone(c.kind, serial); // the write engine's or a dialog's
            rig.advance(1'000);
            const qelvo::venue::VenueCounts counts = rig.roster->counts();
            const int online = c.kind == KV_ROSTER_BASE_STATION ? counts.bsOnline : counts.handsetOnline;
            const QString seen =
                QStringLiteral("%1: %2, %3 online")
                    .arg(QLatin1String(c.name), qelvo::venue::stateText(rig.state(c.kind, serial)))
                    .arg(online);
            QVERIFY2(rig.state(c.kind, serial) == c.after && online == c.online, qPrintable(seen));
            // Nothing came back or fell because of the write.
            rig.advance(40'000 - (c.kind == KV_ROSTER_TERMINAL ? 20'000 : 0));
            QVERIFY2(rig.notifier.notices.size() == notices + (c.after == DeviceState::Restarting), c.name);
        }
    }

    // Devices coming back are told at the tick as falls are: three or more make one summary.
    void manyComingBackAtOnceMakeOneSummary() {
        FakeKvDevice device;
        Rig rig(device);
        for (int i = 0; i < 300; ++i)
            rig.roster->terminalReported(makeTerminal("HS-" + QByteArray::number(i), uint32_t(1000 + i)));
        rig.roster->bsReported("BS-1", makeBs(60, 1));
        rig.advance(75'000); // the base station and the handsets fall
        QCOMPARE(rig.notifier.notices.size(), 2);
        QCOMPARE(rig.notifier.notices, (QStringList{QStringLiteral("设备离线: 基站 BS-1 离线"),
                                                    QStringLiteral("设备状态: 300 台设备离线")}));
        rig.notifier.notices.clear();
        device.journalNotes.clear();

        for (int i = 0; i < 300; ++i)
            rig.roster->terminalReported(makeTerminal("HS-" + QByteArray::number(i), uint32_t(1000 + i)));
        rig.roster->bsReported("BS-1", makeBs(60, 1));
        QCOMPARE(rig.notifier.notices.size(), 0); // told at the tick
        rig.advance(1'000);
        QCOMPARE(rig.notifier.notices, QStringList{QStringLiteral("设备状态: 301 台设备恢复")});
        QCOMPARE(device.journalNotes.size(), 301); // the journal has each
        QCOMPARE(rig.roster->counts().fallen, 0);

        // Fewer than three are told one by one, in the same tick; one removed meanwhile is not told.
        rig.advance(120'000);
        QCOMPARE(rig.roster->counts().fallen, 301);
        rig.notifier.notices.clear();
        for (int i = 0; i < 3; ++i)
            rig.roster->terminalReported(makeTerminal("HS-" + QByteArray::number(i), uint32_t(1000 + i)));
        QVERIFY(rig.roster->remove(KV_ROSTER_TERMINAL, "HS-0"));
        rig.advance(1'000);
        QCOMPARE(rig.notifier.notices, (QStringList{QStringLiteral("设备恢复: 手持机 1001 恢复"),
                                                    QStringLiteral("设备恢复: 手持机 1002 恢复")}));
    }

    void manyFallingAtOnceMakeOneSummary() {
        for (int falling : {3, 4}) {
            FakeKvDevice device;
            Rig rig(device);
            for (int i = 1; i <= falling; ++i)
                rig.roster->bsReported("BS-" + QByteArray::number(i), makeBs(60, 1));
            rig.advance(6'000);
            QCOMPARE(rig.notifier.notices,
                     QStringList{QStringLiteral("设备状态: %1 台设备离线").arg(falling)});
            QCOMPARE(device.journalNotes.size(), falling); // the journal has each
        }
    }

    // Another console holding the file is not a failure: the batch goes with a later tick.
    void aBusyRosterIsWrittenLaterWithoutABox() {
        FakeKvDevice device;
        device.rosterBusyWrites = 2;
        Rig rig(device);
        QSignalSpy failed(rig.roster.get(), &Roster::rosterFailed);
        rig.roster->terminalReported(makeTerminal("D-1", 12));
        QVERIFY(!rig.roster->flush());
        QVERIFY(!rig.roster->flush());
        QVERIFY(rig.roster->flush());
        QCOMPARE(failed.size(), 0);
        QCOMPARE(device.roster.size(), std::size_t(1));
    }

    void rosterFailureIsToldOnce() {
        FakeKvDevice device;
        device.rosterBroken = true;
        Rig rig(device);
        QSignalSpy failed(rig.roster.get(), &Roster::rosterFailed);
        rig.roster->terminalReported(makeTerminal("D-1", 12));
        QVERIFY(!rig.roster->flush());
        rig.roster->terminalReported(makeTerminal("D-1", 13));
        QVERIFY(!rig.roster->flush());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("数据库读写失败（disk I/O error）"));
        // What was heard is still shown.
        QCOMPARE(rig.roster->devices().size(), std::size_t(1));
    }

    // The venue as kvsim plays it from a file, through the roster's own reading of the records.
    void aVenueFileWithThreeFaultsGivesExactlyThoseThree() {
        std::ifstream file(QELVO_TEST_VENUE_FILE);
        QVERIFY(file);
        const qelvo::sim::Venue venue = qelvo::sim::venueFromJson(nlohmann::json::parse(file), "GBK");
        FakeKvDevice device;
        Rig rig(device);
        for (const qelvo::sim::SimBaseStation& bs : venue.baseStations)
            rig.roster->bsReported(QByteArray::fromStdString(bs.serial), bs.cfg);
        for (const qelvo::sim::SimTerminal& t : venue.terminals)
            rig.roster->terminalReported(t.cfg);
        rig.roster->publish();
        QStringList problems;
        for (const qelvo::venue::Problem& p : rig.roster->problems())
            problems << p.text;
        QCOMPARE(problems, (QStringList{QStringLiteral("ID 3 重复（2 台设备）"),
                                        QStringLiteral("手持机 1001 的信道 61 与基站的 60 不同"),
                                        QStringLiteral("桌面机 2 没有在线的手持机服务")}));
        QCOMPARE(rig.roster->counts().problems, 3);
        const auto problemOf = [&](const char* serial) {
            return rig.roster->devices()[std::size_t(rig.roster->indexOf(KV_ROSTER_TERMINAL, serial))]
                .problem;
        };
        QCOMPARE(problemOf("TABLE-3B"), QStringLiteral("ID 3 重复（2 台设备）"));
        QVERIFY(problemOf("TABLE-1").isEmpty());
    }
};

QTEST_GUILESS_MAIN(SupervisionTest)
#include "SupervisionTest.moc"
