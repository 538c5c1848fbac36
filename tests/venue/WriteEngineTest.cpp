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

// The number is padded to four digits, so serialOf(1) is "HS0001" and serialOf(10) is "HS0010".
// The cases below spell these serials out in the expected calls and journal lines, so the width
// has to stay as it is.
QByteArray serialOf(int n) {
    return QByteArray("HS") + QByteArray::number(n).rightJustified(4, '0');
}

/** A handset record as last read, and the same with channel 70: what the run writes. */
WriteTarget channelChange(int n) {
    WriteTarget t;
    t.kind = DeviceKind::Handset;
    t.serial = serialOf(n);
    // The id is 1000 + n, which makes channelChange(1) terminal 1001.
    // confirmedOnTheTickAfterTheFirstCopy builds the old record by hand with the same id and name,
    // so that the two differ in the channel.
    t.terminal = makeTerminal(t.serial, 1000 + static_cast<uint32_t>(n), "A", 70);
    return t;
}

// Short waits let a silent device fail within a few ticks. The number of attempts stays at the
// engine's default, which the cases expecting two attempts rely on.
EngineOptions quick() {
    EngineOptions o;
    o.terminalConfirmTicks = 5;
    o.bsConfirmTicks = 5;
    o.resendEvery = 3;
    return o;
}

// Stands in for the timer: each pass is one tick, and the count is returned for cases that check
// the length of a run. The limit gives control back to the case if the engine does not finish.
int runToEnd(WriteEngine& engine, int limit = 1000) {
    int ticks = 0;
    while (engine.isRunning() && ticks < limit) {
        engine.tick();
        ++ticks;
    }
    return ticks;
}

// How the simulated terminal behaves. terminalVerdicts turns each value into a choice of fake, an
// online record or none, and whether a write changes that record.
enum class Terminal { Answers, Silent, KeepsOldSettings, AnswersOnSecondAttempt, NotSent };

/** Sends fail (the service cannot send), so that no copy of the record ever went out. */
class UnsentFake : public FakeKvDevice {
public:
    ports::Status writeTerminal(const TerminalCfg& cfg) override {
        // The base class still records the call and the copy, so the checks on the order of calls
        // and on the written channel hold for this fake too. Its status is dropped and replaced by
        // the failure.
        FakeKvDevice::writeTerminal(cfg);
        return ports::Status::fail(ports::Failure::Failed);
    }
};

WriteTarget station(const char* serial, uint32_t channel, uint32_t password) {
    WriteTarget t;
    t.kind = DeviceKind::BaseStation;
    t.serial = serial;
    t.bs = makeBs(channel, password);
    return t;
}

// Each handset gets id 1000 and the name "A", so two of them differ only in what the caller
// passes: serial, channel and password.
WriteTarget handset(const char* serial, uint8_t channel, uint32_t password) {
    WriteTarget t;
    t.kind = DeviceKind::Handset;
    t.serial = serial;
    t.terminal = makeTerminal(serial, 1000, "A", channel, password);
    return t;
}

/** "10": which targets the judgement takes out of reach. */
QString leavesText(const ReachJudgement& judgement) {
    // One character for each flag, in order, so the comparison also checks how many flags came
    // back: two targets that both stay in reach give "00", not an empty text.
    QString text;
    for (bool leaves : judgement.leaves)
        text += leaves ? u'1' : u'0';
    return text;
}

} // namespace

// Lets addColumn and QFETCH carry a vector of targets. The macro specialises a Qt template, so it
// stands outside the unnamed namespace and ahead of the first use.
Q_DECLARE_METATYPE(std::vector<qelvo::venue::WriteTarget>)

