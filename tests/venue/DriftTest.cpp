// Settings changed at the device, told apart from the console's own writes, another console's
// and a replaced unit, driven tick by tick on a test clock.

#include "venue/Drift.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/SupervisionRig.h"
#include "venue/DriftWatch.h"
#include "venue/Roster.h"
#include "venue/Supervisor.h"

#include <QDateTime>
#include <QTest>

using qelvo::test::FakeKvDevice;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;
using qelvo::test::Rig;

namespace {

enum class Case {
    AtTheDevice,
    PasswordAtTheDevice,
    BaseStationPage,
    OwnWrite,
    SecondConsole,
    SecondConsoleThenTheDevice,
    StaleEntry,
    Replaced,
    SameReportAgain,
    ChangedBack,
};

const QByteArray kSerial = "HS-1";

QString entryTime(qint64 wallS) {
    return QDateTime::fromSecsSinceEpoch(wallS).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

/** A write of kSerial journalled in the shared database, as another console leaves it. */
void journalWrite(FakeKvDevice& device, qint64 id, qint64 wallS, const TerminalCfg& after) {
    qelvo::ports::JournalEntry e;
    e.id = id;
    e.time = entryTime(wallS);
    e.action = KV_JOURNAL_TERMINAL_WRITE;
    e.serial = kSerial;
    e.deviceId = int(after.Id);
    e.operatorName = QStringLiteral("other@till-2");
    device.journal.insert(device.journal.begin(), e);
    qelvo::ports::UndoRecord undo;
    undo.entryId = id;
    undo.form = KV_UNDO_TERMINAL;
    undo.terminalAfter = after;
    device.undo[id] = undo;
}

int row(const Rig& rig, int kind, const QByteArray& serial) {
    return rig.roster->indexOf(kind, serial);
}

const qelvo::venue::RosterEntry& entry(const Rig& rig, int kind, const QByteArray& serial) {
    return rig.roster->devices()[std::size_t(row(rig, kind, serial))];
}

} // namespace

Q_DECLARE_METATYPE(Case)

class DriftTest : public QObject {
    Q_OBJECT

private slots:
    void init() { qelvo::venue::ownWrites().clear(); }

    void changesAreToldApart_data() {
        QTest::addColumn<Case>("what");
        QTest::addColumn<QString>("mark"); // the changes the overview shows; empty: not marked
        QTest::addColumn<int>("notes");    // journal entries of changes at the device
        QTest::addColumn<QStringList>("notices");
        const QString channel = QStringLiteral("频道 60 -> 70");
        const QStringList told{QStringLiteral("设备端被改动: 手持机 1003 设备端被改动：频道 60 -> 70")};
        QTest::newRow("a handset's menu") << Case::AtTheDevice << channel << 1 << told;
        QTest::newRow("a password, never shown")
            << Case::PasswordAtTheDevice << QStringLiteral("通讯密码 已修改") << 1
            << QStringList{QStringLiteral("设备端被改动: 手持机 1003 设备端被改动：通讯密码 已修改")};
        QTest::newRow("a base station's page")
            << Case::BaseStationPage << QStringLiteral("频道 60 -> 70；IP地址 192.168.1.10 -> 10.0.0.9") << 1
            << QStringList{QStringLiteral(
                   "设备端被改动: 基站 BS-1 设备端被改动：频道 60 -> 70；IP地址 192.168.1.10 -> 10.0.0.9")};
        QTest::newRow("our own write") << Case::OwnWrite << QString() << 0 << QStringList{};
        QTest::newRow("another console's write") << Case::SecondConsole << QString() << 0 << QStringList{};
        QTest::newRow("another console's write, then the device")
            << Case::SecondConsoleThenTheDevice << channel << 1 << told;
        QTest::newRow("an entry from before the last report") << Case::StaleEntry << channel << 1 << told;
        QTest::newRow("a device replaced") << Case::Replaced << QString() << 0 << QStringList{};
        QTest::newRow("the same report again") << Case::SameReportAgain << channel << 1 << told;
        QTest::newRow("changed back at the device") << Case::ChangedBack << QString() << 1 << told;
    }

