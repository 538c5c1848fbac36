// The write engine over the recording double, its ticks driven by the test.

#include "venue/WriteEngine.h"
#include "tests/support/FakeKvDevice.h"

#include <QSignalSpy>
#include <QTest>

#include <set>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;

namespace {

// Pads the number to four digits, so 1 gives HS0001 and 10 gives HS0010. The call strings expected
// below spell these serials out.
QByteArray serialOf(int n) {
    return QByteArray("HS") + QByteArray::number(n).rightJustified(4, '0');
}

/** A handset record as last read, and the same with channel 70: what the run writes. */
WriteTarget channelChange(int n) {
    WriteTarget t;
    t.kind = DeviceKind::Handset;
    t.serial = serialOf(n);
    // The second argument differs for each n, 1001 for the first handset, so no two targets share
    // a record.
    t.terminal = makeTerminal(t.serial, 1000 + static_cast<uint32_t>(n), "A", 70);
    return t;
}

// Short waits, so that a silent device fails after a few ticks. The resend interval of 3 falls
// inside the 5-tick wait. The number of attempts stays at the engine's default, which the verdict
// table below expects to be 2.
EngineOptions quick() {
    EngineOptions o;
    o.terminalConfirmTicks = 5;
    o.bsConfirmTicks = 5;
    o.resendEvery = 3;
    return o;
}

// Ticks the engine by hand until it stops and returns how many ticks that took. The limit keeps an
// engine that never finishes from hanging the test: the loop then gives up with the engine still
// running, and the caller's checks on the results fail.
int runToEnd(WriteEngine& engine, int limit = 1000) {
    int ticks = 0;
    while (engine.isRunning() && ticks < limit) {
        engine.tick();
        ++ticks;
    }
    return ticks;
}

// How the handset behaves in a data row. KeepsOldSettings reports all along but with channel 60,
// whereas Silent never reports at all; the engine has to give these two different reasons.
enum class Terminal { Answers, Silent, KeepsOldSettings, AnswersOnSecondAttempt, NotSent };

/** Sends fail (the service cannot send), so that no copy of the record ever went out. */
class UnsentFake : public FakeKvDevice {
public:
    int terminalSetConfig(TerminalCfg* cfg) override {
        // The base call still records the copy, so the checks on the order of calls hold for this
        // double too. Only the result changes, and a nonzero result means that the send failed.
        FakeKvDevice::terminalSetConfig(cfg);
        return 1;
    }
};

} // namespace

// Qt Test runs each private slot as a test and takes the rows for a test from the slot of the same
// name ending in _data. Each test builds its own double and engine, so no state passes from one to
// the next.
class WriteEngineTest : public QObject {
    Q_OBJECT

private slots:
    void terminalVerdicts_data() {
        QTest::addColumn<Terminal>("terminal");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<Reason>("reason");
        // A failing handset uses up both attempts before its verdict, so 1 appears only where the
        // first attempt is confirmed.
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("journalOutcome");
        QTest::newRow("confirmed") << Terminal::Answers << Verdict::Succeeded << Reason::None << 1
                                   << QStringLiteral("设置成功。");
        QTest::newRow("no report") << Terminal::Silent << Verdict::Failed << Reason::NoAnswer << 2
                                   << QStringLiteral("设置失败。");
        QTest::newRow("report with the old settings")
            << Terminal::KeepsOldSettings << Verdict::Failed << Reason::NotApplied << 2
            << QStringLiteral("设置失败。");
        QTest::newRow("confirmed by the retry") << Terminal::AnswersOnSecondAttempt << Verdict::Succeeded
                                                << Reason::None << 2 << QStringLiteral("设置成功。");
        QTest::newRow("nothing sent")
            << Terminal::NotSent << Verdict::Failed << Reason::NotSent << 2 << QStringLiteral("设置失败。");
    }

