// A settings file that is a FIFO keeps the device service and the phone book down, and the console
// says so in a "提示" box at start-up naming the file and the reason, instead of hanging before the
// window opens. One process: the libraries' state is global.

#include "app/ServiceStart.h"
#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"
#include "tests/support/PromptRecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>

class ConfigFileBoxTest : public QObject {
    Q_OBJECT

private slots:
    void aSettingsFileThatIsAFifoIsToldAndStartsNothing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("config/qelvo")));
        const QString conf = dir.filePath("config/qelvo/kvservice.conf");
        QCOMPARE(::mkfifo(QFile::encodeName(conf).constData(), 0600), 0);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        qunsetenv("KVSERVICE_DB");
        qputenv("KVSERVICE_DEVICE_ADDR", "127.0.0.1:9");

        const QStringList problems = qelvo::startup::startDeviceService();
        QCOMPARE(KvHalBsDiscovery(), -1);
        qelvo::test::PromptRecorder prompts;
        QWidget window;
        qelvo::startup::tell(&window, problems);
        QCOMPARE(prompts.texts.size(), 1);
        const QString& text = prompts.texts[0];
        QVERIFY2(text.contains(QStringLiteral("设备服务未能启动")), qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("配置文件 %1 无法读取：是命名管道（FIFO），不是普通文件").arg(conf)),
            qPrintable(text));

        // The file may name another book: the default one is not opened in its place.
        char path[512] = {};
        QCOMPARE(DbPhoneBookStatus(path, sizeof path), 1);
        QVERIFY(!QFile::exists(dir.filePath("data/qelvo/phonebook.sqlite")));
    }
};

QTEST_MAIN(ConfigFileBoxTest)
#include "ConfigFileBoxTest.moc"
