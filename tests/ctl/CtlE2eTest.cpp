// qelvoctl as a script runs it, against kvsim on loopback: its exit codes, its verdicts, and kvsim's
// own state afterwards.

#include "tests/support/CtlRun.h"
#include "tests/support/KvSimProcess.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include <sqlite3.h>

using qelvo::test::KvSimProcess;

namespace {

// kvsim numbers these SIMHS00001 to SIMHS00012 with IDs 1000 to 1011. Some tests spell out figures
// that follow from twelve, such as the 11 successes and ID 1011, so they must change along with
// this value.
constexpr int Handsets = 12;
// Upper limit in milliseconds for a single qelvoctl run, handed to runCtl by ctl().
constexpr int RunTimeoutMs = 60000;

// The console's own texts are Chinese; in English none of their characters is left.
bool hasChinese(const QString& text) {
    // Works on UTF-16 units. The first range holds the ideographs and punctuation such as "。", the
    // second the full-width forms such as "：", so a translated sentence that kept its Chinese
    // punctuation is found too.
    for (const QChar c : text)
        if ((c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) ||
            (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF))
            return true;
    return false;
}

using Ran = qelvo::test::CtlRan;

} // namespace

// The slots share one simulator, one data directory and one database, and Qt Test runs them in the
// order they are declared. State therefore carries over: snapshot numbers count from the first
// save. A test that takes a handset offline, moves an ID or switches LANGUAGE puts it back for the
// ones after it.
class CtlE2eTest : public QObject {
    Q_OBJECT

private:
    // Holds the console's phonebook.sqlite and the files the tests write. Declared before m_sim,
    // it is destroyed after it.
    QTemporaryDir m_dir;
    // One base station, two desktop units and twelve handsets make 15 devices. Announcing at 200
    // ms gives each of them several chances to be heard within the 1500 ms that ctl() waits.
    KvSimProcess m_sim{{"--desktops", "2", "--handsets", QString::number(Handsets), "--base-stations", "1",
                        "--announce-ms", "200"}};

    // Runs qelvoctl to its end. The environment is read at the time of the call, so a qputenv made
    // just before reaches the child; the tests switch language and pass phrase this way.
    Ran ctl(const QStringList& arguments) {
        return qelvo::test::runCtl(QStringList{"--wait", "1500"} + arguments,
                                   QProcessEnvironment::systemEnvironment(), RunTimeoutMs);
    }

    // kvsim's own count of what has reached it; equal values before and after a run show that the
    // run sent nothing. -1 stands for no reply.
    int received() {
        const QStringList reply = m_sim.command("stats");
        return reply.isEmpty()
                   ? -1
                   : QJsonDocument::fromJson(reply.first().toUtf8()).object().value("received").toInt();
    }

    // Serial to ID for desktop units and handsets, with the base station left out. Comparing two
    // of these maps shows a changed ID on any terminal, not just the one a command named.
    QMap<QString, int> ids() {
        QMap<QString, int> byserial;
        for (const QJsonObject& d : m_sim.list())
            if (d.value("kind").toString() != "base_station")
                byserial[d.value("serial").toString()] = d.value("id").toInt();
        return byserial;
    }

