// Start-up of the device service as the console does it: settings the service cannot use are told
// in a "提示" box, and the console converts with whatever character set the service settled on.

#include "app/ServiceStart.h"
#include "device/ReportRelay.h"
#include "device/TextRules.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace qelvo;

namespace {

// The record is zeroed first and each strncpy copies at most one byte less than its array, so a
// text too long is cut and still ends in a zero byte. Fields without a parameter here, such as
// keyError, fileError and sysError, stay 0 until the caller sets them on the returned copy.
KvSrvStartProblem problemOf(int reason, const char* key, const char* source, const char* value,
                            const char* detail = "") {
    KvSrvStartProblem p{};
    p.reason = reason;
    std::strncpy(p.key, key, sizeof p.key - 1);
    std::strncpy(p.source, source, sizeof p.source - 1);
    std::strncpy(p.value, value, sizeof p.value - 1);
    std::strncpy(p.detail, detail, sizeof p.detail - 1);
    return p;
}

} // namespace

// Qt Test runs the slots in the order they are declared. The first three work on problem records
// or texts built here and need no service; the last one starts the simulator and the real service,
// and stays last because the environment and the service it starts belong to the whole process.
class ServiceStartTest : public QObject {
    Q_OBJECT

private:
    // As a member the directory lasts as long as the test object, not just one slot; QTemporaryDir
    // deletes it on destruction.
    QTemporaryDir m_dir;
    // Constructing it only sets the arguments; the process starts in the last test. The 5 is the
    // row count that test waits for in the terminal list.
    test::KvSimProcess m_sim{{"--desktops", "5"}};

private slots:
    // The column said holds fragments the text must contain, not the whole text. The column
    // running is passed on to serviceProblemText() and also decides whether the words for a
    // stopped service may appear.
    void eachProblemNamesItsSettingValueAndReason_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("said");

