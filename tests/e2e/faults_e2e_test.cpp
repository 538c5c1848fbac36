// Faults the console survives, against kvsim as a child process with real timers: a terminal that
// goes offline, restarts or answers late while its settings are written, kvsim killed and started
// again, and a flood of junk datagrams at the service's port.

#include "app/CQelvoDlg.h"
#include "basestation/BsListModel.h"
#include "basestation/CBsListDlg.h"
#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "device/service/Library.h"
#include "device/service/ingest/DeviceService.h"
#include "device/service/wire/Protocol.h"
#include "terminal/CDesktopCfg.h"
#include "tests/e2e/RoadSteps.h"
#include "tests/support/KvSimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <set>

using namespace qelvo;
using qelvo::test::KvSimProcess;

namespace {

constexpr int Desktops = 4;
constexpr int Handsets = 2;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Bytes waiting in the receive queue of this host's UDP socket on port, from /proc/net/udp; -1
// when no socket has that port.
long udpReceiveQueue(quint16 port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the column titles
    while (std::getline(table, line)) {
        // "  sl: 0100007F:PORT 00000000:0000 07 TX:RX ..."; every field is hexadecimal.
        unsigned localPort = 0, rx = 0;
        if (std::sscanf(line.c_str(), "%*d: %*x:%x %*x:%*x %*x %*x:%x", &localPort, &rx) == 2 &&
            localPort == port)
            return static_cast<long>(rx);
    }
    return -1;
}

} // namespace

class FaultsE2eTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--base-stations", "2", "--desktops", QString::number(Desktops), "--handsets",
                        QString::number(Handsets), "--announce-ms", "500"}};
    qelvo::ports::LibraryPorts m_device;
    std::unique_ptr<CQelvoDlg> m_window;

    CTerminalListDlg& terminals() { return *m_window->terminalPage(); }
    const BsListModel& baseStations() { return m_window->baseStationPage()->model(); }
    QString desktopSerial(int id) {
        for (const QJsonObject& d : m_sim.list())
            if (d.value("id").toInt() == id)
                return d.value("serial").toString();
        return {};
    }
    // Writes a new name into the listed desktop unit with that ID; faults(applyTicks) runs after each
    // tick.
    QStringList rename(int id, const QString& name, const std::function<void(int)>& faults) {
        return test::applyToRow<CDesktopCfg>(
            terminals(), desktopSerial(id),
            [&](CDesktopCfg& dlg) { dlg.findChild<QLineEdit*>("userNameEdit")->setText(name); }, faults);
    }
    QString heldName(int id) { return m_sim.device(desktopSerial(id)).value("user_name").toString(); }
    // A control command reaches kvsim on a channel of its own and could overtake a datagram the
    // console sent just before it: kvsim reads and handles what waits in its socket under the lock a
    // command takes, so once the socket is empty every datagram sent so far counts before the next
    // command. Polled without running the event loop, which would tick the sequence meanwhile.
    bool simHasReadEverySentDatagram() {
        for (int i = 0; i < test::RoadTimeoutMs / 10; ++i) {
            if (udpReceiveQueue(m_sim.port()) == 0)
                return true;
            ::usleep(10000);
        }
        return false;
    }
    // The answers kvsim holds back to send later; -1 when it gives no figure.
    int simQueued() {
        const QStringList reply = m_sim.command(QStringLiteral("stats"));
        return reply.size() == 2
                   ? QJsonDocument::fromJson(reply[0].toUtf8()).object().value("queued").toInt(-1)
                   : -1;
    }