    void terminalVerdicts() {
        QFETCH(Terminal, terminal);
        QFETCH(Verdict, verdict);
        QFETCH(Reason, reason);
        QFETCH(int, attempts);
        QFETCH(QString, journalOutcome);

        UnsentFake unsent;
        FakeKvDevice plain;
        // Both doubles exist in every row, and the reference picks the one that the engine talks
        // to. The set-up and checks after this line are therefore the same for all rows.
        FakeKvDevice& device = terminal == Terminal::NotSent ? unsent : plain;
        WriteTarget t = channelChange(1);
        TerminalCfg old = t.terminal;
        // Channel is the only difference between the old record and the target, so it alone
        // decides whether a report counts as the new settings.
        old.Channel = 60;
        if (terminal != Terminal::Silent && terminal != Terminal::AnswersOnSecondAttempt)
            device.onlineTerminals[t.serial] = old;
        // False leaves the handset reporting channel 60 whatever is sent to it, which is what the
        // KeepsOldSettings and NotSent rows need.
        device.terminalsTakeWrites = terminal == Terminal::Answers;
        int forgets = 0;
        // Each attempt begins by forgetting the handset, so the second deleteOnlineTerminal marks
        // the start of the second attempt. The counter rises only for that call, because the test
        // on the call's name comes first in the condition.
        device.onCall = [&](const QString& call) {
            // The handset was restarting through the whole first attempt.
            if (call.startsWith("deleteOnlineTerminal") && ++forgets == 2 &&
                terminal == Terminal::AnswersOnSecondAttempt) {
                device.onlineTerminals[t.serial] = old;
                device.terminalsTakeWrites = true;
            }
        };

        WriteEngine engine(device, quick());
        QSignalSpy finished(&engine, &WriteEngine::finished);
        engine.start({t}, QStringLiteral("频道 -> 70"));
        runToEnd(engine);

        // One signal for the whole run, also when the handset needed a second attempt.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(engine.result(0).verdict, verdict);
        QCOMPARE(engine.result(0).reason, reason);
        QCOMPARE(engine.result(0).attempts, attempts);
        // Forgotten before the first copy: only a later report can confirm.
        QCOMPARE(device.calls.indexOf("deleteOnlineTerminal HS0001"), 0);
        QCOMPARE(device.calls.indexOf("terminalGone HS0001"), 1);
        QCOMPARE(device.calls.at(2), QStringLiteral("terminalSetConfig HS0001"));
        // One forget for each attempt, so a report left over from the first attempt cannot confirm
        // the second.
        QCOMPARE(device.count("deleteOnlineTerminal"), attempts);
        for (const TerminalCfg& written : device.terminalWrites)
            QCOMPARE(written.Channel, uint8_t{70});
        // The first journal entry already carries the final verdict. In the row confirmed by the
        // retry it reads as a success, so a failed first attempt must not be journalled by itself.
        // The batch entry closes the run and has to come last.
        QCOMPARE(device.journalCalls.first(), QStringLiteral("journalSetOutcome 2 HS0001 ") + journalOutcome);
        QVERIFY(device.journalCalls.last().startsWith("journalAddBatch"));
    }

    // A terminal that leaves the base stations' reach with its new settings: silence after the
    // copies is "已发送", a report with the old settings is tried again, the new ones confirm.
    void confirmLaterTakesSilenceAsSent_data() {
        QTest::addColumn<Terminal>("terminal");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<QString>("journalOutcome");
        // The same silence is Failed with NoAnswer in terminalVerdicts. Here it is no failure, so
        // it carries no reason either.
        QTest::newRow("silent") << Terminal::Silent << Verdict::Sent << Reason::None
                                << QStringLiteral("已发送，待确认");
        QTest::newRow("old settings") << Terminal::KeepsOldSettings << Verdict::Failed << Reason::NotApplied
                                      << QStringLiteral("设置失败。");
        QTest::newRow("new settings")
            << Terminal::Answers << Verdict::Succeeded << Reason::None << QStringLiteral("设置成功。");
    }

    void confirmLaterTakesSilenceAsSent() {
        QFETCH(Terminal, terminal);
        QFETCH(Verdict, verdict);
        QFETCH(Reason, reason);
        QFETCH(QString, journalOutcome);
        FakeKvDevice device;
        WriteTarget t = channelChange(1);
        TerminalCfg old = t.terminal;
        old.Channel = 60;
        if (terminal != Terminal::Silent)
            device.onlineTerminals[t.serial] = old;
        device.terminalsTakeWrites = terminal == Terminal::Answers;
        EngineOptions o = quick();
        // The only option that differs from the runs in terminalVerdicts, so any change in the
        // verdict comes from it.
        o.confirmLater = true;
        WriteEngine engine(device, o);
        engine.start({t}, {});
        runToEnd(engine);
        QCOMPARE(engine.result(0).verdict, verdict);
        QCOMPARE(engine.result(0).reason, reason);
        QCOMPARE(device.journalCalls.first(), QStringLiteral("journalSetOutcome 2 HS0001 ") + journalOutcome);
        // A sent device counts neither as a success nor as a failure, but in a part of its own at
        // the end of the summary.
        if (verdict == Verdict::Sent)
            QCOMPARE(engine.summary(), QStringLiteral("0 成功 / 0 失败 / 1 已发送"));
    }

