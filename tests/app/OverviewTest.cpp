// The venue at a glance: the monitor's states and alerts driven tick by tick on a test clock, the
// roster kept across a restart, the overview's model and filter, the status line.

#include "app/COverviewDlg.h"
#include "app/CQelvoDlg.h"
#include "app/OverviewModel.h"
#include "app/StatusLine.h"
#include "app/VenueMonitor.h"
#include "app/VenueWatch.h"
#include "basestation/CBsCfgDlg.h"
#include "device/ReportRelay.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/Roster.h"
#include "phonebook/PhoneBook.h"
#include "sim/Venue.h"
#include "terminal/CHeadsetCfg.h"
#include "tests/support/DamagedPages.h"
#include "tests/support/DbBookDevice.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/CCopySettingsDlg.h"
#include "venue/ui/CServicePlanDlg.h"
#include "venue/ui/CVenueMoveDlg.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

using qelvo::DeviceState;
using qelvo::OverviewModel;
using qelvo::VenueMonitor;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;

namespace {

struct RecordingNotifier final : qelvo::Notifier {
    QStringList notices;
    void notify(const QString& title, const QString& text) override { notices << title + ": " + text; }
};

/** A device whose phone book and roster are the service's own, on a scratch database. */
class RosterDevice final : public qelvo::test::DbBookDevice {
public:
    explicit RosterDevice(const QString& path) : DbBookDevice(path.toStdString()), m_roster(db) {}
    qelvo::ports::Status writeRoster(const std::vector<qelvo::ports::RosterDevice>& devices) override {
        std::vector<qelvo::svc::RosterDevice> batch;
        for (const qelvo::ports::RosterDevice& d : devices)
            batch.push_back({d.kind, d.serial.toStdString(), d.deviceId, d.name.toStdString(),
                             d.record.toStdString(), d.firstHeard, d.lastHeard});
        return m_roster.write(batch) ? qelvo::ports::Status{} : failed();
    }
    qelvo::ports::Result<std::vector<qelvo::ports::RosterDevice>> readRoster() override {
        qelvo::ports::Result<std::vector<qelvo::ports::RosterDevice>> read;
        const bool whole = m_roster.read([&](const qelvo::svc::RosterDevice& d) {
            read.value.push_back({d.kind, QByteArray::fromStdString(d.serial), d.deviceId,
                                  QByteArray::fromStdString(d.name), QByteArray::fromStdString(d.record),
                                  d.firstHeard, d.lastHeard});
            return true;
        });
        if (!whole)
            read.status = failed();
        return read;
    }

private:
    qelvo::ports::Status failed() const {
        return qelvo::ports::Status::fail(qelvo::ports::Failure::Failed,
                                          QString::fromStdString(m_roster.lastError()));
    }
    qelvo::svc::Roster m_roster;
};

/** A monitor on a clock the test moves. */
struct Rig {
    explicit Rig(FakeKvDevice& device, int interval = 60) {
        VenueMonitor::Options o;
        o.supervisionIntervalS = interval;
        o.nowMs = [this] { return now; };
        o.wallS = [this] { return 1'800'000'000 + now / 1000; };
        o.operatorBusy = [this] { return busy; };
        monitor = std::make_unique<VenueMonitor>(device, &notifier, o);
    }
    void advance(qint64 ms) {
        for (qint64 step = 0; step < ms; step += VenueMonitor::TickMs) {
            now += VenueMonitor::TickMs;
            monitor->tick();
        }
        monitor->publish();
    }
    DeviceState state(int kind, const QByteArray& serial) const {
        return monitor->devices()[std::size_t(monitor->indexOf(kind, serial))].state;
    }
    qint64 now = 0;
    bool busy = false;
    RecordingNotifier notifier;
    std::unique_ptr<VenueMonitor> monitor;
};

/** The overview's row (as shown) of serial; -1 when it shows none. */
int rowOf(const COverviewDlg& dlg, const QString& serial) {
    const QAbstractItemModel* model = dlg.table()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, OverviewModel::SerialColumn).data().toString() == serial)
            return row;
    return -1;
}

/** Handset 1003 "Wang" heard, then silent through two checks: offline, its last record kept. */
void loseOldHandset(FakeKvDevice& device, Rig& rig) {
    TerminalCfg old = makeTerminal("HS-OLD", 1003, "Wang", 70, 777);
    old.RoamList[0] = 4;
    rig.monitor->terminalReported(old);
    rig.advance(75'000);
    QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-OLD"), DeviceState::Offline);
    // The spare answers with the old one's ID, on its factory settings.
    device.onlineTerminals["HS-NEW"] = makeTerminal("HS-NEW", 1003, "Spare");
    rig.monitor->terminalReported(device.onlineTerminals["HS-NEW"]);
    rig.monitor->publish();
}

int discoveries(const FakeKvDevice& device) {
    return device.count(QStringLiteral("allTerminalConfigDiscovery"));
}

} // namespace

