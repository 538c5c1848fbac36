// The venue-wide channel or password change over a small radio venue of its own, its ticks driven
// by the test: the order of the writes, the stranded devices, finishing, rolling back, the note.

#include "venue/VenueMove.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"
#include "venue/JournalUndo.h"
#include "venue/UndoRules.h"
#include "venue/ui/CVenueMoveDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;

namespace {

/**
 * Base stations on the LAN and terminals reached only over their radio: a terminal hears the
 * console only while a base station that is up shares its channel and password. A written base
 * station is silent for a few looks, then comes back with the record.
 */
class RadioVenue : public test::FakeKvDevice {
public:
    static constexpr int RestartLooks = 3;

    std::map<QByteArray, TerminalCfg> terminals; // what each terminal holds
    std::map<QByteArray, BsCfg> stations;
    std::set<QByteArray> offline;
    std::set<QByteArray> refusing; // terminals that hear writes and keep their settings
    std::map<QByteArray, std::pair<int, BsCfg>> restarting;
    std::map<QByteArray, TerminalCfg> heard; // reported since last forgotten
    QList<QByteArray> writes;                // serials in the order they were written

    bool reachable(const TerminalCfg& t) const {
        const QByteArray serial(t.Serial);
        if (offline.count(serial))
            return false;
        for (const auto& [s, bs] : stations)
            if (!offline.count(s) && !restarting.count(s) && bs.Channel == t.Channel &&
                bs.CommPassword == t.CommPassword)
                return true;
        return false;
    }

    void forgetTerminal(const QByteArray& serial) override { heard.erase(serial); }
    ports::Status askTerminal(uint16_t, const QByteArray& serial) override {
        const auto it = terminals.find(serial);
        if (it != terminals.end() && reachable(it->second))
            heard[it->first] = it->second;
        return {};
    }
    std::optional<TerminalCfg> terminal(const QByteArray& serial) override {
        const auto it = heard.find(serial);
        if (it == heard.end())
            return std::nullopt;
        return it->second;
    }
    std::function<void(const QByteArray& serial)> onWrite; // before the write reaches the device

    ports::Status writeTerminal(const TerminalCfg& cfg) override {
        const QByteArray serial(cfg.Serial);
        if (onWrite)
            onWrite(serial);
        writes << serial;
        const auto it = terminals.find(serial);
        if (it != terminals.end() && reachable(it->second) && !refusing.count(serial))
            it->second = cfg;
        return {};
    }
    ports::Status writeBaseStation(const QByteArray& serial, const BsCfg& cfg) override {
        if (onWrite)
            onWrite(serial);
        writes << serial;
        if (stations.count(serial) && !offline.count(serial))
            restarting[serial] = {RestartLooks, cfg};
        return {};
    }
    std::optional<BsCfg> baseStation(const QByteArray& s) override {
        if (!stations.count(s) || offline.count(s))
            return std::nullopt;
        if (auto it = restarting.find(s); it != restarting.end()) {
            if (--it->second.first > 0)
                return std::nullopt;
            stations[s] = it->second.second;
            restarting.erase(it);
        }
        return stations[s];
    }

    /** The venue as the roster knows it: every device with the record it holds now. */
    std::vector<MoveDevice> roster() const {
        std::vector<MoveDevice> out;
        for (const auto& [serial, bs] : stations) {
            MoveDevice d;
            d.record.kind = DeviceKind::BaseStation;
            d.record.serial = serial;
            d.record.bs = bs;
            d.record.online = !offline.count(serial);
            out.push_back(d);
        }
        for (const auto& [serial, t] : terminals) {
            MoveDevice d;
            d.record.kind = t.Id >= 1000 ? DeviceKind::Handset : DeviceKind::Desktop;
            d.record.serial = serial;
            d.record.terminal = t;
            d.record.online = !offline.count(serial);
            out.push_back(d);
        }
        return out;
    }

