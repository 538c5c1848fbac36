/*
 * Drives ApplySequence by calling tick() by hand, with a fake device that logs the calls and a
 * recorder in place of the prompt boxes, so each outcome can be tied to a tick number. The tests
 * expect a removal and four writes first, then up to eleven attempts that each send a discovery
 * and look for the terminal's report. Success can come on tick 6 at the earliest, failure comes on
 * tick 17. Other cases fix which differences in a report prevent success, that the record is not
 * altered, and how a refused start and a closed dialog end.
 */
#include "terminal/ApplySequence.h"
#include "device/DiscoverySeq.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"

#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <functional>
#include <map>

using namespace qelvo;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeTerminal;
using qelvo::test::PromptRecorder;

namespace {

// The record the dialog writes, and what a terminal that took it reports.
TerminalCfg writtenRecord() {
    return makeTerminal("TERM-01", 12, "bar", 70, 4242);
}

// What a terminal settings dialog hands the sequence.
struct Owner {
    QDialog dialog;
    // The dialog is the button's parent and deletes it.
    QPushButton* setButton = new QPushButton(QStringLiteral("设置"), &dialog);
    TerminalCfg record = writtenRecord();
    // Declared last, so that the dialog, the button and the record exist when the sequence is
    // built and outlive it.
    ApplySequence sequence;

    explicit Owner(ApplySequence::Needs device) : sequence(device, dialog, record, setButton) {}

    /** Ticks until the sequence stops or limit ticks have run; returns the ticks run. */
    int tickUntilStopped(int limit = 40) {
        // The default limit lies well above the 17 ticks of a failing run, so a sequence that does
        // not stop gives a wrong count instead of an endless loop.
        int ticks = 0;
        while (sequence.isRunning() && ticks < limit) {
            sequence.tick();
            ++ticks;
        }
        return ticks;
    }
};

} // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot named before that ending.
class ApplySequenceTest : public QObject {
    Q_OBJECT

private slots:
    void foundOnTheFirstAttemptSucceedsOnTickSix() {
        FakeKvDevice device;
        device.onlineTerminals["TERM-01"] = writtenRecord();
        Owner owner(device);
        PromptRecorder prompts;
        bool stoppedBeforeTheBox = false;
        // onPrompt runs while the box would be open, so this records the state at that moment. A
        // sequence still running then could go on ticking behind the modal box.
        prompts.onPrompt = [&](const QString&) { stoppedBeforeTheBox = !owner.sequence.isRunning(); };
        QSignalSpy finished(&owner.dialog, &QDialog::finished);

        QVERIFY(owner.sequence.start());
        QVERIFY(!owner.setButton->isEnabled());
        QCOMPARE(owner.sequence.applyTicks(), 0);
        for (int tick = 1; tick <= 5; ++tick)
            owner.sequence.tick();
        QVERIFY(prompts.texts.isEmpty());
        owner.sequence.tick();

        QCOMPARE(prompts.texts, QStringList{ApplySequence::SuccessText});
        QVERIFY(stoppedBeforeTheBox);
        QCOMPARE(owner.sequence.applyTicks(), 6);
        // The comparison covers the order as well as the number: removal and terminalGone before
        // the four writes, and the lookup after the discovery of the same attempt.
        QCOMPARE(device.calls,
                 (QStringList{"deleteOnlineTerminal TERM-01", "terminalGone TERM-01",
                              "terminalSetConfig TERM-01", "terminalSetConfig TERM-01",
                              "terminalSetConfig TERM-01", "terminalSetConfig TERM-01",
                              "terminalConfigDiscovery TERM-01", "findOnlineTerminalCfg TERM-01"}));
        // The dialog closes itself once the box is gone, and the button is never re-enabled.
        QCOMPARE(finished.count(), 0);
        // The close is posted, not done within the tick, so finished arrives only when the posted
        // events are delivered.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!owner.setButton->isEnabled());

        owner.sequence.tick(); // nothing runs after the verdict
        QCOMPARE(device.calls.size(), 8);
        QCOMPARE(prompts.texts.size(), 1);
    }