    /** Runs sql on the console's database; false with SQLite's reason printed when refused. */
    bool sql(const char* statement) {
        // The connection is opened and closed within the call, so that no handle of this process
        // is left on the database when the next qelvoctl run uses it.
        sqlite3* db = nullptr;
        const QByteArray path = QFile::encodeName(m_dir.filePath("phonebook.sqlite"));
        bool ok = sqlite3_open(path.constData(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
        // The message is read before the close, because it belongs to the handle. SQLite normally
        // sets the handle even when opening fails, so the reason for that can be printed as well.
        if (!ok)
            qWarning("%s", sqlite3_errmsg(db));
        sqlite3_close(db);
        return ok;
    }

    /** The table's header line, split into its column titles. */
    static QStringList header(const QByteArray& out) {
        // Columns are padded with spaces, so a title of two words comes out as two entries: "Last
        // heard" gives "Last", "heard". The expected lists are written to match.
        return QString::fromUtf8(out).section(u'\n', 0, 0).split(u' ', Qt::SkipEmptyParts);
    }

    // Counts handsets on the channel as kvsim holds it, whatever qelvoctl reported. The comparison
    // adds 0 or 1 per device.
    int channelsAt(int channel) {
        int count = 0;
        for (const QJsonObject& d : m_sim.list())
            count += d.value("kind").toString() == "handset" && d.value("channel").toInt() == channel;
        return count;
    }

private slots:
    // Prepares what the other slots build on: a running simulator, the service pointed at it,
    // Chinese as the language, a phone book file and a filled roster. A failure here makes Qt Test
    // skip the tests.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        qelvo::test::pointServiceAt(m_sim, m_dir);
        // Inherited by each qelvoctl run, and needed for the Chinese messages expected below.
        qputenv("LANGUAGE", "zh_CN");
        QFile book(m_dir.filePath("book.csv"));
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("ID,用户名\n1,前台\n2,厨房\n");
        // Closing flushes the file, so that a qelvoctl process started later reads both entries.
        book.close();
        // A first run hears the venue and keeps every device in the roster.
        const Ran listed = ctl({"--json", "list", "handsets"});
        QCOMPARE(listed.exitCode, 0);
        // The full count matters here, since later tests select handsets by kind, serial and ID
        // and expect all twelve to be known.
        QCOMPARE(QJsonDocument::fromJson(listed.out).array().size(), Handsets);
    }

    void cleanupTestCase() { m_sim.stop(); }

    // Each row pairs the arguments with the complete line expected on standard error, without its
    // line break.
    void badInputIsOneLineAndExitTwoBeforeAnythingIsSent_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("unknown field")
            << QStringList{"set", "--kind", "handsets", "colour=red"} << "qelvoctl: unknown field 'colour'";
        // 200 lies above the upper bound of 111. The field's own message follows the language
        // setting, while the "qelvoctl: channel: " before it stays as it is.
        QTest::newRow("channel out of range") << QStringList{"set", "--kind", "handsets", "channel=200"}
                                              << "qelvoctl: channel: 频道须为 55 到 111 之间的整数。";
        QTest::newRow("no selector") << QStringList{"set", "channel=70"}
                                     << "qelvoctl: 'set' needs --serial, --id or --kind";
        // Both ends are valid IDs, but the range runs downwards, which is refused rather than
        // turned round.
        QTest::newRow("bad id range")
            << QStringList{"set", "--id", "1011-1000", "channel=70"}
            << "qelvoctl: --id takes IDs and ranges like 1000-1011,5, not '1011-1000'";
    }

