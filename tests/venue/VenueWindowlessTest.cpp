// venue/ without a window: a QCoreApplication keeps the roster from the report relay and supervises
// it through two checks, and runs the write engine over what it heard, against kvsim on loopback.

#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/VenueSteps.h"
#include "venue/Roster.h"
#include "venue/Supervisor.h"
#include "venue/WriteEngine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::KvSimProcess;

namespace {

constexpr int Desktops = 5;
constexpr int Handsets = 3;
constexpr int RunTimeoutMs = 30000;
constexpr int HearTimeoutMs = 10000;

struct RecordingNotifier final : Notifier {
    QStringList notices;
    void notify(const QString& title, const QString& text) override { notices << title + ": " + text; }
};

} // namespace

class VenueWindowlessTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--desktops", QString::number(Desktops), "--handsets", QString::number(Handsets),
                        "--base-stations", "1", "--announce-ms", "200"}};
    qelvo::ports::LibraryPorts m_device;
    relay::Subscription m_watching;
    std::map<QByteArray, TerminalCfg> m_heard; // the newest report of each terminal, by serial

private slots:
    void initTestCase() {
        // The whole of this test runs without a GUI application object.
        QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
        QVERIFY2(test::startVenue(m_sim, m_dir), qPrintable(m_sim.errorText()));
        m_watching = relay::subscribe([this](relay::List list, const RelayedItem& item) {
            if (list == relay::List::Terminals && item.kind() == RelayedItem::Kind::TerminalReport)
                m_heard[QByteArray(item.terminal().Serial)] = item.terminal();
        });
        m_device.relayTerminalReports();
        m_device.relayBaseStationReports();
    }

    // A case that stopped half way leaves no roster behind for the next, whose run would ask
    // about the devices it keeps.
    void cleanup() {
        for (const ports::RosterDevice& d : m_device.readRoster().value)
            m_device.removeFromRoster(d.kind, d.serial);
    }

    void cleanupTestCase() {
        m_watching.reset();
        m_sim.stop();
    }

    // A handset taken off the air misses two checks and is offline, journalled and announced as the
    // console does it; every other device answers and stays online. Runs before the channel change,
    // which takes the desktop units out of the base station's reach.
    void aSupervisionRoundJudgesAHandsetTakenOffline() {
        // The supervision clock runs ahead of the steady one by the checks' waits, which are skipped;
        // the base station keeps announcing on the steady clock meanwhile.
        qint64 skippedMs = 0;
        const auto now = [&skippedMs] { return QDeadlineTimer::current().deadline() + skippedMs; };
        Supervisor::Options options;
        options.supervisionIntervalS = 1;
        options.firstRoundMs = 0;
        options.answerGraceMs = 700;
        options.bsSilenceMs = 2000;
        options.nowMs = now;
        Roster roster(m_device);
        RecordingNotifier notifier;
        Supervisor supervisor(roster, m_device, &notifier, options);
        QVERIFY(roster.loadRoster());
        roster.listenToRelay();

        const auto rowOf = [&roster](const QByteArray& serial) {
            const int row = roster.indexOf(KV_ROSTER_TERMINAL, serial);
            return row >= 0 ? row : roster.indexOf(KV_ROSTER_BASE_STATION, serial);
        };
        QByteArray gone;
        int goneId = 0;
        std::vector<QByteArray> answering;
        for (const QJsonObject& d : m_sim.list()) {
            const QByteArray serial = d.value("serial").toString().toLatin1();
            if (gone.isEmpty() && test::kindOf(d) == DeviceKind::Handset) {
                gone = serial;
                goneId = d.value("id").toInt();
            } else {
                answering.push_back(serial);
            }
        }
        QVERIFY(!gone.isEmpty());
        QCOMPARE(answering.size(), std::size_t{Desktops + Handsets});

        // Heard once: each is known and online.
        m_device.discoverTerminals(nextDiscoverySeq());
        QTRY_COMPARE_WITH_TIMEOUT(int(roster.devices().size()), 1 + Desktops + Handsets, HearTimeoutMs);
        QVERIFY(m_sim.ok("offline " + QString::fromLatin1(gone)));
        // Every answer sent before it went off the air is taken in before the checks begin: the
        // others' answers to one more discovery come after it on the same socket.
        const qint64 quiet = now();
        m_device.discoverTerminals(nextDiscoverySeq());
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(answering.begin(), answering.end(),
                        [&](const QByteArray& serial) { return supervisor.heardMs(rowOf(serial)) >= quiet; }),
            HearTimeoutMs);
        skippedMs += qint64(options.supervisionIntervalS) * 1000;

        // One check: the tick sends it, the answers come in, the tick after the grace judges it.
        const auto check = [&] {
            const qint64 started = now();
            supervisor.tick();
            QVERIFY(supervisor.roundPending());
            QTRY_VERIFY_WITH_TIMEOUT(std::all_of(answering.begin(), answering.end(),
                                                 [&](const QByteArray& serial) {
                                                     return supervisor.heardMs(rowOf(serial)) >= started;
                                                 }),
                                     HearTimeoutMs);
            skippedMs += options.answerGraceMs;
            supervisor.tick();
            QVERIFY(!supervisor.roundPending());
            roster.publish();
            skippedMs += qint64(options.supervisionIntervalS) * 1000;
        };
        const auto stateOf = [&](const QByteArray& serial) {
            return roster.devices()[std::size_t(rowOf(serial))].state;
        };

        check();
        QCOMPARE(stateOf(gone), DeviceState::NoAnswer);
        QVERIFY(notifier.notices.isEmpty());
        check();
        QCOMPARE(stateOf(gone), DeviceState::Offline);
        for (const QByteArray& serial : answering)
            QVERIFY2(stateOf(serial) == DeviceState::Online, serial.constData());

        const QString judged = QStringLiteral("手持机 %1 未响应").arg(goneId);
        QCOMPARE(notifier.notices, QStringList{QStringLiteral("设备离线: ") + judged});
        const std::vector<ports::JournalEntry> journal = m_device.journalEntries().value;
        QCOMPARE(std::count_if(journal.begin(), journal.end(),
                               [&](const ports::JournalEntry& e) {
                                   return e.action == KV_JOURNAL_DEVICE_STATE && e.serial == gone &&
                                          e.changes == judged;
                               }),
                 1);
        // The phone book through its port: an entry for an ID no device has is a problem of the venue.
        QVERIFY(m_device.insertEntry(999, "Ghost").ok());
        roster.setBook(bookForChecks(m_device.bookEntries().value));
        roster.publish();
        QVERIFY(std::any_of(roster.problems().begin(), roster.problems().end(), [](const Problem& p) {
            return p.text == QStringLiteral("通讯录中的 999（Ghost）没有对应的设备");
        }));
        QVERIFY(m_device.removeEntry(999).ok());
        const VenueCounts counts = roster.counts();
        QCOMPARE(counts.fallen, 1);
        QCOMPARE(counts.handsetOnline, Handsets - 1);
        QCOMPARE(counts.desktopOnline, Desktops);
        QCOMPARE(counts.bsOnline, 1);
        // What was heard was kept: the roster holds every device for the next start.
        QCOMPARE(int(m_device.readRoster().value.size()), 1 + Desktops + Handsets);

        QVERIFY(m_sim.ok("online " + QString::fromLatin1(gone)));
        // The channel change below writes to a venue with no roster, whose reach it does not judge.
        while (!roster.devices().empty()) {
            const RosterEntry& d = roster.devices().front();
            QVERIFY(roster.remove(d.kind, QByteArray(d.serial)));
        }
        QVERIFY(m_device.readRoster().value.empty());
    }

    void channelChangeOfEveryDesktopHeard() {
        const auto desktopsHeard = [this] {
            int desktops = 0;
            for (const auto& [serial, cfg] : m_heard)
                desktops += cfg.Id >= 1 && cfg.Id <= 999 ? 1 : 0;
            return desktops;
        };
        m_device.discoverTerminals(nextDiscoverySeq());
        QTRY_COMPARE_WITH_TIMEOUT(desktopsHeard(), Desktops, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_heard.size(), size_t{Desktops + Handsets}, 10000);

        std::vector<WriteTarget> targets;
        for (const auto& [serial, cfg] : m_heard) {
            if (cfg.Id < 1 || cfg.Id > 999)
                continue;
            WriteTarget t;
            t.kind = DeviceKind::Desktop;
            t.serial = serial;
            t.terminal = cfg;
            QCOMPARE(int(t.terminal.Channel), 60);
            t.terminal.Channel = 77;
            targets.push_back(t);
        }

        WriteEngine engine(m_device);
        QTimer timer;
        timer.setInterval(engine.options().periodMs);
        connect(&timer, &QTimer::timeout, &engine, &WriteEngine::tick);
        QSignalSpy finished(&engine, &WriteEngine::finished);
        engine.start(std::move(targets), QStringLiteral("频道 -> 77"));
        timer.start();
        QVERIFY(finished.wait(RunTimeoutMs));

        QCOMPARE(engine.count(), Desktops);
        for (int i = 0; i < engine.count(); ++i)
            QCOMPARE(verdictText(engine.result(i).verdict), QStringLiteral("成功"));
        QCOMPARE(engine.summary(), QStringLiteral("%1 成功 / 0 失败").arg(Desktops));

        // kvsim's own state: every desktop unit moved, the handsets were left alone.
        int moved = 0;
        for (const QJsonObject& d : m_sim.list()) {
            const QString kind = d.value("kind").toString();
            if (kind == "base_station")
                continue;
            QCOMPARE(d.value("channel").toInt(), kind == "handset" ? 60 : 77);
            moved += kind == "handset" ? 0 : 1;
        }
        QCOMPARE(moved, Desktops);
    }
};

QTEST_GUILESS_MAIN(VenueWindowlessTest)
#include "VenueWindowlessTest.moc"
