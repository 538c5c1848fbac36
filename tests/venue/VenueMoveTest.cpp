// The venue-wide channel or password change over a small radio venue of its own, its ticks driven
// by the test: the order of the writes, the stranded devices, finishing, rolling back, the note.

#include "venue/VenueMove.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"
#include "venue/ui/CVenueMoveDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <map>
#include <set>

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

    int deleteOnlineTerminal(const char* serial) override {
        heard.erase(QByteArray(serial));
        return 0;
    }
    int terminalConfigDiscovery(uint16_t, const char* serial) override {
        const auto it = terminals.find(QByteArray(serial));
        if (it != terminals.end() && reachable(it->second))
            heard[it->first] = it->second;
        return 0;
    }
    int findOnlineTerminalCfg(const char* serial, TerminalCfg* cfg) override {
        const auto it = heard.find(QByteArray(serial));
        if (it == heard.end())
            return 0;
        *cfg = it->second;
        return 1;
    }
    int terminalSetConfig(TerminalCfg* cfg) override {
        const QByteArray serial(cfg->Serial);
        writes << serial;
        const auto it = terminals.find(serial);
        if (it != terminals.end() && reachable(it->second) && !refusing.count(serial))
            it->second = *cfg;
        return 0;
    }
    int bsSetConfig(const char* serial, BsCfg* cfg) override {
        writes << QByteArray(serial);
        if (stations.count(serial) && !offline.count(serial))
            restarting[serial] = {RestartLooks, *cfg};
        return 0;
    }
    int findOnlineBsCfg(const char* serial, BsCfg* cfg) override {
        const QByteArray s(serial);
        if (!stations.count(s) || offline.count(s))
            return 0;
        if (auto it = restarting.find(s); it != restarting.end()) {
            if (--it->second.first > 0)
                return 0;
            stations[s] = it->second.second;
            restarting.erase(it);
        }
        *cfg = stations[s];
        return 1;
    }

    /** The venue as the roster knows it: every device with the record it holds now. */
    std::vector<MoveDevice> roster() const {
        std::vector<MoveDevice> out;
        for (const auto& [serial, bs] : stations) {
            MoveDevice d;
            d.record.kind = DeviceKind::BaseStation;
            d.record.serial = serial;
            d.record.bs = bs;
            d.online = !offline.count(serial);
            out.push_back(d);
        }
        for (const auto& [serial, t] : terminals) {
            MoveDevice d;
            d.record.kind = t.Id >= 1000 ? DeviceKind::Handset : DeviceKind::Desktop;
            d.record.serial = serial;
            d.record.terminal = t;
            d.online = !offline.count(serial);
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

    void aStoppedMoveIsNotedAndFinishedByALaterRun() {
        QTemporaryDir dir;
        const QString path = dir.filePath("move.json");
        RadioVenue venue;
        fill(venue);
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
        // Every terminal was sent the change and is silent; no base station was written.
        QVERIFY(!venue.writes.contains("BS1") && !venue.writes.contains("BS2"));
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions{});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("987654") && !bytes.contains("123456"));

        const std::optional<MoveNote> note = readMoveNote(path);
        QVERIFY(note);
        QCOMPARE(note->fromChannel, 60);
        QCOMPARE(note->toChannel, 77);
        QVERIFY(note->passwordChanges);
        QCOMPARE(note->sent.size(), size_t{4});
        QVERIFY(note->moved.empty());

        // A later run, from the roster's records (the terminals last reported the old setting).
        VenueMove later(venue, quick());
        later.plan(reported, {note->fromChannel, {}}, {note->toChannel, {}});
        later.takeNote(*note);
        QCOMPARE(deviceOf(later, "HS1").standing, Standing::Sent);
        QCOMPARE(deviceOf(later, "BS1").standing, Standing::Old);
        later.setToPassword(987654);
        later.start();
        runToEnd(later);
        QVERIFY(later.stranded().empty());
        for (const auto& [serial, t] : venue.terminals)
            QCOMPARE(t.CommPassword, 987654u);
    }

    void aNoteThatIsNotOneIsNotRead() {
        QTemporaryDir dir;
        const QString path = dir.filePath("move.json");
        QVERIFY(!readMoveNote(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"version\": 9}");
        file.close();
        QVERIFY(!readMoveNote(path));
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

            auto* plan = dialog.findChild<QTableWidget*>("planView");
            QCOMPARE(plan->rowCount(), 6);
            for (int row = 0; row < plan->rowCount(); ++row)
                for (int column = 0; column < plan->columnCount(); ++column)
                    QVERIFY(!plan->item(row, column)->text().contains("24680"));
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
            auto* run = dialog.findChild<QTableWidget*>("runView");
            QVERIFY(run->item(0, 0)->text().startsWith("HS1"));
            QCOMPARE(run->item(0, 1)->text(), QStringLiteral("滞留"));
            QVERIFY(!run->item(0, 2)->text().isEmpty());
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