class WriteEngineTest : public QObject {
    Q_OBJECT

private slots:
    // The failing rows all end after two attempts and share one journal text; what tells them
    // apart is the reason in the result.
    void terminalVerdicts_data() {
        QTest::addColumn<Terminal>("terminal");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<Reason>("reason");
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
        // Both fakes live to the end of the case and the engine works through this reference, so
        // the row picks the failing writeTerminal by virtual dispatch.
        FakeKvDevice& device = terminal == Terminal::NotSent ? unsent : plain;
        WriteTarget t = channelChange(1);
        // A copy of the target with the channel set back from 70 to 60, so a report of it differs
        // from what was written in that one field.
        TerminalCfg old = t.terminal;
        old.Channel = 60;
        // These two rows start with no record to report. The NotSent row does have one, with the
        // old channel, and must still end as NotSent and not as NotApplied.
        if (terminal != Terminal::Silent && terminal != Terminal::AnswersOnSecondAttempt)
            device.onlineTerminals[t.serial] = old;
        device.terminalsTakeWrites = terminal == Terminal::Answers;
        int forgets = 0;
        // The engine forgets the terminal once at the start of each attempt, so the second such
        // call marks the start of the second attempt. Until then this row has no record online.
        device.onCall = [&](const QString& call) {
            // The handset was restarting through the whole first attempt.
            if (call.startsWith("deleteOnlineTerminal") && ++forgets == 2 &&
                terminal == Terminal::AnswersOnSecondAttempt) {
                // The terminal comes back with channel 60, so it is a copy from the second attempt
                // that brings it to 70 and confirms the run.
                device.onlineTerminals[t.serial] = old;
                device.terminalsTakeWrites = true;
            }
        };

        WriteEngine engine(device, quick());
        QSignalSpy finished(&engine, &WriteEngine::finished);
        engine.start({t}, QStringLiteral("频道 -> 70"));
        runToEnd(engine);

        // The signal belongs to the run, not to an attempt: rows with two attempts see it once as
        // well.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(engine.result(0).verdict, verdict);
        QCOMPARE(engine.result(0).reason, reason);
        QCOMPARE(engine.result(0).attempts, attempts);
        // Forgotten before the first copy: only a later report can confirm.
        QCOMPARE(device.calls.indexOf("deleteOnlineTerminal HS0001"), 0);
        QCOMPARE(device.calls.indexOf("terminalGone HS0001"), 1);
        QCOMPARE(device.calls.at(2), QStringLiteral("terminalSetConfig HS0001"));
        // A retry has to forget the terminal again, or a report from before it could count as its
        // answer.
        QCOMPARE(device.count("deleteOnlineTerminal"), attempts);
        // Checked on every copy, so a retry must send the target's channel 70 too and not the 60
        // that was read back.
        for (const TerminalCfg& written : device.terminalWrites)
            QCOMPARE(written.Channel, uint8_t{70});
        // The device's own outcome is journalled first and the entry for the whole run last, once
        // every verdict is known.
        QCOMPARE(device.journalCalls.first(), QStringLiteral("journalSetOutcome 2 HS0001 ") + journalOutcome);
        QVERIFY(device.journalCalls.last().startsWith("journalAddBatch"));
    }

    // A terminal that leaves the base stations' reach with its new settings: silence after the
    // copies is "已发送", a report with the old settings is tried again, the new ones confirm.
    void confirmLaterTakesSilenceAsSent_data() {
        // Of the three rows, silence is the one whose verdict confirmLater changes:
        // terminalVerdicts expects Failed with NoAnswer for it. The other two end as they do
        // there.
        QTest::addColumn<Terminal>("terminal");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<QString>("journalOutcome");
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
        // Set for the whole run here. aRunThatStrandsIsAskedAndItsSilenceIsSent reaches the same
        // verdict for a single target through the judgement of reach.
        o.confirmLater = true;
        WriteEngine engine(device, o);
        engine.start({t}, {});
        runToEnd(engine);
        QCOMPARE(engine.result(0).verdict, verdict);
        QCOMPARE(engine.result(0).reason, reason);
        QCOMPARE(device.journalCalls.first(), QStringLiteral("journalSetOutcome 2 HS0001 ") + journalOutcome);
        // The part for sent devices is checked where there is one; summaries of runs without such
        // a device show just the first two numbers.
        if (verdict == Verdict::Sent)
            QCOMPARE(engine.summary(), QStringLiteral("0 成功 / 0 失败 / 1 已发送"));
    }

