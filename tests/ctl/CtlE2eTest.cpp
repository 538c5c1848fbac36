// qelvoctl as a script runs it, against kvsim on loopback: its exit codes, its verdicts, and kvsim's
// own state afterwards.

#include "tests/support/KvSimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using qelvo::test::KvSimProcess;

namespace {

constexpr int Handsets = 12;
constexpr int RunTimeoutMs = 60000;

struct Ran {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class CtlE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--desktops", "2", "--handsets", QString::number(Handsets), "--base-stations", "1",
                        "--announce-ms", "200"}};

    Ran ctl(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(QELVO_CTL_PATH), QStringList{"--wait", "1500"} + arguments);
        Ran ran;
        if (!process.waitForFinished(RunTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            return ran;
        }
        ran.exitCode = process.exitCode();
        ran.out = process.readAllStandardOutput();
        ran.err = process.readAllStandardError();
        return ran;
    }

    int received() {
        const QStringList reply = m_sim.command("stats");
        return reply.isEmpty()
                   ? -1
                   : QJsonDocument::fromJson(reply.first().toUtf8()).object().value("received").toInt();
    }

    int channelsAt(int channel) {
        int count = 0;
        for (const QJsonObject& d : m_sim.list())
            count += d.value("kind").toString() == "handset" && d.value("channel").toInt() == channel;
        return count;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        qelvo::test::pointServiceAt(m_sim, m_dir);
        qputenv("LANGUAGE", "zh_CN");
        // A first run hears the venue and keeps every device in the roster.
        const Ran listed = ctl({"--json", "list", "handsets"});
        QCOMPARE(listed.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(listed.out).array().size(), Handsets);
    }

    void cleanupTestCase() { m_sim.stop(); }

    void badInputIsOneLineAndExitTwoBeforeAnythingIsSent_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("unknown field")
            << QStringList{"set", "--kind", "handsets", "colour=red"} << "qelvoctl: unknown field 'colour'";
        QTest::newRow("channel out of range") << QStringList{"set", "--kind", "handsets", "channel=200"}
                                              << "qelvoctl: channel: 频道须为 55 到 111 之间的整数。";
        QTest::newRow("no selector") << QStringList{"set", "channel=70"}
                                     << "qelvoctl: 'set' needs --serial, --id or --kind";
        QTest::newRow("bad id range")
            << QStringList{"set", "--id", "1011-1000", "channel=70"}
            << "qelvoctl: --id takes IDs and ranges like 1000-1011,5, not '1011-1000'";
    }

    void badInputIsOneLineAndExitTwoBeforeAnythingIsSent() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        const int before = received();
        const Ran ran = ctl(arguments);
        QCOMPARE(ran.exitCode, 2);
        QCOMPARE(QString::fromUtf8(ran.err), line + u'\n');
        QCOMPARE(ran.out, QByteArray());
        QCOMPARE(received(), before);
    }

    void aSelectionThatMatchesNothingWritesNothing() {
        const Ran ran = ctl({"set", "--id", "2500", "channel=70"});
        QCOMPARE(ran.exitCode, 2);
        QCOMPARE(QString::fromUtf8(ran.err),
                 QStringLiteral("qelvoctl: no known device matches the selection\n"));
        QCOMPARE(channelsAt(60), Handsets);
    }

    void setOverTwelveHandsetsWithOneOfflineConfirmsEleven() {
        QVERIFY(m_sim.ok("offline SIMHS00004"));
        // The handsets leave the base station's channel: refused unless --yes, and nothing is written.
        const Ran asked = ctl({"set", "--kind", "handsets", "channel=77"});
        QCOMPARE(asked.exitCode, 2);
        QVERIFY2(asked.err.endsWith("(--yes answers yes)\n"), asked.err.constData());
        QCOMPARE(channelsAt(60), Handsets);

        // A field that keeps them in reach: the offline one's silence is a failure, not "已发送".
        const Ran ran = ctl({"--json", "set", "--kind", "handsets", "priority_tables=5,6,7"});
        QCOMPARE(ran.exitCode, 1);
        const QJsonObject result = QJsonDocument::fromJson(ran.out).object();
        QCOMPARE(result.value("succeeded").toInt(), 11);
        QCOMPARE(result.value("failed").toInt(), 1);
        for (const QJsonValue& d : result.value("devices").toArray()) {
            const bool offline = d.toObject().value("serial").toString() == "SIMHS00004";
            QCOMPARE(d.toObject().value("verdict").toString(), offline ? "failed" : "succeeded");
        }
        // kvsim holds the value for exactly the eleven.
        for (const QJsonObject& d : m_sim.list())
            if (d.value("kind").toString() == "handset")
                QCOMPARE(d.value("priority_tables").toArray().first().toInt(),
                         d.value("serial").toString() == "SIMHS00004" ? 0 : 5);

        // One batch entry, as "批量设置" leaves it.
        const Ran journal = ctl({"--json", "journal"});
        QCOMPARE(journal.exitCode, 0);
        const QJsonArray entries = QJsonDocument::fromJson(journal.out).array();
        const QJsonObject batch = entries.last().toObject();
        QCOMPARE(batch.value("action_text").toString(), QStringLiteral("批量设置"));
        QCOMPARE(batch.value("outcome").toString(), QStringLiteral("11 成功 / 1 失败"));
        QVERIFY(m_sim.ok("online SIMHS00004"));
    }

    void snapshotsKeepTheVenueAndTellWhatChangedSince() {
        const Ran saved = ctl({"--json", "snapshot", "save", "周五"});
        QCOMPARE(saved.exitCode, 0);
        const QJsonObject first = QJsonDocument::fromJson(saved.out).object();
        QCOMPARE(first.value("devices").toInt(), 1 + 2 + Handsets);
        QVERIFY(first.value("passwords").toBool());
        QVERIFY(!first.value("operator").toString().isEmpty());

        QCOMPARE(ctl({"--yes", "set", "--serial", "SIMHS00001", "user_name=SNAP"}).exitCode, 0);
        QCOMPARE(ctl({"snapshot", "save"}).exitCode, 0);
        const Ran diff = ctl({"--json", "snapshot", "diff", "周五", "#2", "--changed"});
        QCOMPARE(diff.exitCode, 0);
        const QJsonArray devices = QJsonDocument::fromJson(diff.out).object().value("devices").toArray();
        QVERIFY2(devices.size() == 1, diff.out.constData());
        QCOMPARE(devices[0].toObject().value("serial").toString(), QStringLiteral("SIMHS00001"));
        QCOMPARE(devices[0].toObject().value("fields").toArray()[0].toObject().value("field").toString(),
                 QStringLiteral("用户名"));
        const Ran live = ctl({"snapshot", "diff", "#2"});
        QCOMPARE(live.exitCode, 0);
        QVERIFY2(live.out.contains("没有不同。"), live.out.constData());

        // Out and back in with the passwords, under a pass phrase from the environment.
        const QString file = m_dir.filePath("snapshot.json");
        qputenv("QELVO_SNAPSHOT_PASSPHRASE", "Kaffee am Freitag");
        QCOMPARE(ctl({"snapshot", "export", "#2", file, "--with-secrets"}).exitCode, 0);
        // For its owner alone: nothing for the group or others.
        QCOMPARE(int(QFile::permissions(file) & 0x00FF), 0);
        const Ran imported = ctl({"--json", "snapshot", "import", file});
        QCOMPARE(imported.exitCode, 0);
        const QString id =
            QStringLiteral("#%1").arg(QJsonDocument::fromJson(imported.out).object().value("id").toInt());
        const Ran same = ctl({"--json", "snapshot", "diff", "#2", id});
        QVERIFY(!QJsonDocument::fromJson(same.out).object().value("changed").toBool());

        qputenv("QELVO_SNAPSHOT_PASSPHRASE", "Tee");
        const Ran wrong = ctl({"snapshot", "import", file});
        QCOMPARE(wrong.exitCode, 2);
        QVERIFY2(wrong.err.contains("口令不对"), wrong.err.constData());
        qunsetenv("QELVO_SNAPSHOT_PASSPHRASE");
        QFile cut(file);
        QVERIFY(cut.resize(cut.size() / 2));
        const Ran damaged = ctl({"snapshot", "import", file});
        QCOMPARE(damaged.exitCode, 2);
        QVERIFY2(damaged.err.contains("不是快照文件"), damaged.err.constData());
        QCOMPARE(QJsonDocument::fromJson(ctl({"--json", "snapshot", "list"}).out).array().size(), 3);
    }

    void phonebookDownloadGivesEachHandsetItsVerdict() {
        const QString book = m_dir.filePath("book.csv");
        QFile file(book);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ID,用户名\n1,前台\n2,厨房\n");
        file.close();
        const Ran preview = ctl({"phonebook", "import", book, "--dry-run"});
        QCOMPARE(preview.exitCode, 0);
        QVERIFY(QString::fromUtf8(preview.out).contains(QStringLiteral("1   前台    新增")));
        QCOMPARE(ctl({"phonebook", "import", book}).exitCode, 0);

        QVERIFY(m_sim.ok("offline SIMHS00002"));
        const Ran ran = ctl({"--json", "phonebook", "download"});
        QVERIFY(m_sim.ok("online SIMHS00002"));
        QCOMPARE(ran.exitCode, 0);
        const QJsonArray handsets = QJsonDocument::fromJson(ran.out).object().value("handsets").toArray();
        // The offline one was not online when the download started: it is owed no line.
        QCOMPARE(handsets.size(), Handsets - 1);
        for (const QJsonValue& h : handsets) {
            QVERIFY(h.toObject().value("ok").toBool());
            QVERIFY(h.toObject().value("id").toInt() != 1001);
        }
    }
};

QTEST_GUILESS_MAIN(CtlE2eTest)
#include "CtlE2eTest.moc"
