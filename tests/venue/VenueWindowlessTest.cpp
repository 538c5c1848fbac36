// venue/ without a window: a QCoreApplication hears a discovery through the report relay and runs
// the write engine over what it heard, against kvsim on loopback with a real timer.

#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/VenueSteps.h"
#include "venue/WriteEngine.h"

#include <QCoreApplication>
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
    }

    void cleanupTestCase() {
        m_watching.reset();
        m_sim.stop();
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