class OverviewTest : public QObject {
    Q_OBJECT

private slots:
    void rosterSurvivesARestartAndListsTheDeviceOffline() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("phonebook.sqlite"));
        {
            RosterDevice device(path);
            Rig rig(device);
            rig.monitor->bsReported("BS-1", makeBs(60, 123456));
            rig.monitor->terminalReported(makeTerminal("HS-1", 1003, "\xD5\xC5"));
            QVERIFY(rig.monitor->flush());
        }
        RosterDevice device(path);
        Rig rig(device);
        QVERIFY(rig.monitor->loadRoster());
        QCOMPARE(rig.monitor->devices().size(), std::size_t(2));
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::Offline);
        const auto& handset =
            rig.monitor->devices()[std::size_t(rig.monitor->indexOf(KV_ROSTER_TERMINAL, "HS-1"))];
        QCOMPARE(handset.id, 1003);
        QCOMPARE(handset.channel, 60);
        QCOMPARE(handset.lastHeard, qint64(1'800'000'000));
        QCOMPARE(rig.monitor->counts().handsetKnown, 1);
        QCOMPARE(rig.monitor->counts().handsetOnline, 0);
        // Not heard since the start: silent, and no alert for it however long it stays away.
        rig.advance(200'000);
        QVERIFY(rig.notifier.notices.isEmpty());
        QVERIFY(device.journalNotes.isEmpty());
        QCOMPARE(rig.monitor->counts().fallen, 0);
    }

    // A disk that lost a few pages of a 3000-device roster: the console says so once, with the
    // reason, in the box that offers the rebuild, and the overview shows every device still read.
    void aDamagedRosterIsToldOnceAndOffersTheRebuild_data() {
        QTest::addColumn<bool>("rebuild");
        QTest::newRow("declined") << false;
        QTest::newRow("accepted") << true;
    }
    void aDamagedRosterIsToldOnceAndOffersTheRebuild() {
        QFETCH(bool, rebuild);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("phonebook.sqlite"));
        {
            qelvo::svc::PhoneBookDb db(path.toStdString(), qelvo::svc::CharsetKind::Gbk);
            QCOMPARE(db.insert(1, "a"), 0);
            qelvo::svc::Roster roster(db);
            std::vector<qelvo::svc::RosterDevice> batch;
            for (int i = 0; i < 3000; ++i) {
                const TerminalCfg cfg =
                    makeTerminal("HS-" + QByteArray::number(10000 + i), uint32_t(1000 + i % 2000));
                batch.push_back({KV_ROSTER_TERMINAL, cfg.Serial, int(cfg.Id), "",
                                 std::string(reinterpret_cast<const char*>(&cfg), sizeof cfg), 100, 100});
            }
            QVERIFY(roster.write(batch));
        }
        const qelvo::test::DamagedPages damaged =
            qelvo::test::damageTablePages(path.toStdString(), "roster", 3);
        QCOMPARE(damaged.pages, 3);
        const int sound = 3000 - damaged.rows;

        qelvo::test::PromptRecorder prompts;
        prompts.answers = {rebuild ? qelvo::ui::PromptAnswer::Yes : qelvo::ui::PromptAnswer::No};
        RosterDevice device(path);
        CQelvoDlg window(device);
        window.reportPhoneBookProblem(); // as the console's start does
        QCoreApplication::processEvents();
        window.venueWatch()->showOverview();
        window.venueWatch()->showOverview();
        QCoreApplication::processEvents();

        const QStringList told = prompts.texts.filter(QStringLiteral("设备名册"));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QStringLiteral("是否修复")), qPrintable(told[0]));
        QVERIFY2(told[0].contains(QStringLiteral("malformed")), qPrintable(told[0]));
        QVERIFY2(told[0].contains(QStringLiteral("读出的 %1 台设备").arg(sound)), qPrintable(told[0]));
        QCOMPARE(window.venueWatch()->overview()->table()->model()->rowCount(), sound);
        if (!rebuild) {
            QCOMPARE(prompts.texts.size(), 1);
            return;
        }
        QCOMPARE(prompts.texts.size(), 2);
        QVERIFY2(prompts.texts[1].startsWith(QStringLiteral("通讯录数据库文件已修复")),
                 qPrintable(prompts.texts[1]));
        // Read again from the rebuilt file: whole, the same devices, nothing more to tell.
        QVERIFY(window.venueWatch()->rosterNote().isEmpty());
        QCOMPARE(window.venueWatch()->monitor().devices().size(), std::size_t(sound));
    }

    // A roster that cannot be read in a sound database has a box of its own, once.
    void aRosterReadFailureIsToldOnceWithItsReason() {
        FakeKvDevice device;
        device.rosterBroken = true;
        qelvo::test::PromptRecorder prompts;
        CQelvoDlg window(device);
        QCoreApplication::processEvents();
        window.venueWatch()->showOverview();
        QCoreApplication::processEvents();
        QCOMPARE(
            prompts.texts,
            QStringList{QStringLiteral(
                "设备名册无法完整读取：disk I/O error\n设备总览只显示读出的 0 台设备和本次听到的设备。")});
    }

    void aHandsetThatStopsAnsweringIsOfflineAfterTwoChecksAndRecovers() {
        FakeKvDevice device;
        Rig rig(device, 60);
        rig.monitor->terminalReported(makeTerminal("HS-1", 1003));
        rig.advance(10'000); // the first check
        QCOMPARE(discoveries(device), 1);
        rig.advance(5'000);
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::NoAnswer);
        QVERIFY(rig.notifier.notices.isEmpty()); // one missed check may be one lost datagram
        QCOMPARE(rig.monitor->counts().fallen, 0);
        rig.advance(60'000);
        QCOMPARE(discoveries(device), 2);
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::Offline);
        QCOMPARE(device.journalNotes, QStringList{QStringLiteral("HS-1 1003 手持机 1003 未响应")});
        QCOMPARE(rig.notifier.notices, QStringList{QStringLiteral("设备离线: 手持机 1003 未响应")});
        QCOMPARE(rig.monitor->counts().fallen, 1);
        rig.advance(120'000); // still away: nothing more is said
        QCOMPARE(rig.notifier.notices.size(), 1);

        rig.monitor->terminalReported(makeTerminal("HS-1", 1003));
        rig.advance(1'000); // the return is told at the tick
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::Online);
        QCOMPARE(device.journalNotes.last(), QStringLiteral("HS-1 1003 恢复"));
        QCOMPARE(rig.notifier.notices.last(), QStringLiteral("设备恢复: 手持机 1003 恢复"));
        QCOMPARE(rig.monitor->counts().fallen, 0);
    }

    void anAnswerWithinTheCheckKeepsTheTerminalOnline() {
        FakeKvDevice device;
        Rig rig(device, 60);
        rig.monitor->terminalReported(makeTerminal("D-1", 12));
        rig.advance(11'000);
        rig.monitor->terminalReported(makeTerminal("D-1", 12));
        rig.advance(140'000);
        // Answers to the checks keep coming.
        QCOMPARE(discoveries(device), 3);
    }

    void checksWaitForTheOperatorAndStopAtZero() {
        FakeKvDevice device;
        Rig rig(device, 60);
        rig.monitor->terminalReported(makeTerminal("D-1", 12));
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
        none.monitor->terminalReported(makeTerminal("D-1", 12));
        none.advance(600'000);
        QCOMPARE(discoveries(off), 0);
    }

    void aSilentBaseStationGoesOfflineAndARestartIsNotAnAlert() {
        FakeKvDevice device;
        Rig rig(device);
        rig.monitor->bsReported("BS-1", makeBs(60, 1));
        rig.monitor->bsReported("BS-2", makeBs(60, 1));
        rig.monitor->deviceGone(KV_ROSTER_BASE_STATION, "BS-2"); // written: it restarts
        rig.advance(6'000);
        QCOMPARE(rig.state(KV_ROSTER_BASE_STATION, "BS-1"), DeviceState::Offline);
        QCOMPARE(rig.state(KV_ROSTER_BASE_STATION, "BS-2"), DeviceState::Restarting);
        QCOMPARE(device.journalNotes, QStringList{QStringLiteral("BS-1 0 基站离线")});
        rig.monitor->bsReported("BS-2", makeBs(60, 1));
        rig.monitor->publish();
        QCOMPARE(rig.state(KV_ROSTER_BASE_STATION, "BS-2"), DeviceState::Online);
        QCOMPARE(rig.notifier.notices, QStringList{QStringLiteral("设备离线: 基站 BS-1 离线")});
        // A restart that never ends is a device gone.
        rig.monitor->deviceGone(KV_ROSTER_BASE_STATION, "BS-2");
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
                    rig.monitor->bsReported(serial, makeBs(60, 1));
                else
                    rig.monitor->terminalReported(makeTerminal(serial, 1003));
            };
            report();
            if (c.offlineFirst)
                rig.advance(c.kind == KV_ROSTER_BASE_STATION ? 6'000 : 75'000);
            else
                rig.advance(1'000);
            const qsizetype notices = rig.notifier.notices.size();
            rig.monitor->deviceGone(c.kind, serial); // the write engine's or a dialog's
            rig.advance(1'000);
            const qelvo::VenueCounts counts = rig.monitor->counts();
            const int online = c.kind == KV_ROSTER_BASE_STATION ? counts.bsOnline : counts.handsetOnline;
            const QString seen = QStringLiteral("%1: %2, %3 online")
                                     .arg(QLatin1String(c.name), qelvo::stateText(rig.state(c.kind, serial)))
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
            rig.monitor->terminalReported(makeTerminal("HS-" + QByteArray::number(i), uint32_t(1000 + i)));
        rig.monitor->bsReported("BS-1", makeBs(60, 1));
        rig.advance(75'000); // the base station and the handsets fall
        QCOMPARE(rig.notifier.notices.size(), 2);
        QCOMPARE(rig.notifier.notices, (QStringList{QStringLiteral("设备离线: 基站 BS-1 离线"),
                                                    QStringLiteral("设备状态: 300 台设备离线")}));
        rig.notifier.notices.clear();
        device.journalNotes.clear();

        for (int i = 0; i < 300; ++i)
            rig.monitor->terminalReported(makeTerminal("HS-" + QByteArray::number(i), uint32_t(1000 + i)));
        rig.monitor->bsReported("BS-1", makeBs(60, 1));
        QCOMPARE(rig.notifier.notices.size(), 0); // told at the tick
        rig.advance(1'000);
        QCOMPARE(rig.notifier.notices, QStringList{QStringLiteral("设备状态: 301 台设备恢复")});
        QCOMPARE(device.journalNotes.size(), 301); // the journal has each
        QCOMPARE(rig.monitor->counts().fallen, 0);

        // Fewer than three are told one by one, in the same tick; one removed meanwhile is not told.
        rig.advance(120'000);
        QCOMPARE(rig.monitor->counts().fallen, 301);
        rig.notifier.notices.clear();
        for (int i = 0; i < 3; ++i)
            rig.monitor->terminalReported(makeTerminal("HS-" + QByteArray::number(i), uint32_t(1000 + i)));
        QVERIFY(rig.monitor->remove(KV_ROSTER_TERMINAL, "HS-0"));
        rig.advance(1'000);
        QCOMPARE(rig.notifier.notices, (QStringList{QStringLiteral("设备恢复: 手持机 1001 恢复"),
                                                    QStringLiteral("设备恢复: 手持机 1002 恢复")}));
    }

    void manyFallingAtOnceMakeOneSummary() {
        FakeKvDevice device;
        Rig rig(device);
        for (const char* serial : {"BS-1", "BS-2", "BS-3", "BS-4"})
            rig.monitor->bsReported(serial, makeBs(60, 1));
        rig.advance(6'000);
        QCOMPARE(rig.notifier.notices, QStringList{QStringLiteral("设备状态: 4 台设备离线")});
        QCOMPARE(device.journalNotes.size(), 4); // the journal has each
    }

    // Another console holding the file is not a failure: the batch goes with a later tick.
    void aBusyRosterIsWrittenLaterWithoutABox() {
        FakeKvDevice device;
        device.rosterBusyWrites = 2;
        Rig rig(device);
        QSignalSpy failed(rig.monitor.get(), &VenueMonitor::rosterFailed);
        rig.monitor->terminalReported(makeTerminal("D-1", 12));
        QVERIFY(!rig.monitor->flush());
        QVERIFY(!rig.monitor->flush());
        QVERIFY(rig.monitor->flush());
        QCOMPARE(failed.size(), 0);
        QCOMPARE(device.roster.size(), std::size_t(1));
    }

    void rosterFailureIsToldOnce() {
        FakeKvDevice device;
        device.rosterBroken = true;
        Rig rig(device);
        QSignalSpy failed(rig.monitor.get(), &VenueMonitor::rosterFailed);
        rig.monitor->terminalReported(makeTerminal("D-1", 12));
        QVERIFY(!rig.monitor->flush());
        rig.monitor->terminalReported(makeTerminal("D-1", 13));
        QVERIFY(!rig.monitor->flush());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("disk I/O error"));
        // What was heard is still shown.
        QCOMPARE(rig.monitor->devices().size(), std::size_t(1));
    }

    void modelSortsIdsAsNumbersAndFilters() {
        FakeKvDevice device;
        Rig rig(device);
        OverviewModel model(*rig.monitor);
        qelvo::OverviewFilter filter;
        filter.setSourceModel(&model);
        QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester filterTester(&filter,
                                              QAbstractItemModelTester::FailureReportingMode::QtTest);

        rig.monitor->terminalReported(makeTerminal("SN-A", 10, "Ann"));
        rig.monitor->terminalReported(makeTerminal("SN-B", 9, "Bob"));
        rig.monitor->terminalReported(makeTerminal("SN-C", 1000, "Cy"));
        rig.monitor->bsReported("BS-X", makeBs(60, 123456));
        rig.monitor->publish();
        QCOMPARE(model.rowCount(), 4);
        filter.sort(OverviewModel::IdColumn, Qt::AscendingOrder);
        QStringList ids;
        for (int row = 0; row < filter.rowCount(); ++row)
            ids << filter.index(row, OverviewModel::IdColumn).data().toString();
        QCOMPARE(ids, (QStringList{"", "9", "10", "1000"}));

        const struct {
            const char* text;
            int rows;
        } cases[] = {{"10", 2}, {"bob", 1}, {"sn-", 3}, {"bs-x", 1}, {"", 4}, {"nothing", 0}};
        for (const auto& c : cases) {
            filter.setText(QString::fromUtf8(c.text));
            QCOMPARE(filter.rowCount(), c.rows);
        }
        filter.setText({});
        filter.setKind(int(qelvo::venue::DeviceKind::Handset));
        QCOMPARE(filter.rowCount(), 1);
        filter.setKind(qelvo::OverviewFilter::AllKinds);

        // A device falls: the offline filter follows the live state.
        filter.setOfflineOnly(true);
        QCOMPARE(filter.rowCount(), 0);
        rig.advance(6'000);
        QCOMPARE(filter.rowCount(), 1);
        QCOMPARE(filter.index(0, OverviewModel::StateColumn).data().toString(), QStringLiteral("离线"));
        filter.setOfflineOnly(false);

        // Problems: desktop units 9 and 10 are served by nobody (the handset serves no table).
        filter.setProblemsOnly(true);
        QCOMPARE(filter.rowCount(), 2);
        filter.setProblemsOnly(false);

        QPersistentModelIndex cy = model.index(rig.monitor->indexOf(KV_ROSTER_TERMINAL, "SN-C"), 0);
        QVERIFY(rig.monitor->remove(KV_ROSTER_TERMINAL, "SN-B"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(cy.data(Qt::DisplayRole).toString(), QStringLiteral("手持机"));
        QCOMPARE(device.calls.filter("rosterDelete").size(), 1);
    }

    // The venue as kvsim plays it from a file, through the monitor's own reading of the records.
    void aVenueFileWithThreeFaultsGivesExactlyThoseThree() {
        std::ifstream file(QELVO_TEST_VENUE_FILE);
        QVERIFY(file);
        const qelvo::sim::Venue venue = qelvo::sim::venueFromJson(nlohmann::json::parse(file), "GBK");
        FakeKvDevice device;
        Rig rig(device);
        for (const qelvo::sim::SimBaseStation& bs : venue.baseStations)
            rig.monitor->bsReported(QByteArray::fromStdString(bs.serial), bs.cfg);
        for (const qelvo::sim::SimTerminal& t : venue.terminals)
            rig.monitor->terminalReported(t.cfg);
        rig.monitor->publish();
        QStringList problems;
        for (const qelvo::venue::Problem& p : rig.monitor->problems())
            problems << p.text;
        QCOMPARE(problems, (QStringList{QStringLiteral("ID 3 重复（2 台设备）"),
                                        QStringLiteral("手持机 1001 的信道 61 与基站的 60 不同"),
                                        QStringLiteral("桌面机 2 没有在线的手持机服务")}));
        QCOMPARE(rig.monitor->counts().problems, 3);
        const auto problemOf = [&](const char* serial) {
            return rig.monitor->devices()[std::size_t(rig.monitor->indexOf(KV_ROSTER_TERMINAL, serial))]
                .problem;
        };
        QCOMPARE(problemOf("TABLE-3B"), QStringLiteral("ID 3 重复（2 台设备）"));
        QVERIFY(problemOf("TABLE-1").isEmpty());
    }

    // The window may open between a report and the publish that hands it to the views.
    void aModelMadeBetweenReportAndPublishSeesEveryRowOnce() {
        FakeKvDevice device;
        Rig rig(device);
        rig.monitor->terminalReported(makeTerminal("SN-A", 1));
        rig.monitor->publish();
        rig.monitor->terminalReported(makeTerminal("SN-B", 2));
        OverviewModel model(*rig.monitor);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 1);
        rig.monitor->publish();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(1, OverviewModel::SerialColumn).data().toString(), QStringLiteral("SN-B"));
    }

    void lastHeardReadsAsTheOperatorSaysIt() {
        const qint64 now = QDateTime(QDate(2026, 12, 21), QTime(15, 0)).toSecsSinceEpoch();
        QCOMPARE(OverviewModel::lastHeardText(0, now), QString());
        QCOMPARE(OverviewModel::lastHeardText(now - 20, now), QStringLiteral("刚刚"));
        QCOMPARE(OverviewModel::lastHeardText(now - 185, now), QStringLiteral("3 分钟前"));
        QCOMPARE(OverviewModel::lastHeardText(now - 2 * 3600, now), QStringLiteral("13:00"));
        QCOMPARE(OverviewModel::lastHeardText(now - 2 * 86400, now), QStringLiteral("2026-12-19 15:00"));
    }

    void statusTextCountsAndWarns() {
        qelvo::VenueCounts c;
        c.bsOnline = c.bsKnown = 3;
        c.desktopOnline = c.desktopKnown = 12;
        c.handsetOnline = 4;
        c.handsetKnown = 6;
        QCOMPARE(qelvo::statusText(c, 12, {1, 0, 60}, true),
                 QStringLiteral("基站 3/3 在线 · 桌面机 12/12 · 手持机 4/6 · 通讯录 12/40"));
        c.fallen = 2;
        c.problems = 1;
        QCOMPARE(qelvo::statusText(c, 0, {0, 7, 60}, true),
                 QStringLiteral("基站 3/3 在线 · 桌面机 12/12 · 手持机 4/6 · 通讯录 0/40 · 设备服务未运行 · "
                                "2 台设备离线 · 未认证数据包 7 · 问题 1"));
    }

    void mainWindowGrowsByTheStatusLineWhichOpensTheOverview() {
        FakeKvDevice device;
        device.onlineBs["BS-1"] = makeBs(60, 123456);
        CQelvoDlg window(device);
        auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        QCOMPARE(tabs->geometry(), QRect(12, 13, 816, 584));
        auto* line = window.findChild<qelvo::StatusLine*>("statusLine");
        QVERIFY(line);
        QVERIFY(line->geometry().top() > tabs->geometry().bottom());
        QVERIFY(window.height() > 610 && window.height() >= line->geometry().bottom());
        QCOMPARE(window.width(), 840);
        QVERIFY(
            line->text().startsWith(QStringLiteral("基站 0/0 在线 · 桌面机 0/0 · 手持机 0/0 · 通讯录 0/40")));

        // A report the relay hands the page reaches the line too.
        device.bsCallback("BS-1", &device.onlineBs["BS-1"]);
        QTRY_VERIFY(window.venueWatch()->monitor().devices().size() == 1);
        window.venueWatch()->monitor().publish();
        QVERIFY(line->text().startsWith(QStringLiteral("基站 1/1 在线")));

        // Its row holds the overview's and the journal's buttons, after the line, within the tabs' width.
        auto* overviewButton = window.findChild<QToolButton*>("overviewButton");
        auto* journalButton = window.findChild<QToolButton*>("journalButton");
        QVERIFY(overviewButton && journalButton);
        QCOMPARE(overviewButton->defaultAction(), window.venueWatch()->overviewAction());
        QCOMPARE(journalButton->defaultAction(), window.findChild<QAction*>("journalAction"));
        QCOMPARE(overviewButton->text(), QStringLiteral("设备总览"));
        QVERIFY(line->geometry().right() < overviewButton->geometry().left());
        QVERIFY(overviewButton->geometry().right() < journalButton->geometry().left());
        QCOMPARE(journalButton->geometry().right(), tabs->geometry().right());
        QVERIFY(overviewButton->geometry().top() >= line->geometry().top() &&
                overviewButton->geometry().bottom() <= line->geometry().bottom());
        QVERIFY(line->wordWrap()); // a long line wraps beside the buttons rather than being cut

        QAction* overview = window.venueWatch()->overviewAction();
        QCOMPARE(overview->text(), QStringLiteral("设备总览(&V)..."));
        QCOMPARE(overview->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
        QVERIFY(window.actions().contains(overview));
        overviewButton->click();
        COverviewDlg* dlg = window.venueWatch()->overview();
        QVERIFY(dlg && dlg->isVisible());
        // The console's commands come along into its menu, the CSV ones included.
        const QList<QAction*> data = dlg->findChild<QMenu*>("dataMenu")->actions();
        QVERIFY(data.contains(window.findChild<QAction*>("journalAction")));
        QVERIFY(data.contains(window.findChild<QAction*>("importPhoneBookAction")));
        dlg->close();
        QTest::mouseClick(line, Qt::LeftButton);
        dlg = window.venueWatch()->overview();
        QVERIFY(dlg && dlg->isVisible());
        QCOMPARE(dlg->windowTitle(), QStringLiteral("设备总览"));
        QCOMPARE(dlg->table()->model()->rowCount(), 1);
        QCOMPARE(dlg->table()->model()->index(0, OverviewModel::StateColumn).data().toString(),
                 QStringLiteral("在线"));
        QVERIFY(dlg->table()->selectionMode() == QAbstractItemView::ExtendedSelection);
    }

    // As a program without the list pages runs it: the monitor hears the relay alone, and follows
    // the phone book as it is stored.
    void theWatchHearsTheRelayAndTheBookWithoutAnyPage() {
        FakeKvDevice device;
        device.phoneBook = {{7, "Ann"}};
        qelvo::PhoneBook book(device);
        QWidget window;
        RecordingNotifier notifier;
        VenueMonitor::Options options;
        options.operatorBusy = [] { return false; };
        auto* watch = new qelvo::VenueWatch(window, device, {nullptr, &book}, &notifier, options);
        // The book's entries that no known device has.
        const auto unknownEntries = [watch] {
            watch->monitor().publish();
            const auto& problems = watch->monitor().problems();
            return std::count_if(problems.begin(), problems.end(), [](const qelvo::venue::Problem& p) {
                return p.kind == qelvo::venue::ProblemKind::BookUnknownId;
            });
        };
        QVERIFY(watch->statusLine()->text().contains(QStringLiteral("通讯录 1/40")));
        QCOMPARE(unknownEntries(), 1); // no desktop unit 7 is known yet

        const TerminalCfg ann = makeTerminal("DT-7", 7, "Ann");
        QCOMPARE(qelvo::relay::terminalReportCallback(&ann), 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(watch->monitor().devices().size(), std::size_t(1));
        QCOMPARE(unknownEntries(), 0);

        QVERIFY(book.store(KV_JOURNAL_PHONEBOOK_IMPORT, {{8, "Bob"}}, nullptr));
        QVERIFY(watch->statusLine()->text().contains(QStringLiteral("通讯录 2/40")));
        QCOMPARE(unknownEntries(), 1); // 8 is in the book, not in the venue
        delete watch;
        QCOMPARE(qelvo::relay::terminalReportCallback(&ann), 0); // nobody listens any more
    }

    // Enter on a row opens the device's own dialog, for the device of that row whatever the sort.
    void enterOpensTheSettingsDialogOfAnOnlineDevice() {
        FakeKvDevice device;
        device.onlineBs["BS-1"] = makeBs(61, 123456);
        device.onlineTerminals["HS-7"] = makeTerminal("HS-7", 1007, "H");
        Rig rig(device);
        rig.monitor->terminalReported(device.onlineTerminals["HS-7"]);
        rig.monitor->bsReported("BS-1", device.onlineBs["BS-1"]);
        rig.monitor->publish();
        COverviewDlg dlg(device, *rig.monitor);
        dlg.show();
        QTableView* table = dlg.table();
        table->sortByColumn(OverviewModel::IdColumn, Qt::DescendingOrder); // the handset first
        table->setCurrentIndex(table->model()->index(0, 0));
        QVERIFY(qelvo::test::runModal<CHeadsetCfg>([&] { QTest::keyClick(table, Qt::Key_Return); },
                                                   [](CHeadsetCfg& d) {
                                                       QCOMPARE(d.record().Id, 1007u);
                                                       d.close();
                                                   }));
        table->setCurrentIndex(table->model()->index(1, 0));
        QVERIFY(
            qelvo::test::runModal<CBsCfgDlg>([&] { dlg.openCurrent(); }, [](CBsCfgDlg& d) { d.close(); }));
        QVERIFY(device.count("findOnlineBsCfg BS-1") >= 1);
    }

    void bulkSettingsTakeTheSelectionWithItsLastRecords() {
        FakeKvDevice device;
        Rig rig(device);
        for (int id : {1, 2})
            rig.monitor->terminalReported(makeTerminal("D-" + QByteArray::number(id), uint32_t(id)));
        rig.monitor->terminalReported(makeTerminal("HS-7", 1007, "H"));
        rig.monitor->publish();
        COverviewDlg dlg(device, *rig.monitor);
        QTableView* table = dlg.table();
        QAction* bulk = dlg.findChild<QAction*>(QStringLiteral("bulkSettingsAction"));
        QAction* copy = dlg.findChild<QAction*>(QStringLiteral("copySettingsAction"));
        QVERIFY(bulk && table->actions().contains(bulk) && copy && table->actions().contains(copy));

        qelvo::test::PromptRecorder prompts;
        bulk->trigger(); // nothing selected
        QCOMPARE(prompts.texts.value(0), QStringLiteral("请先选择要设置的设备。"));

        table->selectAll();
        QVERIFY(qelvo::test::runModal<CBulkSettingsDlg>([&] { bulk->trigger(); },
                                                        [](CBulkSettingsDlg& d) { d.close(); }));

        // A copy needs two handsets, whichever row is current; with them it opens from the
        // current row's handset, or the selection's first when the current row is no handset.
        table->setCurrentIndex(table->model()->index(0, 0));
        table->selectAll();
        copy->trigger();
        QCOMPARE(prompts.texts.last(), QStringLiteral("请另外选择至少一台手持机作为复制的目标。"));
        table->clearSelection();
        table->selectRow(0); // a desktop unit
        copy->trigger();
        QCOMPARE(prompts.texts.last(), QStringLiteral("请选择要互相复制设置的手持机（至少两台）。"));
        rig.monitor->terminalReported(makeTerminal("HS-8", 1008, "G"));
        rig.monitor->publish();
        table->selectAll();
        table->setCurrentIndex(table->model()->index(0, 0));
        table->selectAll();
        QString source;
        QVERIFY(qelvo::test::runModal<CCopySettingsDlg>([&] { copy->trigger(); },
                                                        [&](CCopySettingsDlg& d) {
                                                            source = QString::fromLatin1(d.source().serial);
                                                            d.close();
                                                        }));
        QCOMPARE(source, QStringLiteral("HS-7"));
    }

    // Every command of the list's context menu stands in the menu bar, with a mnemonic and a
    // shortcut of its own that works with the focus in the list; the toolbar holds the same but the
    // removal, and the main window's console commands join the "数据" menu.
    void everyCommandIsReachableWithoutARightClick() {
        FakeKvDevice device;
        Rig rig(device);
        rig.monitor->terminalReported(makeTerminal("D-1", 1));
        rig.monitor->publish();
        COverviewDlg dlg(device, *rig.monitor);
        QAction journal(QStringLiteral("操作记录(&J)..."));
        journal.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
        QSignalSpy journalAsked(&journal, &QAction::triggered);
        dlg.addConsoleCommands({&journal});
        QStringList opened;
        dlg.setJournalOpener([&](const QString& filter) { opened << filter; });
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));

        QList<QAction*> inMenus;
        for (QAction* menu : dlg.findChild<QMenuBar*>()->actions()) {
            QVERIFY2(menu->text().contains(u'&'), qPrintable(menu->text()));
            inMenus << menu->menu()->actions();
        }
        const QList<QAction*> tools = dlg.findChild<QToolBar*>()->actions();
        QTableView* table = dlg.table();
        QList<QAction*> commands = table->actions();
        commands << dlg.findChild<QAction*>(QStringLiteral("undoAction"));
        QCOMPARE(commands.size(), 7);
        QSet<QString> keys;
        for (QAction* action : commands) {
            QVERIFY2(inMenus.contains(action), qPrintable(action->text()));
            QVERIFY2(action->text().contains(u'&'), qPrintable(action->text()));
            QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
            keys << action->shortcut().toString();
            QCOMPARE(tools.contains(action),
                     action->objectName() != QStringLiteral("removeFromRosterAction"));
        }
        QCOMPARE(keys.size(), commands.size());
        QVERIFY(inMenus.contains(&journal));

        qelvo::test::PromptRecorder prompts;
        table->setFocus();
        QTest::keyClick(table, Qt::Key_B, Qt::ControlModifier); // nothing selected
        QCOMPARE(prompts.texts.value(0), QStringLiteral("请先选择要设置的设备。"));
        QTest::keyClick(table, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(journalAsked.size(), 1);
        // "撤销..." opens the journal at the current row's device, or the whole of it.
        table->setCurrentIndex({});
        QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
        table->setCurrentIndex(table->model()->index(0, 0));
        QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(opened, (QStringList{QString(), QStringLiteral("D-1")}));
        // Delete is the list's: in the filter it still deletes text.
        dlg.findChild<QLineEdit*>(QStringLiteral("filterEdit"))->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QCOMPARE(prompts.texts.size(), 1);
    }

    void venueMoveTakesTheWholeVenueWhateverIsSelected() {
        FakeKvDevice device;
        Rig rig(device);
        rig.monitor->bsReported("BS-1", makeBs(60, 123456));
        for (int id : {1, 2})
            rig.monitor->terminalReported(makeTerminal("D-" + QByteArray::number(id), uint32_t(id)));
        rig.monitor->publish();
        COverviewDlg dlg(device, *rig.monitor);
        QTableView* table = dlg.table();
        QAction* move = dlg.findChild<QAction*>(QStringLiteral("venueMoveAction"));
        QVERIFY(move);
        const QList<QAction*> actions = table->actions();
        QCOMPARE(actions.indexOf(move),
                 actions.indexOf(dlg.findChild<QAction*>(QStringLiteral("applyOldSettingsAction"))) + 1);
        QCOMPARE(move->text(), QStringLiteral("更换信道/通讯密码(&M)..."));

        table->selectRow(0);
        QString shown;
        QVERIFY(qelvo::test::runModal<CVenueMoveDlg>([&] { move->trigger(); },
                                                     [&](CVenueMoveDlg& d) {
                                                         shown = d.findChild<QLabel*>("currentLabel")->text();
                                                         d.close();
                                                     }));
        QCOMPARE(shown, QStringLiteral("全场 3 台设备，现在的频道：60"));
    }

    void removeFromRosterTakesTheSelectedRowsAfterAYes() {
        FakeKvDevice device;
        Rig rig(device);
        for (int id : {1, 2, 3})
            rig.monitor->terminalReported(makeTerminal("D-" + QByteArray::number(id), uint32_t(id)));
        rig.monitor->publish();
        COverviewDlg dlg(device, *rig.monitor);
        QTableView* table = dlg.table();
        table->selectRow(0);
        table->selectionModel()->select(table->model()->index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(dlg.selectedDevices(), (std::vector<std::pair<int, QByteArray>>{
                                            {KV_ROSTER_TERMINAL, "D-1"}, {KV_ROSTER_TERMINAL, "D-3"}}));
        QAction* remove = dlg.findChild<QAction*>(QStringLiteral("removeFromRosterAction"));
        QVERIFY(remove && table->actions().contains(remove));
        QCOMPARE(remove->text(), QStringLiteral("从名册中删除(&R)"));

        qelvo::test::PromptRecorder prompts;
        prompts.answers = {qelvo::ui::PromptAnswer::No};
        remove->trigger();
        QCOMPARE(table->model()->rowCount(), 3);
        remove->trigger();
        QCOMPARE(prompts.texts.last(), QStringLiteral("从名册中删除选中的 2 台设备？"));
        QCOMPARE(table->model()->rowCount(), 1);
        QCOMPARE(table->model()->index(0, OverviewModel::SerialColumn).data().toString(),
                 QStringLiteral("D-2"));
        QCOMPARE(device.calls.filter("rosterDelete").size(), 2);

        // A refusal is told with the database's reason, and the device stays listed.
        device.rosterBroken = true;
        table->selectRow(0);
        remove->trigger();
        QCOMPARE(prompts.texts.last(), QStringLiteral("无法从名册中删除：disk I/O error"));
        QCOMPARE(table->model()->rowCount(), 1);
    }

    void servicePlanTakesEveryHandsetAndTheDesktopsAsTables() {
        FakeKvDevice device;
        Rig rig(device);
        for (int id : {4, 2})
            rig.monitor->terminalReported(makeTerminal("D-" + QByteArray::number(id), uint32_t(id)));
        rig.monitor->terminalReported(makeTerminal("HS-9", 1009, "H"));
        rig.monitor->terminalReported(makeTerminal("HS-7", 1007, "H"));
        rig.monitor->bsReported("BS-1", makeBs(60, 1));
        rig.monitor->publish();
        COverviewDlg dlg(device, *rig.monitor);
        QTableView* table = dlg.table();
        QAction* plan = dlg.findChild<QAction*>(QStringLiteral("servicePlanAction"));
        QVERIFY(plan);
        const QList<QAction*> actions = table->actions();
        QCOMPARE(actions.indexOf(plan), actions.indexOf(dlg.findChild<QAction*>("venueMoveAction")) + 1);
        QCOMPARE(plan->text(), QStringLiteral("服务安排(&P)..."));
        table->selectRow(0); // the whole venue, whatever is selected
        QVERIFY(qelvo::test::runModal<CServicePlanDlg>(
            [&] { plan->trigger(); },
            [](CServicePlanDlg& d) {
                QCOMPARE(d.plan().handsetCount(), 2);
                QCOMPARE(d.plan().handset(0).device.terminal.Id, 1007u);
                QCOMPARE(d.plan().tables(), (std::vector<int>{2, 4}));
                d.close();
            }));
    }

    void aReplacedUnitIsMarkedAndTakesTheOldSettings() {
        FakeKvDevice device;
        Rig rig(device);
        loseOldHandset(device, rig);
        const QString line = QStringLiteral("手持机 1003（HS-NEW）替换了离线的 HS-OLD（Wang）");
        QCOMPARE(rig.monitor->problems().size(), std::size_t(1)); // and no duplicate ID
        QCOMPARE(rig.monitor->problems()[0].text, line);

        COverviewDlg dlg(device, *rig.monitor);
        QTableView* table = dlg.table();
        const int newRow = rowOf(dlg, "HS-NEW"), oldRow = rowOf(dlg, "HS-OLD");
        QCOMPARE(table->model()->index(newRow, OverviewModel::ProblemColumn).data().toString(), line);
        QCOMPARE(table->model()->index(oldRow, OverviewModel::ProblemColumn).data().toString(), QString());
        QAction* apply = dlg.findChild<QAction*>(QStringLiteral("applyOldSettingsAction"));
        QVERIFY(apply);
        QCOMPARE(apply->text(), QStringLiteral("套用旧设备设置(&O)"));
        const QList<QAction*> menu = table->actions();
        QCOMPARE(menu.indexOf(apply), menu.indexOf(dlg.findChild<QAction*>("copySettingsAction")) + 1);
        table->setCurrentIndex(table->model()->index(oldRow, 0));
        QVERIFY(!apply->isEnabled());
        table->setCurrentIndex(table->model()->index(newRow, 0));
        QVERIFY(apply->isEnabled());

        qelvo::test::PromptRecorder prompts; // Yes: the old device leaves the roster
        QStringList preview;
        QVERIFY(qelvo::test::runModal<CBulkSettingsDlg>([&] { apply->trigger(); },
                                                        [&](CBulkSettingsDlg& run) {
                                                            for (int r = 0; r < run.preview().rowCount(); ++r)
                                                                preview << run.preview().changeText(r);
                                                            run.startRun();
                                                            for (int i = 0;
                                                                 i < 200 && run.engine().isRunning(); ++i)
                                                                run.tick();
                                                            run.accept();
                                                        }));
        QCOMPARE(preview, (QStringList{"Spare -> Wang", "60 -> 70", "已修改", "0,0,0,0,0,0 -> 4,0,0,0,0,0"}));
        const TerminalCfg& written = device.onlineTerminals["HS-NEW"];
        QCOMPARE(QByteArray(written.UserName), QByteArray("Wang"));
        QCOMPARE(written.Channel, uint8_t{70});
        QCOMPARE(written.CommPassword, 777u);
        QCOMPARE(QByteArray(written.Serial), QByteArray("HS-NEW"));
        QCOMPARE(prompts.texts, QStringList{QStringLiteral(
                                    "HS-NEW 已套用旧设备 HS-OLD 的设置。从名册中删除旧设备 HS-OLD？")});
        QCOMPARE(device.calls.filter("rosterDelete").size(), 1);
        QCOMPARE(rowOf(dlg, "HS-OLD"), -1);
        QVERIFY(rig.monitor->problems().empty());
        QVERIFY(!apply->isEnabled());
    }

    void theOfferGoesWhenTheOldDeviceAnswersAgain() {
        FakeKvDevice device;
        Rig rig(device);
        loseOldHandset(device, rig);
        COverviewDlg dlg(device, *rig.monitor);
        QTableView* table = dlg.table();
        QAction* apply = dlg.findChild<QAction*>(QStringLiteral("applyOldSettingsAction"));
        table->setCurrentIndex(table->model()->index(rowOf(dlg, "HS-NEW"), 0));
        QVERIFY(apply->isEnabled());

        rig.monitor->terminalReported(makeTerminal("HS-OLD", 1003, "Wang", 70, 777));
        rig.monitor->publish();
        QVERIFY(!apply->isEnabled());
        QCOMPARE(rig.monitor->problems().at(0).text, QStringLiteral("ID 1003 重复（2 台设备）"));
        qelvo::test::PromptRecorder prompts;
        dlg.applyOldSettings(); // as a menu opened before the old one answered would
        QCOMPARE(prompts.texts,
                 QStringList{QStringLiteral("手持机 1003 没有替换离线的设备，没有可套用的旧设备设置。")});
        QVERIFY(device.terminalWrites.empty());
    }

    void anOldDeviceWithoutARecordIsSaidSo() {
        FakeKvDevice device;
        // The roster holds the old handset by its ID alone.
        device.roster[{KV_ROSTER_TERMINAL, "HS-OLD"}] = {KV_ROSTER_TERMINAL, "HS-OLD",     1003, "", "",
                                                         1'700'000'000,      1'700'000'000};
        Rig rig(device);
        QVERIFY(rig.monitor->loadRoster());
        device.onlineTerminals["HS-NEW"] = makeTerminal("HS-NEW", 1003, "Spare");
        rig.monitor->terminalReported(device.onlineTerminals["HS-NEW"]);
        rig.monitor->publish();
        QCOMPARE(rig.monitor->problems().at(0).text,
                 QStringLiteral("手持机 1003（HS-NEW）替换了离线的 HS-OLD；旧设备没有保存的设置"));
        COverviewDlg dlg(device, *rig.monitor);
        dlg.table()->setCurrentIndex(dlg.table()->model()->index(rowOf(dlg, "HS-NEW"), 0));
        qelvo::test::PromptRecorder prompts;
        dlg.applyOldSettings();
        QCOMPARE(prompts.texts, QStringList{QStringLiteral("旧设备 HS-OLD 没有保存的设置，无法套用。")});
        QVERIFY(device.terminalWrites.empty());
    }

    void openingAnOfflineDeviceSaysWhy() {
        FakeKvDevice device;
        Rig rig(device);
        rig.monitor->bsReported("BS-1", makeBs(60, 1));
        rig.advance(6'000);
        qelvo::test::PromptRecorder prompts;
        COverviewDlg dlg(device, *rig.monitor);
        dlg.table()->setCurrentIndex(dlg.table()->model()->index(0, 0));
        dlg.openCurrent();
        QCOMPARE(prompts.texts, QStringList{QStringLiteral("基站 BS-1 现在离线，无法打开它的设置。")});
        QCOMPARE(device.count("findOnlineBsCfg"), 0);
    }
};

QTEST_MAIN(OverviewTest)
#include "OverviewTest.moc"
