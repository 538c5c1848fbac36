// Putting a snapshot back: the plan a selection makes over the venue now, and the run of it over
// fakes, its ticks driven by the test (the book in one group, the writes' order, the one batch).

#include "venue/SnapshotRestore.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"
#include "venue/ui/CRestoreDlg.h"

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <cstring>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;

namespace {

// Checks a restore in three stages: planRestore compares the snapshot of friday() with a live
// venue and a selection, RestoreRun carries the resulting plan out, and CRestoreDlg shows and
// drives the same thing as a window. The helpers here build both sides of the comparison from raw
// device records, so a test states just what differs from Friday. The runs go against a
// FakeKvDevice, and the tests call tick() themselves after start(), then read the fake's stores,
// recorded writes and journal calls.
ports::RosterDevice stationRow(const QByteArray& serial, const BsCfg& cfg) {
    ports::RosterDevice row;
    row.kind = KV_ROSTER_BASE_STATION;
    row.serial = serial;
    // The record is a byte copy of the whole struct, so the row does not depend on the lifetime of
    // cfg, and a reader must copy back exactly sizeof cfg bytes.
    row.record = QByteArray(reinterpret_cast<const char*>(&cfg), sizeof cfg);
    return row;
}

ports::RosterDevice terminalRow(const TerminalCfg& cfg) {
    ports::RosterDevice row;
    row.kind = KV_ROSTER_TERMINAL;
    row.serial = QByteArray(cfg.Serial);
    // ID and name are held twice, here and inside the record; a test that changes one must keep
    // the other in step.
    row.deviceId = static_cast<int>(cfg.Id);
    row.name = QByteArray(cfg.UserName);
    row.record = QByteArray(reinterpret_cast<const char*>(&cfg), sizeof cfg);
    return row;
}

// Works on its own copy, so the mode can be set inline around makeTerminal without touching the
// caller's struct.
TerminalCfg roaming(TerminalCfg cfg, uint8_t mode) {
    cfg.RoamMode = mode;
    return cfg;
}

// The venue on Friday: one base station, a desktop unit and two handsets on channel 60.
ports::Snapshot friday() {
    ports::Snapshot s;
    // The same 4 is used by devicesOf() and the selections built by hand; the name turns up in the
    // journal texts the runs are checked for.
    s.info.id = 4;
    s.info.name = QStringLiteral("周五");
    s.devices = {stationRow("BS-1", makeBs(60, 123456)), terminalRow(makeTerminal("DT-1", 5, "A5")),
                 terminalRow(roaming(makeTerminal("HS-1", 1000, "Li"), 1)),
                 terminalRow(makeTerminal("HS-2", 1001, "Wang"))};
    s.book = {{1, "Li"}, {2, "Wang"}};
    ports::SnapshotPlan lunch;
    lunch.name = QStringLiteral("午市");
    lunch.handsets = {{"HS-1", 1000, {5}, {}}};
    s.plans = {lunch};
    return s;
}

// Leaves the phone book empty; a test that restores entries fills live.book itself.
VenueSide sideWith(std::vector<ports::RosterDevice> devices) {
    VenueSide live;
    live.label = QStringLiteral("现场");
    live.devices = std::move(devices);
    return live;
}

// Searches by the serial of the unit in the venue now, not the one in the snapshot, and returns
// null if the plan has no such device. The pointer goes into plan.devices and is good as long as
// the plan is.
const RestoreDevice* deviceOf(const RestorePlan& plan, const QByteArray& serial) {
    for (const RestoreDevice& d : plan.devices)
        if (d.now.serial == serial)
            return &d;
    return nullptr;
}

// Maps a snapshot serial to the names of the fields to put back; an empty set stands for all
// fields that differ. Book entries and service plans stay unselected.
RestoreSelection devicesOf(std::map<QByteArray, std::set<QString>> devices) {
    RestoreSelection selection;
    selection.snapshotId = 4;
    selection.devices = std::move(devices);
    return selection;
}

} // namespace

