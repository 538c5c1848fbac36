// qelvoctl putting a snapshot back against kvsim on loopback: the devices read back exactly as
// they were, and a qelvoctl killed in the middle of it leaves a journal that tells no more than
// went out.

#include "device/api/KvService.h"
#include "tests/support/CtlRun.h"
#include "tests/support/KvSimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <set>

using qelvo::test::KvSimProcess;

namespace {

constexpr int Handsets = 8;
constexpr int RunTimeoutMs = 60000;

using Ran = qelvo::test::CtlRan;

struct JournalRow {
    qint64 id = 0;
    int action = 0;
    QString serial;
    QString changes;
    QString outcome;
};

} // namespace

class CtlRestoreE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--desktops", "2", "--handsets", QString::number(Handsets), "--base-stations", "1",
                        "--announce-ms", "200"}};

    Ran ctl(const QStringList& arguments) {
        return qelvo::test::runCtl(QStringList{"--wait", "1500"} + arguments,
                                   QProcessEnvironment::systemEnvironment(), RunTimeoutMs);
    }

    // Each device's settings as kvsim holds them, by serial; what changes while it runs left out.
    QMap<QString, QJsonObject> settings() {
        QMap<QString, QJsonObject> bySerial;
        for (QJsonObject d : m_sim.list()) {
            d.remove("online");
            d.remove("in_reach");
            bySerial[d.value("serial").toString()] = d;
        }
        return bySerial;
    }

    // The journal as another program reads it, from the entry after since on.
    std::vector<JournalRow> journal(qint64 since) {
        std::vector<JournalRow> rows;
        sqlite3* db = nullptr;
        const QByteArray path = QFile::encodeName(m_dir.filePath("phonebook.sqlite"));
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db,
                                   "SELECT id, action, serial, changes, outcome FROM journal WHERE id > ?1",
                                   -1, &st, nullptr) == SQLITE_OK) {
                sqlite3_bind_int64(st, 1, since);
                while (sqlite3_step(st) == SQLITE_ROW)
                    rows.push_back(
                        {sqlite3_column_int64(st, 0), sqlite3_column_int(st, 1),
                         QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))),
                         QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))),
                         QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)))});
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return rows;
    }

    qint64 lastEntry() {
        const std::vector<JournalRow> rows = journal(0);
        return rows.empty() ? 0 : rows.back().id;
    }

    // Every handset's tables and roaming away from what kvsim gave them, by writes of the console.
    void changeTheHandsets() {
        QCOMPARE(ctl({"--yes", "set", "--kind", "handsets", "priority_tables=1", "secondary_tables=2",
                      "roam_mode=1"})
                     .exitCode,
                 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        qelvo::test::pointServiceAt(m_sim, m_dir);
        qputenv("LANGUAGE", "zh_CN");
    }

    void cleanupTestCase() { m_sim.stop(); }

    void restorePutsTheDevicesBackExactly() {
        const auto write = [this](const char* name, const QByteArray& bytes) {
            QFile file(m_dir.filePath(QString::fromUtf8(name)));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write("book.csv", "ID,用户名\n1,前台\n2,厨房\n"));
        QVERIFY(write("later.csv", "ID,用户名\n2,仓库\n3,吧台\n"));
        QVERIFY(write("evening.csv",
                      "ID,用户名,硬件序列号,优先服务桌台列表,次优服务桌台列表\n1000,,SIMHS00001,1 2,3\n"));
        QCOMPARE(ctl({"phonebook", "import", m_dir.filePath("book.csv")}).exitCode, 0);
        QCOMPARE(ctl({"snapshot", "save", "开业"}).exitCode, 0);
        const QMap<QString, QJsonObject> before = settings();
        // Since then: a book entry replaced, one added, a plan saved, and devices written.
        QCOMPARE(ctl({"phonebook", "import", m_dir.filePath("later.csv")}).exitCode, 0);
        QCOMPARE(ctl({"plan", "import", m_dir.filePath("evening.csv"), "晚市"}).exitCode, 0);
        changeTheHandsets();
        QCOMPARE(ctl({"--yes", "set", "--serial", "SIMDT00001", "user_name=A9"}).exitCode, 0);
        QVERIFY(settings() != before);

        // A dry run names each device and changes nothing.
        const QMap<QString, QJsonObject> changed = settings();
        const Ran dry = ctl({"snapshot", "restore", "开业", "--dry-run"});
        QCOMPARE(dry.exitCode, 0);
        QVERIFY2(dry.out.contains("通讯录 ID 3: 吧台 -> (无)"), dry.out.constData());
        QVERIFY2(dry.out.contains("服务安排“晚市”"), dry.out.constData());
        QVERIFY2(dry.out.contains("SIMDT00001 (ID 1, A9)") || dry.out.contains("SIMDT00001"),
                 dry.out.constData());
        QVERIFY2(dry.out.contains("优先服务桌台列表"), dry.out.constData());
        QCOMPARE(settings(), changed);

        // One handset alone by the selector, then the rest.
        const qint64 since = lastEntry();
        const Ran one = ctl({"snapshot", "restore", "开业", "--serial", "SIMHS00001"});
        QCOMPARE(one.exitCode, 0);
        QCOMPARE(settings().value("SIMHS00001"), before.value("SIMHS00001"));
        QVERIFY(settings().value("SIMHS00002") != before.value("SIMHS00002"));
        const Ran all = ctl({"snapshot", "restore", "开业"});
        QVERIFY2(all.exitCode == 0, all.err.constData());
        QCOMPARE(settings(), before);

        int batches = 0;
        for (const JournalRow& row : journal(since))
            if (row.action == KV_JOURNAL_BATCH) {
                ++batches;
                QVERIFY2(row.changes.startsWith(QStringLiteral("恢复快照：开业")), qPrintable(row.changes));
            }
        QCOMPARE(batches, 2);
        // The book and the plans as well as the devices are as the snapshot holds them.
        const Ran diff = ctl({"snapshot", "diff", "开业"});
        QVERIFY2(diff.out.contains("没有不同。"), diff.out.constData());
    }

    void killedMidRestoreLeavesATruthfulJournal_data() {
        QTest::addColumn<int>("afterMs"); // from the first device's entry to the kill
        QTest::newRow("as the writes go out") << 0;
        QTest::newRow("while they are confirmed") << 100;
        QTest::newRow("after the verdicts, the batch entry too") << 300;
    }

    void killedMidRestoreLeavesATruthfulJournal() {
        QFETCH(int, afterMs);
        const QMap<QString, QJsonObject> kept = settings(); // as snapshot 开业 holds them
        changeTheHandsets();
        const QMap<QString, QJsonObject> changed = settings();
        const qint64 since = lastEntry();

        QProcess restore;
        restore.start(QStringLiteral(QELVO_CTL_PATH), {"--wait", "1500", "snapshot", "restore", "开业"});
        QVERIFY(restore.waitForStarted());
        // Killed as soon as the first device's entry is stored: its write is going out now.
        const QDeadlineTimer deadline(30000);
        bool entered = false;
        while (!deadline.hasExpired() && !entered) {
            for (const JournalRow& row : journal(since))
                entered = entered || row.action == KV_JOURNAL_TERMINAL_WRITE;
            if (!entered)
                QTest::qWait(5);
        }
        QVERIFY(entered);
        if (afterMs > 0)
            QTest::qWait(afterMs);
        // A run that has ended has no process left to kill (and pid 0 would name our own group).
        if (const qint64 pid = restore.processId(); restore.state() == QProcess::Running && pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        if (restore.state() != QProcess::NotRunning)
            QVERIFY(restore.waitForFinished(5000));
        QTest::qWait(1000); // copies already on the wire land

        const std::vector<JournalRow> rows = journal(since);
        const QMap<QString, QJsonObject> now = settings();
        std::set<QString> entered_;
        for (const JournalRow& row : rows) {
            if (row.action == KV_JOURNAL_TERMINAL_WRITE) {
                entered_.insert(row.serial);
                // Done only where kvsim's device shows it.
                if (row.outcome == QStringLiteral("设置成功。"))
                    QCOMPARE(now.value(row.serial), kept.value(row.serial));
            }
            if (row.action == KV_JOURNAL_BATCH)
                for (const QString& line : row.changes.split(u'\n'))
                    if (line.endsWith(QStringLiteral(": 成功")))
                        QCOMPARE(now.value(line.section(u':', 0, 0)), kept.value(line.section(u':', 0, 0)));
        }
        int outcomes = 0;
        for (const JournalRow& row : rows)
            outcomes += row.action == KV_JOURNAL_TERMINAL_WRITE && !row.outcome.isEmpty();
        qInfo("killed with %d devices entered, %d of them with an outcome", int(entered_.size()), outcomes);
        int took = 0;
        for (auto it = now.begin(); it != now.end(); ++it)
            took += it.value() != changed.value(it.key());
        qInfo("%d devices took the write", took);
        // Every device that took the restore's write had its entry stored first.
        for (auto it = now.begin(); it != now.end(); ++it)
            if (it.value() != changed.value(it.key()))
                QVERIFY2(entered_.count(it.key()), qPrintable(it.key()));
        // The restore run again after the kill finishes the venue.
        if (restore.exitStatus() == QProcess::NormalExit)
            qInfo("the restore ended before the kill");
        QCOMPARE(ctl({"snapshot", "restore", "开业"}).exitCode, 0);
        QCOMPARE(settings(), kept);
    }
};

QTEST_GUILESS_MAIN(CtlRestoreE2eTest)
#include "CtlRestoreE2eTest.moc"