    int channelOf(const QByteArray& serial) const {
        if (stations.count(serial))
            return static_cast<int>(stations.at(serial).Channel);
        return terminals.at(serial).Channel;
    }
};

/** Two base stations, two desktop units and two handsets on channel 60, password 123456. */
void fill(RadioVenue& venue) {
    venue.stations["BS1"] = makeBs(60, 123456);
    venue.stations["BS2"] = makeBs(60, 123456, "192.168.1.11");
    for (int n = 1; n <= 2; ++n) {
        const QByteArray dt = "DT" + QByteArray::number(n), hs = "HS" + QByteArray::number(n);
        venue.terminals[dt] = makeTerminal(dt, static_cast<uint32_t>(n), "A", 60, 123456);
        venue.terminals[hs] = makeTerminal(hs, 1000 + static_cast<uint32_t>(n), "B", 60, 123456);
    }
}

EngineOptions quick() {
    EngineOptions o;
    o.terminalConfirmTicks = 5;
    o.bsConfirmTicks = 6;
    o.resendEvery = 3;
    return o;
}

std::vector<MoveStage> runToEnd(VenueMove& move, int limit = 2000) {
    std::vector<MoveStage> stages{move.stage()};
    for (int ticks = 0; move.isRunning() && ticks < limit; ++ticks) {
        move.tick();
        if (move.stage() != stages.back())
            stages.push_back(move.stage());
    }
    return stages;
}

QSet<QByteArray> strandedSerials(const VenueMove& move) {
    QSet<QByteArray> out;
    for (int i : move.stranded())
        out.insert(move.devices()[static_cast<size_t>(i)].record.serial);
    return out;
}

const MoveDevice& deviceOf(const VenueMove& move, const QByteArray& serial) {
    for (const MoveDevice& d : move.devices())
        if (d.record.serial == serial)
            return d;
    qFatal("no such device");
}

JournalRef journalEntry(qint64 id, int action, const QByteArray& serial, const char* changes) {
    return {id, QStringLiteral("2026-12-21 12:00:0%1").arg(id), action, serial, 0, QString::fromUtf8(changes),
            {}};
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

/** A valid note from 60 to 77 without a password, with fields of it replaced. */
QByteArray noteJson(const QByteArray& replaced = {}) {
    QByteArray json = R"({"version":1,"from_channel":60,"to_channel":77,"password_changes":false,)"
                      R"("sent":["445431"],"moved":[])";
    if (!replaced.isEmpty())
        json += u',' + replaced;
    return json + '}';
}

} // namespace

class VenueMoveTest : public QObject {
    Q_OBJECT

private slots:
    void terminalsFirstThenBaseStationsThenTerminalsConfirmed() {
        RadioVenue venue;
        fill(venue);
        VenueMove move(venue, quick());
        move.plan(venue.roster(), {60, {}}, {77, {}});
        // The plan: every terminal before any base station.
        const std::vector<int> order = move.writeOrder();
        QCOMPARE(order.size(), size_t{6});
        for (size_t i = 0; i < order.size(); ++i)
            QCOMPARE(move.devices()[static_cast<size_t>(order[i])].record.kind == DeviceKind::BaseStation,
                     i >= 4);

        move.start();
        const std::vector<MoveStage> stages = runToEnd(move);
        QCOMPARE(stages, (std::vector<MoveStage>{MoveStage::Terminals, MoveStage::BaseStations,
                                                 MoveStage::Confirm, MoveStage::Done}));
        QVERIFY(move.stranded().empty());
        QCOMPARE(move.movedCount(), 6);
        for (const auto& [serial, t] : venue.terminals)
            QCOMPARE(int{t.Channel}, 77);
        for (const auto& [serial, bs] : venue.stations)
            QCOMPARE(int(bs.Channel), 77);
        // No base station was written before the last terminal of the first stage had been.
        const qsizetype firstStation = std::min(venue.writes.indexOf("BS1"), venue.writes.indexOf("BS2"));
        for (const auto& [serial, t] : venue.terminals) {
            QVERIFY(venue.writes.indexOf(serial) >= 0);
            QVERIFY(venue.writes.indexOf(serial) < firstStation);
            // And each terminal was written again, to be heard on the new channel.
            QVERIFY(venue.writes.lastIndexOf(serial) > firstStation);
        }
    }