// Qt Test runs the private slots as separate tests. Each builds its own venue and fakes, so none
// depends on what another left behind.
class SnapshotRestoreTest : public QObject {
    Q_OBJECT
private slots:
    void planTable();
    void bookIsOneGroup();
    void writesHeadedByTheSnapshot();
    void channelRunsAsMoveTerminalsFirst();
    void shutWritesLeaveAMoveUnstarted();
    void windowPreviewsThenRunsWithVerdicts();
};

void SnapshotRestoreTest::planTable() {
    // HS-1 renamed and its roaming switched off since Friday.
    const auto renamed = [] {
        // Against Friday, HS-1 has two differences: the name Li is now Zhao and the roaming mode 1
        // is now 0. The first two cases choose one of them, then both.
        return sideWith({stationRow("BS-1", makeBs(60, 123456)), terminalRow(makeTerminal("DT-1", 5, "A5")),
                         terminalRow(roaming(makeTerminal("HS-1", 1000, "Zhao"), 0)),
                         terminalRow(makeTerminal("HS-2", 1001, "Wang"))});
    };
    struct Case {
        const char* name;
        VenueSide live;
        RestoreSelection selection;
        bool secrets = true;
        // A failed QCOMPARE in here returns from the lambda alone, which is why the loop below
        // asks for the failure afterwards.
        std::function<void(const RestorePlan&)> check;
    };
    const std::vector<Case> cases = {
        {"one field chosen: the rest stays as it is now", renamed(),
         devicesOf({{"HS-1", {QStringLiteral("用户名")}}}), true,
         [](const RestorePlan& p) {
             QCOMPARE(p.devices.size(), size_t(1));
             QCOMPARE(QByteArray(p.devices[0].target.terminal.UserName), QByteArray("Li"));
             // Friday had 1 here. The target starts from the live record and takes over the chosen
             // name only, so the live 0 must survive.
             QCOMPARE(int(p.devices[0].target.terminal.RoamMode), 0);
             QCOMPARE(p.devices[0].fields.size(), size_t(1));
             QVERIFY(!p.isMove());
         }},
        {"no field chosen: every one that differs", renamed(), devicesOf({{"HS-1", {}}}), true,
         [](const RestorePlan& p) {
             QCOMPARE(p.devices.size(), size_t(1));
             QCOMPARE(QByteArray(p.devices[0].target.terminal.UserName), QByteArray("Li"));
             QCOMPARE(int(p.devices[0].target.terminal.RoamMode), 1);
         }},
        {"a device gone from the venue is skipped with its reason",
         sideWith({stationRow("BS-1", makeBs(60, 123456)), terminalRow(makeTerminal("DT-1", 5, "A5"))}),
         devicesOf({{"HS-2", {}}, {"XX-9", {}}}), true,
         [](const RestorePlan& p) {
             QVERIFY(p.devices.empty());
             // HS-2 is in the snapshot but gone from the venue, with no unit holding its ID 1001;
             // XX-9 is in neither. Both must be reported rather than dropped silently.
             QCOMPARE(p.skipped.size(), size_t(2));
             QCOMPARE(p.skipped[0].serial, QByteArray("HS-2"));
             QVERIFY(!p.skipped[0].reason.isEmpty());
         }},
        {"a unit swapped in takes the settings of the one it replaced",
         sideWith({stationRow("BS-1", makeBs(60, 123456)), terminalRow(makeTerminal("DT-1", 5, "A5")),
                   terminalRow(roaming(makeTerminal("HS-1", 1000, "Li"), 1)),
                   terminalRow(makeTerminal("HS-7", 1001, ""))}),
         devicesOf({{"HS-2", {}}}), true,
         [](const RestorePlan& p) {
             // HS-7 holds ID 1001, which HS-2 had on Friday, and HS-2 is absent, so the choice of
             // HS-2 lands on HS-7.
             const RestoreDevice* d = deviceOf(p, "HS-7");
             QVERIFY(d);
             QCOMPARE(d->snapshotSerial, QByteArray("HS-2"));
             QCOMPARE(QByteArray(d->target.terminal.UserName), QByteArray("Wang"));
             // The settings move across but the serial stays the unit's own; copying the snapshot
             // record whole would give it the identity of HS-2.
             QCOMPARE(QByteArray(d->target.terminal.Serial), QByteArray("HS-7"));
         }},
        {"the venue on another channel: a move back, the others taken along",
         sideWith({stationRow("BS-1", makeBs(70, 123456)), terminalRow(makeTerminal("DT-1", 5, "A5", 70)),
                   terminalRow(roaming(makeTerminal("HS-1", 1000, "Li", 70), 1)),
                   terminalRow(makeTerminal("HS-2", 1001, "Wang", 70))}),
         devicesOf({{"BS-1", {}}, {"HS-1", {}}}), true,
         [](const RestorePlan& p) {
             QVERIFY(p.refusal.isEmpty());
             QVERIFY(p.isMove());
             QCOMPARE(p.moveFrom->channel, 70);
             QCOMPARE(p.moveTo->channel, 60);
             // Both sides use 123456, so the move changes the channel from 70 to 60 and carries no
             // password.
             QVERIFY(!p.moveTo->password);
             QCOMPARE(p.devices.size(), size_t(2));
             QCOMPARE(p.others.size(), size_t(2)); // DT-1 and HS-2 move with the venue
         }},
        {"passwords a snapshot does not know are never written",
         sideWith({stationRow("BS-1", makeBs(60, 777777)),
                   terminalRow(makeTerminal("DT-1", 5, "A5", 60, 777777)),
                   terminalRow(roaming(makeTerminal("HS-1", 1000, "Zhao", 60, 777777), 1)),
                   terminalRow(makeTerminal("HS-2", 1001, "Wang", 60, 777777))}),
         devicesOf({{"BS-1", {}}, {"HS-1", {}}}), false,
         [](const RestorePlan& p) {
             // The snapshot's password is 0 and the venue's is 777777, yet an unknown password
             // does not count as a difference, so no move comes of it.
             QVERIFY(!p.isMove());
             QCOMPARE(p.devices.size(), size_t(1)); // the station differs by its password alone
             // HS-1 is in the plan for its name, Zhao to Li. Its target must keep the live
             // password and not take the snapshot's 0.
             QCOMPARE(p.devices[0].target.terminal.CommPassword, 777777u);
         }},
    };
    for (const Case& c : cases) {
        // A fresh snapshot for each case, since the one without passwords edits its records in
        // place.
        ports::Snapshot snapshot = friday();
        if (!c.secrets) {
            snapshot.info.secrets = false;
            for (ports::RosterDevice& d : snapshot.devices) // as an import without passwords holds them
                if (d.kind == KV_ROSTER_BASE_STATION) {
                    BsCfg bs{};
                    // Copied out, changed and copied back, because the record is plain bytes with
                    // no promise of a struct's alignment.
                    std::memcpy(&bs, d.record.constData(), sizeof bs);
                    bs.CommPassword = bs.AreaPassword = 0;
                    d.record = QByteArray(reinterpret_cast<const char*>(&bs), sizeof bs);
                } else {
                    TerminalCfg t{};
                    std::memcpy(&t, d.record.constData(), sizeof t);
                    t.CommPassword = 0;
                    d.record = QByteArray(reinterpret_cast<const char*>(&t), sizeof t);
                }
        }
        const RestorePlan plan = planRestore(snapshot, c.live, c.selection);
        // Printed before the check, so a failure in the log stands below the name of its case.
        qInfo() << c.name;
        c.check(plan);
        if (QTest::currentTestFailed())
            return;
    }
}