private slots:
    void initTestCase() {
        QString why;
        m_window = test::startConsole(m_sim, m_dir, m_device, CQelvoDlg::TerminalTab, why);
        QVERIFY2(m_window, qPrintable(why));
    }

    // A case that failed half-way leaves no unit offline or slow for the next one.
    void cleanup() {
        for (const QJsonObject& d : m_sim.list())
            m_sim.ok("online " + d.value("serial").toString());
        m_sim.ok("delay 0");
    }

    void cleanupTestCase() {
        m_window.reset();
        m_sim.stop();
    }

    // What the verdict says is what the terminal holds, whatever it did during the sequence; and
    // every run ends with the dialog closed.
    void applySequenceTellsTheTruth_data() {
        QTest::addColumn<int>("offlineAt"); // after this apply tick the unit goes silent (-1: never)
        QTest::addColumn<int>("onlineAt");  // and after this one it is back (-1: never)
        QTest::addColumn<int>("delayMs");   // how late every answer leaves kvsim
        QTest::addColumn<bool>("takesWrite");
        QTest::addColumn<bool>("succeeds");
        // Offline after the second copy, so that the first has surely reached kvsim.
        QTest::newRow("offline after the first writes") << 3 << -1 << 0 << true << false;
        QTest::newRow("restarts and misses every write") << 1 << 5 << 0 << false << false;
        QTest::newRow("restarts after the writes") << 5 << 8 << 0 << true << true;
        QTest::newRow("answers 3 s late") << -1 << -1 << 3000 << true << true;
        QTest::newRow("answers after the last attempt") << -1 << -1 << 8000 << true << false;
    }
    void applySequenceTellsTheTruth() {
        QFETCH(int, offlineAt);
        QFETCH(int, onlineAt);
        QFETCH(int, delayMs);
        QFETCH(bool, takesWrite);
        QFETCH(bool, succeeds);
        static int run = 0;
        const int id = 1 + run % Desktops;
        const QString name = QStringLiteral("试%1").arg(++run);
        const QString before = heldName(id);
        const QString serial = desktopSerial(id);
        // Each case may run on its own (a CTest entry each): the unit is listed before it is opened.
        QVERIFY(test::listTerminal(terminals(), m_device, serial));

        bool commandsOk = true;
        const QStringList prompts = rename(id, name, [&](int ticks) {
            if (ticks == 1 && delayMs > 0)
                commandsOk = m_sim.ok(QStringLiteral("delay %1").arg(delayMs)) && commandsOk;
            if (ticks == offlineAt)
                commandsOk = simHasReadEverySentDatagram() && m_sim.ok("offline " + serial) && commandsOk;
            if (ticks == onlineAt)
                commandsOk = simHasReadEverySentDatagram() && m_sim.ok("online " + serial) && commandsOk;
        });
        QVERIFY(commandsOk);
        QCOMPARE(prompts, QStringList{succeeds ? ApplySequence::SuccessText : ApplySequence::FailureText});
        QCOMPARE(heldName(id), takesWrite ? name : before);
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        // Back online and answering in time, the unit is listed again with what it holds.
        QVERIFY(m_sim.ok("online " + serial) && m_sim.ok("delay 0"));
        // Late answers still on their way land first.
        QTRY_COMPARE_WITH_TIMEOUT(simQueued(), 0, delayMs + test::RoadTimeoutMs);
        QVERIFY(test::refreshAndWait(terminals()));
        const int row = terminals().model().rowOfSerial(serial.toLatin1());
        QVERIFY(row >= 0);
        QCOMPARE(terminals().model().terminal(row).userName, takesWrite ? name : before);
    }

    void killedSimulatorRecoversFromTheNextReports() {
        QVERIFY(test::refreshAndWait(terminals()));
        QCOMPARE(terminals().model().rowCount(), Desktops + Handsets);
        QTRY_COMPARE_WITH_TIMEOUT(baseStations().rowCount(), 2, 10000);

        m_sim.kill();
        QVERIFY(!m_sim.running());
        // Silent base stations leave the list one by one; a refresh finds no terminal.
        QTRY_COMPARE_WITH_TIMEOUT(baseStations().rowCount(), 0, 15000);
        QVERIFY(test::refreshAndWait(terminals()));
        QCOMPARE(terminals().model().rowCount(), 0);

        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        QVERIFY(test::refreshAndWait(terminals()));
        QCOMPARE(terminals().model().rowCount(), Desktops + Handsets);
        // The base stations speak again once kvsim has heard the console.
        QTRY_COMPARE_WITH_TIMEOUT(baseStations().rowCount(), 2, 10000);
    }

    void aFloodOfJunkChangesNothing() {
        svc::DeviceService* service = svc::Library::instance().service();
        QVERIFY(service);
        QVERIFY(test::refreshAndWait(terminals()));
        const std::set<QString> venue = [&] {
            std::set<QString> serials;
            for (const QJsonObject& d : m_sim.list())
                serials.insert(d.value("serial").toString());
            return serials;
        }();

        // Junk of every kind from a loopback sender: random bytes, well-formed reports of devices
        // that do not exist, then truncated, oversized and mutated copies of them.
        const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        QVERIFY(sender >= 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(service->localPort());
        std::mt19937 rng(20261221);
        std::vector<std::vector<std::uint8_t>> forged;
        for (int i = 0; i < 64; ++i) {
            TerminalCfg t{};
            std::snprintf(t.Serial, sizeof t.Serial, "FORGED-%d", i);
            t.Id = 1 + static_cast<uint32_t>(i) * 37 % 3000;
            forged.push_back(wire::encode(wire::TerminalReport{static_cast<uint16_t>(i), t}));
            forged.push_back(wire::encode(wire::BsReport{wire::makeSerial("FORGED-BS"), BsCfg{}}));
        }
        constexpr int FloodCount = 30000;
        const long rssBefore = residentKiB();
        const svc::ServiceStats before = service->stats();
        const auto started = std::chrono::steady_clock::now();
        int sent = 0;
        for (int i = 0;
             i < FloodCount && std::chrono::steady_clock::now() - started < std::chrono::seconds(20); ++i) {
            std::vector<std::uint8_t> d = forged[static_cast<std::size_t>(i) % forged.size()];
            switch (i % 4) {
            case 0: // random
                d.resize(std::uniform_int_distribution<std::size_t>(0, 600)(rng));
                for (auto& b : d)
                    b = static_cast<std::uint8_t>(rng());
                break;
            case 1: // truncated
                d.resize(std::uniform_int_distribution<std::size_t>(0, d.size() - 1)(rng));
                break;
            case 2: // oversized
                d.resize(std::uniform_int_distribution<std::size_t>(wire::kMaxDatagramSize + 1, 8000)(rng),
                         0xAB);
                break;
            default: // mutated, or whole
                for (int k = 0; k < 3 && i % 8 != 3; ++k)
                    d[std::uniform_int_distribution<std::size_t>(0, d.size() - 1)(rng)] ^=
                        static_cast<std::uint8_t>(1 + rng() % 255);
            }
            if (::sendto(sender, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0)
                ++sent;
            if (i % 200 == 199)
                QTest::qWait(2); // the console keeps running its loop meanwhile
        }
        ::close(sender);
        // Whatever the socket took in has been read and counted.
        QTRY_COMPARE_WITH_TIMEOUT(udpReceiveQueue(service->localPort()), 0L, test::RoadTimeoutMs);
        const svc::ServiceStats after = service->stats();
        const auto received = after.received - before.received;
        const auto dropped = after.droppedTotal() - before.droppedTotal();
        const long rssAfter = residentKiB();
        qInfo("flood: %d datagrams sent, %llu read by the service, %llu dropped, %llu delivered; RSS %ld -> "
              "%ld KiB",
              sent, static_cast<unsigned long long>(received), static_cast<unsigned long long>(dropped),
              static_cast<unsigned long long>(after.delivered - before.delivered), rssBefore, rssAfter);
        QVERIFY(sent > FloodCount / 2);
        QVERIFY(received > 0);
        // Everything read meanwhile was junk, apart from the base stations' own announcements.
        QVERIFY2(dropped + (after.delivered - before.delivered) >= received,
                 "a datagram neither dropped nor a report");
        QVERIFY(dropped >= received * 9 / 10);

        // No row for a device that does not exist, and a normal refresh still lists the venue.
        QTRY_COMPARE_WITH_TIMEOUT(relay::pendingReports(), 0, test::RoadTimeoutMs);
        QVERIFY(test::refreshAndWait(terminals()));
        std::set<QString> listed;
        for (int row = 0; row < terminals().model().rowCount(); ++row)
            listed.insert(terminals().model().terminal(row).serial);
        for (int row = 0; row < baseStations().rowCount(); ++row)
            listed.insert(baseStations().cell(row, BsListModel::SerialColumn));
        QVERIFY(listed == venue);
    }
};

QTEST_MAIN(FaultsE2eTest)
#include "faults_e2e_test.moc"
