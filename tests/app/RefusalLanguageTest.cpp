// A venue key file or a settings file the service refuses, or a local address it cannot bind, is told
// in the console's language: the service says why in codes (and errno), the console words them. One
// start per process: this runs over a venue key file, over the settings file when built with
// QELVO_REFUSED_SETTINGS, and over a port another socket holds when built with QELVO_BUSY_PORT.

#include "app/ServiceStart.h"
#include "device/api/KvService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

bool hasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x2E80 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

} // namespace

class RefusalLanguageTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;    // a FIFO where the service expects the file
    int m_holder = -1; // the socket that holds the port the service is told to bind
    std::vector<KvSrvStartProblem> m_problems;

    QString told() const {
        return qelvo::startup::serviceProblemText(m_problems, false, QStringLiteral("GBK"));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath("config/qelvo")));
#if defined(QELVO_BUSY_PORT)
        m_holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(m_holder, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
        socklen_t size = sizeof at;
        QCOMPARE(::getsockname(m_holder, reinterpret_cast<sockaddr*>(&at), &size), 0);
        m_file = QStringLiteral("127.0.0.1:%1").arg(ntohs(at.sin_port));
        qputenv("KVSERVICE_LOCAL_ADDR", m_file.toLatin1());
#else
#ifdef QELVO_REFUSED_SETTINGS
        m_file = m_dir.filePath("config/qelvo/kvservice.conf");
#else
        m_file = m_dir.filePath("venue.key");
        qputenv("KVSERVICE_VENUE_KEY_FILE", QFile::encodeName(m_file));
#endif
        QCOMPARE(::mkfifo(QFile::encodeName(m_file).constData(), 0600), 0);
#endif
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
        qputenv("KVSERVICE_DB", QFile::encodeName(m_dir.filePath("phonebook.sqlite")));
        qputenv("KVSERVICE_DEVICE_ADDR", "127.0.0.1:9");

        QVERIFY(KvSrvInitialize() != 0);
        for (int index = 0;; ++index) {
            KvSrvStartProblem problem{};
            if (KvSrvGetStartProblem(index, &problem) != 0)
                break;
            m_problems.push_back(problem);
        }
        QCOMPARE(m_problems.size(), std::size_t{1});
    }

    void cleanupTestCase() {
        if (m_holder >= 0)
            ::close(m_holder);
    }

    void aChineseConsoleSaysWhyInChinese() {
        const QString text = told();
#if defined(QELVO_BUSY_PORT)
        const QString why = QStringLiteral("的值“%1”无法绑定：地址已被其他程序占用。").arg(m_file);
#elif defined(QELVO_REFUSED_SETTINGS)
        const QString why =
            QStringLiteral("配置文件 %1 无法读取：是命名管道（FIFO），不是普通文件。").arg(m_file);
#else
        const QString why =
            QStringLiteral("的值“%1”不能用作场所密钥：是命名管道（FIFO），不是普通文件。").arg(m_file);
#endif
        QVERIFY2(text.contains(why), qPrintable(text));
    }

    void anEnglishConsoleSaysWhyInEnglish() {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/i18n/qelvo_en.qm")));
        QVERIFY(QCoreApplication::installTranslator(&english));
        const QString text = told();
        QCoreApplication::removeTranslator(&english);
#if defined(QELVO_BUSY_PORT)
        const QString why =
            QStringLiteral("\"%1\", cannot be bound: the address is in use by another program.").arg(m_file);
#elif defined(QELVO_REFUSED_SETTINGS)
        const QString why =
            QStringLiteral(
                "The configuration file %1 cannot be read: it is a FIFO (named pipe), not a regular file.")
                .arg(m_file);
#else
        const QString why =
            QStringLiteral(
                "\"%1\", cannot be used as the venue key: it is a FIFO (named pipe), not a regular file.")
                .arg(m_file);
#endif
        QVERIFY2(text.contains(why), qPrintable(text));
        QVERIFY2(!hasChinese(text), qPrintable(text));
    }
};

QTEST_MAIN(RefusalLanguageTest)
#include "RefusalLanguageTest.moc"