void SnapshotRestoreTest::bookIsOneGroup() {
    test::FakeKvDevice fake;
    fake.phoneBook = {{1, "Zhao"}, {3, "Sun"}};
    fake.failingIds = {3}; // the store refuses the second change of the group
    VenueSide live = sideWith({stationRow("BS-1", makeBs(60, 123456)),
                               terminalRow(roaming(makeTerminal("HS-1", 1000, "Zhao"), 0))});
    // The plan is made from live.book while the run changes fake.phoneBook; the two must start
    // equal for the comparison to hold.
    live.book = {{1, "Zhao"}, {3, "Sun"}};
    RestoreSelection selection{4, {{"HS-1", {}}}, {1, 3}, {}};
    const RestorePlan plan = planRestore(friday(), live, selection);
    // ID 1 goes from Zhao back to Li. ID 3 is not in Friday's book, so restoring it means deleting
    // it.
    QCOMPARE(plan.book.size(), size_t(2));

    RestoreRun run(fake);
    QVERIFY(!run.start(plan));
    QVERIFY(!run.bookFailure().isEmpty());
    // The change of ID 1 must not remain when ID 3 is refused: the group is stored whole or not at
    // all.
    QCOMPARE(fake.phoneBook, (std::map<int, QByteArray>{{1, "Zhao"}, {3, "Sun"}}));
    // The plan also holds a write for HS-1; ticking on shows that a failed start leaves nothing
    // queued.
    for (int i = 0; i < 50; ++i)
        run.tick();
    QVERIFY(fake.terminalWrites.empty()); // nothing went out for a restore that stopped at the book
    const QStringList batches = fake.journalCalls.filter(QStringLiteral("journalAddBatch"));
    QCOMPARE(batches.size(), 1);
    QVERIFY(batches[0].contains(QStringLiteral("恢复快照：周五")));
    QVERIFY(batches[0].contains(QStringLiteral("通讯录未恢复")));

    // Without the refusal the same group holds whole.
    fake.failingIds.clear();
    RestoreRun again(fake);
    QVERIFY(again.start(plan));
    // ID 3 is deleted, and Friday's ID 2 (Wang) is not added because it was not chosen.
    QCOMPARE(fake.phoneBook, (std::map<int, QByteArray>{{1, "Li"}}));
}