    void strandedDevicesAreListedWithWhatToDo_data() {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<bool>("offline"); // else it hears the writes and keeps its settings
        QTest::addColumn<Standing>("standing");
        QTest::addColumn<QString>("advice");
        QTest::newRow("handset switched off")
            << QByteArray("HS2") << true << Standing::Sent << QStringLiteral("在新设置上未应答");
        QTest::newRow("desktop keeping its settings")
            << QByteArray("DT1") << false << Standing::Old << QStringLiteral("仍是原设置（频道 60）");
        QTest::newRow("base station switched off")
            << QByteArray("BS2") << true << Standing::Sent << QStringLiteral("基站未带新设置重新连接");
    }

    void strandedDevicesAreListedWithWhatToDo() {
        QFETCH(QByteArray, serial);
        QFETCH(bool, offline);
        QFETCH(Standing, standing);
        QFETCH(QString, advice);
        RadioVenue venue;
        fill(venue);
        (offline ? venue.offline : venue.refusing).insert(serial);
        VenueMove move(venue, quick());
        move.plan(venue.roster(), {60, {}}, {77, {}});
        move.start();
        runToEnd(move);

        QCOMPARE(strandedSerials(move), QSet<QByteArray>{serial});
        const int index = move.stranded().front();
        QCOMPARE(move.devices()[static_cast<size_t>(index)].standing, standing);
        QVERIFY2(move.advice(index).contains(advice), qPrintable(move.advice(index)));
        QVERIFY(move.advice(index).contains(QStringLiteral("重试")));
        QCOMPARE(venue.channelOf(serial), 60);
        for (const MoveDevice& d : move.devices())
            if (d.record.serial != serial)
                QCOMPARE(venue.channelOf(d.record.serial), 77);
    }

    void aStrandedBaseStationIsFinishedOnceItIsBack() {
        RadioVenue venue;
        fill(venue);
        venue.offline.insert("BS2");
        VenueMove move(venue, quick());
        move.plan(venue.roster(), {60, {}}, {77, {}});
        move.start();
        runToEnd(move);
        QCOMPARE(strandedSerials(move), QSet<QByteArray>{"BS2"});

        venue.offline.erase("BS2");
        venue.writes.clear();
        QCOMPARE(move.writeOrder().size(), size_t{1});
        move.start();
        runToEnd(move);
        QVERIFY(move.stranded().empty());
        QCOMPARE(venue.writes, QList<QByteArray>{"BS2"});
        QCOMPARE(venue.channelOf("BS2"), 77);
    }

    void aHalfMovedVenueIsRolledBack() {
        RadioVenue venue;
        fill(venue);
        venue.offline.insert("BS2");
        VenueMove move(venue, quick());
        move.plan(venue.roster(), {60, {}}, {77, {123}});
        move.start();
        runToEnd(move);
        QCOMPARE(strandedSerials(move), QSet<QByteArray>{"BS2"});
        // Each confirmed device's record is what it holds now: a later roll back starts from it.
        for (const MoveDevice& d : move.devices())
            if (d.standing == Standing::Moved)
                QVERIFY2(holdsSetting(d.record, {77, {123}}), d.record.serial.constData());

        // Back: the moved terminals first, while BS1 still reaches them. BS2 was sent the change
        // and never came back, so it may hold either setting: it is written back too.
        venue.offline.erase("BS2");
        venue.writes.clear();
        QCOMPARE(deviceOf(move, "BS2").standing, Standing::Sent);
        move.reverse({60, {123456}});
        QCOMPARE(move.writeOrder().size(), size_t{6});
        move.start();
        runToEnd(move);
        QVERIFY(move.stranded().empty());
        for (const MoveDevice& d : move.devices()) {
            QCOMPARE(venue.channelOf(d.record.serial), 60);
            if (d.record.kind != DeviceKind::BaseStation)
                QCOMPARE(venue.terminals[d.record.serial].CommPassword, 123456u);
        }
        QCOMPARE(venue.stations["BS1"].CommPassword, 123456u);
    }

