// A console whose venue key is not the venue's, against kvsim with real timers: the base stations
// announce to the console's address, sealed with the venue's key; both refreshes end with nothing
// listed, and each says that what arrived was refused for its key.

#include "app/CQelvoDlg.h"
#include "basestation/BsListModel.h"
#include "basestation/CBsListDlg.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "device/service/wire/VenueKey.h"
#include "tests/e2e/RoadSteps.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace qelvo;
using qelvo::test::KvSimProcess;

namespace {

// A loopback UDP port that is free now, for the console to bind and the base stations to announce to.
quint16 freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    quint16 port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}

// What both refreshes tell: some answers came, and all of them were refused for their key.
const QRegularExpression
    RefusedForKey(QStringLiteral("^刷新没有收到任何应答：[1-9][0-9]* 个数据包因密钥不符被拒绝。$"));

} // namespace

class LinkE2eTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<KvSimProcess> m_sim;
    qelvo::ports::LibraryPorts m_device;
    std::unique_ptr<test::PromptRecorder> m_prompts;
    std::unique_ptr<CQelvoDlg> m_window;

    bool newKey(const QString& name) {
        std::string why;
        const bool made =
            wire::writeNewVenueKeyFile(QFile::encodeName(m_dir.filePath(name)).toStdString(), &why);
        if (!made)
            qWarning("cannot make a venue key: %s", why.c_str());
        return made;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(newKey("venue.key") && newKey("other.key"));
        const quint16 console = freeLoopbackPort();
        QVERIFY(console != 0);
        const QString consoleAddr = QStringLiteral("127.0.0.1:%1").arg(console);
        m_sim = std::make_unique<KvSimProcess>(QStringList{"--base-stations", "2", "--desktops", "3",
                                                           "--venue-key", m_dir.filePath("venue.key"),
                                                           "--console", consoleAddr, "--announce-ms", "300"});
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
        test::pointServiceAt(*m_sim, m_dir, consoleAddr.toLatin1());
        qputenv("KVSERVICE_VENUE_KEY_FILE", QFile::encodeName(m_dir.filePath("other.key")));
        QCOMPARE(KvSrvInitialize(), 0);
        m_prompts = std::make_unique<test::PromptRecorder>();
        m_window = std::make_unique<CQelvoDlg>(m_device);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QCOMPARE(m_prompts->texts, QStringList{}); // a key of the right form: nothing to say at start
    }
    void cleanupTestCase() {
        m_window.reset();
        m_prompts.reset();
        m_sim->stop();
    }

    void theTerminalRefreshSaysTheAnswersWereRefused() {
        m_window->findChild<QTabWidget*>(QStringLiteral("tabWidget"))
            ->setCurrentIndex(CQelvoDlg::TerminalTab);
        m_prompts->texts.clear();
        QVERIFY(test::refreshAndWait(*m_window->terminalPage()));
        QCOMPARE(m_window->terminalPage()->model().rowCount(), 0);
        QCOMPARE(m_prompts->texts.size(), 1);
        QVERIFY2(RefusedForKey.match(m_prompts->texts.first()).hasMatch(),
                 qPrintable(m_prompts->texts.first()));
    }

    void theBaseStationRefreshSaysTheAnswersWereRefused() {
        m_window->findChild<QTabWidget*>(QStringLiteral("tabWidget"))
            ->setCurrentIndex(CQelvoDlg::BaseStationTab);
        CBsListDlg& page = *m_window->baseStationPage();
        m_prompts->texts.clear();
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("bsRefreshButton")), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !m_prompts->texts.isEmpty(); }, test::RoadTimeoutMs));
        QCOMPARE(page.model().rowCount(), 0);
        QCOMPARE(m_prompts->texts.size(), 1);
        QVERIFY2(RefusedForKey.match(m_prompts->texts.first()).hasMatch(),
                 qPrintable(m_prompts->texts.first()));
    }
};

QTEST_MAIN(LinkE2eTest)
#include "link_e2e_test.moc"