void SnapshotRestoreTest::writesHeadedByTheSnapshot() {
    test::FakeKvDevice fake;
    const TerminalCfg now = roaming(makeTerminal("HS-1", 1000, "Zhao"), 0);
    // The fake's handset starts with the same settings the plan took as the present ones; the
    // run's write is read back from this entry below.
    fake.onlineTerminals["HS-1"] = now;
    VenueSide live = sideWith({stationRow("BS-1", makeBs(60, 123456)), terminalRow(now)});
    RestoreSelection selection{4, {{"HS-1", {}}}, {}, {QStringLiteral("午市")}};
    const RestorePlan plan = planRestore(friday(), live, selection);
    QCOMPARE(plan.plans.size(), size_t(1));

    RestoreRun run(fake);
    QVERIFY(run.start(plan));
    // The batch is journalled with the verdicts in it, so there is none yet at the start.
    QCOMPARE(fake.journalCalls.filter(QStringLiteral("journalAddBatch")).size(), 0);
    QVERIFY(fake.terminalWrites.empty()); // nothing leaves before the first tick
    // The limit turns a run that does not end into a failure at the next check instead of a hang.
    for (int i = 0; i < 200 && run.isRunning(); ++i)
        run.tick();
    QVERIFY(!run.isRunning());
    QCOMPARE(run.result(0).verdict, Verdict::Succeeded);
    QCOMPARE(QByteArray(fake.onlineTerminals["HS-1"].UserName), QByteArray("Li"));
    QVERIFY(fake.plans.count(QStringLiteral("午市")));
    const QStringList batches = fake.journalCalls.filter(QStringLiteral("journalAddBatch"));
    QCOMPARE(batches.size(), 1);
    QVERIFY(batches[0].contains(QStringLiteral("恢复快照：周五\n服务安排：午市")));
    QVERIFY(batches[0].contains(QStringLiteral("HS-1: 成功")));
}