    // Two base stations and two handsets on channel 60, password 555; what each run takes out of reach.
    void reachIsJudgedOnTheFieldsARunChanges_data() {
        // "targets" holds the records as the run would write them and "known" the records as last
        // heard. The judgement compares the two by serial to find which fields the run changes.
        QTest::addColumn<std::vector<WriteTarget>>("targets");
        QTest::addColumn<std::vector<WriteTarget>>("known");
        QTest::addColumn<QString>("asked"); // how the question starts; empty: nothing is asked
        QTest::addColumn<QString>("leaves");
        const std::vector<WriteTarget> venue{station("BS1", 60, 555), station("BS2", 60, 555),
                                             handset("HS1", 60, 555), handset("HS2", 60, 555)};
        // Adds to a copy of the venue, so a station brought in for one row is not there for the
        // next.
        const auto with = [&](std::vector<WriteTarget> more) {
            std::vector<WriteTarget> all = venue;
            all.insert(all.end(), more.begin(), more.end());
            return all;
        };
        const std::vector<WriteTarget> to77{handset("HS1", 77, 555), handset("HS2", 77, 555)};
        // Both stations are on 60 and neither is in the run, so both handsets lose them by going
        // to 77 and both flags are set.
        QTest::newRow("channel no station is on")
            << to77 << venue
            << "所选终端将改到频道 "
               "77，全场基站都不在该频道：改后这些终端将联系不到基站。要更换全场的频道，请用“"
               "更换信道/通讯密码...”。仍要继续？"
            << "11";
        QTest::newRow("channel a station is on")
            << to77 << with({station("BS3", 77, 555)}) << QString() << "00";
        // Just the two handsets are known. With no station to compare with there is nothing to
        // judge, so the move to 77 goes unasked.
        QTest::newRow("no station known")
            << to77 << std::vector<WriteTarget>{venue[2], venue[3]} << QString() << "00";
        // BS1 is known on 60 but is written with 77 in the same run. A station in the run counts
        // with its new settings, so the handset still has one.
        QTest::newRow("a station moves with them")
            << std::vector{handset("HS1", 77, 555), station("BS1", 77, 555)} << venue << QString() << "00";
        // The question is asked and yet the flags are "00": they stand for the two stations being
        // written, while the handsets left behind on 60 are known devices outside the run.
        QTest::newRow("every station moves, terminals stay behind")
            << std::vector{station("BS1", 77, 555), station("BS2", 77, 555)} << venue
            << "写入后，2 台终端所在的频道和通讯密码将没有基站使用"
            << "00";
        QTest::newRow("password no station uses") << std::vector{handset("HS1", 60, 424242)} << venue
                                                  << "所选终端将改用新的通讯密码，全场基站都不用该密码"
                                                  << "1";
        QTest::newRow("password a station uses")
            << std::vector{handset("HS1", 60, 777)} << with({station("BS3", 60, 777)}) << QString() << "0";
        // Channel 77 is in use on BS3 and password 777 on BS4, but no station has both. A terminal
        // needs one station that matches it in both fields, so this one leaves.
        QTest::newRow("both, on two different stations")
            << std::vector{handset("HS1", 77, 777)} << with({station("BS3", 77, 1), station("BS4", 61, 777)})
            << "所选终端将改到频道 77 并改用新的通讯密码"
            << "1";
        // Out of reach already (last heard on 77): a run that keeps its channel is not what strands it.
        QTest::newRow("a field that differs already")
            << std::vector{handset("HS3", 77, 555)} << with({handset("HS3", 77, 555)}) << QString() << "0";
        // HS9 has no last record, so its channel cannot be taken as unchanged and it is judged
        // like a terminal that moves to 77.
        QTest::newRow("a terminal nothing is known of")
            << std::vector{handset("HS9", 77, 555)} << venue << "所选终端将改到频道 77"
            << "1";
    }
    void reachIsJudgedOnTheFieldsARunChanges() {
        QFETCH(std::vector<WriteTarget>, targets);
        QFETCH(std::vector<WriteTarget>, known);
        QFETCH(QString, asked);
        QFETCH(QString, leaves);
        const ReachJudgement judgement = judgeReach(targets, known);
        // An empty start is handled apart because startsWith is true for an empty text, which
        // would let through a question where none is expected.
        if (asked.isEmpty())
            QVERIFY2(judgement.question.isEmpty(), qPrintable(judgement.question));
        else
            QVERIFY2(judgement.question.startsWith(asked), qPrintable(judgement.question));
        // The question may say that the password changes but must not show it. 424242 is the new
        // password of one row; the check runs for every row.
        QVERIFY(!judgement.question.contains(QStringLiteral("424242")));
        QCOMPARE(leavesText(judgement), leaves);
    }

