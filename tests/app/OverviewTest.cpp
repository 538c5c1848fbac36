// The venue at a glance: the roster kept across a restart and told when damaged, the overview's
// model and filter and its commands, the status line, the main window's watch over the relay.

#include "app/COverviewDlg.h"
#include "app/CQelvoDlg.h"
#include "app/OverviewModel.h"
#include "app/StatusLine.h"
#include "app/VenueWatch.h"
#include "basestation/CBsCfgDlg.h"
#include "device/ReportRelay.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/Roster.h"
#include "device/service/stores/UndoRecord.h"
#include "phonebook/PhoneBook.h"
#include "terminal/CHeadsetCfg.h"
#include "tests/support/DamagedPages.h"
#include "tests/support/DbBookDevice.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"
#include "tests/support/SupervisionRig.h"
#include "venue/Roster.h"
#include "venue/Supervisor.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/CCopySettingsDlg.h"
#include "venue/ui/CServicePlanDlg.h"
#include "venue/ui/CVenueMoveDlg.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QIcon>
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
#include <cmath>
#include <cstring>

using qelvo::OverviewModel;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;
using qelvo::test::RecordingNotifier;
using qelvo::test::Rig;
using qelvo::venue::DeviceState;
using qelvo::venue::Roster;
using qelvo::venue::Supervisor;

namespace {

/** A device whose phone book and roster are the service's own, on a scratch database. */
class RosterDevice final : public qelvo::test::DbBookDevice {
public:
    // The undo key file sits beside the database under the name path plus ".undo.key". The base
    // class opens the database first, so db already exists when m_roster is built on it. A second
    // RosterDevice on the same path therefore finds both the rows and the key of the first, which
    // is what the restart test needs.
    explicit RosterDevice(const QString& path)
        : DbBookDevice(path.toStdString()), m_seal(path.toStdString() + ".undo.key"), m_roster(db, m_seal) {}
    // Turns the port's rows into the service's own row type and hands them to the store as one
    // batch, so there is a single result for the whole list. Serial, name and record are copied as
    // bytes with their length, so a record holding zero bytes arrives complete.
    qelvo::ports::Status writeRoster(const std::vector<qelvo::ports::RosterDevice>& devices) override {
        std::vector<qelvo::svc::RosterDevice> batch;
        for (const qelvo::ports::RosterDevice& d : devices)
            batch.push_back({d.kind, d.serial.toStdString(), d.deviceId, d.name.toStdString(),
                             d.record.toStdString(), d.firstHeard, d.lastHeard});
        return m_roster.write(batch) ? qelvo::ports::Status{} : failed();
    }
    // Collects rows through the store's callback as they are read. The rows go into read.value
    // before the outcome is known, so a read that breaks off still hands over what it got.
    qelvo::ports::Result<std::vector<qelvo::ports::RosterDevice>> readRoster() override {
        qelvo::ports::Result<std::vector<qelvo::ports::RosterDevice>> read;
        const bool whole = m_roster.read([&](const qelvo::svc::RosterDevice& d) {
            read.value.push_back({d.kind, QByteArray::fromStdString(d.serial), d.deviceId,
                                  QByteArray::fromStdString(d.name), QByteArray::fromStdString(d.record),
                                  d.firstHeard, d.lastHeard});
            return true;
        });
        // A failed read sets the status but does not clear the value. The damaged roster test
        // depends on both: the reason goes into the prompt while the sound rows go into the
        // overview.
        if (!whole)
            read.status = failed();
        return read;
    }

private:
    // Takes the reason from the store's last error, so it has to be called straight after the call
    // that failed, before another roster operation can replace that text.
    qelvo::ports::Status failed() const {
        return qelvo::ports::Status::fail(qelvo::ports::Failure::Failed,
                                          QString::fromStdString(m_roster.lastError()));
    }
    // Must stay declared before m_roster: members are constructed in the order of declaration, and
    // the roster's constructor is given this seal. In the other order it would receive an object
    // that does not exist yet.
    qelvo::svc::UndoSeal m_seal;
    qelvo::svc::Roster m_roster;
};

/** The overview's row (as shown) of serial; -1 when it shows none. */
int rowOf(const COverviewDlg& dlg, const QString& serial) {
    // This is the model the view shows, sorted and filtered, not the OverviewModel behind it. The
    // row found is good for table indexes only until the next sort, filter change or removal.
    const QAbstractItemModel* model = dlg.table()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, OverviewModel::SerialColumn).data().toString() == serial)
            return row;
    return -1;
}

/** Handset 1003 "Wang" heard, then silent through two checks: offline, its last record kept. */
void loseOldHandset(FakeKvDevice& device, Rig& rig) {
    // Channel 70, password 777 and the roam entry below differ from what makeTerminal gives the
    // spare, so each of them appears as a change when the old settings are applied.
    TerminalCfg old = makeTerminal("HS-OLD", 1003, "Wang", 70, 777);
    old.RoamList[0] = 4;
    rig.roster->terminalReported(old);
    // 75 seconds of the rig's time, long enough to pass the not-answering state that a handset
    // shows after 16 seconds in the colour test and to end as offline.
    rig.advance(75'000);
    QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-OLD"), DeviceState::Offline);
    // The spare answers with the old one's ID, on its factory settings.
    device.onlineTerminals["HS-NEW"] = makeTerminal("HS-NEW", 1003, "Spare");
    // The spare reports only after the long silence. Reported before it, the spare would have gone
    // quiet together with the old handset and could not count as its replacement.
    rig.roster->terminalReported(device.onlineTerminals["HS-NEW"]);
    rig.roster->publish();
}

} // namespace