    void neverFoundFailsOnTickSeventeenAfterElevenAttempts() {
        FakeKvDevice device;
        Owner owner(device);
        PromptRecorder prompts;
        QSignalSpy finished(&owner.dialog, &QDialog::finished);
        // The counter is not reset for each test, so the numbers are checked relative to its value
        // here.
        const uint16_t seqBefore = discoverySeq();

        QVERIFY(owner.sequence.start());
        // Attempts fall on ticks 6 to 16, one on each. Tick 17 has none left and reports the
        // failure.
        for (int tick = 1; tick <= 16; ++tick)
            owner.sequence.tick();
        QVERIFY(prompts.texts.isEmpty());
        QVERIFY(owner.sequence.isRunning());
        owner.sequence.tick();

        QCOMPARE(prompts.texts, QStringList{ApplySequence::FailureText});
        QVERIFY(!owner.sequence.isRunning());
        QCOMPARE(owner.sequence.applyTicks(), 17);
        QCOMPARE(device.count("deleteOnlineTerminal"), 1);
        QCOMPARE(device.count("terminalGone"), 1);
        QCOMPARE(device.count("terminalSetConfig"), 4);
        QCOMPARE(device.count("terminalConfigDiscovery"), 11);
        QCOMPARE(device.count("findOnlineTerminalCfg"), 11);
        // The cast keeps the difference right when the 16-bit counter wraps: from 65530 to 5 is
        // still 11.
        QCOMPARE(static_cast<uint16_t>(discoverySeq() - seqBefore), uint16_t{11});
        for (size_t i = 0; i < device.discoverySeqs.size(); ++i)
            QCOMPARE(device.discoverySeqs[i], static_cast<uint16_t>(seqBefore + i + 1));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.count(), 1);
    }

    // Attempt n falls on tick 5 + n, so an answer to the third discovery succeeds on tick 8 and
    // one to the eleventh on tick 16. A twelfth discovery is never sent, so the last row ends in
    // failure on tick 17.
    void eachAttemptAsksBeforeItLooks_data() {
        QTest::addColumn<int>("answersAfterDiscovery");
        QTest::addColumn<int>("verdictTick");
        QTest::newRow("third attempt") << 3 << 8;
        QTest::newRow("last attempt") << 11 << 16;
        QTest::newRow("too late") << 12 << 17;
    }
    void eachAttemptAsksBeforeItLooks() {
        QFETCH(int, answersAfterDiscovery);
        QFETCH(int, verdictTick);
        FakeKvDevice device;
        // The terminal appears during the discovery call itself, so the lookup of the same attempt
        // finds it only if the sequence asks first. Looking first would move the verdict from tick
        // 8 to tick 9 in the first row and turn the second into a failure. The count includes the
        // call being reported.
        device.onCall = [&](const QString& call) {
            if (call.startsWith("terminalConfigDiscovery") &&
                device.count("terminalConfigDiscovery") == answersAfterDiscovery)
                device.onlineTerminals["TERM-01"] = writtenRecord();
        };
        Owner owner(device);
        PromptRecorder prompts;
        QVERIFY(owner.sequence.start());
        QCOMPARE(owner.tickUntilStopped(), verdictTick);
        QCOMPARE(prompts.texts,
                 QStringList{verdictTick < 17 ? ApplySequence::SuccessText : ApplySequence::FailureText});
    }

    // A terminal that answers without the written settings (it restarted and missed every copy) does
    // not confirm; what the device keeps for itself does not count against it.
    void onlyAReportOfTheWrittenSettingsConfirms_data() {
        // Each value of change is a key of the map in the test below; at() throws for a row that
        // has no entry there.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("confirms");
        for (const char* c :
             {"id", "name", "channel", "password", "roam mode", "roam list", "first tables", "second tables"})
            QTest::newRow(c) << QString::fromLatin1(c) << false;
        QTest::newRow("phone-book CRCs") << "crc" << true;
        QTest::newRow("reserved word") << "reserved" << true;
        QTest::newRow("bytes behind the name") << "tail" << true;
    }
    void onlyAReportOfTheWrittenSettingsConfirms() {
        QFETCH(QString, change);
        QFETCH(bool, confirms);
        TerminalCfg reported = writtenRecord();
        // Each entry alters one field of an otherwise matching report. The name "bar" fills
        // indices 0 to 2, so a byte at index 8 differs without changing the name.
        const std::map<QString, std::function<void()>> changes{
            {"id", [&] { reported.Id = 13; }},
            {"name", [&] { reported.UserName[0] = 'B'; }},
            {"channel", [&] { reported.Channel = 71; }},
            {"password", [&] { reported.CommPassword = 1; }},
            {"roam mode", [&] { reported.RoamMode = 1; }},
            {"roam list", [&] { reported.RoamList[5] = 9; }},
            {"first tables", [&] { reported.PriorityTables[19] = 4095; }},
            {"second tables", [&] { reported.SecondaryTables[0] = 3; }},
            {"crc", [&] { reported.PhoneBookCrc[1] = 0xBEEF; }},
            {"reserved", [&] { reported.Reserved0 = 7; }},
            {"tail", [&] { reported.UserName[8] = 'x'; }},
        };
        changes.at(change)();
        FakeKvDevice device;
        // The altered report has to survive the four writes. A terminal that took them would
        // report the written record, and every row would confirm.
        device.terminalsTakeWrites = false;
        device.onlineTerminals["TERM-01"] = reported;
        Owner owner(device);
        PromptRecorder prompts;
        QVERIFY(owner.sequence.start());
        QCOMPARE(owner.tickUntilStopped(), confirms ? 6 : 17);
        QCOMPARE(prompts.texts,
                 QStringList{confirms ? ApplySequence::SuccessText : ApplySequence::FailureText});
    }

    void writesSendTheRecordAndTheConfirmationLeavesItAlone() {
        FakeKvDevice device;
        // What the terminal reports back differs from what was written: the record keeps its values.
        device.onlineTerminals["TERM-01"] = makeTerminal("TERM-01", 500, "other", 99, 1);
        Owner owner(device);
        // These two fields do not count for the confirmation, so they get values of their own
        // here: a write that cleared them would show in the comparison below.
        owner.record.Reserved0 = 0xA5A5A5A5u;
        owner.record.PhoneBookCrc[2] = 0x1234;
        const TerminalCfg before = owner.record;
        PromptRecorder prompts;

        QVERIFY(owner.sequence.start());
        owner.tickUntilStopped();
        QCOMPARE(device.terminalWrites.size(), size_t{4});
        // Comparing the raw bytes covers every field, including those a report may differ in, for
        // each of the four copies.
        for (const TerminalCfg& written : device.terminalWrites)
            QVERIFY(std::memcmp(&written, &before, sizeof before) == 0);
        QVERIFY(std::memcmp(&owner.record, &before, sizeof before) == 0);
    }

    void aRecordWithoutSerialIsRefusedVisibly() {
        FakeKvDevice device;
        Owner owner(device);
        // The record is emptied after the sequence was built, so start() must check it as it is
        // now. The id is set to show that an id without a serial is not enough.
        owner.record = TerminalCfg{};
        owner.record.Id = 12;
        PromptRecorder prompts;

        QVERIFY(!owner.sequence.start());
        QCOMPARE(prompts.texts, QStringList{ApplySequence::NoRecordText});
        QVERIFY(!owner.sequence.isRunning());
        QVERIFY(owner.setButton->isEnabled());
        owner.sequence.tick();
        QVERIFY(device.calls.isEmpty()); // no removal request, no write, no discovery
    }

    void closingTheDialogMidwayStopsSilently() {
        FakeKvDevice device;
        Owner owner(device);
        PromptRecorder prompts;
        QVERIFY(owner.sequence.start());
        for (int tick = 1; tick <= 3; ++tick)
            owner.sequence.tick();
        owner.dialog.reject(); // Escape or the close box
        QVERIFY(!owner.sequence.isRunning());
        // Had the sequence kept running, this tick would add a call and the count below would be
        // above 4.
        owner.sequence.tick();
        QCOMPARE(device.calls.size(), 4); // forget, gone, two writes: done stays done
        QVERIFY(prompts.texts.isEmpty());
        // A started sequence leaves the button disabled even when it is cut short, unlike the
        // refused start above.
        QVERIFY(!owner.setButton->isEnabled());
    }
};

// QTEST_MAIN creates the application object that the dialog and button need. The moc file is
// included below because the class with Q_OBJECT is declared in this source file, not in a header.
QTEST_MAIN(ApplySequenceTest)
#include "ApplySequenceTest.moc"
