#include "CAboutDlg.h"
#include "CBsListDlg.h"
#include "CPhoneBookDlg.h"
#include "CQelvoDlg.h"
#include "CTerminalListDlg.h"
#include "FakeKvDevice.h"
#include "PromptRecorder.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using qelvo::test::FakeKvDevice;

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    static QList<QWidget*> pages(const CQelvoDlg& w) {
        return {w.baseStationPage(), w.terminalPage(), w.phoneBookPage()};
    }
    static void expectOnlyVisible(const CQelvoDlg& w, int index) {
        const auto all = pages(w);
        for (int i = 0; i < all.size(); ++i)
            QCOMPARE(all[i]->isVisible(), i == index);
    }

private slots:
    void startsOnTheBaseStationPageWithEveryPageLive() {
        FakeKvDevice device;
        CQelvoDlg window(device);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(window.windowTitle(), QStringLiteral("餐娱内通管理软件"));
        auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("基站列表"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("终端列表"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("通讯录"));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->widget(0), window.baseStationPage());
        QCOMPARE(tabs->widget(1), window.terminalPage());
        QCOMPARE(tabs->widget(2), window.phoneBookPage());
        QVERIFY(window.baseStationPage()->isInitialised());
        QVERIFY(window.terminalPage()->isInitialised());
        QVERIFY(window.phoneBookPage()->isInitialised());
        expectOnlyVisible(window, 0);
    }

    void exactlyTheSelectedPageIsVisibleAfterAnyTabSequence() {
        FakeKvDevice device;
        CQelvoDlg window(device);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        for (int index : {2, 1, 1, 0, 2, 0, 1}) {
            tabs->tabBar()->setCurrentIndex(index);
            QCOMPARE(tabs->currentIndex(), index);
            expectOnlyVisible(window, index);
        }
    }

    void aboutCommandOpensTheAboutBox() {
        FakeKvDevice device;
        CQelvoDlg window(device);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAction* about = window.aboutAction();
        QCOMPARE(about->text(), QStringLiteral("关于 Qelvo(&A)..."));
        QCOMPARE(about->shortcut(), QKeySequence(Qt::ALT | Qt::Key_A));
        QVERIFY(window.actions().contains(about));
        QVERIFY(window.findChild<QTabWidget*>("tabWidget")->tabBar()->actions().contains(about));

        QString caption;
        QString version;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            version = box->findChild<QLabel*>("versionLabel")->text();
            box->findChild<QPushButton*>("okButton")->click();
        });
        QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);
        QCOMPARE(caption, QStringLiteral("关于 Qelvo"));
        QCOMPARE(version, QStringLiteral("Qelvo，v1.0.0.3 20210422"));
        QVERIFY(window.isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void unusablePhoneBookIsReportedOnce() {
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        CQelvoDlg window(device);
        window.reportPhoneBookProblem();
        QVERIFY(prompts.texts.isEmpty());

        device.phoneBookBroken = true;
        window.reportPhoneBookProblem();
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY(prompts.texts[0].contains("/tmp/qelvo-test/phonebook.sqlite"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