    void changesAreToldApart() {
        QFETCH(Case, what);
        QFETCH(QString, mark);
        QFETCH(int, notes);
        QFETCH(QStringList, notices);
        FakeKvDevice device;
        Rig rig(device, 0);
        const TerminalCfg before = makeTerminal(kSerial, 1003);
        const BsCfg station = makeBs(60, 123456);
        rig.roster->terminalReported(before);
        // A base station that announces and then falls silent would be a notice of its own.
        if (what == Case::BaseStationPage)
            rig.roster->bsReported("BS-1", station);
        rig.advance(2'000);
        const qint64 heardS = rig.roster->wallNow();

        TerminalCfg after = before;
        after.Channel = 70;
        int kind = KV_ROSTER_TERMINAL;
        QByteArray serial = kSerial;
        switch (what) {
        case Case::AtTheDevice:
        case Case::SameReportAgain:
        case Case::ChangedBack:
            break;
        case Case::PasswordAtTheDevice:
            after = before;
            after.CommPassword = 654321;
            break;
        case Case::BaseStationPage: {
            kind = KV_ROSTER_BASE_STATION;
            serial = "BS-1";
            BsCfg changed = makeBs(70, 123456, "10.0.0.9");
            changed.Version = 0x0103; // firmware: not a setting
            rig.roster->bsReported("BS-1", changed);
            break;
        }
        case Case::OwnWrite: {
            qelvo::venue::KnownDevice target = entry(rig, kind, serial).known;
            target.terminal = after;
            qelvo::venue::ownWrites().sent(target);
            break;
        }
        case Case::SecondConsole:
            journalWrite(device, 7, rig.roster->wallNow(), after);
            break;
        case Case::SecondConsoleThenTheDevice: {
            TerminalCfg theirs = before;
            theirs.Channel = 65;
            journalWrite(device, 7, rig.roster->wallNow(), theirs);
            break;
        }
        case Case::StaleEntry:
            journalWrite(device, 7, heardS - 60, after);
            break;
        case Case::Replaced: {
            // The old unit falls silent; a spare with its ID and other settings takes its place.
            rig.roster->setState(row(rig, kind, serial), qelvo::venue::DeviceState::Offline);
            TerminalCfg spare = makeTerminal("SPARE-1", 1003, {}, 70, 999);
            rig.roster->terminalReported(spare);
            break;
        }
        }
        if (kind == KV_ROSTER_TERMINAL && what != Case::Replaced)
            rig.roster->terminalReported(after);
        rig.advance(5'000);

        if (what == Case::SameReportAgain) {
            rig.roster->terminalReported(after);
            rig.advance(10'000);
        } else if (what == Case::ChangedBack) {
            rig.roster->terminalReported(before);
            rig.advance(5'000);
        }
        const qelvo::venue::RosterEntry& now = entry(rig, kind, serial);
        QCOMPARE(now.drift ? qelvo::venue::changesText(now.drift->changes) : QString(), mark);
        QCOMPARE(device.journalNotes.filter(QStringLiteral("设备端被改动")).size(), notes);
        // A base station silent since is a notice of the supervisor's own.
        QCOMPARE(rig.notifier.notices.filter(QStringLiteral("设备端被改动: ")), notices);
        // The password's digits are in nothing the operator reads.
        for (const QString& text : device.journalNotes + rig.notifier.notices)
            QVERIFY2(!text.contains(QStringLiteral("654321")), qPrintable(text));
        // The mark is a problem of the overview's list, on its device's row alone.
        const bool listed = std::any_of(rig.roster->problems().begin(), rig.roster->problems().end(),
                                        [](const qelvo::venue::Problem& p) {
                                            return p.kind == qelvo::venue::ProblemKind::ChangedAtDevice;
                                        });
        QCOMPARE(listed, !mark.isEmpty());
        QCOMPARE(now.problem.contains(QStringLiteral("设备端被改动")), !mark.isEmpty());
    }

    // Known from the roster and changed while the console was not running: told at its first report.
    void aChangeWhileTheConsoleWasOffIsToldAtTheFirstReport() {
        FakeKvDevice device;
        const TerminalCfg known = makeTerminal(kSerial, 1003);
        qelvo::venue::KnownDevice stored = qelvo::venue::reportedTerminal(known);
        stored.firstHeard = stored.lastHeard = 1'700'000'000;
        device.roster[{KV_ROSTER_TERMINAL, kSerial}] = qelvo::venue::rosterRow(stored);
        Rig rig(device, 0);
        QVERIFY(rig.roster->loadRoster());
        TerminalCfg changed = known;
        changed.RoamList[0] = 4;
        rig.roster->terminalReported(changed);
        rig.advance(2'000);
        const qelvo::venue::RosterEntry& d = entry(rig, KV_ROSTER_TERMINAL, kSerial);
        QVERIFY(d.drift);
        QCOMPARE(qelvo::venue::changesText(d.drift->changes),
                 QStringLiteral("漫游列表 0,0,0,0,0,0 -> 4,0,0,0,0,0"));
        QCOMPARE(device.journalNotes,
                 QStringList{QStringLiteral("HS-1 1003 设备端被改动\n漫游列表: 0,0,0,0,0,0 -> 4,0,0,0,0,0")});

        // Taken as known: the mark goes, the journal says so, and the same report is nothing new.
        QVERIFY(
            qelvo::venue::adoptDeviceSettings(*rig.roster, device, row(rig, KV_ROSTER_TERMINAL, kSerial)));
        rig.roster->terminalReported(changed);
        rig.advance(10'000);
        QVERIFY(!entry(rig, KV_ROSTER_TERMINAL, kSerial).drift);
        QCOMPARE(device.journalNotes.size(), 2);
        QVERIFY(device.journalNotes.last().contains(QStringLiteral("采用设备设置")));
        QCOMPARE(rig.notifier.notices.size(), 1);
    }

    // A venue changed at every device at once is one summary notice, though the reports come a quiet
    // tick apart; each device still has its mark and its journal entry.
    void aVenueWideChangeIsOneNotice() {
        FakeKvDevice device;
        Rig rig(device, 0);
        std::vector<TerminalCfg> handsets;
        for (int i = 0; i < 6; ++i) {
            handsets.push_back(makeTerminal("HS-" + QByteArray::number(i), uint32_t(1000 + i)));
            rig.roster->terminalReported(handsets.back());
        }
        rig.advance(2'000);
        for (int i = 0; i < 6; ++i) {
            handsets[std::size_t(i)].Channel = 80;
            rig.roster->terminalReported(handsets[std::size_t(i)]);
            if (i == 2)
                rig.advance(2'000); // base stations back from their restarts a tick or two apart
        }
        rig.advance(10'000);
        int marked = 0;
        for (const qelvo::venue::RosterEntry& d : rig.roster->devices())
            marked += d.drift.has_value();
        QCOMPARE(marked, 6);
        QCOMPARE(device.journalNotes.size(), 6);
        QCOMPARE(rig.notifier.notices,
                 QStringList{QStringLiteral("设备端被改动: 6 台设备的设置在设备端被改动，见设备总览")});
    }

    // What puts the confirmed settings back, as the preview shows it: only what differs, never the
    // firmware or a base station's own address.
    void theOldSettingsGoBackAsTheirFields() {
        qelvo::venue::KnownDevice confirmed = qelvo::venue::reportedTerminal(makeTerminal(kSerial, 1003));
        qelvo::venue::KnownDevice current = confirmed;
        current.terminal.Channel = 70;
        current.terminal.CommPassword = 1;
        const std::vector<qelvo::venue::BulkChange> back = qelvo::venue::restoreChanges(confirmed, current);
        QCOMPARE(back.size(), std::size_t(2));
        QCOMPARE(qelvo::venue::changeText(current, back[0]) + "|" +
                     qelvo::venue::changeText(current, back[1]),
                 QStringLiteral("70 -> 60|已修改"));

        qelvo::venue::KnownDevice bs = qelvo::venue::reportedStation("BS-1", makeBs(60, 123456));
        qelvo::venue::KnownDevice moved =
            qelvo::venue::reportedStation("BS-1", makeBs(60, 123456, "10.0.0.9"));
        moved.bs.Gateway = 0x01020304;
        const std::vector<qelvo::venue::BulkChange> bsBack = qelvo::venue::restoreChanges(bs, moved);
        QCOMPARE(bsBack.size(), std::size_t(1));
        QCOMPARE(bsBack[0].field, qelvo::venue::BulkField::Gateway);
    }
};

QTEST_GUILESS_MAIN(DriftTest)
#include "DriftTest.moc"
