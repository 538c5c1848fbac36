// Writes from qelvoctl while a PIN for writes is set, against kvsim: the PIN from a descriptor,
// a wrong one, none on a pipe, and the lock; a refusal sends nothing and is journalled.

#include "device/api/KvService.h"
#include "tests/support/KvSimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using qelvo::test::KvSimProcess;

namespace {

struct Ran {
    int exitCode = -1;
    QString err;
    QByteArray out;
};

} // namespace

class CtlPinE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{
        {"--desktops", "0", "--handsets", "2", "--base-stations", "1", "--announce-ms", "200"}};

    Ran ctl(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.start(QStringLiteral(QELVO_CTL_PATH), QStringList{"--wait", "800"} + arguments);
        process.write(input);
        process.closeWriteChannel();
        Ran ran;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return ran;
        }
        ran.exitCode = process.exitCode();
        ran.err = QString::fromUtf8(process.readAllStandardError());
        ran.out = process.readAllStandardOutput();
        return ran;
    }

    int received() {
        const QStringList reply = m_sim.command("stats");
        return reply.isEmpty()
                   ? -1
                   : QJsonDocument::fromJson(reply.first().toUtf8()).object().value("received").toInt();
    }

    int channelOf(const QString& serial) { return m_sim.device(serial).value("channel").toInt(); }

    /** A write the PIN keeps shut: exit 2, one line, and nothing more reaches the venue. */
    void expectRefused(const QStringList& pinArguments, const QByteArray& input, const QString& part) {
        const int before = received();
        const int channel = channelOf("SIMHS00001");
        const Ran ran = ctl(
            QStringList{"set", "--serial", "SIMHS00001"} + pinArguments + QStringList{"channel=71"}, input);
        QCOMPARE(ran.exitCode, 2);
        QVERIFY2(ran.err.startsWith("qelvoctl: 写入被拒绝") && ran.err.count(u'\n') == 1,
                 qPrintable(ran.err));
        QVERIFY2(ran.err.contains(part), qPrintable(ran.err));
        QVERIFY(!ran.err.contains("2468"));
        QCOMPARE(channelOf("SIMHS00001"), channel);
        // Hearing the venue is all that went out: discoveries, never a write.
        QVERIFY(received() - before < 20);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        qelvo::test::pointServiceAt(m_sim, m_dir);
        qputenv("LANGUAGE", "zh_CN");
        qputenv("KVSERVICE_WRITE_PIN_FILE", QFile::encodeName(m_dir.filePath("write.pin")));
        char error[256] = {};
        QVERIFY2(KvSrvSetWritePin("2468", error, sizeof error) == 0, error);
    }

    void cleanupTestCase() { m_sim.stop(); }

    void noPinOnAPipeIsRefused() { expectRefused({}, "2468\n", "未输入写入口令"); }

    void aWrongPinIsRefused() { expectRefused({"--pin-fd", "0"}, "1111\n", "写入口令不对"); }

    void theRightPinWrites() {
        const Ran ran =
            ctl({"set", "--yes", "--serial", "SIMHS00001", "--pin-fd", "0", "channel=72"}, "2468\n");
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.err));
        QCOMPARE(channelOf("SIMHS00001"), 72);
    }

    void fiveWrongPinsLockWrites() {
        // One line for each try; the lock comes before the right PIN is even read.
        expectRefused({"--pin-fd", "0"}, "1\n2\n3\n4\n5\n2468\n", "锁定");
    }

    void everyRefusalIsJournalled() {
        const Ran ran = ctl({"--json", "journal"});
        QCOMPARE(ran.exitCode, 0);
        QVERIFY(ran.out.count("写入被拒绝") >= 3);
        QVERIFY(!ran.out.contains("2468"));
    }
};

QTEST_GUILESS_MAIN(CtlPinE2eTest)
#include "CtlPinE2eTest.moc"
