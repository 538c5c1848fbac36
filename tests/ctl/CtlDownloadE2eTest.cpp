// `qelvoctl phonebook download` and the window's download sequence on the same kvsim venue: one
// handset offline before either starts, one that falls deaf once the run has begun. Both must list
// the same handsets with the same verdicts, real timers on both sides.

#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/VenueSteps.h"
#include "venue/DownloadSequence.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qelvo;
using qelvo::test::KvSimProcess;

namespace {

constexpr int Handsets = 8;
const QString Offline = QStringLiteral("SIMHS00005"); // ID 1004: not online when either run starts
const QString Deaf = QStringLiteral("SIMHS00003");    // ID 1002: online at the start, then hears nothing
// A download is 18 ticks of 200 ms and 7 of 1000 ms, about 10.6 s, after qelvoctl's hearing.
constexpr int RunTimeoutMs = 40000;

/** "1000 成功" per handset, in the order listed. */
QStringList lines(const std::vector<HandsetVerdict>& verdicts) {
    QStringList out;
    for (const HandsetVerdict& v : verdicts)
        out << QStringLiteral("%1 %2").arg(v.id).arg(DownloadSequence::verdictText(v));
    return out;
}

} // namespace

class CtlDownloadE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{
        {"--handsets", QString::number(Handsets), "--base-stations", "1", "--announce-ms", "200"}};
    ports::LibraryPorts m_ports;

    /** The lines of qelvoctl's table after its header, "1000 成功" each; the deaf one goes deaf once
     * qelvoctl says the download has started. */
    QStringList ctlDownload(int* exitCode) {
        QProcess ctl;
        ctl.start(QStringLiteral(QELVO_CTL_PATH), {"--wait", "1500", "phonebook", "download"});
        QByteArray out;
        bool deafened = false;
        QElapsedTimer clock;
        clock.start();
        while (ctl.state() != QProcess::NotRunning && clock.elapsed() < RunTimeoutMs) {
            ctl.waitForReadyRead(100);
            out += ctl.readAllStandardOutput();
            if (!deafened && QString::fromUtf8(out).contains(QStringLiteral("正在下载通讯录")))
                deafened = m_sim.ok("loss 1 " + Deaf);
        }
        if (!ctl.waitForFinished(1000)) {
            ctl.kill();
            ctl.waitForFinished();
        }
        out += ctl.readAllStandardOutput();
        *exitCode = deafened && ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
        QStringList rows;
        const QStringList printed = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
        const qsizetype header = printed.indexOf(QRegularExpression(QStringLiteral("^ID +结果$")));
        for (qsizetype i = header + 1; header >= 0 && i < printed.size(); ++i)
            rows << printed[i].simplified();
        return rows;
    }

    /** The window's sequence over this process's libraries, the deaf one deaf once it has started. */
    QStringList windowDownload() {
        DownloadSequence sequence(m_ports);
        QEventLoop loop;
        connect(&sequence, &DownloadSequence::stateChanged, &loop, [&](DownloadSequence::State state) {
            if (state == DownloadSequence::State::Idle)
                loop.quit();
        });
        if (sequence.start() != DownloadSequence::StartResult::Started)
            return {QStringLiteral("not started: ") + sequence.refusalText()};
        if (!m_sim.ok("loss 1 " + Deaf))
            return {QStringLiteral("kvsim did not take the loss")};
        QTimer::singleShot(RunTimeoutMs, &loop, &QEventLoop::quit); // never hang the suite
        loop.exec();
        return lines(sequence.verdicts());
    }

    /** Waits until this process's service holds every handset but the offline one as online. */
    bool hearTheOnlineHandsets() {
        std::vector<venue::KnownDevice> handsets;
        for (const QJsonObject& d : m_sim.list())
            if (d.value("kind").toString() == "handset" && d.value("serial").toString() != Offline)
                handsets.push_back(
                    {.kind = venue::DeviceKind::Handset, .serial = d.value("serial").toString().toUtf8()});
        std::vector<venue::KnownDevice*> pointers;
        for (venue::KnownDevice& d : handsets)
            pointers.push_back(&d);
        return test::hearAll(m_ports, pointers);
    }

private slots:
    void initTestCase() {
        // Offline before this process's service starts, so that neither console ever hears it.
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        QVERIFY(m_sim.ok("offline " + Offline));
        test::pointServiceAt(m_sim, m_dir);
        KvSrvInitialize();
        qputenv("LANGUAGE", "zh_CN");
        QFile book(m_dir.filePath("book.csv"));
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("ID,用户名\n1,前台\n2,厨房\n3,吧台\n");
        book.close();
        QProcess import;
        import.start(QStringLiteral(QELVO_CTL_PATH), {"phonebook", "import", m_dir.filePath("book.csv")});
        QVERIFY(import.waitForFinished(RunTimeoutMs));
        QCOMPARE(import.exitCode(), 0);
    }

    void cleanupTestCase() { m_sim.stop(); }

    void qelvoctlGivesTheWindowsVerdictsPerHandset() {
        QStringList expected;
        for (int id = 1000; id < 1000 + Handsets; ++id)
            if (id != 1004)
                expected << QStringLiteral("%1 %2").arg(id).arg(id == 1002 ? DownloadSequence::SentText
                                                                           : DownloadSequence::SuccessText);

        int exitCode = -1;
        const QStringList ctl = ctlDownload(&exitCode);
        QVERIFY(m_sim.ok("loss 0 " + Deaf));
        QCOMPARE(exitCode, 1);

        QVERIFY(hearTheOnlineHandsets());
        const QStringList window = windowDownload();
        QVERIFY(m_sim.ok("loss 0 " + Deaf));

        QCOMPARE(window, expected); // the venue gives both verdicts, so the comparison means something
        QCOMPARE(ctl, window);
    }
};

QTEST_GUILESS_MAIN(CtlDownloadE2eTest)
#include "CtlDownloadE2eTest.moc"