void SnapshotRestoreTest::channelRunsAsMoveTerminalsFirst() {
    test::FakeKvDevice fake;
    fake.terminalsTakeWrites = false; // out of reach once moved: silence, "已发送" at best
    const VenueSide live =
        sideWith({stationRow("BS-1", makeBs(70, 123456)), terminalRow(makeTerminal("DT-1", 5, "A5", 70)),
                  terminalRow(roaming(makeTerminal("HS-1", 1000, "Li", 70), 1))});
    // DT-1 is not chosen but is on channel 70 too, so it has to go along. Were the station to
    // change first, terminals still on 70 could no longer be reached through it.
    const RestorePlan plan = planRestore(friday(), live, devicesOf({{"BS-1", {}}, {"HS-1", {}}}));
    QVERIFY(plan.isMove());

    RestoreRun run(fake);
    QVERIFY(run.start(plan));
    for (int i = 0; i < 2000 && run.isRunning(); ++i)
        run.tick();
    QVERIFY(!run.isRunning());
    // Every terminal, those not chosen as well, was sent the channel before the station was.
    QVERIFY(!fake.bsWrites.empty());
    QVERIFY(!fake.terminalWrites.empty());
    // fake.calls keeps station and terminal calls in one list, so positions give their order. The
    // pattern has to match the whole entry, hence the trailing ".*".
    const qsizetype firstBs = fake.calls.indexOf(QRegularExpression(QStringLiteral("^bsSetConfig.*")));
    const qsizetype lastTerminal =
        fake.calls.lastIndexOf(QRegularExpression(QStringLiteral("^terminalSetConfig.*")), firstBs);
    // -1 would mean no station write, and 0 that it was the very first call. The backward search
    // from here gives the nearest terminal write before it, or -1.
    QVERIFY(firstBs > 0);
    QVERIFY(lastTerminal >= 0 && lastTerminal < firstBs);
    for (const TerminalCfg& t : fake.terminalWrites)
        QCOMPARE(int(t.Channel), 60);
    QCOMPARE(fake.bsWrites.front().second.Channel, 60u);
    // A move has a journal entry of its own besides the closing batch, and both must name the
    // snapshot.
    const QStringList moves = fake.journalCalls.filter(QStringLiteral("journalAddMove"));
    QVERIFY(!moves.isEmpty());
    QVERIFY(moves[0].contains(QStringLiteral("恢复快照：周五")));
    const QStringList batches = fake.journalCalls.filter(QStringLiteral("journalAddBatch"));
    QCOMPARE(batches.size(), 1);
    QVERIFY(batches[0].contains(QStringLiteral("恢复快照：周五")));
}

void SnapshotRestoreTest::shutWritesLeaveAMoveUnstarted() {
    // Refuses at the opening of writes, the step before any device or book change; its text must
    // reach both refusalText() and the journal.
    struct Shut : test::FakeKvDevice {
        ports::Status openWrites() override {
            return ports::Status::fail(ports::Failure::Refused, "PIN 错误");
        }
    } fake;
    fake.phoneBook = {{1, "Zhao"}};
    VenueSide live =
        sideWith({stationRow("BS-1", makeBs(70, 123456)), terminalRow(makeTerminal("HS-1", 1000, "Li", 70))});
    live.book = {{1, "Zhao"}};
    RestoreSelection selection = devicesOf({{"BS-1", {}}, {"HS-1", {}}});
    // A book entry is chosen as well, so the test can tell whether the refusal comes before the
    // book is stored.
    selection.bookIds = {1};
    const RestorePlan plan = planRestore(friday(), live, selection);
    QVERIFY(plan.isMove());

    RestoreRun run(fake);
    QVERIFY(!run.start(plan));
    QCOMPARE(run.refusalText(), QStringLiteral("PIN 错误"));
    for (int i = 0; i < 100; ++i)
        run.tick();
    QVERIFY(!run.isRunning());
    QVERIFY(fake.terminalWrites.empty() && fake.bsWrites.empty());
    // Refused before anything was stored: the book stays as it is.
    QCOMPARE(fake.phoneBook, (std::map<int, QByteArray>{{1, "Zhao"}}));
    const QStringList batches = fake.journalCalls.filter(QStringLiteral("journalAddBatch"));
    // A refused restore still leaves one batch in the journal, with the reason.
    QCOMPARE(batches.size(), 1);
    QVERIFY(batches[0].contains(QStringLiteral("写入被拒绝：PIN 错误")));
}