    // A later run takes the note up: it finishes the move, writing first the terminals sent the
    // change (one of them was off and never took it), or rolls it back, leaving alone the base
    // stations that were never sent it.
    void aStoppedMoveIsNotedAndTakenUpByALaterRun_data() {
        QTest::addColumn<bool>("rollBack");
        QTest::newRow("finished") << false;
        QTest::newRow("rolled back") << true;
    }
    void aStoppedMoveIsNotedAndTakenUpByALaterRun() {
        QFETCH(bool, rollBack);
        QTemporaryDir dir;
        const QString path = dir.filePath("move.json");
        RadioVenue venue;
        fill(venue);
        venue.offline.insert("HS2");
        const std::vector<MoveDevice> reported = venue.roster(); // what the terminals last told
        {
            VenueMove move(venue, quick());
            move.plan(venue.roster(), {60, {}}, {77, {987654}});
            move.start();
            for (int i = 0; i < 3; ++i)
                move.tick();
            move.cancel();
            QCOMPARE(move.stage(), MoveStage::Done);
            QString why;
            QVERIFY2(writeMoveNote(path, move.note(), &why), qPrintable(why));
        }
        // Every terminal was sent the change; no base station was written.
        QVERIFY(!venue.writes.contains("BS1") && !venue.writes.contains("BS2"));
        QCOMPARE(venue.terminals["HS2"].Channel, 60);
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions{});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("987654") && !bytes.contains("123456"));

        const std::optional<MoveNote> note = readMoveNote(path).note;
        QVERIFY(note);
        QCOMPARE(note->fromChannel, 60);
        QCOMPARE(note->toChannel, 77);
        QVERIFY(note->passwordChanges);
        QCOMPARE(note->sent.size(), size_t{4});
        QVERIFY(note->moved.empty());