// Each test slot builds its own device, rig and window, so the slots share no state and can run
// alone or in any order. Most follow one path: a device is reported to the roster, publish hands
// the change to the views, and the model, dialog or status line is then checked. Time passes only
// through rig.advance where a rig is used, which makes the limits for silence exact. Prompts are
// caught by a PromptRecorder, which answers in place of the operator and keeps the texts.
class OverviewTest : public QObject {
    Q_OBJECT

private slots:
    void rosterSurvivesARestartAndListsTheDeviceOffline() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("phonebook.sqlite"));
        {
            // The inner block closes the first device and its rig before the second ones open the
            // same path. What the second rig knows can then come only from the file, not from
            // memory.
            RosterDevice device(path);
            Rig rig(device);
            rig.roster->bsReported("BS-1", makeBs(60, 123456));
            rig.roster->terminalReported(makeTerminal("HS-1", 1003, "\xD5\xC5"));
            // Reports alone change only the roster in memory; the flush writes them out, and its
            // result is checked because the rest of the test reads that file.
            QVERIFY(rig.roster->flush());
        }
        RosterDevice device(path);
        Rig rig(device);
        QVERIFY(rig.roster->loadRoster());
        QCOMPARE(rig.roster->devices().size(), std::size_t(2));
        // Not "离线" before anything was asked: unconfirmed until the first check has run.
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::Unconfirmed);
        QCOMPARE(qelvo::venue::stateText(DeviceState::Unconfirmed), QStringLiteral("未确认"));
        const auto& handset =
            rig.roster->devices()[std::size_t(rig.roster->indexOf(KV_ROSTER_TERMINAL, "HS-1"))];
        QCOMPARE(handset.id, 1003);
        QCOMPARE(handset.channel, 60);
        // The time of the report in the first rig, which never advanced its clock. Loading must
        // keep it: a device read from the file has not been heard again.
        QCOMPARE(handset.known.lastHeard, qint64(1'800'000'000));
        QCOMPARE(rig.roster->counts().handsetKnown, 1);
        QCOMPARE(rig.roster->counts().handsetOnline, 0);
        // The limit is exact: at 14 seconds the answer is still awaited, and the further second
        // below brings the total to 15, where silence turns unconfirmed into offline. Both halves
        // are checked so that a state set too early is noticed as well as one set too late.
        rig.advance(14'000); // the first check is out, its answers still awaited
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::Unconfirmed);
        rig.advance(1'000);
        QCOMPARE(rig.state(KV_ROSTER_TERMINAL, "HS-1"), DeviceState::Offline);
        QCOMPARE(rig.state(KV_ROSTER_BASE_STATION, "BS-1"), DeviceState::Offline);
        // Not heard since the start: silent, and no alert for it however long it stays away.
        rig.advance(200'000);
        // An alert is for a device that was heard in this run and then fell silent. These two were
        // only read from the file, so there is no notice, no journal note and no fallen count,
        // even after 215 seconds in all.
        QVERIFY(rig.notifier.notices.isEmpty());
        QVERIFY(device.journalNotes.isEmpty());
        QCOMPARE(rig.roster->counts().fallen, 0);
    }

    // A disk that lost a few pages of a 3000-device roster: the console says so once, with the
    // reason, in the box that offers the rebuild, and the overview shows every device still read.
    void aDamagedRosterIsToldOnceAndOffersTheRebuild_data() {
        // Qt Test pairs this slot with the test of the same name without "_data" and runs that
        // test once per row, here once with the repair declined and once with it accepted.
        QTest::addColumn<bool>("rebuild");
        QTest::newRow("declined") << false;
        QTest::newRow("accepted") << true;
    }
    void aDamagedRosterIsToldOnceAndOffersTheRebuild() {
        QFETCH(bool, rebuild);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("phonebook.sqlite"));
        {
            // The database is filled through the service's stores directly, without a console. The
            // block closes it again before the file is damaged and reopened.
            qelvo::svc::PhoneBookDb db(path.toStdString(), qelvo::svc::CharsetKind::Gbk);
            QCOMPARE(db.insert(1, "a"), 0);
            // The same key path as RosterDevice builds, so the writer here and the reader below
            // share one key file.
            qelvo::svc::UndoSeal seal(path.toStdString() + ".undo.key");
            qelvo::svc::Roster roster(db, seal);
            std::vector<qelvo::svc::RosterDevice> batch;
            for (int i = 0; i < 3000; ++i) {
                // Serials run from HS-10000 to HS-12999 and are unique, while IDs repeat after
                // 2000 devices: device 0 and device 2000 both get ID 1000. The roster tells
                // devices apart by kind and serial, so all 3000 are kept as separate rows.
                const TerminalCfg cfg =
                    makeTerminal("HS-" + QByteArray::number(10000 + i), uint32_t(1000 + i % 2000));
                // The record is the raw memory of the struct, passed with its size. Built as a
                // plain C string it would end at the first zero byte.
                batch.push_back({KV_ROSTER_TERMINAL, cfg.Serial, int(cfg.Id), "",
                                 std::string(reinterpret_cast<const char*>(&cfg), sizeof cfg), 100, 100});
            }
            QVERIFY(roster.write(batch));
        }
        // Works on the file itself, so it has to come after the block that held the database open.
        const qelvo::test::DamagedPages damaged =
            qelvo::test::damageTablePages(path.toStdString(), "roster", 3);
        QCOMPARE(damaged.pages, 3);
        // The rows on the damaged pages are lost, and how many fit on three pages depends on the
        // layout of the file. The expected number is therefore computed: with 60 rows lost, 2940
        // would have to be listed.
        const int sound = 3000 - damaged.rows;

        qelvo::test::PromptRecorder prompts;
        // The recorder gives these answers to the prompts in turn, and the first prompt is the
        // offer to repair.
        prompts.answers = {rebuild ? qelvo::ui::PromptAnswer::Yes : qelvo::ui::PromptAnswer::No};
        RosterDevice device(path);
        CQelvoDlg window(device);
        window.reportPhoneBookProblem(); // as the console's start does
        QCoreApplication::processEvents();
        // Opened twice on purpose. The overview also has a reason to tell of an incomplete roster,
        // and neither opening may add a second box to the one already shown at the start.
        window.venueWatch()->showOverview();
        window.venueWatch()->showOverview();
        QCoreApplication::processEvents();

        const QStringList told = prompts.texts.filter(QStringLiteral("设备名册"));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QStringLiteral("是否修复")), qPrintable(told[0]));
        // Part of SQLite's own message for a corrupt file, which shows that the database's reason
        // is passed on to the operator instead of a general text.
        QVERIFY2(told[0].contains(QStringLiteral("malformed")), qPrintable(told[0]));
        QVERIFY2(told[0].contains(QStringLiteral("读出的 %1 台设备").arg(sound)), qPrintable(told[0]));
        // The damage costs only the rows that could not be read. Declining the repair must not
        // empty the list, so this is checked before the two cases part.
        QCOMPARE(window.venueWatch()->overview()->table()->model()->rowCount(), sound);
        if (!rebuild) {
            QCOMPARE(prompts.texts.size(), 1);
            return;
        }
        // Accepting brings exactly one more box, the report of the repair. The counts of 1 and 2
        // also prove that nothing else was asked on the way.
        QCOMPARE(prompts.texts.size(), 2);
        QVERIFY2(prompts.texts[1].startsWith(QStringLiteral("通讯录数据库文件已修复")),
                 qPrintable(prompts.texts[1]));
        // Read again from the rebuilt file: whole, the same devices, nothing more to tell.
        QVERIFY(window.venueWatch()->rosterNote().isEmpty());
        QCOMPARE(window.venueWatch()->roster().devices().size(), std::size_t(sound));
    }

    // A roster that cannot be read in a sound database has a box of its own, once.
    void aRosterReadFailureIsToldOnceWithItsReason() {
        FakeKvDevice device;
        // Set before the window is made, because the roster is read without any further request
        // from the test. The phone book of this fake stays sound, so the repair prompt has no
        // cause to appear.
        device.rosterBroken = true;
        qelvo::test::PromptRecorder prompts;
        CQelvoDlg window(device);
        QCoreApplication::processEvents();
        window.venueWatch()->showOverview();
        QCoreApplication::processEvents();
        // The whole list is compared, not just one text: opening the overview afterwards must not
        // tell the same failure again. The 0 in the text is the number of rows read before the
        // failure.
        QCOMPARE(prompts.texts,
                 QStringList{QStringLiteral("设备名册无法完整读取：数据库读写失败（disk I/O "
                                            "error）\n设备总览只显示读出的 0 台设备和本次听到的设备。")});
    }

    void modelSortsIdsAsNumbersAndFilters() {
        FakeKvDevice device;
        Rig rig(device);
        OverviewModel model(*rig.roster);
        qelvo::OverviewFilter filter;
        filter.setSourceModel(&model);
        // The testers stay attached to the end of the slot and check the models after every
        // signal. Each publish, filter change and removal below is thereby also a test that rows
        // are announced correctly.
        QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester filterTester(&filter,
                                              QAbstractItemModelTester::FailureReportingMode::QtTest);

        rig.roster->terminalReported(makeTerminal("SN-A", 10, "Ann"));
        rig.roster->terminalReported(makeTerminal("SN-B", 9, "Bob"));
        TerminalCfg handset = makeTerminal("SN-C", 1000, "Cy");
        // The handset serves table 9 and no other. Table 9 is covered by this, table 10 is not,
        // and that is the single problem the problems filter finds further down.
        handset.PriorityTables[0] = 9;
        rig.roster->terminalReported(handset);
        rig.roster->bsReported("BS-X", makeBs(60, 123456));
        rig.roster->publish();
        QCOMPARE(model.rowCount(), 4);
        filter.sort(OverviewModel::IdColumn, Qt::AscendingOrder);
        QStringList ids;
        for (int row = 0; row < filter.rowCount(); ++row)
            ids << filter.index(row, OverviewModel::IdColumn).data().toString();
        // Compared as text the order would be "10", "1000", "9". As numbers 9 comes first, and the
        // base station, which has no ID to show, sorts before them all.
        QCOMPARE(ids, (QStringList{"", "9", "10", "1000"}));

        const struct {
            const char* text;
            // The text is matched anywhere in a field and without regard to case: "10" finds the
            // IDs 10 and 1000, "bob" finds the name Bob, and "sn-" finds the three terminals but
            // not the base station. An empty text lets all four rows through.
            int rows;
        } cases[] = {{"10", 2}, {"bob", 1}, {"sn-", 3}, {"bs-x", 1}, {"", 4}, {"nothing", 0}};
        for (const auto& c : cases) {
            filter.setText(QString::fromUtf8(c.text));
            QCOMPARE(filter.rowCount(), c.rows);
        }
        // The filter's conditions add up, so each one is put back before the next is tried.
        // Otherwise the last text, "nothing", would still hide every row.
        filter.setText({});
        filter.setKind(int(qelvo::venue::DeviceKind::Handset));
        QCOMPARE(filter.rowCount(), 1);
        filter.setKind(qelvo::OverviewFilter::AllKinds);

        // A device falls: the offline filter follows the live state.
        filter.setOfflineOnly(true);
        QCOMPARE(filter.rowCount(), 0);
        // Six seconds of silence are enough for a base station to go offline, while the terminals
        // are given longer. One row is therefore expected, and it must appear without the filter
        // being set again.
        rig.advance(6'000);
        QCOMPARE(filter.rowCount(), 1);
        QCOMPARE(filter.index(0, OverviewModel::StateColumn).data().toString(), QStringLiteral("离线"));
        filter.setOfflineOnly(false);

        // Problems: desktop unit 10 is served by nobody (the handset serves table 9 alone).
        filter.setProblemsOnly(true);
        QCOMPARE(filter.rowCount(), 1);
        filter.setProblemsOnly(false);

        // A persistent index follows its row only if the model announces the removal properly.
        // Removing SN-B moves SN-C from row 2 to row 1, and the index must still read as the
        // handset afterwards.
        QPersistentModelIndex cy = model.index(rig.roster->indexOf(KV_ROSTER_TERMINAL, "SN-C"), 0);
        QVERIFY(rig.roster->remove(KV_ROSTER_TERMINAL, "SN-B"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(cy.data(Qt::DisplayRole).toString(), QStringLiteral("手持机"));
        // The removal has to reach the stored roster as well, and exactly once, or the device
        // would be back after a restart.
        QCOMPARE(device.calls.filter("rosterDelete").size(), 1);
    }

    // The window may open between a report and the publish that hands it to the views.
    void aModelMadeBetweenReportAndPublishSeesEveryRowOnce() {
        FakeKvDevice device;
        Rig rig(device);
        rig.roster->terminalReported(makeTerminal("SN-A", 1));
        rig.roster->publish();
        rig.roster->terminalReported(makeTerminal("SN-B", 2));
        OverviewModel model(*rig.roster);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The roster already holds two devices here, but the model shows only what has been
        // published. Had it counted SN-B at once, the insertion announced by the next publish
        // would add that row a second time.
        QCOMPARE(model.rowCount(), 1);
        rig.roster->publish();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(1, OverviewModel::SerialColumn).data().toString(), QStringLiteral("SN-B"));
    }

    void lastHeardReadsAsTheOperatorSaysIt() {
        // Built in local time, as the expected texts are clock times. Each case is a distance from
        // this moment: 185 seconds is three whole minutes, two hours back is 13:00 on the same
        // day, and two days back needs the date as well. Zero means never heard and gives an empty
        // text.
        const qint64 now = QDateTime(QDate(2026, 12, 21), QTime(15, 0)).toSecsSinceEpoch();
        QCOMPARE(OverviewModel::lastHeardText(0, now), QString());
        QCOMPARE(OverviewModel::lastHeardText(now - 20, now), QStringLiteral("刚刚"));
        QCOMPARE(OverviewModel::lastHeardText(now - 185, now), QStringLiteral("3 分钟前"));
        QCOMPARE(OverviewModel::lastHeardText(now - 2 * 3600, now), QStringLiteral("13:00"));
        QCOMPARE(OverviewModel::lastHeardText(now - 2 * 86400, now), QStringLiteral("2026-12-19 15:00"));
    }

    void statusTextCountsAndWarns() {
        const struct {
            // Filled by position, so the order of the fields matters: online and known for base
            // stations, desktop units and handsets, then fallen and problems. In the second case
            // the 2 is fallen and the 1 is problems; the health value next to it says not running,
            // with 7 unauthenticated packets.
            qelvo::venue::VenueCounts counts;
            int bookEntries;
            KvSrvHealth health;
            const char* expected;
        } cases[] = {
            {{3, 3, 12, 12, 4, 6, 0, 0},
             12,
             {1, 0, 60},
             "基站 3/3 在线 · 桌面机 12/12 · 手持机 4/6 · 通讯录 12/40"},
            {{3, 3, 12, 12, 4, 6, 2, 1},
             0,
             {0, 7, 60},
             "基站 3/3 在线 · 桌面机 12/12 · 手持机 4/6 · 通讯录 0/40 · 设备服务未运行 · 2 台设备离线 · "
             "未认证数据包 7 · 问题 1"},
            {{2, 3, 5, 12, 0, 6, 0, 0},
             40,
             {1, 0, 60},
             "基站 2/3 在线 · 桌面机 5/12 · 手持机 0/6 · 通讯录 40/40"},
        };
        // Parts that warn are left out when there is nothing to warn of. The first and third case
        // end with the phone book count, although fallen, problems and unauthenticated packets are
        // all passed in as zero.
        for (const auto& c : cases)
            QCOMPARE(qelvo::statusText(c.counts, c.bookEntries, c.health, true),
                     QString::fromUtf8(c.expected));
        qelvo::venue::VenueCounts c;
        c.bsOnline = c.bsKnown = 3;
        c.fallen = 2;
        // Set by name, as the cases above leave this field at its default. The expected ending
        // fixes the order: offline, then not answering, then problems.
        c.noAnswer = 3;
        c.problems = 1;
        QVERIFY(qelvo::statusText(c, 0, {1, 0, 60}, true)
                    .endsWith(QStringLiteral("2 台设备离线 · 3 台设备未响应 · 问题 1")));
    }

    // Colour and badge beside the state's text, readable on a light and on a dark base.
    void statesHaveColoursThatReadOnLightAndDark() {
        // Relative luminance as WCAG defines it: each sRGB channel is made linear first, then
        // weighted by how bright the eye sees it. White gives 1 and black gives 0.
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // The WCAG contrast ratio, the lighter colour always on top, so the order of the arguments
        // does not matter. Black on white gives 1.05 / 0.05 = 21.
        const auto contrast = [&](const QColor& a, const QColor& b) {
            const double la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        // No one colour can do for both bases. At a ratio of 4.5 white allows a luminance of at
        // most about 0.18, while the dark grey, itself about 0.013, asks for at least about 0.23.
        // The colour must therefore be chosen from the palette's base.
        for (const QColor& base : {QColor(Qt::white), QColor(0x1e, 0x1e, 0x1e)}) {
            QPalette palette;
            palette.setColor(QPalette::Base, base);
            // Started afresh for each base: the three states must differ from each other on the
            // same background, not between light and dark.
            std::vector<QColor> seen;
            for (DeviceState state : {DeviceState::Offline, DeviceState::NoAnswer, DeviceState::Restarting}) {
                const QColor colour = OverviewModel::stateColour(state, palette);
                QVERIFY2(colour.isValid() && contrast(colour, base) >= 4.5,
                         qPrintable(qelvo::venue::stateText(state) + " on " + base.name()));
                QVERIFY(std::find(seen.begin(), seen.end(), colour) == seen.end());
                seen.push_back(colour);
            }
            // An invalid colour means no colour of its own, so the view keeps its normal text
            // colour. Only the states that need attention stand out.
            QVERIFY(!OverviewModel::stateColour(DeviceState::Online, palette).isValid());
            QVERIFY(!OverviewModel::stateColour(DeviceState::Unconfirmed, palette).isValid());
        }
        // Red hue for offline, amber for not answering, blue for restarting.
        const QPalette light;
        QVERIFY(OverviewModel::stateColour(DeviceState::Offline, light).hue() < 15);
        const int amber = OverviewModel::stateColour(DeviceState::NoAnswer, light).hue();
        QVERIFY(amber >= 25 && amber <= 50);
        const int blue = OverviewModel::stateColour(DeviceState::Restarting, light).hue();
        QVERIFY(blue >= 200 && blue <= 240);

        FakeKvDevice device;
        Rig rig(device);
        rig.roster->terminalReported(makeTerminal("HS-1", 1003));
        rig.roster->terminalReported(makeTerminal("HS-2", 1004));
        rig.advance(15'000);
        // Heard again at 15 seconds, HS-2 starts a new period of silence, while HS-1 has been
        // quiet since the beginning. One second later the first is still online and the second
        // counts as not answering, so one model shows both kinds of cell.
        rig.roster->terminalReported(makeTerminal("HS-2", 1004));
        rig.advance(1'000);
        OverviewModel model(*rig.roster);
        const auto cell = [&](const char* serial) {
            return model.index(rig.roster->indexOf(KV_ROSTER_TERMINAL, serial), OverviewModel::StateColumn);
        };
        QCOMPARE(cell("HS-1").data().toString(), QStringLiteral("未响应"));
        QCOMPARE(cell("HS-1").data(Qt::ForegroundRole).value<QColor>(),
                 OverviewModel::stateColour(DeviceState::NoAnswer, QGuiApplication::palette()));
        QVERIFY(!cell("HS-1").data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(cell("HS-2").data().toString(), QStringLiteral("在线"));
        // An invalid variant leaves the drawing to the view's default. A valid but empty value
        // would not be the same.
        QVERIFY(!cell("HS-2").data(Qt::ForegroundRole).isValid());
        QVERIFY(!cell("HS-2").data(Qt::DecorationRole).isValid());
    }

    void mainWindowGrowsByTheStatusLineWhichOpensTheOverview() {
        FakeKvDevice device;
        device.onlineBs["BS-1"] = makeBs(60, 123456);
        CQelvoDlg window(device);
        auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        // The tabs must keep their place and size: the status line is added below them and may not
        // take any of their room.
        QCOMPARE(tabs->geometry(), QRect(12, 13, 816, 584));
        auto* line = window.findChild<qelvo::StatusLine*>("statusLine");
        QVERIFY(line);
        QVERIFY(line->geometry().top() > tabs->geometry().bottom());
        // 610 is the height the tabs alone need with equal margins: 13 above, 584 for the tabs, 13
        // below. The window has to be taller than that, and tall enough that the line is not cut
        // off. The width stays at 840.
        QVERIFY(window.height() > 610 && window.height() >= line->geometry().bottom());
        QCOMPARE(window.width(), 840);
        QVERIFY(
            line->text().startsWith(QStringLiteral("基站 0/0 在线 · 桌面机 0/0 · 手持机 0/0 · 通讯录 0/40")));

        // A report the relay hands the page reaches the line too.
        device.bsCallback("BS-1", &device.onlineBs["BS-1"]);
        // The report comes in through the callback and reaches the roster later, by way of the
        // event loop, so the test waits for it. Publishing by hand afterwards saves waiting for
        // the roster's own publish.
        QTRY_VERIFY(window.venueWatch()->roster().devices().size() == 1);
        window.venueWatch()->roster().publish();
        QVERIFY(line->text().startsWith(QStringLiteral("基站 1/1 在线")));

        // Its row holds the overview's and the journal's buttons, after the line, within the tabs' width.
        auto* overviewButton = window.findChild<QToolButton*>("overviewButton");
        auto* journalButton = window.findChild<QToolButton*>("journalButton");
        QVERIFY(overviewButton && journalButton);
        // The buttons carry the actions themselves, so text, shortcut and enabled state have one
        // source and the click does the same as the key.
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
        // Asked for again after the close, so the test does not depend on whether the dialog was
        // kept or made anew.
        dlg = window.venueWatch()->overview();
        QVERIFY(dlg && dlg->isVisible());
        QCOMPARE(dlg->windowTitle(), QStringLiteral("设备总览"));
        QCOMPARE(dlg->table()->model()->rowCount(), 1);
        QCOMPARE(dlg->table()->model()->index(0, OverviewModel::StateColumn).data().toString(),
                 QStringLiteral("在线"));
        // Several rows must be selectable at once, because the bulk, copy and removal commands
        // work on the selection.
        QVERIFY(dlg->table()->selectionMode() == QAbstractItemView::ExtendedSelection);
    }

    // As a program without the list pages runs it: the roster hears the relay alone, and follows
    // the phone book as it is stored.
    void theWatchHearsTheRelayAndTheBookWithoutAnyPage() {
        FakeKvDevice device;
        device.phoneBook = {{7, "Ann"}};
        qelvo::PhoneBook book(device);
        QWidget window;
        RecordingNotifier notifier;
        Supervisor::Options options;
        options.operatorBusy = [] { return false; };
        // There is no page here, only the book, which is what the null pointer says. The watch is
        // made on the heap because the test ends it itself, before the window, and then checks
        // that the relay has no listener left.
        auto* watch = new qelvo::VenueWatch(window, device, {nullptr, &book}, &notifier, options);
        // The book's entries that no known device has.
        const auto unknownEntries = [watch] {
            // Publishing first makes the problems reflect the reports and book entries received so
            // far; without it the count could still be the one from before.
            watch->roster().publish();
            const auto& problems = watch->roster().problems();
            return std::count_if(problems.begin(), problems.end(), [](const qelvo::venue::Problem& p) {
                return p.kind == qelvo::venue::ProblemKind::BookUnknownId;
            });
        };
        QVERIFY(watch->statusLine()->text().contains(QStringLiteral("通讯录 1/40")));
        QCOMPARE(unknownEntries(), 1); // no desktop unit 7 is known yet

        const TerminalCfg ann = makeTerminal("DT-7", 7, "Ann");
        // The relay returns 1 when someone takes the report. It only queues it, so the posted
        // events have to be sent before the roster can hold the device.
        QCOMPARE(qelvo::relay::terminalReportCallback(&ann), 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(watch->roster().devices().size(), std::size_t(1));
        QCOMPARE(unknownEntries(), 0);

        // The import adds to the book, it does not replace it: Ann stays, and the line goes from
        // 1/40 to 2/40. Nobody tells the watch, which has to notice the stored change by itself.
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
        rig.roster->terminalReported(device.onlineTerminals["HS-7"]);
        rig.roster->bsReported("BS-1", device.onlineBs["BS-1"]);
        rig.roster->publish();
        COverviewDlg dlg(device, *rig.roster);
        dlg.show();
        QTableView* table = dlg.table();
        table->sortByColumn(OverviewModel::IdColumn, Qt::DescendingOrder); // the handset first
        table->setCurrentIndex(table->model()->index(0, 0));
        // The first function starts the dialog and does not return while it is open; the second
        // runs inside the open dialog. It has to close the dialog, or the test would not go on.
        // The result tells whether a dialog of the expected type appeared.
        QVERIFY(qelvo::test::runModal<CHeadsetCfg>([&] { QTest::keyClick(table, Qt::Key_Return); },
                                                   [](CHeadsetCfg& d) {
                                                       // The ID proves that the right device was opened:
                                                       // the shown row has to be mapped back through the
                                                       // sort to the device behind it.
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
            rig.roster->terminalReported(makeTerminal("D-" + QByteArray::number(id), uint32_t(id)));
        rig.roster->terminalReported(makeTerminal("HS-7", 1007, "H"));
        rig.roster->publish();
        COverviewDlg dlg(device, *rig.roster);
        QTableView* table = dlg.table();
        QAction* bulk = dlg.findChild<QAction*>(QStringLiteral("bulkSettingsAction"));
        QAction* copy = dlg.findChild<QAction*>(QStringLiteral("copySettingsAction"));
        QVERIFY(bulk && table->actions().contains(bulk) && copy && table->actions().contains(copy));

        qelvo::test::PromptRecorder prompts;
        bulk->trigger(); // nothing selected
        QCOMPARE(prompts.texts.value(0), QStringLiteral("请先选择要设置的设备。"));

        // The selection mixes desktop units and a handset, and the bulk dialog has to open for it
        // all the same.
        table->selectAll();
        QVERIFY(qelvo::test::runModal<CBulkSettingsDlg>([&] { bulk->trigger(); },
                                                        [](CBulkSettingsDlg& d) { d.close(); }));

        // A copy needs two handsets, whichever row is current; with them it opens from the
        // current row's handset, or the selection's first when the current row is no handset.
        table->setCurrentIndex(table->model()->index(0, 0));
        table->selectAll();
        copy->trigger();
        // The selection holds one handset, HS-7, which becomes the source, so there is nothing
        // left to copy to. The desktop units beside it do not count as targets.
        QCOMPARE(prompts.texts.last(), QStringLiteral("请另外选择至少一台手持机作为复制的目标。"));
        table->clearSelection();
        table->selectRow(0); // a desktop unit
        copy->trigger();
        QCOMPARE(prompts.texts.last(), QStringLiteral("请选择要互相复制设置的手持机（至少两台）。"));
        rig.roster->terminalReported(makeTerminal("HS-8", 1008, "G"));
        rig.roster->publish();
        table->selectAll();
        // Setting the current row in this selection mode reduces the selection to that row, so
        // everything is selected again after it. The current row stays at the desktop unit, which
        // forces the source to come from the selection: HS-7, the first handset in it.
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
        rig.roster->terminalReported(makeTerminal("D-1", 1));
        rig.roster->publish();
        COverviewDlg dlg(device, *rig.roster);
        QAction journal(QStringLiteral("操作记录(&J)..."));
        journal.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
        QSignalSpy journalAsked(&journal, &QAction::triggered);
        // Stands for the main window handing over its commands. The action belongs to the test, so
        // the dialog shows it and its shortcut but does not own it.
        dlg.addConsoleCommands({&journal});
        QStringList opened;
        dlg.setJournalOpener([&](const QString& filter) { opened << filter; });
        dlg.show();
        // Qt delivers shortcuts only in the active window, so the key presses below would have no
        // effect before this.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));

        QList<QAction*> inMenus;
        for (QAction* menu : dlg.findChild<QMenuBar*>()->actions()) {
            QVERIFY2(menu->text().contains(u'&'), qPrintable(menu->text()));
            inMenus << menu->menu()->actions();
        }
        const QList<QAction*> tools = dlg.findChild<QToolBar*>()->actions();
        QTableView* table = dlg.table();
        // The table's own actions are its context menu. Undo is not among them and is added by
        // hand, which makes the ten commands checked here.
        QList<QAction*> commands = table->actions();
        commands << dlg.findChild<QAction*>(QStringLiteral("undoAction"));
        QCOMPARE(commands.size(), 10);
        QSet<QString> keys;
        for (QAction* action : commands) {
            QVERIFY2(inMenus.contains(action), qPrintable(action->text()));
            QVERIFY2(action->text().contains(u'&'), qPrintable(action->text()));
            QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
            // Shortcuts are collected in a set, so two commands with the same keys would leave it
            // smaller than the list. Qt triggers neither of two commands whose shortcuts clash.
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
        // The key goes to whichever widget has the focus, now the filter. The prompt count staying
        // at 1 shows that the removal command did not answer it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QCOMPARE(prompts.texts.size(), 1);
    }

    void venueMoveTakesTheWholeVenueWhateverIsSelected() {
        FakeKvDevice device;
        Rig rig(device);
        rig.roster->bsReported("BS-1", makeBs(60, 123456));
        for (int id : {1, 2})
            rig.roster->terminalReported(makeTerminal("D-" + QByteArray::number(id), uint32_t(id)));
        rig.roster->publish();
        COverviewDlg dlg(device, *rig.roster);
        QTableView* table = dlg.table();
        QAction* move = dlg.findChild<QAction*>(QStringLiteral("venueMoveAction"));
        QVERIFY(move);
        const QList<QAction*> actions = table->actions();
        QCOMPARE(actions.indexOf(move),
                 actions.indexOf(dlg.findChild<QAction*>(QStringLiteral("applyOldSettingsAction"))) + 1);
        QCOMPARE(move->text(), QStringLiteral("更换信道/通讯密码(&M)..."));

        // Only one row is selected, yet the dialog must count three devices: a venue whose units
        // were moved in part would be split over two channels.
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
            rig.roster->terminalReported(makeTerminal("D-" + QByteArray::number(id), uint32_t(id)));
        rig.roster->publish();
        COverviewDlg dlg(device, *rig.roster);
        QTableView* table = dlg.table();
        table->selectRow(0);
        // Adds a second, separate row to the selection; selectRow would replace the first one. The
        // gap at D-2 shows that the command takes the selected rows and not a range.
        table->selectionModel()->select(table->model()->index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(dlg.selectedDevices(), (std::vector<std::pair<int, QByteArray>>{
                                            {KV_ROSTER_TERMINAL, "D-1"}, {KV_ROSTER_TERMINAL, "D-3"}}));
        QAction* remove = dlg.findChild<QAction*>(QStringLiteral("removeFromRosterAction"));
        QVERIFY(remove && table->actions().contains(remove));
        QCOMPARE(remove->text(), QStringLiteral("从名册中删除(&R)"));

        qelvo::test::PromptRecorder prompts;
        // One answer for two prompts: the first removal is declined, and once the list is used up
        // the recorder says yes, so the second goes through.
        prompts.answers = {qelvo::ui::PromptAnswer::No};
        remove->trigger();
        QCOMPARE(table->model()->rowCount(), 3);
        remove->trigger();
        QCOMPARE(prompts.texts.last(), QStringLiteral("从名册中删除选中的 2 台设备？"));
        QCOMPARE(table->model()->rowCount(), 1);
        QCOMPARE(table->model()->index(0, OverviewModel::SerialColumn).data().toString(),
                 QStringLiteral("D-2"));
        // Two deletions for the two confirmed devices. A third or fourth would mean that the
        // declined attempt had already touched the store.
        QCOMPARE(device.calls.filter("rosterDelete").size(), 2);

        // A refusal is told with the database's reason, and the device stays listed.
        device.rosterBroken = true;
        table->selectRow(0);
        remove->trigger();
        QCOMPARE(prompts.texts.last(), QStringLiteral("无法从名册中删除：数据库读写失败（disk I/O error）"));
        QCOMPARE(table->model()->rowCount(), 1);
    }

    void servicePlanTakesEveryHandsetAndTheDesktopsAsTables() {
        FakeKvDevice device;
        Rig rig(device);
        // Reported out of order, as are the handsets below, so the expected plan shows that tables
        // and handsets are put in order of their IDs: tables 2 and 4, and 1007 as the first
        // handset.
        for (int id : {4, 2})
            rig.roster->terminalReported(makeTerminal("D-" + QByteArray::number(id), uint32_t(id)));
        rig.roster->terminalReported(makeTerminal("HS-9", 1009, "H"));
        rig.roster->terminalReported(makeTerminal("HS-7", 1007, "H"));
        rig.roster->bsReported("BS-1", makeBs(60, 1));
        rig.roster->publish();
        COverviewDlg dlg(device, *rig.roster);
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
                // The base station is part of the venue but has no place in the plan: it is
                // neither a handset nor a table.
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
        // Two devices hold ID 1003, but one of them is offline. That counts as a replacement, and
        // the duplicate ID problem must not be raised beside it.
        QCOMPARE(rig.roster->problems().size(), std::size_t(1)); // and no duplicate ID
        QCOMPARE(rig.roster->problems()[0].text, line);

        COverviewDlg dlg(device, *rig.roster);
        QTableView* table = dlg.table();
        const int newRow = rowOf(dlg, "HS-NEW"), oldRow = rowOf(dlg, "HS-OLD");
        QCOMPARE(table->model()->index(newRow, OverviewModel::ProblemColumn).data().toString(), line);
        // Only the new unit carries the problem, as the command is applied to it; the same text on
        // the old row would point the operator to the wrong device.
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
        // The run is driven by hand from inside the dialog: read the preview, start, tick until
        // the engine stops, then accept. The limit of 200 ticks keeps a run that never finishes
        // from hanging the test.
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
        // One line for each setting that differs: name, channel, password and roam list. The
        // password is shown only as changed, without its value.
        QCOMPARE(preview, (QStringList{"Spare -> Wang", "60 -> 70", "已修改", "0,0,0,0,0,0 -> 4,0,0,0,0,0"}));
        const TerminalCfg& written = device.onlineTerminals["HS-NEW"];
        QCOMPARE(QByteArray(written.UserName), QByteArray("Wang"));
        QCOMPARE(written.Channel, uint8_t{70});
        QCOMPARE(written.CommPassword, 777u);
        // The serial belongs to the unit itself and must survive the copying of a whole record, or
        // the roster would take the spare for the old handset.
        QCOMPARE(QByteArray(written.Serial), QByteArray("HS-NEW"));
        QCOMPARE(prompts.texts, QStringList{QStringLiteral(
                                    "HS-NEW 已套用旧设备 HS-OLD 的设置。从名册中删除旧设备 HS-OLD？")});
        QCOMPARE(device.calls.filter("rosterDelete").size(), 1);
        QCOMPARE(rowOf(dlg, "HS-OLD"), -1);
        QVERIFY(rig.roster->problems().empty());
        // With the old device gone there is nothing left to apply, and the command follows without
        // the current row being changed.
        QVERIFY(!apply->isEnabled());
    }

    void theOfferGoesWhenTheOldDeviceAnswersAgain() {
        FakeKvDevice device;
        Rig rig(device);
        loseOldHandset(device, rig);
        COverviewDlg dlg(device, *rig.roster);
        QTableView* table = dlg.table();
        QAction* apply = dlg.findChild<QAction*>(QStringLiteral("applyOldSettingsAction"));
        table->setCurrentIndex(table->model()->index(rowOf(dlg, "HS-NEW"), 0));
        QVERIFY(apply->isEnabled());

        rig.roster->terminalReported(makeTerminal("HS-OLD", 1003, "Wang", 70, 777));
        // With both handsets answering, the replacement turns into an ordinary duplicate ID. The
        // command has to switch itself off with this publish, while its row stays current.
        rig.roster->publish();
        QVERIFY(!apply->isEnabled());
        QCOMPARE(rig.roster->problems().at(0).text, QStringLiteral("ID 1003 重复（2 台设备）"));
        qelvo::test::PromptRecorder prompts;
        // Called directly because the disabled action would not trigger. The method has to check
        // the replacement again itself, at the moment it is used, and must not rely on the
        // action's state.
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
        // The old handset is known only from the file and no time passes in this test. It counts
        // as replaced nevertheless, without waiting for the first check to report it offline.
        QVERIFY(rig.roster->loadRoster());
        device.onlineTerminals["HS-NEW"] = makeTerminal("HS-NEW", 1003, "Spare");
        rig.roster->terminalReported(device.onlineTerminals["HS-NEW"]);
        rig.roster->publish();
        QCOMPARE(rig.roster->problems().at(0).text,
                 QStringLiteral("手持机 1003（HS-NEW）替换了离线的 HS-OLD；旧设备没有保存的设置"));
        COverviewDlg dlg(device, *rig.roster);
        dlg.table()->setCurrentIndex(dlg.table()->model()->index(rowOf(dlg, "HS-NEW"), 0));
        qelvo::test::PromptRecorder prompts;
        // The replacement is recognised by its ID alone, but there is no record to copy from. The
        // command says so and stops before a settings dialog opens or the new unit is written.
        dlg.applyOldSettings();
        QCOMPARE(prompts.texts, QStringList{QStringLiteral("旧设备 HS-OLD 没有保存的设置，无法套用。")});
        QVERIFY(device.terminalWrites.empty());
    }

    void openingAnOfflineDeviceSaysWhy() {
        FakeKvDevice device;
        Rig rig(device);
        rig.roster->bsReported("BS-1", makeBs(60, 1));
        // Past the silence a base station is allowed, as in the filter test above.
        rig.advance(6'000);
        qelvo::test::PromptRecorder prompts;
        COverviewDlg dlg(device, *rig.roster);
        dlg.table()->setCurrentIndex(dlg.table()->model()->index(0, 0));
        dlg.openCurrent();
        QCOMPARE(prompts.texts, QStringList{QStringLiteral("基站 BS-1 现在离线，无法打开它的设置。")});
        // The refusal comes from the state in the roster alone. Asking a silent device for its
        // settings would only make the operator wait for an answer.
        QCOMPARE(device.count("findOnlineBsCfg"), 0);
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the private slots in order.
// The moc file included after it is needed because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(OverviewTest)
#include "OverviewTest.moc"