        const QString stopped = QStringLiteral("设备服务未能启动");
        // The three address rows differ in their source, which decides how the origin is worded: a
        // variable's name is told as 环境变量, a path as 配置文件, and an empty source as 默认值.
        QTest::newRow("device address from the environment")
            << int(KV_SRV_BAD_ADDRESS) << "device_addr"
            << "KVSERVICE_DEVICE_ADDR"
            << "127.0.0.1" << false
            << QStringList{stopped,       "device_addr",    "环境变量 KVSERVICE_DEVICE_ADDR",
                           "“127.0.0.1”", "不是可用的地址", "the parser's words"};
        QTest::newRow("local address from the file")
            << int(KV_SRV_BAD_ADDRESS) << "local_addr"
            << "/home/op/.config/qelvo/kvservice.conf"
            << "lan:x" << false
            << QStringList{stopped, "local_addr", "配置文件 /home/op/.config/qelvo/kvservice.conf",
                           "“lan:x”"};
        QTest::newRow("bind of the default address")
            << int(KV_SRV_BIND_FAILED) << "local_addr"
            << ""
            << "127.0.0.1:0" << false
            << QStringList{stopped, "local_addr", "默认值", "无法绑定", "the parser's words"};
        // A bad character set does not stop the service, so running is true here and in the next
        // row: the text has to name GBK as the replacement and must not say that the start failed.
        QTest::newRow("unknown character set")
            << int(KV_SRV_UNKNOWN_CHARSET) << "charset"
            << "KVSERVICE_CHARSET"
            << "NOSUCH" << true << QStringList{"charset", "“NOSUCH”", "不是系统认识的字符集", "都改用 GBK"};
        QTest::newRow("character set that is not ASCII")
            << int(KV_SRV_CHARSET_NOT_ASCII) << "charset"
            << "KVSERVICE_CHARSET"
            << "UTF-32" << true << QStringList{"charset", "“UTF-32”", "ASCII", "都改用 GBK"};
    }

    void eachProblemNamesItsSettingValueAndReason() {
        QFETCH(int, reason);
        QFETCH(QString, key);
        QFETCH(QString, source);
        QFETCH(QString, value);
        QFETCH(bool, running);
        QFETCH(QStringList, said);
        // The toUtf8() temporaries live until the end of this statement, and problemOf() copies
        // their bytes into the record, so no pointer outlasts its buffer.
        const QString text = startup::serviceProblemText(
            {problemOf(reason, key.toUtf8(), source.toUtf8(), value.toUtf8(), "the parser's words")}, running,
            QStringLiteral("GBK"));
        for (const QString& part : said)
            QVERIFY2(text.contains(part), qPrintable(part + " not in: " + text));
        // This checks both directions: a stopped service has to be called stopped, and a running
        // one must not be. The character set rows have no other check for the second case.
        QCOMPARE(text.contains(QStringLiteral("设备服务未能启动")), !running);
    }

    // The service names why a key file was refused in codes; the words are the console's.
    void aRefusedVenueKeyIsSaidInTheConsolesWords_data() {
        // The three codes work as levels: keyError gives the reason, fileError refines
        // KV_SRV_KEY_UNREADABLE, and fileKind refines KV_SRV_FILE_NOT_REGULAR. A level that does
        // not apply is 0.
        QTest::addColumn<int>("keyError");
        QTest::addColumn<int>("fileError");
        QTest::addColumn<int>("fileKind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << int(KV_SRV_KEY_MISSING) << 0 << 0 << "" << QStringLiteral("文件不存在");
        QTest::newRow("cannot be opened") << int(KV_SRV_KEY_UNREADABLE) << int(KV_SRV_FILE_CANNOT_OPEN) << 0
                                          << "" << QStringLiteral("无法打开文件（没有权限）");
        QTest::newRow("not a regular file")
            << int(KV_SRV_KEY_UNREADABLE) << int(KV_SRV_FILE_NOT_REGULAR) << int(KV_SRV_FILE_IS_OTHER) << ""
            << QStringLiteral("不是普通文件");
        // Same keyError and fileError as the row before; fileKind alone turns the general wording
        // into the one that names the FIFO.
        QTest::newRow("a FIFO") << int(KV_SRV_KEY_UNREADABLE) << int(KV_SRV_FILE_NOT_REGULAR)
                                << int(KV_SRV_FILE_IS_FIFO) << ""
                                << QStringLiteral("是命名管道（FIFO），不是普通文件");
        // A dangling link is reported as unreadable with KV_SRV_FILE_MISSING and its target in
        // detail, unlike the plain KV_SRV_KEY_MISSING of the first row, so that the operator
        // learns which path is gone.
        QTest::newRow("a link whose target is gone")
            << int(KV_SRV_KEY_UNREADABLE) << int(KV_SRV_FILE_MISSING) << 0 << "/media/key/venue.key"
            << QStringLiteral("是指向 /media/key/venue.key 的链接，但链接目标不存在");
        QTest::newRow("no place to look")
            << int(KV_SRV_KEY_NO_PLACE) << 0 << 0 << ""
            << QStringLiteral("未设置 HOME 和 XDG_CONFIG_HOME，无法确定场所密钥文件的位置");
        QTest::newRow("another user's")
            << int(KV_SRV_KEY_NOT_OWNER) << 0 << 0 << "" << QStringLiteral("文件不属于当前用户");
        // What detail means depends on keyError: a link target above, the permission bits here,
        // the size in bytes in the next row.
        QTest::newRow("open to others")
            << int(KV_SRV_KEY_OPEN_TO_OTHERS) << 0 << 0 << "0644"
            << QStringLiteral("其他用户可以访问该文件（权限 0644），请执行 chmod 600");
        QTest::newRow("wrong size") << int(KV_SRV_KEY_WRONG_SIZE) << 0 << 0 << "31"
                                    << QStringLiteral("文件应为 32 字节，实为 31 字节");
        // With an empty detail there is no size to tell, so the sentence says only that the file
        // is longer, where the row before says 31 bytes.
        QTest::newRow("longer than a key")
            << int(KV_SRV_KEY_WRONG_SIZE) << 0 << 0 << "" << QStringLiteral("文件应为 32 字节，实际更长");
    }
    void aRefusedVenueKeyIsSaidInTheConsolesWords() {
        QFETCH(int, keyError);
        QFETCH(int, fileError);
        QFETCH(int, fileKind);
        QFETCH(QString, detail);
        QFETCH(QString, said);
        KvSrvStartProblem problem =
            problemOf(KV_SRV_VENUE_KEY_REFUSED, "venue_key_file", "", "/k", detail.toUtf8());
        problem.keyError = keyError;
        problem.fileError = fileError;
        problem.fileKind = fileKind;
        // Every row carries the same system error, though only "cannot be opened" expects words
        // about permission; the codes have to choose the wording, not this number.
        problem.sysError = EACCES;
        const QString text = startup::serviceProblemText({problem}, false, QStringLiteral("GBK"));
        // The lead-in and the full stop pin the phrase at both ends. Without them the expected
        // 不是普通文件 would also be found in the FIFO wording, which ends in the same words.
        QVERIFY2(text.contains(QStringLiteral("不能用作场所密钥：") + said + QStringLiteral("。")),
                 qPrintable(text));
    }

    // An empty list must open no box at all, and two problems must give two boxes in the order of
    // the list, not one joined text.
    void eachStartProblemGetsItsOwnBox() {
        test::PromptRecorder prompts;
        QWidget window;
        startup::tell(&window, {});
        QVERIFY(prompts.texts.isEmpty());
        startup::tell(&window, {QStringLiteral("一"), QStringLiteral("二")});
        QCOMPARE(prompts.texts, (QStringList{QStringLiteral("一"), QStringLiteral("二")}));
    }

    // Last: it starts the process's one service.
    void aCharsetThatIsNotAsciiIsRefusedForServiceAndConsoleAlike() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        test::pointServiceAt(m_sim, m_dir);
        qputenv("KVSERVICE_CHARSET", "UTF-32");

        // The simulator runs and the environment is set before this call, since the start is what
        // takes up the settings.
        const QStringList problems = startup::startDeviceService();
        // Exactly one problem means that the other settings were accepted, so the character set is
        // the only thing refused.
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].contains(QStringLiteral("“UTF-32”")), qPrintable(problems[0]));
        QVERIFY(problems[0].contains(QStringLiteral("KVSERVICE_CHARSET")));
        QVERIFY2(!problems[0].contains(QStringLiteral("未能启动")), "the service runs, on GBK");
        QCOMPARE(text::deviceCharset(), QByteArray("GBK"));

        // The five desktop units' serials read as five serials, names as GBK.
        qelvo::ports::LibraryPorts device;
        CTerminalListDlg page(device);
        // The page is registered before the refresh is clicked, so that the reports of the
        // discovery have somewhere to go; it is taken out again below, before the local page is
        // destroyed.
        relay::setTerminalPage(&page);
        page.initialise();
        page.findChild<QPushButton*>("terminalRefreshButton")->click();
        // Discovery answers arrive over time, so the macro keeps the event loop running and looks
        // again until five rows are there or 10 seconds have passed.
        QTRY_COMPARE_WITH_TIMEOUT(page.model().rowCount(), 5, 10000);
        QCOMPARE(page.model().terminal(0).userName, QStringLiteral("1号桌"));
        relay::setTerminalPage(nullptr);
        m_sim.stop();
    }
};

QTEST_MAIN(ServiceStartTest)
#include "ServiceStartTest.moc"