    // A run that takes terminals out of reach starts only on a yes; then silence after the copies
    // is "已发送" for those, while a silent terminal the run leaves in reach still fails.
    void aRunThatStrandsIsAskedAndItsSilenceIsSent() {
        FakeKvDevice device;
        const BsCfg kept = makeBs(60, 555);
        // The roster gives the engine its one known station, on 60 with password 555. Without it a
        // move to channel 70 would not be judged out of reach.
        QVERIFY(device.writeRoster({test::stationRow("BS1", kept)}).ok());
        const WriteTarget away = handset("HS0001", 70, 555);
        WriteTarget stays = handset("HS0002", 60, 555);
        // The second handset keeps its channel and password and is written for a field that has no
        // part in reach, so the run contains one target of each sort.
        stays.terminal.RoamMode = 1;
        device.onlineTerminals["HS0001"] = handset("HS0001", 60, 555).terminal;
        device.onlineTerminals["HS0002"] = handset("HS0002", 60, 555).terminal;

        WriteEngine engine(device, quick());
        // With no callback set, the engine takes the missing answer as a no and refuses to start.
        QVERIFY(!engine.start({away, stays}, QStringLiteral("频道 -> 70"))); // no one to ask
        QStringList asked;
        // The callback captures this by reference, so setting it to true further down changes the
        // answer without setting a new callback.
        bool yes = false;
        engine.setAsk([&](const QString& question) {
            asked << question;
            return yes;
        });
        QVERIFY(!engine.start({away, stays}, QStringLiteral("频道 -> 70")));
        // One question covers the whole run, not one for each target.
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].startsWith(QStringLiteral("所选终端将改到频道 70")), qPrintable(asked[0]));
        QVERIFY(!engine.isRunning());
        // A refused start leaves no trace: no copy sent and nothing in the journal.
        QVERIFY(device.terminalWrites.empty());
        QVERIFY(device.journalCalls.isEmpty());

        yes = true;
        QVERIFY(engine.start({away, stays}, QStringLiteral("频道 -> 70")));
        // Cleared after the start and before the first tick, so neither handset can answer a copy.
        device.onlineTerminals.clear(); // both fall silent
        runToEnd(engine);
        // One question for the refused start and one for the accepted one. The ticks and the
        // retries ask nothing more.
        QCOMPARE(asked.size(), 2);
        // Results are indexed in the order the targets were given: 0 is the handset that leaves, 1
        // the one that stays.
        QCOMPARE(engine.result(0).verdict, Verdict::Sent);
        QCOMPARE(engine.result(1).verdict, Verdict::Failed);
        QCOMPARE(engine.result(1).reason, Reason::NoAnswer);
        QCOMPARE(engine.summary(), QStringLiteral("0 成功 / 1 失败 / 1 已发送"));
        QVERIFY(device.journalCalls.contains(QStringLiteral("journalSetOutcome 2 HS0001 已发送，待确认")));
        QVERIFY(device.journalCalls.last().startsWith("journalAddBatch"));
    }

    // A stage of a venue move was confirmed as a whole: it is not asked about, and its entry is the move's.
    void aVenueMoveStageIsNotAskedAndIsJournalledAsTheMove() {
        FakeKvDevice device;
        const BsCfg kept = makeBs(60, 555);
        QVERIFY(device.writeRoster({test::stationRow("BS1", kept)}).ok());
        EngineOptions o = quick();
        // The same move without this option is refused when no callback is set, as the case above
        // shows. Here none is set either, and the start must succeed.
        o.venueMove = true;
        WriteEngine engine(device, o);
        QVERIFY(engine.start({handset("HS0001", 70, 555)}, QStringLiteral("更换信道/通讯密码")));
        runToEnd(engine);
        // The entry for the move takes the place of the batch entry, so the journal does not list
        // the run twice.
        QCOMPARE(device.journalCalls.filter("journalAddBatch").size(), 0);
        QVERIFY(device.journalCalls.last().startsWith("journalAddMove"));
    }

    // An owner that notes what may have changed hears of each device before its first copy leaves.
    void devicesAreAnnouncedBeforeTheirFirstCopy() {
        FakeKvDevice device;
        std::vector<WriteTarget> targets;
        for (int n = 1; n <= 5; ++n)
            targets.push_back(channelChange(n)); // none answers: every one is tried twice
        targets.push_back(station("BS1", 70, 555));
        EngineOptions o = quick();
        // With six targets and two places, most devices start later in the run, so the
        // announcements cannot all come at the start.
        o.maxInFlight = 2;
        WriteEngine engine(device, o);
        QStringList order;
        // The signal carries indices into the run, which target() turns back into serials. The
        // connection is direct, so the handler has returned before the engine goes on to send.
        connect(&engine, &WriteEngine::aboutToSend, this, [&](const std::vector<int>& indices) {
            for (int i : indices)
                order << QStringLiteral("announced ") + QString::fromLatin1(engine.target(i).serial);
        });
        // Writes go into the same list as the announcements, which makes their positions
        // comparable.
        device.onCall = [&](const QString& call) {
            if (call.startsWith("terminalSetConfig") || call.startsWith("bsSetConfig"))
                order << call;
        };
        QVERIFY(engine.start(targets, {}));
        runToEnd(engine);
        for (const WriteTarget& t : targets) {
            const QString serial = QString::fromLatin1(t.serial);
            const QString write =
                (t.kind == DeviceKind::BaseStation ? "bsSetConfig " : "terminalSetConfig ") + serial;
            // Once for each device, although the silent handsets get two attempts: a retry is not
            // announced again.
            QCOMPARE(order.count(QStringLiteral("announced ") + serial), 1);
            // indexOf gives the first write. If a device was never written it gives -1 and the
            // comparison fails, so this also proves that a copy was sent.
            QVERIFY2(order.indexOf(QStringLiteral("announced ") + serial) < order.indexOf(write),
                     qPrintable(order.join(u'\n')));
        }
    }

    void recordNamingNoDeviceIsRefusedUnsent() {
        FakeKvDevice device;
        WriteTarget terminal = channelChange(1);
        // Only the serial inside the record is emptied; the target's own still reads HS0001. The
        // engine has to look at the record it would send.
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
        // The refusal comes before the forgetting as well: not one call reaches the device.
        QVERIFY(device.calls.isEmpty());
    }

    void confirmedOnTheTickAfterTheFirstCopy() {
        FakeKvDevice device;
        const WriteTarget t = channelChange(1);
        device.onlineTerminals[t.serial] = makeTerminal(t.serial, 1001, "A", 60);
        // Runs on the engine's default options, so the counts below depend on them: at least two
        // copies, and asking from the second tick on.
        WriteEngine engine(device);
        engine.start({t}, {});
        engine.tick();
        QCOMPARE(engine.result(0).verdict, Verdict::Running);
        engine.tick();
        QCOMPARE(engine.result(0).verdict, Verdict::Succeeded);
        QVERIFY(!engine.isRunning());
        // The first tick sends a copy and asks nothing. The second sends another and asks once,
        // and that answer confirms.
        QCOMPARE(device.count("terminalSetConfig"), 2);
        QCOMPARE(device.count("terminalConfigDiscovery"), 1);
    }

    void silentTerminalIsSentACopyNowAndThen() {
        FakeKvDevice device;
        EngineOptions o = quick();
        o.attempts = 1;
        o.terminalWrites = 2;
        o.resendEvery = 3;
        o.terminalConfirmTicks = 9;
        WriteEngine engine(device, o);
        engine.start({channelChange(1)}, {});
        // Copies go out on ticks 1, 2, 5 and 8, which is the 2 + 2 below. The nine questions fall
        // on ticks 2 to 10, and tick 11 ends the run without asking.
        const int ticks = runToEnd(engine);
        // Copies on ticks 1 and 2, then every third tick; asked on every tick after the first.
        QCOMPARE(ticks, 11);
        QCOMPARE(device.count("terminalSetConfig"), 2 + 2);
        QCOMPARE(device.count("terminalConfigDiscovery"), 9);
        QCOMPARE(engine.result(0).reason, Reason::NoAnswer);
    }

    // The settings dialogs' pace: one kind of call a tick, asking only after the last copy, and the
    // single write's own journal entry with the owner's outcome.
    void aStepByStepAttemptMakesOneCallATick_data() {
        QTest::addColumn<bool>("answers");
        QTest::newRow("confirmed on the first ask") << true;
        QTest::newRow("silent to the end") << false;
    }
    void aStepByStepAttemptMakesOneCallATick() {
        QFETCH(bool, answers);
        FakeKvDevice device;
        const WriteTarget t = channelChange(1);
        // The record online already equals the target, so the first question is enough to confirm.
        if (answers)
            device.onlineTerminals[t.serial] = t.terminal;
        EngineOptions o;
        o.attempts = 1;
        o.terminalWrites = 3;
        // Zero turns off the further copies while waiting, which leaves exactly the three of
        // terminalWrites.
        o.resendEvery = 0;
        o.terminalConfirmTicks = 6;
        o.stepByStep = true;
        o.batchEntry = false;
        // Replaces the engine's own outcome texts, so the journal line must end in "ok" or "no".
        o.outcomeText = [](Verdict v) {
            return v == Verdict::Succeeded ? QStringLiteral("ok") : QStringLiteral("no");
        };
        WriteEngine engine(device, device, o, nullptr);
        QVERIFY(engine.start({t}, {}));
        QStringList ticks;
        while (engine.isRunning() && ticks.size() < 20) {
            // Emptied before each tick, so every entry of the list holds the calls of one tick and
            // an empty entry is a tick that made none.
            device.calls.clear();
            engine.tick();
            ticks << device.calls.join(u',');
        }
        const QString forget = "deleteOnlineTerminal HS0001,terminalGone HS0001";
        const QString copy = "terminalSetConfig HS0001";
        const QString ask = "terminalConfigDiscovery HS0001,findOnlineTerminalCfg HS0001";
        // A silent terminal takes eight ticks: one to forget it, three copies, three questions,
        // and a last one that calls nothing and ends the run. An answer ends it on the fifth.
        QCOMPARE(ticks, answers ? (QStringList{forget, copy, copy, copy, ask})
                                : (QStringList{forget, copy, copy, copy, ask, ask, ask, QString()}));
        QCOMPARE(engine.result(0).verdict, answers ? Verdict::Succeeded : Verdict::Failed);
        QCOMPARE(device.journalCalls.filter("journalAddBatch").size(), 0);
        QCOMPARE(device.journalCalls.filter("journalSetOutcome").size(), 1);
        QVERIFY(device.journalCalls.filter("journalSetOutcome").first().endsWith(answers ? " ok" : " no"));
    }

    // An engine without the roster judges no reach: a run the roster would ask about starts unasked,
    // looking nothing up.
    void anEngineWithoutTheRosterAsksNothing() {
        FakeKvDevice device;
        const BsCfg kept = makeBs(60, 555);
        QVERIFY(device.writeRoster({test::stationRow("BS1", kept)}).ok());
        // Shows first that this roster and this target do raise the question; otherwise the
        // unasked start below would prove nothing.
        WriteEngine judged(device, quick());
        QVERIFY(!judged.start({handset("HS0001", 70, 555)}, {})); // no way to ask: refused
        device.calls.clear();
        // The null pointer stands in the roster's place and turns the judgement of reach off.
        WriteEngine engine(device, device, quick(), nullptr);
        bool asked = false;
        // The assignment notes the question and also answers yes, so a question would show in the
        // check on asked and not as a refused start.
        engine.setAsk([&](const QString&) { return asked = true; });
        QVERIFY(engine.start({handset("HS0001", 70, 555)}, {}));
        QVERIFY(!asked);
        // Starting only queues the run; the first call to the device waits for the first tick.
        QVERIFY(device.calls.isEmpty());
    }

    void concurrencyBoundIsRespected() {
        FakeKvDevice device;
        std::vector<WriteTarget> targets;
        for (int n = 1; n <= 10; ++n) {
            targets.push_back(channelChange(n));
            // Odd numbers are online with the settings to be written and even ones are silent,
            // which gives the five successes and five failures below.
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
            most = std::max(most, engine.inFlight());
            QVERIFY(engine.inFlight() <= 3);
        }
        // Reaching 3 matters as much as not passing it: an engine that ran one device at a time
        // would keep the bound too.
        QCOMPARE(most, 3);
        QCOMPARE(engine.countOf(Verdict::Succeeded), 5);
        QCOMPARE(engine.countOf(Verdict::Failed), 5);
        QCOMPARE(engine.summary(), QStringLiteral("5 成功 / 5 失败"));
        // Started in the order given.
        QStringList forgotten;
        // A retry forgets its terminal again, so repeated calls are skipped. What remains is the
        // order of the first attempts.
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
        o.maxInFlight = 2;
        WriteEngine engine(device, o);
        QSignalSpy finished(&engine, &WriteEngine::finished);
        engine.start(targets, {});
        // After two ticks HS0001 and HS0002 are under way and the other three still wait for a
        // place.
        engine.tick();
        engine.tick();
        const int sent = device.count("terminalSetConfig");
        engine.cancel();
        // The signal comes from within cancel(), with no further tick needed.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!engine.isRunning());
        QCOMPARE(engine.countOf(Verdict::Cancelled), 5);
        QCOMPARE(engine.summary(), QStringLiteral("0 成功 / 0 失败 / 5 已取消"));
        // A tick that still arrives after the cancel must send nothing more.
        engine.tick();
        QCOMPARE(device.count("terminalSetConfig"), sent);
        // Only the two that were under way had a write to give an outcome to.
        QCOMPARE(device.journalCalls.filter("journalSetOutcome 2 ").size(), 2);
        QVERIFY(device.journalCalls.filter("journalSetOutcome").first().endsWith(" 已取消"));
        // Cancelled is not failed, so there is nothing to retry.
        QVERIFY(!engine.retryFailed());
    }

    void retryRunsOnlyTheFailedDevices() {
        FakeKvDevice device;
        const std::vector<WriteTarget> targets{channelChange(1), channelChange(2), channelChange(3)};
        device.onlineTerminals[targets[0].serial] = targets[0].terminal;
        device.onlineTerminals[targets[2].serial] = targets[2].terminal;
        WriteEngine engine(device, quick());
        engine.start(targets, QStringLiteral("频道 -> 70"));
        runToEnd(engine);
        QCOMPARE(engine.result(1).verdict, Verdict::Failed);

        // The second handset comes online between the runs. The lists are emptied next, so that
        // the checks below see the retry alone.
        device.onlineTerminals[targets[1].serial] = targets[1].terminal;
        device.calls.clear();
        device.journalCalls.clear();
        QVERIFY(engine.retryFailed());
        // The size of the run is 1, but result() keeps the indices of the original targets: the
        // device retried is still number 1.
        QCOMPARE(engine.runSize(), 1);
        runToEnd(engine);
        QCOMPARE(engine.result(1).verdict, Verdict::Succeeded);
        QCOMPARE(engine.result(0).verdict, Verdict::Succeeded);
        // The summary and the batch entry count the retry alone, so the two earlier successes are
        // not in them. The heading given to start() is used again.
        QCOMPARE(engine.summary(), QStringLiteral("1 成功 / 0 失败"));
        QVERIFY(device.calls.filter("HS0001").isEmpty());
        QVERIFY(device.calls.filter("HS0003").isEmpty());
        QCOMPARE(device.journalCalls.last(),
                 QStringLiteral("journalAddBatch 1 成功 / 0 失败 | 频道 -> 70\nHS0002: 成功"));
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
        // The entry is the summary, the heading, then one line for each device in the order given;
        // a failure carries its reason in brackets.
        QCOMPARE(device.journalCalls.last(), QStringLiteral("journalAddBatch 1 成功 / 1 失败 | 频道 -> 70\n"
                                                            "HS0001: 成功\nHS0002: 失败（未响应）"));
    }

    void baseStationVerdicts_data() {
        QTest::addColumn<int>("comesBackAfter"); // ticks after the write; -1 never
        QTest::addColumn<bool>("withNewSettings");
        QTest::addColumn<int>("sendResult");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<Reason>("reason");
        QTest::newRow("returned with the new settings")
            << 3 << true << 0 << Verdict::Succeeded << Reason::None;
        QTest::newRow("never returned") << -1 << true << 0 << Verdict::Failed << Reason::NoAnswer;
        QTest::newRow("returned with the old settings")
            << 2 << false << 0 << Verdict::Failed << Reason::NotApplied;
        // A send result other than 0 is a failure. The station then stays online with its old
        // settings, and the reason must still be NotSent.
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
        // A value in a reserved field, which must not reach the station: the check below expects 0
        // in the record that was written.
        t.bs.Reserved40 = 9;
        device.onlineBs["BS1"] = old;
        // The station restarts on a write and reports again a few ticks later.
        int sinceWrite = -1;
        device.onCall = [&](const QString& call) {
            // A write that was sent takes the station offline and restarts the count, so a second
            // attempt goes through the same restart.
            if (call == "bsSetConfig BS1" && sendResult == 0) {
                device.onlineBs.erase("BS1");
                // Counts lookups since the last write: with comesBackAfter 3 the station is back
                // at the third, within the five ticks quick() allows. With -1 the count, which
                // only rises from 0, never matches.
                sinceWrite = 0;
            } else if (call == "findOnlineBsCfg BS1" && sinceWrite >= 0 && ++sinceWrite == comesBackAfter) {
                // The station returns with the record as it was sent, reserved field cleared, and
                // not with the target as the case filled it in.
                device.onlineBs["BS1"] = withNewSettings ? device.bsWrites.back().second : old;
            }
        };
        WriteEngine engine(device, quick());
        engine.start({t}, {});
        runToEnd(engine);
        QCOMPARE(engine.result(0).verdict, verdict);
        QCOMPARE(engine.result(0).reason, reason);
        QVERIFY(!device.bsWrites.empty());
        QCOMPARE(device.bsWrites.front().second.Reserved40, 0u);
        QCOMPARE(device.bsWrites.front().second.Channel, 70u);
        // The row is dropped only for a station that was sent its settings.
        QCOMPARE(device.count("bsGone"), sendResult == 0 ? engine.result(0).attempts : 0);
        // Base stations get no outcome line of their own, unlike the terminals in the cases above.
        QVERIFY(device.journalCalls.filter("journalSetOutcome").isEmpty());
    }
};

// No application object is created. None is needed, as the cases call tick() themselves and the
// signals arrive by direct call, without an event loop.
QTEST_APPLESS_MAIN(WriteEngineTest)
#include "WriteEngineTest.moc"
