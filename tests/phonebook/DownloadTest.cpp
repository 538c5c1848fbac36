/*
 * Drives the phone book download step by step against a fake device, first through
 * DownloadSequence alone and then through its dialog. Starting a run builds four blocks from the
 * book and publishes their CRCs in an array shared by the process; packet ticks send the blocks,
 * and verify ticks ask the handsets for their settings and compare CRCs. Tests swap the fake's
 * handset list between the two phases to play the answers. They call the ticks directly, so the
 * number of ticks is exact and no time passes.
 */
#include "device/DiscoverySeq.h"
#include "phonebook/CPhoneBookDownload.h"
#include "phonebook/TextListModel.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"
#include "venue/DownloadSequence.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <random>

using qelvo::DownloadSequence;
using qelvo::HandsetVerdict;
using qelvo::test::FakeKvDevice;
using State = qelvo::DownloadSequence::State;

namespace {

// IDs run from 1 and the names are short, so it is the number of entries that decides whether a
// book filled this way can be sent.
void fillBook(FakeKvDevice& device, int entries) {
    for (int i = 1; i <= entries; ++i)
        device.phoneBook[i] = "N" + QByteArray::number(i);
}

// A handset holding the given CRCs.
TerminalCfg handset(const QByteArray& serial, uint32_t id, const std::array<uint16_t, 4>& crcs) {
    // The CRCs of the ready-made terminal are overwritten. Passing an empty list gives four zeros,
    // which the tests use for a handset that does not hold the book yet.
    TerminalCfg cfg = qelvo::test::makeTerminal(serial, id);
    for (int k = 0; k < 4; ++k)
        cfg.PhoneBookCrc[k] = crcs[static_cast<std::size_t>(k)];
    return cfg;
}

// XOR with a non-zero value changes the CRC whatever it was, so the chosen block is sure to
// mismatch. The array is taken by value and the caller's stays as it was.
std::array<uint16_t, 4> withOneWrong(std::array<uint16_t, 4> crcs, int k) {
    crcs[static_cast<std::size_t>(k)] ^= 0x0101;
    return crcs;
}

// The bound is inclusive on purpose: with PacketPhaseEnd at 17 this makes 18 ticks, and the last
// one closes the phase and starts verification.
void runPacketPhase(DownloadSequence& sequence) {
    for (int i = 0; i <= DownloadSequence::PacketPhaseEnd; ++i)
        sequence.packetTick();
}

// Inclusive as well: the tick after the first VerifyAt ones makes the comparison and ends the run.
void runVerifyPhase(DownloadSequence& sequence) {
    for (int i = 0; i <= DownloadSequence::VerifyAt; ++i)
        sequence.verifyTick();
}

} // namespace

class DownloadTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function. The CRC array outlives a sequence, and the
    // tests that expect zeros after a refused start would otherwise see those of an earlier run.
    void init() { qelvo::blockCrc() = {}; }

    void packetPhaseSendsEachBlockFourTimesThenForgetsTheTerminals() {
        FakeKvDevice device;
        fillBook(device, 12);
        DownloadSequence sequence(device);
        QCOMPARE(sequence.start(), DownloadSequence::StartResult::Started);
        QCOMPARE(sequence.state(), State::Sending);
        QVERIFY(sequence.packetTimer()->isActive());
        QCOMPARE(sequence.packetTimer()->interval(), 200);
        // The CRCs are in place as soon as the run starts, before a packet is sent.
        QCOMPARE(qelvo::blockCrc(), qelvo::blockCrcs(device, sequence.blocks()));

        // Ticks with PacketTicks 0..16 send 16 packets and leave the progress at 0.
        for (int i = 0; i < DownloadSequence::PacketPhaseEnd; ++i) {
            sequence.packetTick();
            QCOMPARE(sequence.progress(), 0);
        }
        // The terminals must not be forgotten while packets are still going out. Dropping them
        // afterwards means that a handset found at verification has answered since the sending
        // ended.
        QCOMPARE(device.count("deleteAllOnlineTerminal"), 0);
        QCOMPARE(device.blocks.size(), 16u);
        for (std::size_t i = 0; i < device.blocks.size(); ++i) {
            // The four copies of a block go out in a row: packets 0 to 3 carry block 0, 4 to 7
            // block 1, and 12 to 15 block 3.
            const int index = static_cast<int>(i / 4);
            QCOMPARE(device.blocks[i].first, index);
            // The explicit length takes in the zero padding; without it the comparison would stop
            // at the end of the text.
            QCOMPARE(device.blocks[i].second,
                     QByteArray(sequence.blocks()[static_cast<std::size_t>(index)].bytes, 160));
        }
        // Empty blocks are sent too: 160 zero bytes.
        QCOMPARE(device.blocks[15].second, QByteArray(160, '\0'));

        // The 18th tick (PacketTicks 17) ends the phase.
        sequence.packetTick();
        QCOMPARE(sequence.progress(), 50);
        QCOMPARE(sequence.state(), State::Verifying);
        QVERIFY(!sequence.packetTimer()->isActive());
        QVERIFY(sequence.verifyTimer()->isActive());
        QCOMPARE(sequence.verifyTimer()->interval(), 1000);
        QCOMPARE(device.calls.last(), QStringLiteral("deleteAllOnlineTerminal"));
        // Still 16: the tick that ends the phase sends no packet of its own.
        QCOMPARE(device.blocks.size(), 16u);
    }

    void verificationListsHandsetsByIdWithTheirVerdict() {
        FakeKvDevice device;
        fillBook(device, 25);
        DownloadSequence sequence(device);
        sequence.start();
        runPacketPhase(sequence);
        // A copy, so the handsets below can be given right and wrong CRCs relative to what this
        // run sent.
        const auto sent = qelvo::blockCrc();

        // Two handsets share ID 1500: the later one in the library's array stands above.
        device.headsets = {handset("H3", 2000, sent), handset("H1", 1500, sent),
                           handset("H4", 1000, withOneWrong(sent, 3)),
                           handset("H2", 1500, withOneWrong(sent, 0))};
        // The sequence counter is shared by the process and goes on from earlier tests, so the
        // expected numbers are taken relative to its value here.
        const uint16_t seqBefore = qelvo::discoverySeq();
        // A baseline, so that calls made before verification do not count.
        const int countsBefore = device.count("headsetOnlineCount");
        for (int i = 0; i < DownloadSequence::VerifyAt; ++i) {
            sequence.verifyTick();
            QCOMPARE(sequence.progress(), 50);
            // The handsets are looked at only in the last tick, which gives slow ones the whole
            // phase to answer.
            QCOMPARE(device.count("headsetOnlineCount"), countsBefore);
        }
        sequence.verifyTick();

        QCOMPARE(device.count("allTerminalConfigDiscovery"), 7);
        std::vector<uint16_t> expectedSeqs;
        for (int i = 1; i <= 7; ++i)
            expectedSeqs.push_back(static_cast<uint16_t>(seqBefore + i));
        QCOMPARE(device.discoverySeqs, expectedSeqs);
        // Placed in array order: H3 at 2000, H1 above it at 1500, H4 on top at 1000, then H2,
        // whose equal ID puts it above H1. Its wrong CRC makes the first 1500 the failed one.
        const std::vector<HandsetVerdict> expected{{1000, false}, {1500, false}, {1500, true}, {2000, true}};
        QCOMPARE(sequence.verdicts(), expected);
        QCOMPARE(sequence.progress(), 100);
        QCOMPARE(sequence.state(), State::Idle);
        QVERIFY(!sequence.verifyTimer()->isActive());

        // A stray tick after the end changes nothing.
        sequence.verifyTick();
        QCOMPARE(device.count("allTerminalConfigDiscovery"), 7);
    }

    void handsetsOnlineAtTheStartThatNeverAnswerAreListedAsSent() {
        FakeKvDevice device;
        fillBook(device, 3);
        // Six handsets online when the run starts; H2 and H5 will hear nothing of it.
        for (int i = 1; i <= 6; ++i)
            device.headsets.push_back(
                handset("H" + QByteArray::number(i), 1000 + 10 * static_cast<uint32_t>(7 - i), {}));
        // The six handsets are in the fake before the start because that is when the sequence
        // notes who is online; only those can later be listed as silent.
        DownloadSequence sequence(device);
        sequence.start();
        runPacketPhase(sequence);
        const auto sent = qelvo::blockCrc();

        // What the library holds by the verification: the four that answered, and two that joined
        // during the run, of which only one answers (and so is listed).
        std::vector<TerminalCfg> answered;
        for (const TerminalCfg& online : device.headsets)
            if (qstrcmp(online.Serial, "H2") != 0 && qstrcmp(online.Serial, "H5") != 0)
                answered.push_back(handset(online.Serial, online.Id, sent));
        // This one answers with a wrong block, so it is listed as failed though it was not there
        // at the start.
        answered.push_back(handset("NEW", 1035, withOneWrong(sent, 2)));
        device.headsets = answered;
        runVerifyPhase(sequence);

        // H1..H6 have IDs 1060, 1050, ..., 1010; H2 is 1050, H5 is 1020.
        const std::vector<HandsetVerdict> expected{{1010, true},  {1020, false, false}, {1030, true},
                                                   {1035, false}, {1040, true},         {1050, false, false},
                                                   {1060, true}};
        // The third value tells whether the handset was heard and is left out where it was. So
        // 1035 is a failure, while 1020 and 1050 were merely sent the book.
        QCOMPARE(sequence.verdicts(), expected);
        QCOMPARE(sequence.state(), State::Idle);
    }

    void manyHandsetsStandAsIfEachWereInsertedAboveTheFirstNotLowerId() {
        FakeKvDevice device;
        fillBook(device, 3);
        // Handsets online at the start, some of which never answer; IDs cluster so ties are common.
        std::mt19937 random(5);
        // There are 41 possible IDs, from 1000 to 1200 in steps of 5, for 300 handsets, so about
        // seven share each ID and the order among equals is put to the test.
        std::uniform_int_distribution<uint32_t> idPick(0, 40);
        std::vector<TerminalCfg> atStart;
        for (int i = 0; i < 300; ++i)
            atStart.push_back(handset("S" + QByteArray::number(i), 1000 + 5 * idPick(random), {}));
        device.headsets = atStart;
        DownloadSequence sequence(device);
        sequence.start();
        runPacketPhase(sequence);
        const auto sent = qelvo::blockCrc();
        std::vector<TerminalCfg> answered;
        // Of the 41 values 9 are multiples of 5, so about a fifth of the handsets stay silent. In
        // the same way 14 are multiples of 3, and about a third of the answers carry a wrong CRC
        // for block 1.
        for (const TerminalCfg& h : atStart)
            if (idPick(random) % 5 != 0)
                answered.push_back(
                    handset(h.Serial, h.Id, idPick(random) % 3 ? sent : withOneWrong(sent, 1)));
        // The answers now stand in another order than at the start, so equal IDs come out right
        // only if the order of the answers is followed.
        std::shuffle(answered.begin(), answered.end(), random);
        device.headsets = answered;
        runVerifyPhase(sequence);

        // The rule, one handset at a time: the answers in array order, then the silent ones.
        std::vector<HandsetVerdict> expected;
        // Inserting before the first ID that is not lower keeps the list ascending and puts a
        // newcomer above its equals: 1005 added to 1000, 1005, 1010 goes to the second place. When
        // no such ID is found it goes to the end.
        const auto place = [&](uint32_t id, bool ok, bool heard = true) {
            const auto at = std::find_if(expected.begin(), expected.end(),
                                         [&](const HandsetVerdict& listed) { return listed.id >= id; });
            expected.insert(at, HandsetVerdict{id, ok, heard});
        };
        // Block 1 alone decides here, as it is the only one that was given a wrong CRC above.
        for (const TerminalCfg& h : answered)
            place(h.Id, h.PhoneBookCrc[1] == sent[1]);
        // Placed after all the answers, so a silent handset stands above those with the same ID
        // that were heard.
        for (const TerminalCfg& h : atStart)
            if (std::none_of(answered.begin(), answered.end(),
                             [&](const TerminalCfg& a) { return qstrcmp(a.Serial, h.Serial) == 0; }))
                place(h.Id, false, false);
        // Each handset of the start is listed once, heard or silent. Checked first because a wrong
        // count is easier to read than two long lists that differ.
        QCOMPARE(sequence.verdicts().size(), atStart.size());
        QCOMPARE(sequence.verdicts(), expected);
    }

    void noHandsetOnlineEndsWithAnEmptyList() {
        FakeKvDevice device;
        fillBook(device, 1);
        DownloadSequence sequence(device);
        sequence.start();
        runPacketPhase(sequence);
        runVerifyPhase(sequence);
        QVERIFY(sequence.verdicts().empty());
        // With a count of zero the list itself is not fetched, yet the run still finishes at 100.
        QCOMPARE(device.count("findAllHeadset"), 0);
        QCOMPARE(sequence.progress(), 100);
        QCOMPARE(sequence.state(), State::Idle);
    }

    void emptyOrUnsendableBookSendsNothing() {
        FakeKvDevice device;
        DownloadSequence sequence(device);
        QCOMPARE(sequence.start(), DownloadSequence::StartResult::EmptyBook);
        QCOMPARE(sequence.state(), State::Idle);
        QVERIFY(!sequence.packetTimer()->isActive());

        // One entry more than the 40 a download can take; the refusal has to name the 41st.
        fillBook(device, 41);
        QCOMPARE(sequence.start(), DownloadSequence::StartResult::Refused);
        QVERIFY(sequence.refusalText().contains(QStringLiteral("第41条")));
        QCOMPARE(sequence.state(), State::Idle);
        QVERIFY(!sequence.packetTimer()->isActive());
        // A tick that arrives without a run must not send blocks.
        sequence.packetTick();
        QVERIFY(device.blocks.empty());
        // A refused start publishes no CRCs, so handsets are not measured against a book that was
        // never sent.
        QCOMPARE(qelvo::blockCrc(), (std::array<uint16_t, 4>{}));
    }

    void aSecondRunRebuildsTheBlocksAndKeepsOldResultsUntilItVerifies() {
        FakeKvDevice device;
        fillBook(device, 3);
        DownloadSequence sequence(device);
        sequence.start();
        runPacketPhase(sequence);
        device.headsets = {handset("H1", 1001, qelvo::blockCrc())};
        runVerifyPhase(sequence);
        QCOMPARE(sequence.verdicts(), (std::vector<HandsetVerdict>{{1001, true}}));
        // Copied, because the next start overwrites the shared array.
        const auto firstCrcs = qelvo::blockCrc();

        device.phoneBook[3] = "Changed";
        QCOMPARE(sequence.start(), DownloadSequence::StartResult::Started);
        QCOMPARE(sequence.progress(), 0);
        QVERIFY(qelvo::blockCrc()[0] != firstCrcs[0]);
        runPacketPhase(sequence);
        // The result of the first run is still listed after the whole packet phase; the first
        // verify tick below clears it.
        QCOMPARE(sequence.verdicts().size(), 1u);
        sequence.verifyTick();
        QVERIFY(sequence.verdicts().empty());
        // Together with the single tick above this makes VerifyAt + 1, a full verification.
        for (int i = 0; i < DownloadSequence::VerifyAt; ++i)
            sequence.verifyTick();
        // The handset still holds the first book.
        QCOMPARE(sequence.verdicts(), (std::vector<HandsetVerdict>{{1001, false}}));
    }

    void dialogStartsWhenShownAndShowsTheResult() {
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        fillBook(device, 2);
        CPhoneBookDownload dialog(device);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("通讯录下载"));
        auto* button = dialog.findChild<QPushButton*>("downloadButton");
        auto* progress = dialog.findChild<QProgressBar*>("progressBar");
        auto* list = dialog.findChild<QTableView*>("resultList");
        QVERIFY(button && progress && list);
        QCOMPARE(button->text(), QStringLiteral("下载"));
        // In a dialog an autoDefault button can be pressed by Enter, which would start another
        // download by accident.
        QVERIFY(!button->isDefault() && !button->autoDefault());
        QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
        QCOMPARE(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("状态"));

        dialog.show();
        // Delivers what show() has queued without entering the event loop; the run must be under
        // way right after it.
        QCoreApplication::sendPostedEvents();
        // The dialog's own sequence, so the ticks made here move its progress bar, button and
        // list.
        DownloadSequence& sequence = dialog.sequence();
        QCOMPARE(sequence.state(), State::Sending);
        QVERIFY(!button->isEnabled());
        QCOMPARE(progress->value(), 0);

        runPacketPhase(sequence);
        QCOMPARE(progress->value(), 50);
        QVERIFY(!button->isEnabled());
        const auto sent = qelvo::blockCrc();
        // Given in descending order to show that the rows are sorted by ID. Both appear only after
        // the start, so there is no silent handset to list.
        device.headsets = {handset("H2", 1200, withOneWrong(sent, 1)), handset("H1", 1100, sent)};
        runVerifyPhase(sequence);
        QCOMPARE(progress->value(), 100);
        QVERIFY(button->isEnabled());
        // A reference to the live model, so the row count checked after the second click is the
        // current one.
        const qelvo::TextListModel& rows = dialog.resultModel();
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(rows.text(0, 0), QStringLiteral("1100"));
        QCOMPARE(rows.text(0, 1), QStringLiteral("成功"));
        QCOMPARE(rows.text(1, 0), QStringLiteral("1200"));
        QCOMPARE(rows.text(1, 1), QStringLiteral("失败"));

        // "下载" again: the old rows stay through the packet phase.
        button->click();
        QCOMPARE(sequence.state(), State::Sending);
        QCOMPARE(progress->value(), 0);
        QCOMPARE(rows.rowCount(), 2);
        QVERIFY(prompts.texts.isEmpty());

        // Closing ends the run where it stands.
        dialog.reject();
        QVERIFY(!sequence.packetTimer()->isActive());
        QVERIFY(!sequence.verifyTimer()->isActive());
    }

    // A handset online at the start and silent since was sent the book: nothing says it failed.
    void aSilentHandsetReadsSentNotFailed() {
        FakeKvDevice device;
        fillBook(device, 2);
        device.headsets = {handset("H1", 1100, {}), handset("H3", 1300, {})};
        CPhoneBookDownload dialog(device);
        dialog.show();
        QCoreApplication::sendPostedEvents();
        DownloadSequence& sequence = dialog.sequence();
        runPacketPhase(sequence);
        const auto sent = qelvo::blockCrc();
        // H3 was there at the start and is missing now, which is how a handset that did not answer
        // looks to the sequence.
        device.headsets = {handset("H1", 1100, sent)};
        runVerifyPhase(sequence);
        QCOMPARE(sequence.verdicts(), (std::vector<HandsetVerdict>{{1100, true}, {1300, false, false}}));
        QCOMPARE(dialog.resultModel().text(1, 1), QStringLiteral("已发送"));
        // The journal keeps sent apart from failed as well, and names the silent handset by its ID
        // so that it can be found later.
        QCOMPARE(device.journalCalls.last(),
                 QStringLiteral("journalSetOutcome %1  1 成功 / 0 失败 / 1 已发送，已发送未应答 ID：1300")
                     .arg(KV_JOURNAL_DOWNLOAD));
    }

    // Escape ends a run before its verdict: the journal says so, with the handsets heard so far.
    void aRunEndedByEscapeIsJournalledAsInterrupted_data() {
        QTest::addColumn<int>("verifyTicks");
        QTest::addColumn<QString>("outcome");
        // A negative count stands for a run that is still sending. No handset has been asked by
        // then, so the outcome carries no figures.
        QTest::newRow("while sending") << -1 << QStringLiteral("已中断");
        // Three ticks do not reach the verdict. The figures come from the handsets known at that
        // moment: 1100 matches and 1200 has a wrong block 1.
        QTest::newRow("while verifying") << 3 << QStringLiteral("已中断：1 成功 / 1 失败，失败 ID：1200");
    }
    void aRunEndedByEscapeIsJournalledAsInterrupted() {
        QFETCH(int, verifyTicks);
        QFETCH(QString, outcome);
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        fillBook(device, 2);
        CPhoneBookDownload dialog(device);
        dialog.show();
        QCoreApplication::sendPostedEvents();
        DownloadSequence& sequence = dialog.sequence();
        if (verifyTicks < 0) {
            sequence.packetTick();
        } else {
            runPacketPhase(sequence);
            const auto sent = qelvo::blockCrc();
            device.headsets = {handset("H2", 1200, withOneWrong(sent, 1)), handset("H1", 1100, sent)};
            for (int i = 0; i < verifyTicks; ++i)
                sequence.verifyTick();
        }
        // Escape makes a QDialog call reject(), the same way out as closing it.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(sequence.state(), State::Idle);
        const QString expected =
            QStringLiteral("journalSetOutcome %1  %2").arg(KV_JOURNAL_DOWNLOAD).arg(outcome);
        // The whole list is compared, so a second outcome written for the same run would fail as
        // well.
        QCOMPARE(device.journalCalls, QStringList{expected});

        // A run that ended by itself is not interrupted afterwards by the close.
        device.journalCalls.clear();
        dialog.show();
        // Started directly, as the test does not deliver posted events after this show().
        sequence.start();
        runPacketPhase(sequence);
        runVerifyPhase(sequence);
        dialog.reject();
        // The one entry is the outcome of the finished run; the reject() above must not add
        // another.
        QCOMPARE(device.journalCalls.size(), 1);
        QVERIFY(!device.journalCalls.first().contains(QStringLiteral("已中断")));
    }

    void aBookThatCannotBeReadToItsEndIsNotDownloaded_data() {
        QTest::addColumn<int>("failAfter");
        QTest::newRow("first entry") << 0;
        // Two of the three entries can be read before the failure. Sending those would pass off a
        // part of the book as the whole.
        QTest::newRow("half-way") << 2;
    }
    void aBookThatCannotBeReadToItsEndIsNotDownloaded() {
        QFETCH(int, failAfter);
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        fillBook(device, 3);
        device.failReadAfter = failAfter;
        CPhoneBookDownload dialog(device);
        dialog.show();
        QCoreApplication::sendPostedEvents();
        // Comparing the whole list also checks that the user is told once, with the reason the
        // database gave.
        QCOMPARE(prompts.texts,
                 QStringList{QStringLiteral("通讯录读取失败，通讯录未下载。\n原因：disk I/O error")});
        QCOMPARE(dialog.sequence().state(), State::Idle);
        QVERIFY(!dialog.sequence().packetTimer()->isActive());
        QVERIFY(dialog.findChild<QPushButton*>("downloadButton")->isEnabled());
        dialog.sequence().packetTick();
        QVERIFY(device.blocks.empty());
        QCOMPARE(qelvo::blockCrc(), (std::array<uint16_t, 4>{}));

        // Once the book reads whole again, "下载" sends it.
        device.failReadAfter = -1;
        dialog.findChild<QPushButton*>("downloadButton")->click();
        QCOMPARE(dialog.sequence().state(), State::Sending);
        // Without a length QByteArray stops at the first zero byte, so this is the text of the
        // block without its padding: one line per entry, the ID, a colon and the name.
        QCOMPARE(QByteArray(dialog.sequence().blocks()[0].bytes), QByteArray("1:N1\n2:N2\n3:N3\n"));
    }

    void dialogExplainsARefusal() {
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        // Each line takes 3 + 1 + 11 + 1 = 16 bytes, so ten of them make 160, the full size of a
        // block. The refusal is expected to name 999, the entry that gets there.
        for (int i = 0; i < 10; ++i)
            device.phoneBook[990 + i] = "ABCDEFGHIJK";
        CPhoneBookDownload dialog(device);
        dialog.show();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY(prompts.texts[0].contains(QStringLiteral("999")));
        // The button stays usable, so the user can shorten the names and try again without
        // reopening the dialog.
        QVERIFY(dialog.findChild<QPushButton*>("downloadButton")->isEnabled());
        QVERIFY(device.blocks.empty());
    }
};

// The dialogs need the application object that this macro creates. The moc include has to follow
// because the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_MAIN(DownloadTest)
#include "DownloadTest.moc"