    void recordNamingNoDeviceIsRefusedUnsent() {
        FakeKvDevice device;
        WriteTarget terminal = channelChange(1);
        // Only the serial inside the record is emptied; the target's own serial is still HS0001.
        // The refusal must therefore look at the record that would go out. The station below gets
        // nothing but its kind.
        terminal.terminal.Serial[0] = '\0';
        WriteTarget station;
        station.kind = DeviceKind::BaseStation;
        WriteEngine engine(device, quick());
        engine.start({terminal, station}, {});
        runToEnd(engine);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(engine.result(i).verdict, Verdict::Failed);
            QCOMPARE(engine.result(i).reason, Reason::NotSent);
        }
        // Not even a forget may reach the device, so the refusal has to come before the first step
        // of an attempt.
        QVERIFY(device.calls.isEmpty());
    }

    void confirmedOnTheTickAfterTheFirstCopy() {
        FakeKvDevice device;
        const WriteTarget t = channelChange(1);
        // The handset starts online with channel 60, so its first report after a copy shows
        // whether the change arrived.
        device.onlineTerminals[t.serial] = makeTerminal(t.serial, 1001, "A", 60);
        // Runs with the engine's default options instead of quick(), so the counts below also pin
        // those defaults.
        WriteEngine engine(device);
        engine.start({t}, {});
        engine.tick();
        // The first tick only sends. The second asks once and finds channel 70, which gives two
        // copies and one query in all.
        QCOMPARE(engine.result(0).verdict, Verdict::Running);
        engine.tick();
        QCOMPARE(engine.result(0).verdict, Verdict::Succeeded);
        QVERIFY(!engine.isRunning());
        QCOMPARE(device.count("terminalSetConfig"), 2);
        QCOMPARE(device.count("terminalConfigDiscovery"), 1);
    }

    void silentTerminalIsSentACopyNowAndThen() {
        FakeKvDevice device;
        EngineOptions o = quick();
        // A single attempt, because a retry would add its own copies and queries to the counts
        // below.
        o.attempts = 1;
        o.terminalWrites = 2;
        o.resendEvery = 3;
        o.terminalConfirmTicks = 9;
        WriteEngine engine(device, o);
        engine.start({channelChange(1)}, {});
        const int ticks = runToEnd(engine);
        // Copies on ticks 1 and 2, then every third tick; asked on every tick after the first.
        QCOMPARE(ticks, 11);
        QCOMPARE(device.count("terminalSetConfig"), 2 + 2);
        QCOMPARE(device.count("terminalConfigDiscovery"), 9);
        QCOMPARE(engine.result(0).reason, Reason::NoAnswer);
    }

    void concurrencyBoundIsRespected() {
        FakeKvDevice device;
        std::vector<WriteTarget> targets;
        for (int n = 1; n <= 10; ++n) {
            // Odd handsets are online with channel 70 and get confirmed; even ones stay silent and
            // fail. Ten targets thus give 5 successes and 5 failures, with slots freed at
            // different times.
            targets.push_back(channelChange(n));
            if (n % 2)
                device.onlineTerminals[targets.back().serial] = targets.back().terminal;
        }
        EngineOptions o = quick();
        o.maxInFlight = 3;
        WriteEngine engine(device, o);
        engine.start(targets, {});
        std::set<QByteArray> seen;
        int most = 0;
        while (engine.isRunning()) {
            engine.tick();
            // The highest count is kept as well, because an engine running one device at a time
            // would also stay within the bound. Reaching exactly 3 shows that the slots are really
            // used.
            most = std::max(most, engine.inFlight());
            QVERIFY(engine.inFlight() <= 3);
        }
        QCOMPARE(most, 3);
        QCOMPARE(engine.countOf(Verdict::Succeeded), 5);
        QCOMPARE(engine.countOf(Verdict::Failed), 5);
        QCOMPARE(engine.summary(), QStringLiteral("5 成功 / 5 失败"));
        // Started in the order given.
        QStringList forgotten;
        // Silent handsets are forgotten again on their second attempt, so repeats are skipped and
        // each serial keeps the place of its first start.
        for (const QString& c : device.calls)
            if (c.startsWith("deleteOnlineTerminal") && !forgotten.contains(c))
                forgotten << c;
        QCOMPARE(forgotten.first(), QStringLiteral("deleteOnlineTerminal HS0001"));
        QCOMPARE(forgotten.last(), QStringLiteral("deleteOnlineTerminal HS0010"));
    }

    void cancelEndsWaitingAndRunningDevices() {
        FakeKvDevice device;
        std::vector<WriteTarget> targets;
        for (int n = 1; n <= 5; ++n)
            targets.push_back(channelChange(n)); // none answers
        EngineOptions o = quick();
        // With two slots and no answers, HS0001 and HS0002 are under way after two ticks and the
        // other three still wait. Cancelling must end both groups.
        o.maxInFlight = 2;
        WriteEngine engine(device, o);
        QSignalSpy finished(&engine, &WriteEngine::finished);
        engine.start(targets, {});
        engine.tick();
        engine.tick();
        const int sent = device.count("terminalSetConfig");
        engine.cancel();
        // No event loop runs here, so the signal must have been emitted before cancel() returned.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!engine.isRunning());
        QCOMPARE(engine.countOf(Verdict::Cancelled), 5);
        QCOMPARE(engine.summary(), QStringLiteral("0 成功 / 0 失败 / 5 已取消"));
        // A tick after the end must do nothing; the number of copies stays as it was before the
        // cancel.
        engine.tick();
        QCOMPARE(device.count("terminalSetConfig"), sent);
        // Only the two that were under way had a write to give an outcome to.
        QCOMPARE(device.journalCalls.filter("journalSetOutcome 2 ").size(), 2);
        QVERIFY(device.journalCalls.filter("journalSetOutcome").first().endsWith(" 已取消"));
        // Cancelled devices are not failed ones, so there is nothing to retry.
        QVERIFY(!engine.retryFailed());
    }

    void retryRunsOnlyTheFailedDevices() {
        FakeKvDevice device;
        const std::vector<WriteTarget> targets{channelChange(1), channelChange(2), channelChange(3)};
        // The first and third handsets report channel 70 from the start. The second is silent and
        // becomes the one failure.
        device.onlineTerminals[targets[0].serial] = targets[0].terminal;
        device.onlineTerminals[targets[2].serial] = targets[2].terminal;
        WriteEngine engine(device, quick());
        engine.start(targets, QStringLiteral("频道 -> 70"));
        runToEnd(engine);
        QCOMPARE(engine.result(1).verdict, Verdict::Failed);

        // The failed handset comes online between the runs. The logs are then emptied, so that the
        // checks below see the calls of the retry alone.
        device.onlineTerminals[targets[1].serial] = targets[1].terminal;
        device.calls.clear();
        device.journalCalls.clear();
        QVERIFY(engine.retryFailed());
        // The run now holds one device, yet result() keeps the indexes of the original list: 1 is
        // still HS0002, and 0 keeps its earlier success.
        QCOMPARE(engine.runSize(), 1);
        runToEnd(engine);
        QCOMPARE(engine.result(1).verdict, Verdict::Succeeded);
        QCOMPARE(engine.result(0).verdict, Verdict::Succeeded);
        QCOMPARE(engine.summary(), QStringLiteral("1 成功 / 0 失败"));
        QVERIFY(device.calls.filter("HS0001").isEmpty());
        QVERIFY(device.calls.filter("HS0003").isEmpty());
        // The retry writes a batch entry of its own. It lists only HS0002 but reuses the
        // description given to start().
        QCOMPARE(device.journalCalls.last(),
                 QStringLiteral("journalAddBatch 1 成功 / 0 失败 | 频道 -> 70\nHS0002: 成功"));
        // The retry succeeded, so no failed device is left and a further retry is refused.
        QVERIFY(!engine.retryFailed());
    }

    void batchEntryListsEveryDeviceWithItsVerdict() {
        FakeKvDevice device;
        const std::vector<WriteTarget> targets{channelChange(1), channelChange(2)};
        device.onlineTerminals[targets[0].serial] = targets[0].terminal;
        WriteEngine engine(device, quick());
        engine.start(targets, QStringLiteral("频道 -> 70"));
        runToEnd(engine);
        QCOMPARE(device.journalCalls.filter("journalAddBatch").size(), 1);
        // The summary and the description share the first line, and each device follows on its own
        // line in the order given. A failure adds its reason in brackets. HS0002 has one line in
        // spite of its two attempts.
        QCOMPARE(device.journalCalls.last(), QStringLiteral("journalAddBatch 1 成功 / 1 失败 | 频道 -> 70\n"
                                                            "HS0001: 成功\nHS0002: 失败（未响应）"));
    }

    void baseStationVerdicts_data() {
        QTest::addColumn<int>("comesBackAfter"); // ticks after the write; -1 never
        QTest::addColumn<bool>("withNewSettings");
        QTest::addColumn<int>("sendResult");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<Reason>("reason");
        // Coming back after 3 falls within the 5 ticks that quick() allows a base station.
        QTest::newRow("returned with the new settings")
            << 3 << true << 0 << Verdict::Succeeded << Reason::None;
        QTest::newRow("never returned") << -1 << true << 0 << Verdict::Failed << Reason::NoAnswer;
        QTest::newRow("returned with the old settings")
            << 2 << false << 0 << Verdict::Failed << Reason::NotApplied;
        QTest::newRow("not sent") << -1 << true << 1 << Verdict::Failed << Reason::NotSent;
    }

    void baseStationVerdicts() {
        QFETCH(int, comesBackAfter);
        QFETCH(bool, withNewSettings);
        QFETCH(int, sendResult);
        QFETCH(Verdict, verdict);
        QFETCH(Reason, reason);

        FakeKvDevice device;
        device.bsSetConfigResult = sendResult;
        const BsCfg old = makeBs(60, 5555);
        WriteTarget t;
        t.kind = DeviceKind::BaseStation;
        t.serial = "BS1";
        t.bs = old;
        t.bs.Channel = 70;
        // A nonzero value in the reserved field, so that the check for 0 below proves that the
        // engine clears it before writing.
        t.bs.Reserved40 = 9;
        device.onlineBs["BS1"] = old;
        // The station restarts on a write and reports again a few ticks later.
        int sinceWrite = -1;
        // Plays the restart. A write takes the station offline and sets the counter to 0; each
        // lookup then adds one, and with comesBackAfter at 2 the second lookup finds it again. A
        // value of -1 is never reached. A second attempt writes again and repeats the cycle, so a
        // station returning with its old settings fails both times.
        device.onCall = [&](const QString& call) {
            if (call == "bsSetConfig BS1" && sendResult == 0) {
                device.onlineBs.erase("BS1");
                sinceWrite = 0;
            } else if (call == "findOnlineBsCfg BS1" && sinceWrite >= 0 && ++sinceWrite == comesBackAfter) {
                // The new settings are the record last written, as the engine sent it, and not the
                // target as the test filled it in.
                device.onlineBs["BS1"] = withNewSettings ? device.bsWrites.back().second : old;
            }
        };
        WriteEngine engine(device, quick());
        engine.start({t}, {});
        runToEnd(engine);
        QCOMPARE(engine.result(0).verdict, verdict);
        QCOMPARE(engine.result(0).reason, reason);
        // Must come before the two checks below, which read the first element of the list.
        QVERIFY(!device.bsWrites.empty());
        QCOMPARE(device.bsWrites.front().second.Reserved40, 0u);
        QCOMPARE(device.bsWrites.front().second.Channel, 70u);
        // The row is dropped only for a station that was sent its settings.
        QCOMPARE(device.count("bsGone"), sendResult == 0 ? engine.result(0).attempts : 0);
        // Unlike a handset, a base station gets no outcome entry in the journal.
        QVERIFY(device.journalCalls.filter("journalSetOutcome").isEmpty());
    }
};

QTEST_APPLESS_MAIN(WriteEngineTest)
#include "WriteEngineTest.moc"
