// The venue at a glance over the real libraries against kvsim, with real timers: a base station and
// a handset fall silent and come back; the overview, the notifications and the journal follow.

#include "app/COverviewDlg.h"
#include "app/OverviewModel.h"
#include "app/VenueWatch.h"
#include "basestation/CBsListDlg.h"
#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "terminal/CTerminalListDlg.h"
#include "tests/support/JournalRows.h"
#include "tests/support/KvSimProcess.h"
#include "venue/WriteEngine.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using qelvo::OverviewModel;
using qelvo::test::KvSimProcess;

namespace {

struct RecordingNotifier final : qelvo::venue::Notifier {
    QStringList notices;
    void notify(const QString& title, const QString& text) override { notices << title + ": " + text; }
};

} // namespace

class OverviewE2eTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<KvSimProcess> m_sim;
    qelvo::ports::LibraryPorts m_device;
    std::unique_ptr<QWidget> m_window;
    CBsListDlg* m_bsPage = nullptr;
    CTerminalListDlg* m_terminalPage = nullptr;
    qelvo::VenueWatch* m_watch = nullptr;
    RecordingNotifier m_notifier;
    qelvo::venue::Supervisor::Options m_options;
    qint64 m_skippedMs = 0; // how far the supervisor's clock runs ahead of the steady clock

    qint64 monitorNow() const { return QDeadlineTimer::current().deadline() + m_skippedMs; }
    // One more check of the terminals, driven here instead of waited for: the supervisor's clock moves
    // past the interval and a tick starts the check (and looks at the base stations' silence); once
    // the devices that answer have been heard since, the clock moves past the grace and a tick
    // judges it. The one-second timer keeps ticking meanwhile, on the same clock.
    bool driveOneCheck(const QStringList& answering) {
        qelvo::venue::Supervisor& supervisor = m_watch->supervisor();
        const std::vector<qelvo::venue::RosterEntry>& devices = m_watch->roster().devices();
        m_skippedMs += qint64(m_options.supervisionIntervalS) * 1000;
        supervisor.tick();
        if (!supervisor.roundPending())
            return false;
        const qint64 started = monitorNow();
        const bool heard = QTest::qWaitFor(
            [&] {
                for (std::size_t row = 0; row < devices.size(); ++row)
                    if (answering.contains(devices[row].serialText) && supervisor.heardMs(int(row)) < started)
                        return false;
                return true;
            },
            10000);
        m_skippedMs += m_options.answerGraceMs;
        supervisor.tick();
        return heard;
    }

    // The state the overview's table shows for serial; empty when it has no such row.
    QString stateShown(const QString& serial) const {
        const QAbstractItemModel* model = m_watch->overview()->table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, OverviewModel::SerialColumn).data().toString() == serial)
                return model->index(row, OverviewModel::StateColumn).data().toString();
        return {};
    }
    // What the overview holds for serial, as the bulk window takes it: its last reported record.
    qelvo::venue::WriteTarget targetOf(const QByteArray& serial) const {
        for (const qelvo::venue::RosterEntry& d : m_watch->roster().devices())
            if (d.serial == serial)
                return d.known;
        return {};
    }
    int journalCount(const QString& serial, const QString& text) {
        int n = 0;
        for (const auto& row : qelvo::test::readJournal(m_device))
            n += row.action == KV_JOURNAL_DEVICE_STATE && row.serial == serial && row.changes == text;
        return n;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_sim = std::make_unique<KvSimProcess>(QStringList{"--base-stations", "2", "--desktops", "2",
                                                           "--handsets", "2", "--announce-ms", "300"});
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
        qelvo::test::pointServiceAt(*m_sim, m_dir);
        QCOMPARE(KvSrvInitialize(), 0);

        m_window = std::make_unique<QWidget>();
        m_bsPage = new CBsListDlg(m_device, m_window.get());
        m_terminalPage = new CTerminalListDlg(m_device, m_window.get());
        qelvo::relay::setBsPage(m_bsPage);
        qelvo::relay::setTerminalPage(m_terminalPage);
        m_bsPage->initialise();
        m_terminalPage->initialise();

        // Short times, so that the run takes seconds: a check every second, its answers awaited
        // for 0.7 s, a base station silent for 2 s is offline.
        m_options.supervisionIntervalS = 1;
        m_options.answerGraceMs = 700;
        m_options.firstRoundMs = 0;
        m_options.bsSilenceMs = 2000;
        m_options.quietAfterOperatorMs = 500;
        m_options.nowMs = [this] { return monitorNow(); };
        m_options.operatorBusy = [this] { return m_terminalPage->isDiscovering(); };
        m_watch =
            new qelvo::VenueWatch(*m_window, m_device, {m_terminalPage, nullptr}, &m_notifier, m_options);
        m_watch->showOverview();
        QVERIFY(m_watch->overview());
    }
    void cleanupTestCase() {
        qelvo::relay::setBsPage(nullptr);
        qelvo::relay::setTerminalPage(nullptr);
        m_window.reset();
        m_sim.reset();
    }

    void aBaseStationAndAHandsetFallAndComeBack() {
        // The operator's refresh finds the terminals; the base stations announce themselves.
        m_terminalPage->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!m_terminalPage->isDiscovering(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_watch->overview()->table()->model()->rowCount(), 6, 10000);
        for (const char* serial : {"SIMBS00001", "SIMBS00002", "SIMDT00001", "SIMHS00001", "SIMHS00002"})
            QTRY_COMPARE_WITH_TIMEOUT(stateShown(QString::fromLatin1(serial)), QStringLiteral("在线"), 10000);
        QVERIFY(m_notifier.notices.isEmpty());

        QVERIFY(m_sim->ok("offline SIMBS00001"));
        QVERIFY(m_sim->ok("offline SIMHS00001"));
        QTRY_COMPARE_WITH_TIMEOUT(stateShown("SIMBS00001"), QStringLiteral("离线"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(stateShown("SIMHS00001"), QStringLiteral("离线"), 15000);
        QCOMPARE(stateShown("SIMHS00002"), QStringLiteral("在线"));
        QCOMPARE(stateShown("SIMBS00002"), QStringLiteral("在线"));
        // A few more checks pass: one notice each, however long they stay away.
        QStringList answering;
        for (const qelvo::venue::RosterEntry& d : m_watch->roster().devices())
            if (d.state == qelvo::venue::DeviceState::Online)
                answering << d.serialText;
        QCOMPARE(answering.size(), 4);
        for (int check = 0; check < 3; ++check)
            QVERIFY2(driveOneCheck(answering), qPrintable(QStringLiteral("check %1").arg(check + 1)));
        QCOMPARE(m_notifier.notices.size(), 2);
        QVERIFY(m_notifier.notices.contains(QStringLiteral("设备离线: 基站 SIMBS00001 离线")));
        QVERIFY(m_notifier.notices.contains(QStringLiteral("设备离线: 手持机 1000 未响应")));
        QCOMPARE(journalCount("SIMBS00001", QStringLiteral("基站离线")), 1);
        QCOMPARE(journalCount("SIMHS00001", QStringLiteral("手持机 1000 未响应")), 1);
        QCOMPARE(m_watch->roster().counts().fallen, 2);

        QVERIFY(m_sim->ok("online SIMBS00001"));
        QVERIFY(m_sim->ok("online SIMHS00001"));
        QTRY_COMPARE_WITH_TIMEOUT(stateShown("SIMBS00001"), QStringLiteral("在线"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(stateShown("SIMHS00001"), QStringLiteral("在线"), 15000);
        // Returns are told at the supervisor's next tick.
        QTRY_COMPARE_WITH_TIMEOUT(journalCount("SIMHS00001", QStringLiteral("恢复")), 1, 2000);
        QCOMPARE(journalCount("SIMBS00001", QStringLiteral("恢复")), 1);
        QCOMPARE(m_notifier.notices.size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(m_watch->roster().counts().fallen, 0, 2000);
    }

    // A bulk run over a base station and an offline handset: the base station restarts and comes
    // back; the handset, which answers nothing, stays offline and is never counted online.
    void aBulkRunRestartsOnlyTheBaseStationThatTookIt() {
        QVERIFY(m_sim->ok("offline SIMHS00002"));
        QTRY_COMPARE_WITH_TIMEOUT(stateShown("SIMHS00002"), QStringLiteral("离线"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(stateShown("SIMBS00002"), QStringLiteral("在线"), 5000);
        const int handsetsOnline = m_watch->roster().counts().handsetOnline;
        QCOMPARE(handsetsOnline, 1);

        qelvo::venue::EngineOptions options;
        options.terminalConfirmTicks = 15; // the offline handset's two attempts take 3 s
        qelvo::venue::WriteEngine engine(m_device, options);
        QSet<QString> bsShown, handsetShown;
        int mostHandsetsOnline = 0;
        QTimer timer;
        timer.setInterval(options.periodMs);
        connect(&timer, &QTimer::timeout, &engine, [&] {
            engine.tick();
            bsShown.insert(stateShown("SIMBS00002"));
            handsetShown.insert(stateShown("SIMHS00002"));
            mostHandsetsOnline = std::max(mostHandsetsOnline, m_watch->roster().counts().handsetOnline);
        });
        QSignalSpy finished(&engine, &qelvo::venue::WriteEngine::finished);
        engine.start({targetOf("SIMBS00002"), targetOf("SIMHS00002")}, QStringLiteral("全部设置"));
        timer.start();
        QVERIFY(finished.wait(60000));
        timer.stop();

        QCOMPARE(engine.result(0).verdict, qelvo::venue::Verdict::Succeeded);
        QCOMPARE(engine.result(1).verdict, qelvo::venue::Verdict::Failed);
        QVERIFY(bsShown.contains(QStringLiteral("重启中")));
        QCOMPARE(handsetShown.values().join(QLatin1Char(' ')), QStringLiteral("离线"));
        QCOMPARE(mostHandsetsOnline, handsetsOnline);
        QTRY_COMPARE_WITH_TIMEOUT(stateShown("SIMBS00002"), QStringLiteral("在线"), 5000);
        QCOMPARE(stateShown("SIMHS00002"), QStringLiteral("离线"));
        QVERIFY(m_sim->ok("online SIMHS00002"));
    }
};

QTEST_MAIN(OverviewE2eTest)
#include "overview_e2e_test.moc"
