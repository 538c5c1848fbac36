// The base-station page and settings dialog over the real libraries, against kvsim on loopback
// with real timers: the page's one-second presence poll and the simulator's announcements.

#include "basestation/BsListModel.h"
#include "basestation/CBsCfgDlg.h"
#include "basestation/CBsListDlg.h"
#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "tests/support/JournalRows.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

using qelvo::test::KvSimProcess;
using qelvo::test::PromptRecorder;

namespace {

constexpr int Stations = 3;
constexpr int SettleMs = 10000;

// A loopback UDP port nobody holds right now, for the console's own socket.
quint16 freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace

class BsE2eTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<KvSimProcess> m_sim;
    qelvo::ports::LibraryPorts m_device;
    std::unique_ptr<CBsListDlg> m_page;
    QStringList m_serials; // the simulator's base stations, in its own order

    int rowOf(const QString& serial) const { return m_page->model().findSerial(serial.toLatin1()); }
    QString channelShown(const QString& serial) const {
        return m_page->model().cell(rowOf(serial), BsListModel::ChannelColumn);
    }

    // Opens the settings dialog from the page for serial and runs work inside its modal loop. A
    // dialog still open after the deadline is closed, so a broken run fails instead of hanging.
    bool openFromPage(const QString& serial, const std::function<void(CBsCfgDlg&)>& work) {
        const int row = rowOf(serial);
        if (row < 0)
            return false;
        m_page->list()->selectRow(row);
        return qelvo::test::runModal<CBsCfgDlg>([&] { m_page->openSelected(); }, work);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const quint16 consolePort = freeLoopbackPort();
        QVERIFY(consolePort != 0);
        const QByteArray console = "127.0.0.1:" + QByteArray::number(consolePort);
        // Base stations announce to the console on their own, every 300 ms here; a written one is
        // silent for 1.5 s while it restarts, less than the time the service keeps it online.
        m_sim = std::make_unique<KvSimProcess>(QStringList{"--base-stations", QString::number(Stations),
                                                           "--console", QString::fromLatin1(console),
                                                           "--announce-ms", "300", "--restart-ms", "1500"});
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
        for (const QJsonObject& device : m_sim->list()) {
            if (device["kind"].toString() == QStringLiteral("base_station"))
                m_serials << device["serial"].toString();
        }
        QCOMPARE(m_serials.size(), Stations);

        qelvo::test::pointServiceAt(*m_sim, m_dir, console);
        QCOMPARE(KvSrvInitialize(), 0);

        m_page = std::make_unique<CBsListDlg>(m_device);
        qelvo::relay::setBsPage(m_page.get());
        m_page->resize(812, 550);
        m_page->show();
        m_page->initialise();
    }
    void cleanupTestCase() {
        qelvo::relay::setBsPage(nullptr);
        m_page.reset();
        m_sim.reset();
    }

    void stationsAppearByThemselves() {
        QTRY_COMPARE_WITH_TIMEOUT(m_page->model().rowCount(), Stations, SettleMs);
        for (const QString& serial : m_serials) {
            const QJsonObject held = m_sim->device(serial);
            const int row = rowOf(serial);
            QVERIFY2(row >= 0, qPrintable(serial));
            QCOMPARE(m_page->model().cell(row, BsListModel::ChannelColumn),
                     QString::number(held["channel"].toInt()));
            QCOMPARE(m_page->model().cell(row, BsListModel::CommPasswordColumn),
                     QString::number(held["comm_password"].toInteger()));
            QCOMPARE(m_page->model().cell(row, BsListModel::IpAddressColumn), held["ip"].toString());
        }
    }

    void anOfflineStationLeavesAndReturns() {
        QTRY_COMPARE_WITH_TIMEOUT(m_page->model().rowCount(), Stations, SettleMs);
        const QString first = m_serials[0], third = m_serials[2];
        // Removals are counted in the page's own presence ticks, which a loaded machine may space out.
        auto* presence = m_page->findChild<QTimer*>("presenceTimer");
        QVERIFY(presence);
        int ticks = 0;
        QList<int> removedAt;
        const auto counting = connect(presence, &QTimer::timeout, this, [&] { ++ticks; });
        const auto removals =
            connect(&m_page->model(), &QAbstractItemModel::rowsRemoved, this, [&] { removedAt << ticks; });
        QVERIFY(m_sim->ok("offline " + first));
        QVERIFY(m_sim->ok("offline " + third));
        // The service keeps a silent station for a few seconds; the poll then takes one row a tick.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(first) < 0 && rowOf(third) < 0, SettleMs);
        disconnect(removals);
        disconnect(counting);
        QCOMPARE(m_page->model().rowCount(), Stations - 2);
        QVERIFY(rowOf(m_serials[1]) >= 0);
        // Both fell silent together, yet they leave on two ticks.
        QCOMPARE(removedAt.size(), 2);
        QVERIFY2(
            removedAt[1] > removedAt[0],
            qPrintable(QStringLiteral("removed on ticks %1 and %2").arg(removedAt[0]).arg(removedAt[1])));

        QVERIFY(m_sim->ok("online " + first));
        QVERIFY(m_sim->ok("online " + third));
        QTRY_COMPARE_WITH_TIMEOUT(m_page->model().rowCount(), Stations, SettleMs);
    }

    void aNewChannelIsWrittenAndShownAfterTheRestart() {
        const QString serial = m_serials[1];
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(serial) >= 0, SettleMs);
        const QJsonObject before = m_sim->device(serial);
        const QString newChannel =
            before["channel"].toInt() == 99 ? QStringLiteral("98") : QStringLiteral("99");

        PromptRecorder prompts;
        QString shownSerial, shownChannel;
        QVERIFY(openFromPage(serial, [&](CBsCfgDlg& dialog) {
            shownSerial = QString::fromLatin1(dialog.serial());
            auto* channel = dialog.findChild<QLineEdit*>("channelEdit");
            shownChannel = channel->text();
            channel->setText(newChannel);
            dialog.findChild<QPushButton*>("setButton")->click();
        }));
        QCOMPARE(shownSerial, serial);
        QCOMPARE(shownChannel, QString::number(before["channel"].toInt()));
        QCOMPARE(prompts.texts, QStringList({CBsCfgDlg::RestartText}));
        QVERIFY(rowOf(serial) < 0); // dropped before the dialog closed

        QTRY_COMPARE_WITH_TIMEOUT(m_sim->device(serial)["channel"].toInt(), newChannel.toInt(), SettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(channelShown(serial), newChannel, SettleMs);
        const QJsonObject after = m_sim->device(serial);
        for (const char* kept : {"comm_password", "area_password", "ip", "subnet_mask", "gateway", "server",
                                 "proxy1", "proxy2", "proxy3", "reserved4", "reserved12", "version"})
            QCOMPARE(after[kept], before[kept]);
        QCOMPARE(after["reserved40"].toInt(), 0);

        // The journal holds the write with its one changed field, and that the station came back.
        QTRY_COMPARE_WITH_TIMEOUT(qelvo::test::newestJournal(m_device, KV_JOURNAL_BS_WRITE, serial).outcome,
                                  QStringLiteral("基站重启后已重新连接"), SettleMs);
        QCOMPARE(qelvo::test::newestJournal(m_device, KV_JOURNAL_BS_WRITE, serial).changes,
                 QStringLiteral("频道: %1 -> %2").arg(before["channel"].toInt()).arg(newChannel));
    }
};

QTEST_MAIN(BsE2eTest)

#include "basestation_e2e_test.moc"
