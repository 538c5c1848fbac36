// The console's own start (CQelvoApp::openWindow) against the real libraries: the main window is up
// before the device service starts, and what the start finds wrong is told over the painted window.
// One start per process: built twice, with and without a venue key that keeps the service down.

#include "app/CQelvoApp.h"
#include "app/CQelvoDlg.h"
#include "app/VenueWatch.h"
#include "device/TextRules.h"
#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/TextListModel.h"
#include "tests/support/PromptRecorder.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

bool serviceRunning() {
    KvSrvLinkStatus status{};
    return KvSrvGetLinkStatus(&status) == 0 && status.Running == 1;
}

// Notes the window's first paint.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget& window) { window.installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

class OpenWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        qputenv("KVSERVICE_DEVICE_ADDR", "127.0.0.1:9");
        qputenv("KVSERVICE_DB", QFile::encodeName(m_dir.filePath("phonebook.sqlite")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
        qputenv("KVSERVICE_CHARSET", "UTF-8");
#ifdef QELVO_REFUSED_KEY
        const QString keyFile = m_dir.filePath("venue.key");
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(32, 'k'));
        file.close();
        QVERIFY(
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        qputenv("KVSERVICE_VENUE_KEY_FILE", QFile::encodeName(keyFile));
#endif
    }

#ifndef QELVO_REFUSED_KEY
    void theServiceAndTheIconFollowTheFirstPaint() {
        // A name in the book before the start: the page must read it in the service's character set.
        QCOMPARE(DbInsertPhoneBook(7, "张三"), 0);
        // A device known from before: the roster is read after the first paint, before the service.
        const TerminalCfg cfg{};
        const KvRosterDevice known{KV_ROSTER_TERMINAL, "HS-1", 1003, "A", &cfg, int(sizeof cfg), 100, 200};
        QCOMPARE(KvSrvRosterWrite(&known, 1), 0);
        qelvo::test::PromptRecorder prompts;
        qelvo::ports::LibraryPorts device;
        const std::unique_ptr<CQelvoDlg> window = CQelvoApp::openWindow(device);
        const qelvo::venue::Roster& monitor = window->venueWatch()->roster();
        QVERIFY(monitor.devices().empty());
        QCOMPARE(qelvo::text::deviceCharset(), QByteArray("UTF-8"));
        const qelvo::TextListModel& book = window->phoneBookPage()->listModel();
        QCOMPARE(book.rowCount(), 1);
        QStringList row;
        for (int column = 0; column < book.columnCount(); ++column)
            row << book.data(book.index(0, column)).toString();
        QVERIFY2(row.contains(QStringLiteral("张三")), qPrintable(row.join(u'|')));

        PaintWatch paint(*window);
        window->show();
        QVERIFY(!serviceRunning());
        QVERIFY(QApplication::windowIcon().isNull());

        QTRY_VERIFY(serviceRunning());
        QVERIFY(paint.painted);
        QCOMPARE(monitor.devices().size(), std::size_t(1));
        QVERIFY(!QApplication::windowIcon().isNull());
        QVERIFY(prompts.texts.isEmpty());
        // Nothing is started twice: later paints leave it as it is.
        window->update();
        QTest::qWait(50);
        QVERIFY(serviceRunning());
        QVERIFY(prompts.texts.isEmpty());
    }
#else
    void aRefusedKeyIsToldOverThePaintedWindowOnce() {
        qelvo::test::PromptRecorder prompts;
        bool paintedAtTheBox = false;
        std::unique_ptr<PaintWatch> paint;
        prompts.onPrompt = [&](const QString&) { paintedAtTheBox = paint && paint->painted; };
        qelvo::ports::LibraryPorts device;
        const std::unique_ptr<CQelvoDlg> window = CQelvoApp::openWindow(device);
        paint = std::make_unique<PaintWatch>(*window);
        window->show();
        QVERIFY(prompts.texts.isEmpty());

        QTRY_COMPARE(prompts.texts.size(), 1);
        QVERIFY(paintedAtTheBox);
        QVERIFY2(prompts.texts[0].contains(QStringLiteral("设备服务未能启动")), qPrintable(prompts.texts[0]));
        QVERIFY2(prompts.texts[0].contains(QStringLiteral("其他用户可以访问该文件（权限 0644）")),
                 qPrintable(prompts.texts[0]));
        QCOMPARE(KvHalBsDiscovery(), -1);
        QVERIFY(!serviceRunning());
        window->update();
        QTest::qWait(600); // past the start's fallback for a window that is never painted
        QCOMPARE(prompts.texts.size(), 1);
    }
#endif
};

QTEST_MAIN(OpenWindowTest)
#include "OpenWindowTest.moc"
