// A venue key file or a settings file the service refuses is told in the console's language: the
// service says why in codes, the console words them. One start per process: this runs over a
// venue key file, and over the settings file when built with QELVO_REFUSED_SETTINGS.

#include "app/ServiceStart.h"
#include "device/api/KvService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <sys/stat.h>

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
    QString m_file; // a FIFO where the service expects the file
    std::vector<KvSrvStartProblem> m_problems;

    QString told() const {
        return qelvo::startup::serviceProblemText(m_problems, false, QStringLiteral("GBK"));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath("config/qelvo")));
#ifdef QELVO_REFUSED_SETTINGS
        m_file = m_dir.filePath("config/qelvo/kvservice.conf");
#else
        m_file = m_dir.filePath("venue.key");
        qputenv("KVSERVICE_VENUE_KEY_FILE", QFile::encodeName(m_file));
#endif
        QCOMPARE(::mkfifo(QFile::encodeName(m_file).constData(), 0600), 0);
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

    void aChineseConsoleSaysWhyInChinese() {
        const QString text = told();
#ifdef QELVO_REFUSED_SETTINGS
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
#ifdef QELVO_REFUSED_SETTINGS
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