        // A later run, from the roster's records (the terminals last reported the old setting).
        venue.offline.erase("HS2");
        venue.writes.clear();
        VenueMove later(venue, quick());
        later.plan(reported, {note->fromChannel, {}}, {note->toChannel, {}});
        later.takeNote(*note);
        QCOMPARE(deviceOf(later, "HS2").standing, Standing::Sent);
        QCOMPARE(deviceOf(later, "BS1").standing, Standing::Old);
        if (rollBack) {
            later.reverse({60, {123456}});
            later.start();
            for (const QByteArray station : {"BS1", "BS2"})
                QCOMPARE(standingText(deviceOf(later, station).standing), QStringLiteral("已更换"));
            runToEnd(later);
            QVERIFY2(!venue.writes.contains("BS1") && !venue.writes.contains("BS2"),
                     venue.writes.join(' ').constData());
            QCOMPARE(deviceOf(later, "HS2").standing, Standing::Moved);
            QCOMPARE(venue.terminals["HS2"].CommPassword, 123456u);
            return;
        }
        later.setToPassword(987654);
        later.start();
        runToEnd(later);
        QVERIFY(later.stranded().empty());
        QCOMPARE(standingText(deviceOf(later, "HS2").standing), QStringLiteral("已更换"));
        const qsizetype firstStation = std::min(venue.writes.indexOf("BS1"), venue.writes.indexOf("BS2"));
        QVERIFY(venue.writes.indexOf("HS2") >= 0);
        QVERIFY(venue.writes.indexOf("HS2") < firstStation);
        for (const auto& [serial, t] : venue.terminals)
            QCOMPARE(t.CommPassword, 987654u);
    }

    // The stages of a move are journalled as the move's; undoing one of them, or one device's write
    // of it, is refused and points to the move's own roll-back. Other batches keep their meaning.
    void aMoveIsJournalledAsOneAndIsNotUndoneAPieceAtATime() {
        RadioVenue venue;
        fill(venue);
        VenueMove move(venue, quick());
        move.plan(venue.roster(), {60, {}}, {77, {}});
        move.start();
        runToEnd(move);
        QCOMPARE(venue.journalCalls.filter("journalAddBatch").size(), 0);
        QCOMPARE(venue.journalCalls.filter("journalAddMove").size(), 3);

        const std::vector<JournalRef> journal{
            journalEntry(6, KV_JOURNAL_VENUE_MOVE, {},
                         "更换信道/通讯密码\n频道: 60 -> 77\nDT1: 成功\nHS1: 已发送"),
            journalEntry(5, KV_JOURNAL_TERMINAL_WRITE, "HS1", "频道: 60 -> 77"),
            journalEntry(4, KV_JOURNAL_TERMINAL_WRITE, "DT1", "频道: 60 -> 77"),
            journalEntry(3, KV_JOURNAL_BATCH, {}, "频道 -> 60\nDT2: 成功"),
            journalEntry(2, KV_JOURNAL_TERMINAL_WRITE, "DT2", "频道: 61 -> 60"),
        };
        for (size_t i : {0, 1, 2}) {
            const UndoPlan plan = planUndo(venue, journal[i], journal, {});
            QVERIFY(!plan.ok());
            QVERIFY2(plan.refusal.contains(QStringLiteral("“回退...”")), qPrintable(plan.refusal));
            QVERIFY(plan.devices.empty());
        }
        // A bulk run's write is its own: refused here only because the double keeps no undo records.
        const UndoPlan bulk = planUndo(venue, journal[4], journal, {});
        QVERIFY(!bulk.refusal.contains(QStringLiteral("回退")));
        QVERIFY(isUndoable(KV_JOURNAL_VENUE_MOVE));
    }

    // The progress is the whole move's, and the plan and the end say that only the roster is moved.
    void theProgressCountsTheWholeMoveAndTheRosterIsNamed() {
        QTemporaryDir dir;
        test::PromptRecorder prompts;
        RadioVenue venue;
        fill(venue);
        venue.offline.insert("HS1");
        CVenueMoveDlg dialog(venue, venue.roster(), nullptr, quick(), dir.filePath("move.json"));
        dialog.findChild<QLineEdit*>("channelEdit")->setText("77");
        QVERIFY(dialog.showPlan());
        const QString plan = dialog.findChild<QLabel*>("planLabel")->text();
        QVERIFY2(plan.contains(QStringLiteral("只计名册中的 6 台设备")), qPrintable(plan));
        QVERIFY(plan.contains(QStringLiteral("从未收到过其报告的设备不在名册中，不会更换")));
        dialog.findChild<QLineEdit*>("confirmEdit")->setText("77");
        QVERIFY(dialog.startMove());
        auto* bar = dialog.findChild<QProgressBar*>("progressBar");
        int last = 0;
        for (int i = 0; i < 2000 && dialog.move().isRunning(); ++i) {
            dialog.tick();
            QCOMPARE(bar->maximum(), 6);
            QVERIFY(bar->value() >= last);
            last = bar->value();
        }
        QCOMPARE(dialog.summaryText(), QStringLiteral("5 已更换 / 1 滞留"));
        QCOMPARE(bar->text(), QStringLiteral("6/6"));
        const QString end = dialog.findChild<QLabel*>("summaryLabel")->text();
        QVERIFY2(end.startsWith(QStringLiteral("5 已更换 / 1 滞留\n只计名册中的 6 台设备")), qPrintable(end));
    }

    // The note lists a device as possibly changed before its first copy goes out, and takes each
    // verdict as it comes, so that a console killed mid-stage can still roll back what it sent.
    void theNoteIsKeptBeforeEachCopyAndAfterEachVerdict() {
        QTemporaryDir dir;
        const QString path = dir.filePath("move.json");
        test::PromptRecorder prompts;
        RadioVenue venue;
        fill(venue);
        const std::vector<MoveDevice> reported = venue.roster();
        QStringList unnoted;
        auto dialog = std::make_unique<CVenueMoveDlg>(venue, reported, nullptr, quick(), path);
        venue.onWrite = [&](const QByteArray& serial) {
            const std::optional<MoveNote> note = readMoveNote(path).note;
            if (!note || (!note->sent.count(serial) && !note->moved.count(serial)))
                unnoted << QString::fromLatin1(serial);
        };
        dialog->findChild<QLineEdit*>("channelEdit")->setText("77");
        QVERIFY(dialog->showPlan());
        dialog->findChild<QLineEdit*>("confirmEdit")->setText("77");
        QVERIFY(dialog->startMove());
        // Three ticks into the first stage: every terminal has had its copies, none a verdict.
        for (int i = 0; i < 3; ++i) {
            dialog->tick();
            const std::optional<MoveNote> note = readMoveNote(path).note;
            QVERIFY(note);
            QCOMPARE(note->sent, dialog->move().note().sent);
            QCOMPARE(note->moved, dialog->move().note().moved);
        }
        QCOMPARE(dialog->move().stage(), MoveStage::Terminals);
        QCOMPARE(readMoveNote(path).note->sent.size(), size_t{4});

        // The console is killed here: the window is never closed. Opened again, the half-done move
        // rolls the four terminals back.
        venue.onWrite = {};
        CVenueMoveDlg again(venue, reported, nullptr, quick(), path);
        QVERIFY(again.hasPendingMove());
        QVERIFY(again.rollBack());
        QCOMPARE(again.move().writeOrder().size(), size_t{4});
        dialog.reset(); // never closed: nothing more is noted, as with a killed console
        QVERIFY(prompts.texts.isEmpty());

        // A whole run: each copy noted first, and the note after every tick as the move stands.
        RadioVenue other;
        fill(other);
        other.offline.insert("HS2");
        const QString otherPath = dir.filePath("other.json");
        CVenueMoveDlg run(other, other.roster(), nullptr, quick(), otherPath);
        other.onWrite = [&](const QByteArray& serial) {
            const std::optional<MoveNote> note = readMoveNote(otherPath).note;
            if (!note || (!note->sent.count(serial) && !note->moved.count(serial)))
                unnoted << QString::fromLatin1(serial);
        };
        run.findChild<QLineEdit*>("channelEdit")->setText("77");
        QVERIFY(run.showPlan());
        run.findChild<QLineEdit*>("confirmEdit")->setText("77");
        QVERIFY(run.startMove());
        for (int i = 0; i < 2000 && run.move().isRunning(); ++i) {
            run.tick();
            const std::optional<MoveNote> note = readMoveNote(otherPath).note;
            QVERIFY(note);
            QCOMPARE(note->sent, run.move().note().sent);
            QCOMPARE(note->moved, run.move().note().moved);
        }
        QCOMPARE(run.summaryText(), QStringLiteral("5 已更换 / 1 滞留"));
        QVERIFY2(unnoted.isEmpty(), qPrintable(unnoted.join(u' ')));
    }

    // A note is read as a key file is and must hold values the windows would take; one that does
    // not is refused in the "提示" box with the reason, and nothing is written by it.
    void aNoteThatFailsIsRefusedSayingWhy_data() {
        QTest::addColumn<QByteArray>("contents"); // "fifo", "folder" or the file's bytes
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason"); // empty: no note and nothing to say
        QTest::newRow("no note") << QByteArray() << 0600 << QString();
        QTest::newRow("new channel out of range")
            << noteJson(R"("to_channel":311)") << 0600 << QStringLiteral("新频道 311 不在 55 到 111 之间");
        QTest::newRow("old channel out of range")
            << noteJson(R"("from_channel":20)") << 0600 << QStringLiteral("原频道 20 不在 55 到 111 之间");
        QTest::newRow("channel as text")
            << noteJson(R"("to_channel":"77")") << 0600 << QStringLiteral("新频道 \"77\" 不在");
        QTest::newRow("channel not whole")
            << noteJson(R"("to_channel":70.5)") << 0600 << QStringLiteral("新频道 70.5 不在");
        QTest::newRow("same channel, same password")
            << noteJson(R"("to_channel":60)") << 0600 << QStringLiteral("原频道与新频道相同");
        QTest::newRow("password flag not a flag")
            << noteJson(R"("password_changes":1)") << 0600 << QStringLiteral("是否更换通讯密码的值无效：1");
        QTest::newRow("serial not hex")
            << noteJson(R"("sent":["zz"])") << 0600 << QStringLiteral("设备序列号 \"zz\" 无效");
        QTest::newRow("serial too long") << noteJson(R"("moved":[")" + QByteArray(28, 'A').toHex() + R"("])")
                                         << 0600 << QStringLiteral("设备序列号 \"4141");
        QTest::newRow("serials not a list")
            << noteJson(R"("sent":"445431")") << 0600 << QStringLiteral("设备序列号 \"445431\" 无效");
        QTest::newRow("another version")
            << QByteArray(R"({"version":9})") << 0600 << QStringLiteral("记录的版本 9 不是本软件所写");
        QTest::newRow("not a note") << QByteArray("[1,2") << 0600 << QStringLiteral("内容不是更换的进度记录");
        QTest::newRow("open to others")
            << noteJson() << 0644 << QStringLiteral("其他用户也可以访问它（权限 0644）");
        QTest::newRow("a FIFO") << QByteArray("fifo") << 0600 << QStringLiteral("命名管道（FIFO）");
        QTest::newRow("a folder") << QByteArray("folder") << 0700 << QStringLiteral("是文件夹");
    }
    void aNoteThatFailsIsRefusedSayingWhy() {
        QFETCH(QByteArray, contents);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("move.json");
        const QByteArray native = QFile::encodeName(path);
        if (contents == "fifo")
            QCOMPARE(::mkfifo(native.constData(), static_cast<mode_t>(mode)), 0);
        else if (contents == "folder")
            QCOMPARE(::mkdir(native.constData(), static_cast<mode_t>(mode)), 0);
        else if (!contents.isEmpty()) {
            writeFile(path, contents);
            QCOMPARE(::chmod(native.constData(), static_cast<mode_t>(mode)), 0);
        }
        test::PromptRecorder prompts;
        RadioVenue venue;
        fill(venue);
        CVenueMoveDlg dialog(venue, venue.roster(), nullptr, quick(), path);
        QVERIFY(!dialog.hasPendingMove());
        QVERIFY(!dialog.findChild<QLabel*>("pendingLabel")->isVisibleTo(&dialog));
        if (reason.isEmpty()) {
            QVERIFY(prompts.texts.isEmpty());
        } else {
            QCOMPARE(prompts.texts.size(), 1);
            QVERIFY2(prompts.texts[0].contains(reason), qPrintable(prompts.texts[0]));
            QVERIFY(prompts.texts[0].contains(path));
        }
        QVERIFY(venue.writes.isEmpty());
    }

    // The password a half-done move writes comes from the devices' records only when the settings
    // dialogs would take it; otherwise the operator types it.
    void aRecordedPasswordOutsideTheRulesIsNotTaken() {
        QTemporaryDir dir;
        const QString path = dir.filePath("move.json");
        RadioVenue venue;
        fill(venue);
        venue.terminals["DT1"].Channel = 77;
        venue.terminals["DT1"].CommPassword = 0;
        QVERIFY(writeMoveNote(path, {60, 77, true, {}, {"DT1"}}, nullptr));
        test::PromptRecorder prompts;
        CVenueMoveDlg dialog(venue, venue.roster(), nullptr, quick(), path);
        QVERIFY(dialog.hasPendingMove());
        QCOMPARE(dialog.move().to().password, std::nullopt);
        QVERIFY(!dialog.finishMove());
        QVERIFY(prompts.texts.last().startsWith(QStringLiteral("新的通讯密码无法从设备的记录中得知")));
        QVERIFY(venue.writes.isEmpty());
    }

    // The window: confirmed by typing the channel, the password never shown, the stranded listed,
    // and a move left half done offered to be finished when the window opens again.
    void windowConfirmsRunsAndOffersTheHalfDoneMoveAgain() {
        QTemporaryDir dir;
        const QString path = dir.filePath("move.json");
        test::PromptRecorder prompts;
        RadioVenue venue;
        fill(venue);
        venue.offline.insert("HS1");
        {
            CVenueMoveDlg dialog(venue, venue.roster(), nullptr, quick(), path);
            QCOMPARE(dialog.currentChannel(), 60);
            QVERIFY(!dialog.hasPendingMove());
            auto* channel = dialog.findChild<QLineEdit*>("channelEdit");
            channel->setText("112");
            QVERIFY(!dialog.showPlan());
            QVERIFY(prompts.texts.last().contains("55"));
            channel->setText("77");
            dialog.findChild<QCheckBox*>("passwordCheck")->setChecked(true);
            dialog.findChild<QLineEdit*>("passwordEdit")->setText("24680");
            QVERIFY(dialog.showPlan());

            const QAbstractItemModel* plan = dialog.findChild<QTableView*>("planView")->model();
            QCOMPARE(plan->rowCount(), 6);
            for (int row = 0; row < plan->rowCount(); ++row)
                for (int column = 0; column < plan->columnCount(); ++column)
                    QVERIFY(!plan->index(row, column).data().toString().contains("24680"));
            QVERIFY(dialog.findChild<QLabel*>("planLabel")->text().contains(QStringLiteral("1 台现在离线")));
            auto* start = dialog.findChild<QPushButton*>("startButton");
            auto* confirm = dialog.findChild<QLineEdit*>("confirmEdit");
            confirm->setText("60");
            QVERIFY(!start->isEnabled());
            QVERIFY(!dialog.startMove());
            confirm->setText("77");
            QVERIFY(start->isEnabled());
            QVERIFY(dialog.startMove());
            QVERIFY(QFile::exists(path));
            for (int i = 0; i < 2000 && dialog.move().isRunning(); ++i)
                dialog.tick();
            QCOMPARE(dialog.summaryText(), QStringLiteral("5 已更换 / 1 滞留"));
            const QAbstractItemModel* run = dialog.findChild<QTableView*>("runView")->model();
            QVERIFY(run->index(0, 0).data().toString().startsWith("HS1"));
            QCOMPARE(run->index(0, 1).data().toString(), QStringLiteral("滞留"));
            QVERIFY(!run->index(0, 2).data().toString().isEmpty());
            QVERIFY(dialog.findChild<QPushButton*>("retryButton")->isEnabled());
            // The journal says a password changed, never which.
            for (const QString& call : venue.journalCalls)
                QVERIFY(!call.contains("24680"));
            QVERIFY(venue.journalCalls.join('\n').contains(QStringLiteral("通讯密码: 已修改")));
        }
        QVERIFY(QFile::exists(path));

        // Opened again (the console restarted): the roster has the moved ones' new records.
        venue.offline.erase("HS1");
        std::vector<MoveDevice> roster = venue.roster();
        CVenueMoveDlg again(venue, roster, nullptr, quick(), path);
        QVERIFY(again.hasPendingMove());
        QVERIFY(again.findChild<QLabel*>("pendingLabel")->isVisibleTo(&again));
        QCOMPARE(deviceOf(again.move(), "HS1").standing, Standing::Sent);
        // The new password comes from the moved devices' own records.
        QCOMPARE(again.move().to().password, std::optional<uint32_t>{24680});
        // HS1 was off the whole time and is on the old setting, which no base station has now:
        // rolling back is what reaches it.
        QVERIFY(again.rollBack());
        again.findChild<QLineEdit*>("confirmEdit")->setText("60");
        QVERIFY(again.startMove());
        for (int i = 0; i < 2000 && again.move().isRunning(); ++i)
            again.tick();
        QCOMPARE(again.summaryText(), QStringLiteral("6 已更换 / 0 滞留"));
        for (const MoveDevice& d : again.move().devices())
            QCOMPARE(venue.channelOf(d.record.serial), 60);
        QCOMPARE(venue.terminals["DT1"].CommPassword, 123456u);
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(VenueMoveTest)
#include "VenueMoveTest.moc"
