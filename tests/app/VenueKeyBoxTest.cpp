// A venue key file that others may read keeps the device service down, and the console says so in
// a "提示" box at start-up naming the file and the reason. One process: the libraries' state is global.

#include "app/ServiceStart.h"
#include "device/api/KvHalApi.h"
#include "tests/support/PromptRecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

class VenueKeyBoxTest : public QObject {
    Q_OBJECT

private slots:
    void aKeyFileOthersMayReadIsRefusedWithTheBox() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString keyFile = dir.filePath("venue.key");
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(32, 'k'));
        file.close();
        QVERIFY(
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        qputenv("KVSERVICE_VENUE_KEY_FILE", QFile::encodeName(keyFile));
        qputenv("KVSERVICE_DEVICE_ADDR", "127.0.0.1:9");
        qputenv("KVSERVICE_DB", QFile::encodeName(dir.filePath("phonebook.sqlite")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));

        const QStringList problems = qelvo::startup::startDeviceService();
        QCOMPARE(KvHalBsDiscovery(), -1); // nothing goes out unprotected

        qelvo::test::PromptRecorder prompts;
        QWidget window;
        qelvo::startup::tell(&window, problems);
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY2(prompts.texts[0].contains(QStringLiteral("设备服务未能启动")), qPrintable(prompts.texts[0]));
        QVERIFY2(
            prompts.texts[0].contains(QStringLiteral("venue_key_file（环境变量 KVSERVICE_VENUE_KEY_FILE）")),
            qPrintable(prompts.texts[0]));
        QVERIFY2(prompts.texts[0].contains(keyFile), qPrintable(prompts.texts[0]));
        QVERIFY2(prompts.texts[0].contains(QStringLiteral("其他用户可以访问该文件（权限 0644）")),
                 qPrintable(prompts.texts[0]));
    }
};

QTEST_MAIN(VenueKeyBoxTest)
#include "VenueKeyBoxTest.moc"
