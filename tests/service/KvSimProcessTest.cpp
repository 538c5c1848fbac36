// kvsim as a child process: the command line, the control channel, and kvprobe finding a venue
// through nothing but the two C headers.

#include "tests/support/KvSimProcess.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using qelvo::test::KvSimProcess;

// Runs the simulator as a real child process and checks it from outside: by its command line, by
// the replies on its control channel, and by what a separate probe program finds. Most tests start
// a simulator of their own, send it control lines and read the device list back as JSON. The rows
// of the control-line test share one simulator, started by the first row and kept in the test
// object until the end. Refused command lines are run as plain processes, since there the exit
// code and the error text are the result.
class KvSimProcessTest : public QObject {
    Q_OBJECT

    std::unique_ptr<KvSimProcess> shared_; // one simulator for the rows of a data-driven test

private slots:
    // Qt Test calls this once, after the last test function, so the shared simulator outlives
    // every row that uses it.
    void cleanupTestCase() { shared_.reset(); }

    void kvprobeDiscoversTheWholeVenue() {
        KvSimProcess sim({"--base-stations", "3", "--desktops", "20", "--handsets", "10"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        // Locals are destroyed in reverse order: the probe goes first, then its scratch home, and
        // the simulator it talks to last.
        QTemporaryDir home;
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The address is read from the running simulator, so start() has to come first;
        // setProcessEnvironment() in turn only affects a process started after it.
        env.insert("KVSERVICE_DEVICE_ADDR", QString::fromLatin1(sim.deviceAddr()));
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        probe.setProcessEnvironment(env);
        // 33 is 3 + 20 + 10. The probe's own limit of 10 s is shorter than the 20 s wait below,
        // which leaves it time to print its result and exit.
        probe.start(QStringLiteral(QELVO_KVPROBE_PATH), {"--expect", "33", "--timeout-ms", "10000"});
        QVERIFY(probe.waitForFinished(20000));
        const QByteArray out = probe.readAllStandardOutput();
        // The output is compared before the exit code, so a failure shows what the probe printed
        // instead of a bare number.
        QVERIFY2(out.contains("base stations: 3\ndesktops: 20\nhandsets: 10\ntotal: 33"), out.constData());
        QCOMPARE(probe.exitCode(), 0);
    }

    // The indexes rely on the list's order: the base station at 0, desktops at 1 and 2, handsets
    // at 3 and 4. Desktop IDs start at 1 and handset IDs at 1000.
    void listShowsEveryDeviceWithItsSettings() {
        KvSimProcess sim({"--base-stations", "1", "--desktops", "2", "--handsets", "2", "--channel", "88",
                          "--password", "4321"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const QList<QJsonObject> devices = sim.list();
        QCOMPARE(devices.size(), 5);
        QCOMPARE(devices[0]["kind"].toString(), "base_station");
        QCOMPARE(devices[0]["channel"].toInt(), 88);
        QCOMPARE(devices[1]["kind"].toString(), "desktop");
        QCOMPARE(devices[1]["id"].toInt(), 1);
        QCOMPARE(devices[1]["user_name"].toString(), QString::fromUtf8("1号桌"));
        QCOMPARE(devices[3]["kind"].toString(), "handset");
        QCOMPARE(devices[3]["id"].toInt(), 1000);
        QCOMPARE(devices[3]["comm_password"].toInt(), 4321);
        QCOMPARE(devices[3]["user_name"].toString(), QString::fromUtf8("张伟"));
        QCOMPARE(devices[3]["user_name_hex"].toString(), "d5c5ceb0"); // the GBK bytes
        QCOMPARE(devices[3]["phone_book_crc"].toArray().size(), 4);
    }

    // Each row is one line sent and the start of its reply. The rows run in this order on one
    // simulator, so a loss set by one row is still in force for the later ones.
    void controlLinesAnswerOkOrError_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reply");
        QTest::newRow("offline") << "offline SIMDT00001"
                                 << "ok";
        QTest::newRow("online") << "online SIMBS00001"
                                << "ok";
        QTest::newRow("loss") << "loss 0.25"
                              << "ok";
        QTest::newRow("device loss") << "loss 1 SIMHS00001"
                                     << "ok";
        QTest::newRow("unknown serial") << "offline NOPE"
                                        << "error unknown serial NOPE";
        QTest::newRow("loss above 1") << "loss 1.5"
                                      << "error loss must be a number from 0 to 1";
        QTest::newRow("loss not a number") << "loss much"
                                           << "error loss must be a number from 0 to 1";
        QTest::newRow("unknown command") << "reboot"
                                         << "error unknown command";
    }

    void controlLinesAnswerOkOrError() {
        QFETCH(QString, line);
        QFETCH(QString, reply);
        // Qt Test calls this function once per row on the same object, so only the first row finds
        // the pointer empty and starts the simulator.
        if (!shared_) {
            shared_ = std::make_unique<KvSimProcess>(
                QStringList{"--base-stations", "1", "--desktops", "1", "--handsets", "1"});
            QVERIFY2(shared_->start(), qPrintable(shared_->errorText()));
        }
        const QStringList got = shared_->command(line);
        QCOMPARE(got.size(), 1);
        // Only the beginning is compared, so a reply may carry more text after the expected words.
        QVERIFY2(got[0].startsWith(reply), qPrintable(got[0]));
    }

    void offlineAndOnlineShowInTheList() {
        KvSimProcess sim({"--desktops", "1"});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        QVERIFY(sim.ok("offline SIMDT00001"));
        QCOMPARE(sim.device("SIMDT00001")["online"].toBool(), false);
        QVERIFY(sim.ok("online SIMDT00001"));
        QCOMPARE(sim.device("SIMDT00001")["online"].toBool(), true);
        QVERIFY(sim.ok("quit"));
        // The reply to quit arrives while the process is still ending, so its end is waited for,
        // up to 5 s.
        QVERIFY(QTest::qWaitFor([&] { return !sim.running(); }, 5000));
    }

    void aVenueFileIsPlayedAsWritten() {
        QTemporaryDir dir;
        const QString path = dir.filePath("venue.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The channel and password stand once at the top; the devices below set neither, and the
        // checks expect 70 and 555 on them. WAITER-1 has no kind in the file, yet must be listed
        // as a handset with its ID of 1500.
        file.write(R"({"channel": 70, "comm_password": 555,
            "base_stations": [{"serial": "LOBBY-BS", "ip": "10.1.2.3", "reserved4": 7}],
            "terminals": [{"serial": "BAR-7", "id": 7, "user_name": "吧台"},
                          {"serial": "WAITER-1", "id": 1500, "user_name": "小李", "roam_list": [1, 2, 3],
                           "online": false}]})");
        // Closing writes out the buffered text; the child would otherwise find an empty or partial
        // file.
        file.close();
        KvSimProcess sim({"--venue", path});
        QVERIFY2(sim.start(), qPrintable(sim.errorText()));
        const QJsonObject bs = sim.device("LOBBY-BS");
        QCOMPARE(bs["ip"].toString(), "10.1.2.3");
        QCOMPARE(bs["channel"].toInt(), 70);
        QCOMPARE(bs["reserved4"].toInt(), 7);
        QCOMPARE(sim.device("BAR-7")["user_name"].toString(), QString::fromUtf8("吧台"));
        QCOMPARE(sim.device("BAR-7")["comm_password"].toInt(), 555);
        const QJsonObject waiter = sim.device("WAITER-1");
        QCOMPARE(waiter["kind"].toString(), "handset");
        QCOMPARE(waiter["online"].toBool(), false);
        QCOMPARE(waiter["roam_list"].toArray()[2].toInt(), 3);
    }

    void badCommandLinesAreRefusedWithAMessage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("any address") << QStringList{"--listen", "0.0.0.0:0"} << "only 127.0.0.0/8";
        QTest::newRow("LAN address") << QStringList{"--listen", "192.168.1.5:0"} << "only 127.0.0.0/8";
        QTest::newRow("LAN console") << QStringList{"--port", "0", "--console", "10.0.0.1:5000"}
                                     << "only 127.0.0.0/8";
        QTest::newRow("too many desktops") << QStringList{"--desktops", "1000"} << "--desktops";
        QTest::newRow("loss above 1") << QStringList{"--loss", "2"} << "--loss";
        QTest::newRow("unknown flag") << QStringList{"--frobnicate", "1"} << "unknown option";
        // This file does not exist either, but the expected message is the one about the conflict,
        // so that check has to win over reading the file.
        QTest::newRow("venue and counts")
            << QStringList{"--venue", "/nonexistent.json", "--desktops", "1"} << "exclude";
        QTest::newRow("missing venue") << QStringList{"--venue", "/nonexistent.json"} << "cannot read";
        // NAMEFILE is a placeholder: the scratch directory only exists once the test body runs,
        // which then puts the real path in.
        QTest::newRow("name too long") << QStringList{"--venue", "NAMEFILE"} << "at most 11";
    }

    void badCommandLinesAreRefusedWithAMessage() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString nameFile = dir.filePath("long.json");
        QFile f(nameFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Six characters make 12 bytes in GBK, one more than the 11 in the expected message.
        f.write(R"({"terminals": [{"serial": "T", "id": 3, "user_name": "一二三四五六"}]})");
        f.close();
        // QFETCH made a local copy, so the change stays in this row; rows without the placeholder
        // pass through unchanged.
        args.replaceInStrings("NAMEFILE", nameFile);
        QProcess p;
        p.start(KvSimProcess::executable(), args);
        // A simulator that accepted the arguments would keep running, and the test would fail here
        // after 5 s.
        QVERIFY(p.waitForFinished(5000));
        QVERIFY(p.exitCode() != 0);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(!p.readAllStandardOutput().contains("ready"));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(KvSimProcessTest)
#include "KvSimProcessTest.moc"
