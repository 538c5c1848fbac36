// qelvoctl status, check and watch as an operator's shell and a monitoring system run them, against
// kvsim on loopback.

#include "device/api/KvService.h"
#include "tests/support/CtlRun.h"
#include "tests/support/KvSimProcess.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using qelvo::test::KvSimProcess;

namespace {

// Runs the qelvoctl program as a child process against a simulated venue and compares its output,
// exit codes and journal with fixed expectations. initTestCase starts the simulator, points the
// service at it and sets the language before the first run. Qt Test calls the slots in the order
// they are declared, and they share simulator and database: the status test needs the unserved
// table that the check test then removes with its own set run. Short commands go through ctl(),
// while watch and the console window stay open as devices are switched off and on.
constexpr int RunTimeoutMs = 30000;
// Bounds the wait for one event, not the whole watch test: each waitFor call starts a deadline of
// its own.
constexpr int WatchTimeoutMs = 60000;

using Ran = qelvo::test::CtlRan;

} // namespace

class CtlStateE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The expectations are written for these counts: 1/1, 2/2 and 3/3 in the status line, and 1 +
    // 2 + 3 = 6 as the maximum in the figures of check.
    KvSimProcess m_sim{
        {"--desktops", "2", "--handsets", "3", "--base-stations", "1", "--announce-ms", "200"}};

    // The default environment is read anew at each call, so a run inherits what initTestCase set
    // with qputenv. A test that needs other values passes a changed copy.
    Ran ctl(const QStringList& arguments,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        return qelvo::test::runCtl(arguments, env, RunTimeoutMs);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        qelvo::test::pointServiceAt(m_sim, m_dir);
        qputenv("LANGUAGE", "zh_CN");
    }

    void cleanupTestCase() { m_sim.stop(); }

    // Heard first, every device is in the roster; the problems follow the counts, one per line.
    void statusPrintsTheConsolesLineAndEachProblem() {
        const Ran ran = ctl({"status"});
        QCOMPARE(ran.exitCode, 0);
        const QStringList lines = QString::fromUtf8(ran.out).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0),
                 QStringLiteral("基站 1/1 在线 · 桌面机 2/2 · 手持机 3/3 · 通讯录 0/40 · 问题 1"));
        // kvsim's handsets serve every table but the last.
        QCOMPARE(lines.mid(1), QStringList{"桌面机 2 没有在线的手持机服务"});

        const Ran json = ctl({"--json", "status"});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject o = QJsonDocument::fromJson(json.out).object();
        QCOMPARE(o.value("handsets").toObject(), (QJsonObject{{"online", 3}, {"known", 3}, {"offline", 0}}));
        QCOMPARE(o.value("line").toString(), lines.value(0));
        const QJsonObject problem = o.value("problems").toArray().first().toObject();
        QCOMPARE(problem.value("kind").toString(), "table_unserved");
        QCOMPARE(problem.value("serials").toArray(), QJsonArray{"SIMDT00002"});
    }

    // The expected text is only a prefix, so a row fixes as much of the line as matters to it. One
    // silent handset is a warning, while one silent base station is critical without any threshold
    // given. With --crit-offline 2, a handset and a desktop unit count together to reach 2.
    void checkGivesEachOfItsFourCodes_data() {
        QTest::addColumn<QStringList>("offline"); // kvsim's serials taken off the air for the run
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("badDatabase");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("start");
        QTest::newRow("every device answers") << QStringList{} << QStringList{} << false << 0
                                              << "QELVO OK - 基站 1/1 在线 · 桌面机 2/2 · 手持机 3/3";
        QTest::newRow("a handset silent") << QStringList{"SIMHS00002"} << QStringList{} << false << 1
                                          << "QELVO WARNING - 基站 1/1 在线 · 桌面机 2/2 · 手持机 2/3";
        QTest::newRow("as many silent as --crit-offline")
            << QStringList{"SIMHS00002", "SIMDT00001"} << QStringList{"--crit-offline", "2"} << false << 2
            << "QELVO CRITICAL - ";
        QTest::newRow("below --warn-offline")
            << QStringList{"SIMHS00002"} << QStringList{"--warn-offline", "2"} << false << 0 << "QELVO OK - ";
        QTest::newRow("the base station silent")
            << QStringList{"SIMBS00001"} << QStringList{} << false << 2 << "QELVO CRITICAL - 基站 0/1 在线";
        QTest::newRow("the database unusable")
            << QStringList{} << QStringList{} << true << 3 << "QELVO UNKNOWN - ";
        QTest::newRow("a bad threshold") << QStringList{} << QStringList{"--crit-offline", "0"} << false << 3
                                         << "QELVO UNKNOWN - --crit-offline takes";
    }

    void checkGivesEachOfItsFourCodes() {
        QFETCH(QStringList, offline);
        QFETCH(QStringList, arguments);
        QFETCH(bool, badDatabase);
        QFETCH(int, code);
        QFETCH(QString, start);
        // Served tables for both desktop units: no problem stands.
        QCOMPARE(ctl({"set", "--kind", "handsets", "priority_tables=1,2"}).exitCode, 0);
        for (const QString& serial : offline)
            QVERIFY(m_sim.ok("offline " + serial));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // 4096 bytes of x are no SQLite file, so opening it as the database fails. The path goes
        // only into this run's environment, and the shared database stays untouched.
        if (badDatabase) {
            const QString junk = m_dir.filePath("junk.sqlite");
            QFile file(junk);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
            file.close();
            env.insert("KVSERVICE_DB", junk);
        }
        const Ran ran = ctl(QStringList{"check"} + arguments, env);
        // The devices return before anything is compared, because a failed QCOMPARE leaves the
        // function at once and would leave them silent for the rows that follow.
        for (const QString& serial : offline)
            QVERIFY(m_sim.ok("online " + serial));
        QCOMPARE(ran.exitCode, code);
        const QStringList lines = QString::fromUtf8(ran.out).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(start), qPrintable(lines.first()));
        // Codes 0 to 2 carry performance data in the order value, warning, critical, minimum,
        // maximum, where a range such as 5: alerts below 5. The thresholds stay open in the
        // pattern since rows change them; 0 and 6 are fixed by the venue.
        if (code != 3)
            QVERIFY2(lines.first().contains(QRegularExpression(" \\| online=\\d+;\\d+:;\\d+:;0;6 offline=")),
                     qPrintable(lines.first()));
    }

    // A handset taken off the air and back: watch prints both, then ends cleanly on SIGTERM.
    void watchPrintsAHandsetGoingOfflineAndComingBack() {
        QProcess watch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KVSERVICE_SUPERVISION_INTERVAL", "1");
        watch.setProcessEnvironment(env);
        watch.start(QStringLiteral(QELVO_CTL_PATH), {"watch"});
        QVERIFY(watch.waitForStarted());
        QByteArray seen;
        // Reads on until a whole line ends with the event for this handset, whatever stands in
        // front. Lines are consumed as they are read, so the calls must follow the order of the
        // events. Every line read goes to seen for the failure message.
        const auto waitFor = [&](const QString& event) {
            QDeadlineTimer deadline(WatchTimeoutMs);
            while (!deadline.hasExpired()) {
                while (watch.canReadLine()) {
                    const QByteArray line = watch.readLine();
                    seen += line;
                    if (QString::fromUtf8(line).trimmed().endsWith("手持机 1002  SIMHS00003  " + event))
                        return true;
                }
                watch.waitForReadyRead(200);
            }
            return false;
        };
        // The handset must be seen online before it is silenced, or there would be no change from
        // online to offline to report.
        QVERIFY2(waitFor("在线"), seen.constData());
        QVERIFY(m_sim.ok("offline SIMHS00003"));
        QVERIFY2(waitFor("离线"), seen.constData());
        QVERIFY(m_sim.ok("online SIMHS00003"));
        QVERIFY2(waitFor("恢复"), seen.constData());
        watch.terminate();
        QVERIFY(watch.waitForFinished(5000));
        // A process killed by the signal itself would show as CrashExit, so NormalExit proves that
        // watch handled SIGTERM and returned by itself.
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.exitCode(), 0);
    }

    // The console's window and `qelvoctl watch` supervise the same venue on one database while
    // `qelvoctl set` writes: every journal entry of the three programs is kept, each console's note
    // of a handset falling silent and coming back, the run's batch and its two devices.
    void aConsoleAndWatchSideBySideLoseNoJournalEntry() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KVSERVICE_SUPERVISION_INTERVAL", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const auto entries = [this] {
            return QJsonDocument::fromJson(ctl({"--json", "journal"}).out).array();
        };
        // Each match adds true as 1. Every count starts a new qelvoctl journal run, so it sees
        // what has reached the database, not what a console holds in memory.
        const auto notesOf = [&](const QString& serial, const QString& word) {
            int notes = 0;
            for (const QJsonValue& v : entries()) {
                const QJsonObject e = v.toObject();
                notes += e.value("serial").toString() == serial &&
                         e.value("action").toInt() == KV_JOURNAL_DEVICE_STATE &&
                         e.value("changes").toArray().first().toString().endsWith(word);
            }
            return notes;
        };
        // Earlier tests ran set on the same database, so the journal is not empty here; only the
        // differences from these counts are compared later.
        const qsizetype before = entries().size();
        const int fallsBefore = notesOf("SIMHS00002", "未响应");
        const int returnsBefore = notesOf("SIMHS00002", "恢复");

        QProcess window;
        window.setProcessEnvironment(env);
        window.start(QStringLiteral(QELVO_BINARY), {});
        QVERIFY(window.waitForStarted());
        QProcess watch;
        watch.setProcessEnvironment(env);
        watch.start(QStringLiteral(QELVO_CTL_PATH), {"watch"});
        QVERIFY(watch.waitForStarted());
        // The window's first check comes 10 s after its start, its answers within 5 s.
        QTest::qWait(16000);
        QVERIFY(m_sim.ok("offline SIMHS00002"));
        // Looked at once: each qelvoctl run is one more console that kvsim's devices answer for a while.
        QTest::qWait(20000);
        // Two new notes, one from the window and one from watch: fewer means a lost entry, more a
        // fall noted twice by one console.
        QVERIFY2(notesOf("SIMHS00002", "未响应") - fallsBefore == 2,
                 (ctl({"journal", "--device", "SIMHS00002"}).out + watch.readAll()).constData());
        // SIMHS00002 is still silent and is left out, so both named handsets can answer and the
        // run adds three entries: its batch and one for each.
        const Ran set = ctl({"set", "--serial", "SIMHS00001,SIMHS00003", "priority_tables=1"});
        QCOMPARE(set.exitCode, 0);
        QVERIFY(m_sim.ok("online SIMHS00002"));
        QTest::qWait(10000);

        watch.terminate();
        QVERIFY(watch.waitForFinished(5000));
        QCOMPARE(watch.exitCode(), 0);
        window.terminate();
        QVERIFY(window.waitForFinished(10000));

        // Exactly: a fall and a return from each console, the run's batch entry and one for each handset.
        QCOMPARE(notesOf("SIMHS00002", "恢复") - returnsBefore, 2);
        QCOMPARE(entries().size() - before, qsizetype(2 + 2 + 1 + 2));
    }
};

QTEST_GUILESS_MAIN(CtlStateE2eTest)
#include "CtlStateE2eTest.moc"
