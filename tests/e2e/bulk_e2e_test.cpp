// The write engine over the real libraries against kvsim on loopback, with a real timer.

#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "tests/support/JournalRows.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/VenueSteps.h"
#include "venue/WriteEngine.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::KvSimProcess;

namespace {

// Together these give twelve terminals. The literal 11 and 1 in the first case assume that total
// with exactly one unit offline, so a change here means changing those figures and the expected
// summary texts too.
constexpr int Desktops = 6;
constexpr int Handsets = 6;
// Upper bound in milliseconds for one wait on the engine. The first run and the retry each get the
// full time.
constexpr int RunTimeoutMs = 30000;

QByteArray serialOf(const QJsonObject& device) {
    return device.value("serial").toString().toLatin1();
}

} // namespace

class BulkE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--desktops", QString::number(Desktops), "--handsets", QString::number(Handsets),
                        "--base-stations", "1", "--restart-ms", "1500", "--announce-ms", "200"}};
    qelvo::ports::LibraryPorts m_device;

    /** The records of every simulated terminal, as the service holds them after a discovery. */
    void readTerminals(std::vector<WriteTarget>& targets) {
        for (const QJsonObject& d : m_sim.list()) {
            if (d.value("kind").toString() == "base_station")
                continue;
            WriteTarget t;
            t.kind = test::kindOf(d);
            t.serial = serialOf(d);
            targets.push_back(t);
        }
        std::vector<KnownDevice*> all;
        for (WriteTarget& t : targets)
            all.push_back(&t);
        QVERIFY(test::hearAll(m_device, all, 10000));
    }

    /** Runs the engine on its own timer, as a window would, until the run ends. */
    void run(WriteEngine& engine, std::vector<WriteTarget> targets, const QString& description) {
        // The timer is local, so ticking stops when this helper returns. That is why the retry
        // further down has to connect a timer of its own.
        QTimer timer;
        timer.setInterval(engine.options().periodMs);
        connect(&timer, &QTimer::timeout, &engine, &WriteEngine::tick);
        QSignalSpy finished(&engine, &WriteEngine::finished);
        engine.start(std::move(targets), description);
        // Timer events are delivered only while wait() runs the event loop, so a run that ends on
        // a tick cannot finish before the wait has begun.
        timer.start();
        QVERIFY(finished.wait(RunTimeoutMs));
    }

private slots:
    void initTestCase() { QVERIFY2(test::startVenue(m_sim, m_dir), qPrintable(m_sim.errorText())); }

    void cleanupTestCase() { m_sim.stop(); }

    void channelChangeOfTwelveWithOneOffline() {
        std::vector<WriteTarget> targets;
        readTerminals(targets);
        QCOMPARE(targets.size(), size_t{Desktops + Handsets});
        // The unit is remembered by serial because kvsim's commands, the engine's results and the
        // journal all identify it that way. Its record was read while it still answered, so its
        // target is as complete as the others.
        const QByteArray offline = targets[3].serial;
        QVERIFY(m_sim.ok("offline " + QString::fromLatin1(offline)));
        for (WriteTarget& t : targets)
            t.terminal.Channel = 77;

        EngineOptions options;
        options.terminalConfirmTicks = 15; // keeps the offline one's two attempts short
        WriteEngine engine(m_device, options);
        run(engine, targets, QStringLiteral("频道 -> 77"));

        QCOMPARE(engine.countOf(Verdict::Succeeded), 11);
        QCOMPARE(engine.countOf(Verdict::Failed), 1);
        QCOMPARE(engine.summary(), QStringLiteral("11 成功 / 1 失败"));
        for (int i = 0; i < engine.count(); ++i) {
            const bool isOffline = engine.target(i).serial == offline;
            QCOMPARE(engine.result(i).verdict, isOffline ? Verdict::Failed : Verdict::Succeeded);
            if (isOffline)
                QCOMPARE(engine.result(i).reason, Reason::NoAnswer);
        }
        // kvsim holds the new channel for exactly the eleven.
        int moved = 0;
        for (const QJsonObject& d : m_sim.list()) {
            if (d.value("kind").toString() == "base_station")
                continue;
            const bool isOffline = serialOf(d) == offline;
            // 60 is the channel held before the run. The offline unit must still have it, which
            // shows that its failed verdict matches the device.
            QCOMPARE(d.value("channel").toInt(), isOffline ? 60 : 77);
            moved += isOffline ? 0 : 1;
        }
        // Guards against a loop that checked nothing: an empty device list would pass every
        // comparison above but leave moved at 0.
        QCOMPARE(moved, 11);

        // One batch entry, newest, ties the run together; each write has its own entry too.
        const test::JournalRow batch = test::newestJournal(m_device, KV_JOURNAL_BATCH);
        QCOMPARE(batch.outcome, QStringLiteral("11 成功 / 1 失败"));
        QVERIFY(batch.changes.startsWith(QStringLiteral("频道 -> 77\n")));
        QVERIFY(batch.changes.contains(QString::fromLatin1(offline) + QStringLiteral(": 失败（未响应）")));
        // The colon in the pattern matters: it matches the per-terminal lines but not a summary
        // such as "11 成功".
        QCOMPARE(batch.changes.count(QStringLiteral(": 成功")), 11);
        const test::JournalRow write = test::newestJournal(m_device, KV_JOURNAL_TERMINAL_WRITE);
        QVERIFY(write.changes.contains(QStringLiteral("频道: 60 -> 77")));

        // Back online, the failed one alone is run again.
        QVERIFY(m_sim.ok("online " + QString::fromLatin1(offline)));
        QSignalSpy finished(&engine, &WriteEngine::finished);
        QTimer timer;
        timer.setInterval(options.periodMs);
        connect(&timer, &QTimer::timeout, &engine, &WriteEngine::tick);
        QVERIFY(engine.retryFailed());
        timer.start();
        QVERIFY(finished.wait(RunTimeoutMs));
        // The summary covers the retry alone. Had the eleven earlier successes been kept, it would
        // read 12 rather than 1.
        QCOMPARE(engine.summary(), QStringLiteral("1 成功 / 0 失败"));
        QCOMPARE(m_sim.device(QString::fromLatin1(offline)).value("channel").toInt(), 77);
    }

    void baseStationReturnsWithTheNewSettings() {
        WriteTarget t;
        t.kind = DeviceKind::BaseStation;
        t.serial = "SIMBS00001";
        QTRY_VERIFY_WITH_TIMEOUT(m_device.baseStation(t.serial).has_value(), 10000);
        t.bs = *m_device.baseStation(t.serial);
        t.bs.Channel = 88;
        WriteEngine engine(m_device);
        run(engine, {t}, QStringLiteral("频道 -> 88"));
        QCOMPARE(engine.result(0).verdict, Verdict::Succeeded);
        QCOMPARE(m_sim.device("SIMBS00001").value("channel").toInt(), 88);
    }
};

// No widgets are used, so a core application is enough; it still provides the event loop that the
// timers and spies need.
QTEST_GUILESS_MAIN(BulkE2eTest)
#include "bulk_e2e_test.moc"