    void badInputIsOneLineAndExitTwoBeforeAnythingIsSent() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        // Taken right before the run, so that the comparison at the end covers this run alone.
        const int before = received();
        const Ran ran = ctl(arguments);
        QCOMPARE(ran.exitCode, 2);
        // The whole of standard error is compared, so a second line or a repeated message fails
        // the test.
        QCOMPARE(QString::fromUtf8(ran.err), line + u'\n');
        QCOMPARE(ran.out, QByteArray());
        QCOMPARE(received(), before);
    }

    // 2500 is well formed and within the handset range, but no device holds it. This shows up only
    // after the venue is looked at, yet it still ends with 2, like bad input.
    void aSelectionThatMatchesNothingWritesNothing() {
        const Ran ran = ctl({"set", "--id", "2500", "channel=70"});
        QCOMPARE(ran.exitCode, 2);
        QCOMPARE(QString::fromUtf8(ran.err),
                 QStringLiteral("qelvoctl: no known device matches the selection\n"));
        // 60 is the channel kvsim's handsets start on, so a count of twelve means that none was
        // moved.
        QCOMPARE(channelsAt(60), Handsets);
    }

    // One handset is taken offline, so the same batch has to give both verdicts: 12 - 1 = 11
    // succeed and 1 fails. The report, the simulator's state and the journal must agree on that.
    void setOverTwelveHandsetsWithOneOfflineConfirmsEleven() {
        QVERIFY(m_sim.ok("offline SIMHS00004"));
        // The handsets leave the base station's channel: refused unless --yes, and nothing is written.
        const Ran asked = ctl({"set", "--kind", "handsets", "channel=77"});
        QCOMPARE(asked.exitCode, 2);
        // With nobody to answer, the question itself goes to standard error with the hint about
        // --yes, and the run ends as refused.
        QVERIFY2(asked.err.endsWith("(--yes answers yes)\n"), asked.err.constData());
        QCOMPARE(channelsAt(60), Handsets);

        // A field that keeps them in reach: the offline one's silence is a failure, not "已发送".
        const Ran ran = ctl({"--json", "set", "--kind", "handsets", "priority_tables=5,6,7"});
        // 1 tells a script that the write was carried out but not every device confirmed it, as
        // distinct from 2, where nothing was written.
        QCOMPARE(ran.exitCode, 1);
        const QJsonObject result = QJsonDocument::fromJson(ran.out).object();
        QCOMPARE(result.value("succeeded").toInt(), 11);
        QCOMPARE(result.value("failed").toInt(), 1);
        // The totals could be right with the wrong device blamed, so the verdict is also checked
        // serial by serial.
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
        // The journal lists the newest entry last, so the batch just run is at the end.
        const QJsonObject batch = entries.last().toObject();
        QCOMPARE(batch.value("action_text").toString(), QStringLiteral("批量设置"));
        QCOMPARE(batch.value("outcome").toString(), QStringLiteral("11 成功 / 1 失败"));
        // Written by this user, as every entry of this run.
        QCOMPARE(batch.value("operator").toString(),
                 QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
        // Back online, because later tests count on this handset answering.
        QVERIFY(m_sim.ok("online SIMHS00004"));
    }

    // Saves two snapshots with one changed name between them, compares them with each other and
    // with the live venue, then sends the second through an export file and back.
    void snapshotsKeepTheVenueAndTellWhatChangedSince() {
        const Ran saved = ctl({"--json", "snapshot", "save", "周五"});
        QCOMPARE(saved.exitCode, 0);
        const QJsonObject first = QJsonDocument::fromJson(saved.out).object();
        // The base station, two desktop units and twelve handsets: 15 devices.
        QCOMPARE(first.value("devices").toInt(), 1 + 2 + Handsets);
        QVERIFY(first.value("passwords").toBool());
        QVERIFY(!first.value("operator").toString().isEmpty());

        // The only change between the two snapshots, so the comparison below must name this device
        // and no other.
        QCOMPARE(ctl({"--yes", "set", "--serial", "SIMHS00001", "user_name=SNAP"}).exitCode, 0);
        // Saved without a name, so it is addressed by its number, #2, from here on.
        QCOMPARE(ctl({"snapshot", "save"}).exitCode, 0);
        const Ran diff = ctl({"--json", "snapshot", "diff", "周五", "#2", "--changed"});
        QVERIFY2(diff.exitCode == 0, diff.err.constData());
        const QJsonArray devices = QJsonDocument::fromJson(diff.out).object().value("devices").toArray();
        QVERIFY2(devices.size() == 1, diff.out.constData());
        QCOMPARE(devices[0].toObject().value("serial").toString(), QStringLiteral("SIMHS00001"));
        QCOMPARE(devices[0].toObject().value("fields").toArray()[0].toObject().value("field").toString(),
                 QStringLiteral("用户名"));
        // With a single snapshot given, the other side is the venue as it is now. Nothing was
        // written since #2, so no difference may appear.
        const Ran live = ctl({"snapshot", "diff", "#2"});
        QVERIFY2(live.exitCode == 0, live.err.constData());
        QVERIFY2(live.out.contains("没有不同。"), live.out.constData());

        // Out and back in with the passwords, under a pass phrase from the environment.
        const QString file = m_dir.filePath("snapshot.json");
        qputenv("QELVO_SNAPSHOT_PASSPHRASE", "Kaffee am Freitag");
        QCOMPARE(ctl({"snapshot", "export", "#2", file, "--with-secrets"}).exitCode, 0);
        // For its owner alone: nothing for the group or others.
        QCOMPARE(int(QFile::permissions(file) & 0x00FF), 0);
        const Ran imported = ctl({"--json", "snapshot", "import", file});
        QCOMPARE(imported.exitCode, 0);
        // The import is stored under a new number, which is taken from the reply and then used to
        // compare the copy with its source.
        const QString id =
            QStringLiteral("#%1").arg(QJsonDocument::fromJson(imported.out).object().value("id").toInt());
        const Ran same = ctl({"--json", "snapshot", "diff", "#2", id});
        QVERIFY(!QJsonDocument::fromJson(same.out).object().value("changed").toBool());

        qputenv("QELVO_SNAPSHOT_PASSPHRASE", "Tee");
        const Ran wrong = ctl({"snapshot", "import", file});
        QCOMPARE(wrong.exitCode, 2);
        QVERIFY2(wrong.err.contains("口令不对"), wrong.err.constData());
        // Removed so that the damaged import below and the later tests run without a pass phrase.
        qunsetenv("QELVO_SNAPSHOT_PASSPHRASE");
        QFile cut(file);
        // Half a JSON document cannot be parsed. The message must then speak of the file, not of
        // the pass phrase as in the case before.
        QVERIFY(cut.resize(cut.size() / 2));
        const Ran damaged = ctl({"snapshot", "import", file});
        QCOMPARE(damaged.exitCode, 2);
        QVERIFY2(damaged.err.contains("不是快照文件"), damaged.err.constData());
        // "周五", #2 and the one good import make three; the two refused imports left nothing
        // behind.
        QCOMPARE(QJsonDocument::fromJson(ctl({"--json", "snapshot", "list"}).out).array().size(), 3);
    }

    void phonebookDownloadGivesEachHandsetItsVerdict() {
        const QString book = m_dir.filePath("book.csv");
        const Ran preview = ctl({"phonebook", "import", book, "--dry-run"});
        QCOMPARE(preview.exitCode, 0);
        // The spacing follows from the column widths: "ID" is 2 wide plus 2, so "1" gets three
        // spaces, and "用户名" is 6 wide plus 2, so "前台" gets four.
        QVERIFY(QString::fromUtf8(preview.out).contains(QStringLiteral("1   前台    新增")));
        QCOMPARE(ctl({"phonebook", "import", book}).exitCode, 0);

        QVERIFY(m_sim.ok("offline SIMHS00002"));
        const Ran ran = ctl({"--json", "phonebook", "download"});
        // Brought back before the checks, since a failing QCOMPARE leaves the function at once and
        // would leave the handset offline for the tests after it.
        QVERIFY(m_sim.ok("online SIMHS00002"));
        QCOMPARE(ran.exitCode, 0);
        const QJsonArray handsets = QJsonDocument::fromJson(ran.out).object().value("handsets").toArray();
        // The offline one was not online when the download started: it is owed no line.
        QCOMPARE(handsets.size(), Handsets - 1);
        // 1001 is the ID of SIMHS00002, the offline one, so it must not be listed even as a
        // failure.
        for (const QJsonValue& h : handsets) {
            QVERIFY(h.toObject().value("ok").toBool());
            QVERIFY(h.toObject().value("id").toInt() != 1001);
        }
    }

    void aPlanFileIsCheckedStoredAndPreviewedByFieldKey() {
        // True only if every byte was written. The QFile is destroyed on return, which flushes and
        // closes it before qelvoctl opens the same path.
        const auto write = [this](const char* name, const QByteArray& bytes) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write("short.csv", "1000,SIMHS00001\n"));
        // Tables within a list are separated by spaces, as a comma ends the field. The second row
        // serves all tables first and leaves its secondary list empty.
        QVERIFY(write("evening.csv", "ID,用户名,硬件序列号,优先服务桌台列表,次优服务桌台列表\n"
                                     "1000,,SIMHS00001,1 2,3\n1001,,SIMHS00002,全部服务,\n"));

        // The file's own line, said once.
        const Ran refused = ctl({"plan", "import", m_dir.filePath("short.csv")});
        QCOMPARE(refused.exitCode, 2);
        const QString why = QString::fromUtf8(refused.err);
        QVERIFY2(why.startsWith(QStringLiteral("qelvoctl: 无法导入服务安排：第 1 行：")), qPrintable(why));
        // The line number must appear once, not again when the outer message wraps the inner one.
        QCOMPARE(why.count(QStringLiteral("第 1 行")), 1);

        QCOMPARE(ctl({"plan", "import", m_dir.filePath("evening.csv"), "--dry-run"}).exitCode, 0);
        // The dry run passed its checks but stored nothing, so there is still no plan.
        QCOMPARE(QJsonDocument::fromJson(ctl({"--json", "plan", "list"}).out).array().size(), 0);
        QCOMPARE(ctl({"plan", "import", m_dir.filePath("evening.csv")}).exitCode, 0);
        // The plan is found as "evening", the file's name without its extension.
        const QJsonArray shown =
            QJsonDocument::fromJson(ctl({"--json", "plan", "show", "evening"}).out).array();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].toObject().value("priority_tables").toString(), QStringLiteral("1 2"));
        QCOMPARE(shown[0].toObject().value("secondary_tables").toString(), QStringLiteral("3"));
        QCOMPARE(shown[1].toObject().value("priority_tables").toString(), QStringLiteral("全部服务"));

        // Programs read the fields by their keys, in any language.
        qputenv("LANGUAGE", "en");
        // Run in English on purpose: a field given by its translated title instead of its key
        // would fail the comparison below.
        const Ran preview = ctl({"--json", "plan", "apply", "evening", "--dry-run"});
        qputenv("LANGUAGE", "zh_CN");
        QCOMPARE(preview.exitCode, 0);
        QStringList fields;
        for (const QJsonValue& row : QJsonDocument::fromJson(preview.out).object().value("preview").toArray())
            fields << row.toObject().value("serial").toString() + u' ' +
                          row.toObject().value("field").toString();
        // Sorted so that the test does not depend on the order of the preview's rows.
        fields.sort();
        // Three rows for two handsets: the empty user names and the empty secondary list of
        // SIMHS00002 give none.
        QCOMPARE(fields, (QStringList{"SIMHS00001 priority_tables", "SIMHS00001 secondary_tables",
                                      "SIMHS00002 priority_tables"}));
    }

    // The expected text is compared as a prefix, which lets the row about an ID already held leave
    // out the end of its message.
    void setIdIsForOneTerminalWithTheDialogsChecks_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("more than one device")
            << QStringList{"set", "--id", "1000-1001", "id=1500"}
            << "qelvoctl: field 'id' is not one every selected device has (id: one terminal)";
        QTest::newRow("a base station") << QStringList{"set", "--kind", "bs", "id=1500"}
                                        << "qelvoctl: field 'id' is not one every selected device has "
                                           "(id: one terminal)";
        QTest::newRow("a handset's ID below its range")
            << QStringList{"set", "--serial", "SIMHS00001", "id=5"}
            << QStringLiteral("qelvoctl: 手持机的 ID 须为 1000 到 3000 之间的整数。");
        // 1000 is the first value past a desktop unit's range and would be valid for a handset, so
        // the check has to go by the kind of the device.
        QTest::newRow("a desktop unit's ID above its range")
            << QStringList{"set", "--serial", "SIMDT00001", "id=1000"}
            << QStringLiteral("qelvoctl: 桌面机的 ID 须为 1 到 999 之间的整数。");
        // 1001 is in range for a handset but belongs to SIMHS00002.
        QTest::newRow("held by another terminal") << QStringList{"set", "--serial", "SIMHS00001", "id=1001"}
                                                  << QStringLiteral("qelvoctl: ID 1001 已被终端 SIMHS00002");
        // Before the device is considered, the value need only be a terminal ID of either kind: 1
        // to 999 for desktop units and 1000 to 3000 for handsets, hence 1 to 3000.
        QTest::newRow("not a number") << QStringList{"set", "--serial", "SIMHS00001", "id=x"}
                                      << "qelvoctl: id: id takes a terminal ID from 1 to 3000, not 'x'";
    }

    void setIdIsForOneTerminalWithTheDialogsChecks() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        // Every terminal's ID is kept, so that a refused command which still moved some other
        // terminal is noticed.
        const QMap<QString, int> before = ids();
        const Ran ran = ctl(arguments);
        QCOMPARE(ran.exitCode, 2);
        QVERIFY2(QString::fromUtf8(ran.err).startsWith(line), ran.err.constData());
        // One line break in all: the message is a single line, even though only its beginning is
        // compared.
        QCOMPARE(ran.err.count('\n'), 1);
        QCOMPARE(ids(), before);
    }

    void setIdMovesOneTerminalAndConfirmsIt() {
        const Ran ran = ctl({"--json", "set", "--serial", "SIMHS00012", "id=1500"});
        QCOMPARE(ran.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(ran.out).object().value("succeeded").toInt(), 1);
        // Asked of kvsim, so the new ID is known to have reached the device and not just the
        // report.
        QCOMPARE(m_sim.device("SIMHS00012").value("id").toInt(), 1500);
        // The old ID is given back, which keeps the handsets on 1000 to 1011 for the tests that
        // follow.
        const Ran back = ctl({"set", "--serial", "SIMHS00012", "id=1011"});
        QCOMPARE(back.exitCode, 0);
        QCOMPARE(m_sim.device("SIMHS00012").value("id").toInt(), 1011);
    }

    // Titles of two words are written as two entries, because header() splits at spaces.
    void listsTakeTheOverviewsColumnsAndTheRosterAsStored_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("list") << QStringList{"list"} << QByteArray("zh_CN")
                              << QStringList{"类型", "序列号", "ID", "名称", "信道", "状态", "最后通信"};
        QTest::newRow("list in English")
            << QStringList{"list", "handsets"} << QByteArray("en")
            << QStringList{"Kind", "Serial", "ID", "Name", "Channel", "Status", "Last", "heard"};
        QTest::newRow("roster") << QStringList{"list", "roster"} << QByteArray("zh_CN")
                                << QStringList{"类型", "序列号",   "ID",      "名称",
                                               "信道", "首次通信", "最后通信"};
        QTest::newRow("roster in English")
            << QStringList{"list", "roster"} << QByteArray("en")
            << QStringList{"Kind", "Serial", "ID", "Name", "Channel", "First", "heard", "Last", "heard"};
    }

    void listsTakeTheOverviewsColumnsAndTheRosterAsStored() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, language);
        QFETCH(QStringList, columns);
        qputenv("LANGUAGE", language);
        const Ran ran = ctl(arguments);
        // Restored before the checks, so that a failure does not carry English over to the next
        // row or test.
        qputenv("LANGUAGE", "zh_CN");
        QCOMPARE(ran.exitCode, 0);
        QCOMPARE(header(ran.out), columns);
    }

    // The extra row copies the record of SIMHS00003 under a new serial with fixed times. Serials
    // are kept as BLOBs, and SQLite never finds a BLOB equal to a TEXT, so the statements cast on
    // insert and on comparison.
    void listRosterGivesEveryStoredDeviceWithItsContactTimes() {
        // A device the console keeps but that no longer answers: stored, with its times.
        QVERIFY(sql("INSERT INTO roster (kind, serial, device_id, name, record, first_heard, last_heard) "
                    "SELECT kind, CAST('GONE00001' AS BLOB), 2999, name, record, 1700000000, 1700003600 "
                    "FROM roster WHERE CAST(serial AS TEXT) = 'SIMHS00003'"));
        const Ran ran = ctl({"--json", "list", "roster"});
        QVERIFY(sql("DELETE FROM roster WHERE CAST(serial AS TEXT) = 'GONE00001'"));
        QCOMPARE(ran.exitCode, 0);
        const QJsonArray devices = QJsonDocument::fromJson(ran.out).array();
        // The 15 devices of the simulator and the one added by hand.
        QCOMPARE(devices.size(), m_sim.list().size() + 1);
        for (const QJsonValue& d : devices) {
            QVERIFY(!d.toObject().value("first_heard").toString().isEmpty());
            // The roster is what was stored, so it makes no statement about who is answering now.
            QVERIFY(!d.toObject().contains("online"));
        }
        const auto gone = std::find_if(devices.begin(), devices.end(), [](const QJsonValue& d) {
            return d.toObject().value("serial").toString() == "GONE00001";
        });
        // Checked before gone is dereferenced below.
        QVERIFY(gone != devices.end());
        // Formatted in this process's local time zone, so the expected text is not tied to one
        // zone. The two times lie 3600 seconds, one hour, apart.
        QCOMPARE(gone->toObject().value("first_heard").toString(),
                 QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(gone->toObject().value("last_heard").toString(),
                 QDateTime::fromSecsSinceEpoch(1700003600).toString("yyyy-MM-dd HH:mm:ss"));
    }

    // A temporary trigger makes SQLite abort each insert into the phone book, so the file is valid
    // but cannot be stored. The same import must succeed once the trigger is gone.
    void anImportThatCouldNotBeStoredSaysSo() {
        QFile file(m_dir.filePath("more.csv"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ID,用户名\n7,吧台\n");
        file.close();
        QVERIFY(
            sql("CREATE TRIGGER refuse BEFORE INSERT ON phonebook BEGIN SELECT RAISE(ABORT, 'full'); END"));
        const Ran refused = ctl({"--json", "phonebook", "import", file.fileName()});
        // Dropped before the checks, so that a failing one does not leave the phone book refusing
        // entries.
        QVERIFY(sql("DROP TRIGGER refuse"));
        // 3 sets a failure to store apart from refused input, which ends with 2.
        QCOMPARE(refused.exitCode, 3);
        // The default is the opposite of what is expected, so a reply without "stored" fails
        // instead of passing; the check after the second import does the same.
        QCOMPARE(QJsonDocument::fromJson(refused.out).object().value("stored").toBool(true), false);

        const Ran stored = ctl({"--json", "phonebook", "import", file.fileName()});
        QCOMPARE(stored.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(stored.out).object().value("stored").toBool(false), true);
    }

    // Covers lists, previews, verdicts and refusals, as their texts come from different places.
    // The exit code may differ from row to row and is not compared.
    void speaksEnglishUnderLanguageEn_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("firstLineOnly"); // the journal's rows are kept as they were written
        QTest::newRow("list") << QStringList{"list"} << false;
        QTest::newRow("journal headings") << QStringList{"journal"} << true;
        QTest::newRow("plans") << QStringList{"plan", "list"} << false;
        QTest::newRow("import preview")
            << QStringList{"phonebook", "import", m_dir.filePath("book.csv"), "--dry-run"} << false;
        QTest::newRow("write preview")
            << QStringList{"set", "--kind", "handsets", "roam_mode=0", "roam_list=1,2", "--dry-run"} << false;
        // Moving the handsets off the base station's channel brings up the question, which is
        // refused here for lack of --yes.
        QTest::newRow("question refused") << QStringList{"set", "--kind", "handsets", "channel=77"} << false;
        QTest::newRow("value refused") << QStringList{"set", "--kind", "handsets", "channel=200"} << false;
        QTest::newRow("verdicts") << QStringList{"set", "--serial", "SIMHS00001,SIMHS00002", "roam_mode=0"}
                                  << false;
    }

    void speaksEnglishUnderLanguageEn() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, firstLineOnly);
        qputenv("LANGUAGE", "en");
        const Ran ran = ctl(arguments);
        qputenv("LANGUAGE", "zh_CN");
        QVERIFY2(ran.exitCode >= 0, "qelvoctl did not end");
        // Both streams are searched, since refusals go to standard error and tables to standard
        // output.
        QString text = QString::fromUtf8(ran.out + ran.err);
        // Empty output contains no Chinese either and would otherwise pass.
        QVERIFY2(!text.trimmed().isEmpty(), "nothing printed");
        if (firstLineOnly)
            text = text.section(u'\n', 0, 0);
        // Names come from the devices and the phone book as they are.
        for (const QJsonObject& d : m_sim.list())
            if (const QString name = d.value("user_name").toString(); !name.isEmpty())
                text.remove(name);
        // The two entries of book.csv, which the import preview prints as they stand.
        for (const char* name : {"前台", "厨房"})
            text.remove(QString::fromUtf8(name));
        QVERIFY2(!hasChinese(text), qPrintable(text));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(CtlE2eTest)
#include "CtlE2eTest.moc"