void SnapshotRestoreTest::windowPreviewsThenRunsWithVerdicts() {
    test::PromptRecorder prompts;
    test::FakeKvDevice fake;
    const TerminalCfg now = roaming(makeTerminal("HS-1", 1000, "Zhao"), 0);
    fake.onlineTerminals["HS-1"] = now;
    // The window is handed ports and a selection, not a VenueSide, so the present venue has to be
    // found in the fake's roster, book and snapshots.
    for (const ports::RosterDevice& row : {stationRow("BS-1", makeBs(60, 123456)), terminalRow(now)})
        fake.roster[{row.kind, row.serial}] = row;
    fake.phoneBook = {{1, "Li"}};
    fake.snapshots = {{4, friday()}};
    RestoreSelection selection = devicesOf({{"HS-1", {QStringLiteral("用户名")}}});
    selection.bookIds = {2};

    CRestoreDlg* dlg = CRestoreDlg::open(fake, fake, selection, nullptr);
    QVERIFY(dlg);
    // Opened without a parent, so the test has to delete the window itself.
    std::unique_ptr<CRestoreDlg> owned(dlg);
    // Each device named as the other previews name it, a line a field below it.
    QVERIFY2(dlg->previewText().contains(QStringLiteral("HS-1 (ID 1000, Zhao)\n  用户名: Zhao -> Li")),
             qPrintable(dlg->previewText()));
    // ID 2 is missing from the present book, which the preview shows as (无) on the left.
    QVERIFY(dlg->previewText().contains(QStringLiteral("通讯录 ID 2: (无) -> Wang")));
    QVERIFY(fake.terminalWrites.empty());

    dlg->findChild<QPushButton*>("restoreButton")->click();
    QCOMPARE(dlg->findChild<QStackedWidget*>("pages")->currentIndex(), int(CRestoreDlg::RunPage));
    QVERIFY(dlg->runTimer()->isActive());
    dlg->runTimer()->stop(); // the test drives the ticks
    for (int i = 0; i < 200 && dlg->run().isRunning(); ++i)
        dlg->tick();
    // One row for HS-1; the book entry restored with it gets no row and is not counted in the
    // summary.
    QCOMPARE(dlg->verdicts().rowCount(), 1);
    QCOMPARE(dlg->verdicts().index(0, BulkVerdictModel::VerdictColumn).data().toString(),
             QStringLiteral("成功"));
    QCOMPARE(dlg->summaryText(), QStringLiteral("1 成功 / 0 失败"));
    QVERIFY(dlg->findChild<QPushButton*>("closeButton")->isEnabled());
    // Nothing failed, so there is nothing to retry.
    QVERIFY(!dlg->findChild<QPushButton*>("retryButton")->isEnabled());
    QCOMPARE(fake.phoneBook, (std::map<int, QByteArray>{{1, "Li"}, {2, "Wang"}}));
    QVERIFY(prompts.texts.isEmpty());

    // A snapshot that cannot be read is told, and no window opens.
    selection.snapshotId = 99;
    // The fake holds snapshot 4 alone, so 99 cannot be read: open() returns null after one prompt.
    QVERIFY(!CRestoreDlg::open(fake, fake, selection, nullptr));
    QCOMPARE(prompts.texts.size(), 1);
}

QTEST_MAIN(SnapshotRestoreTest)
#include "SnapshotRestoreTest.moc"
