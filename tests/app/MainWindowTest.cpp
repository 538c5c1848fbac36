/*
 * Checks the main window and the program around it in two ways. Some tests build CQelvoDlg in this
 * process over a FakeKvDevice and drive its tabs, keys, menu actions and message boxes. Others
 * start the built program, QELVO_BINARY, as a child process with an environment made for the case,
 * and judge it by exit code, output and files left behind. Modal dialogs block the call that opens
 * them, so whatever answers them is set up beforehand, and the file dialog is replaced by a
 * process-wide handler that the test using it removes at its end.
 */
#include "app/CAboutDlg.h"
#include "app/CQelvoDlg.h"
#include "basestation/CBsListDlg.h"
#include "device/TextRules.h"
#include "phonebook/CImportPreviewDlg.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/TextListModel.h"
#include "terminal/CTerminalListDlg.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"
#include "ui/FileChooser.h"
#include "version.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using qelvo::test::FakeKvDevice;

namespace {

// An X display number no server listens on, from :97 up: no socket, no lock file, no abstract socket.
QString absentXDisplay() {
    // The kernel's list of Unix sockets also shows abstract ones, which have no file to look for.
    // If it cannot be read, listening stays empty and just the socket file and the lock file
    // decide.
    QFile sockets(QStringLiteral("/proc/net/unix"));
    const QByteArray listening = sockets.open(QIODevice::ReadOnly) ? sockets.readAll() : QByteArray();
    for (int n = 97;; ++n) {
        // The line break added to the name keeps :97 from being taken for in use when only :970
        // is, since the list ends each line with the path. The loop has no upper bound and goes on
        // to the first free number.
        const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(n);
        if (!QFile::exists(QString::fromLatin1(socket)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) && !listening.contains(socket + '\n'))
            return QStringLiteral(":%1").arg(n);
    }
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    static QList<QWidget*> pages(const CQelvoDlg& w) {
        return {w.baseStationPage(), w.terminalPage(), w.phoneBookPage()};
    }
    // The window has to be shown first, because isVisible() is false for a child of a hidden
    // window. A failing QCOMPARE returns from this helper and marks the test as failed, but the
    // caller runs on. The index works for tabs and pages alike because pages() lists them in tab
    // order.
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
        // All three pages must be initialised at once, although two of them are still hidden, so
        // that a page does not depend on being opened first.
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
        // Starting from page 0, this covers jumps over the middle page in both directions, steps
        // to a neighbour and, with 1 after 1, choosing the page that is already open.
        for (int index : {2, 1, 1, 0, 2, 0, 1}) {
            tabs->tabBar()->setCurrentIndex(index);
            QCOMPARE(tabs->currentIndex(), index);
            expectOnlyVisible(window, index);
        }
    }

    void controlTabAndControlPageKeysTurnThePages() {
        FakeKvDevice device;
        CQelvoDlg window(device);
        window.show();
        // Waits for an active window and not just an exposed one: without it,
        // QApplication::focusWidget() can be null and the key presses have no receiver.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* tabs = window.findChild<QTabWidget*>("tabWidget");
        // From inside a page's list, where the focus usually is.
        window.findChild<QTableView*>("bsList")->setFocus();
        // The presses build on each other, so their order matters: from page 0 they lead to 1, 2,
        // 0, 2, 1, 0. The fourth wraps backwards from the first page to the last. Shift with Tab
        // arrives as Key_Backtab, hence that key in the fifth.
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int page;
        } presses[] = {
            {Qt::Key_Tab, Qt::ControlModifier, 1},
            {Qt::Key_PageDown, Qt::ControlModifier, 2},
            {Qt::Key_Tab, Qt::ControlModifier, 0}, // wraps around
            {Qt::Key_PageUp, Qt::ControlModifier, 2},
            {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
            {Qt::Key_PageUp, Qt::ControlModifier, 0},
        };
        for (const auto& press : presses) {
            // The focus is asked for anew at each press, since turning the page hides the widget
            // that had it.
            QTest::keyClick(QApplication::focusWidget(), press.key, press.modifiers);
            QCOMPARE(tabs->currentIndex(), press.page);
            expectOnlyVisible(window, press.page);
        }
    }

    void helpAndVersionAnswerOnStdoutWithoutStarting_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        // For the help options, expected is a piece of the output, here the name of another
        // option. For the version options it is the whole output with its line break.
        QTest::newRow("--help") << "--help"
                                << "--version";
        QTest::newRow("-h") << "-h"
                            << "--help";
        QTest::newRow("--version") << "--version" << QString::fromLatin1("Qelvo " QELVO_VERSION "\n");
        QTest::newRow("-v") << "-v" << QString::fromLatin1("Qelvo " QELVO_VERSION "\n");
    }
    void helpAndVersionAnswerOnStdoutWithoutStarting() {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        // No display and no device address: only an answer given before anything starts can succeed.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The test run may itself set a platform such as offscreen, which the child would inherit,
        // so these variables are removed and not merely left alone.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("KVSERVICE_DEVICE_ADDR"), QStringLiteral("not-an-address"));
        QProcess qelvo;
        qelvo.setProcessEnvironment(environment);
        qelvo.start(QStringLiteral(QELVO_BINARY), {argument});
        QVERIFY(qelvo.waitForFinished(10000));
        QCOMPARE(qelvo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(qelvo.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(qelvo.readAllStandardOutput());
        // Tells help from version by the letter h, which occurs in "--help" and "-h" but not in
        // "--version" or "-v". A new row has to keep to that.
        if (argument.contains(QStringLiteral("h"))) {
            QVERIFY2(out.contains(expected) && out.contains(QStringLiteral("餐娱内通管理软件")),
                     qPrintable(out));
        } else {
            QCOMPARE(out, expected);
        }
        QCOMPARE(qelvo.readAllStandardError(), QByteArray());
    }

    void theWritePinIsSetFromAFileDescriptorAndOnlyItsHashIsKept() {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both directories point into the temporary one, so the run does not touch the settings or
        // data of the user who starts the tests.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        const QString file = home.filePath(QStringLiteral("config/qelvo/write.pin"));
        // The PIN on standard input, as a script hands it in; never on the command line.
        const auto run = [&](const QByteArray& input) {
            QProcess qelvo;
            qelvo.setProcessEnvironment(environment);
            qelvo.start(QStringLiteral(QELVO_BINARY),
                        {QStringLiteral("--set-write-pin"), QStringLiteral("--pin-fd"), QStringLiteral("0")});
            qelvo.write(input);
            // Closing the channel gives the child an end of input, which is what the last run,
            // with nothing written, depends on. A child that does not finish in time counts as -1,
            // a value none of the checks expects.
            qelvo.closeWriteChannel();
            return qelvo.waitForFinished(20000) ? qelvo.exitCode() : -1;
        };
        QCOMPARE(run("Zz-9921\n"), 0);
        QFile pin(file);
        QVERIFY(pin.open(QIODevice::ReadOnly));
        const QByteArray held = pin.readAll();
        // The prefix is that of an encoded argon2id hash. The second condition makes sure the PIN
        // does not stand in the file beside it.
        QVERIFY2(held.startsWith("$argon2id$") && !held.contains("Zz-9921"), held.constData());
        // Takes away the owner's read and write bits and expects nothing to be left. Qt reports
        // the owner and the current user separately, so both pairs are masked. A file of mode 0600
        // passes; 0640 would leave the group's read bit.
        QCOMPARE(pin.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions{});
        QCOMPARE(run("\n"), 0); // an empty PIN turns it off
        QVERIFY(!QFile::exists(file));
        // Differs from the run before by the missing line break: an empty line is an answer, while
        // an end of input without a line is refused with status 1.
        QCOMPARE(run(""), 1); // nothing given: nothing changed
    }

    void theUsageNamesTheProgram() {
        QProcess qelvo;
        qelvo.start(QStringLiteral(QELVO_BINARY), {QStringLiteral("--help")});
        QVERIFY(qelvo.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(qelvo.readAllStandardOutput());
        QVERIFY2(out.startsWith(QStringLiteral("Usage: qelvo [options]")), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("platform")), qPrintable(out));

        // The toolkit's own options are no error.
        qelvo.start(QStringLiteral(QELVO_BINARY), {QStringLiteral("-style"), QStringLiteral("Fusion"),
                                                   QStringLiteral("-reverse"), QStringLiteral("--version")});
        QVERIFY(qelvo.waitForFinished(10000));
        QCOMPARE(qelvo.exitCode(), 0);
    }

    void aBadCommandLineOrNoDisplayIsOneErrorWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; "-" unset
        QTest::addColumn<QString>("display");  // DISPLAY; "-" unset, "absent" one no server listens on
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // Status 2 stands for a bad command line and 1 for a missing display. A wrong option is
        // reported first: "--bogus" without a display still gives 2. In the "-platform xcb" rows
        // the option outweighs the offscreen set in the environment, otherwise the program would
        // start and not report a missing display.
        QTest::newRow("unknown option, offscreen") << QStringList{"--bogus"} << "offscreen"
                                                   << "-" << 2 << "'bogus'";
        QTest::newRow("unknown option, no display") << QStringList{"--bogus"} << "-"
                                                    << "-" << 2 << "'bogus'";
        QTest::newRow("unknown short option") << QStringList{"-x"} << "offscreen"
                                              << "-" << 2 << "'x'";
        QTest::newRow("an argument") << QStringList{"book.csv"} << "offscreen"
                                     << "-" << 2 << "'book.csv'";
        QTest::newRow("no display") << QStringList{} << "-"
                                    << "-" << 1 << "no display";
        QTest::newRow("xcb without a display") << QStringList{} << "xcb"
                                               << "-" << 1 << "no display";
        QTest::newRow("-platform xcb without a display") << QStringList{"-platform", "xcb"} << "offscreen"
                                                         << "-" << 1 << "no display";
        QTest::newRow("a display no server listens on") << QStringList{} << "-"
                                                        << "absent" << 1 << "no display";
        QTest::newRow("xcb, a display no server listens on") << QStringList{} << "xcb"
                                                             << "absent" << 1 << "no display";
        QTest::newRow("-display naming no server")
            << QStringList{"-platform", "xcb", "-display", "absent"} << "offscreen"
            << "-" << 1 << "no display";
    }
    void aBadCommandLineOrNoDisplayIsOneErrorWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(int, status);
        QFETCH(QString, said);
        const QString absent = absentXDisplay();
        // The word "absent" in the table becomes the display number found just now, for instance
        // ":97". It is looked up once, so arguments and DISPLAY name the same one; rows without
        // the word are unchanged.
        arguments.replaceInStrings(QStringLiteral("absent"), absent);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        if (platform != QLatin1String("-"))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (display != QLatin1String("-"))
            environment.insert(QStringLiteral("DISPLAY"),
                               display == QLatin1String("absent") ? absent : display);
        environment.insert(QStringLiteral("KVSERVICE_DEVICE_ADDR"), QStringLiteral("not-an-address"));
        QProcess qelvo;
        qelvo.setProcessEnvironment(environment);
        qelvo.start(QStringLiteral(QELVO_BINARY), arguments);
        QVERIFY(qelvo.waitForFinished(10000));
        QCOMPARE(qelvo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(qelvo.exitCode(), status);
        QCOMPARE(qelvo.readAllStandardOutput(), QByteArray());
        const QString err = QString::fromLocal8Bit(qelvo.readAllStandardError());
        // The message goes to standard error alone and begins with the program's name. A bad
        // command line takes two lines and a missing display one, so extra output from the toolkit
        // would make the count fail.
        QVERIFY2(err.startsWith(QStringLiteral("qelvo: ")) && err.contains(said), qPrintable(err));
        QVERIFY2(err.count(u'\n') == (status == 2 ? 2 : 1), qPrintable(err));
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
        // Has to be queued before the key press: Alt+A opens the box in a nested event loop, and
        // keyClick() returns after it has closed. The timer fires inside that loop, reads the
        // texts and presses OK. They are compared afterwards, where a failure ends the test
        // itself.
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
        // With a usable phone book the call must say nothing; this also shows that building the
        // window caused no message.
        QVERIFY(prompts.texts.isEmpty());

        device.phoneBookBroken = true;
        window.reportPhoneBookProblem();
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY(prompts.texts[0].contains("/tmp/qelvo-test/phonebook.sqlite"));
        QVERIFY(prompts.texts[0].contains("无法打开或已损坏"));
        QVERIFY(prompts.texts[0].contains("原因：file is not a database"));

        // A book that may only be read is said to be so, with the library's reason.
        device.phoneBookBroken = false;
        device.phoneBookReadOnly = true;
        window.reportPhoneBookProblem();
        QCOMPARE(prompts.texts.size(), 2);
        QVERIFY(prompts.texts[1].startsWith(QStringLiteral("通讯录数据库是只读的")));
        QVERIFY(prompts.texts[1].contains(
            "原因：/tmp/qelvo-test/phonebook.sqlite is read-only: Permission denied"));
        QVERIFY(!prompts.texts[1].contains("无法打开或已损坏"));
    }

    void csvCommandsOfTheContextMenuMoveDataInAndOut() {
        qelvo::test::PromptRecorder prompts;
        QTemporaryDir dir;
        QString answer;
        QStringList asked;
        // Both locals are held by reference: setting answer chooses the file for the next command,
        // leaving it empty means the dialog was cancelled, and asked collects a caption per call.
        // The handler is removed at the end, before they go out of scope.
        qelvo::ui::setFileChooserHandler([&](qelvo::ui::FileMode, const QString& caption) {
            asked << caption;
            return answer;
        });
        FakeKvDevice device;
        device.phoneBook = {{5, qelvo::text::toDevice(QString::fromUtf8("张三"))}};
        CQelvoDlg window(device);

        QStringList texts;
        for (QAction* action : window.actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(texts, (QStringList{"导入通讯录(&I)...", "导出通讯录(&E)...", "导出终端列表(&T)...",
                                     "导出基站列表(&S)...", "-", "设备总览(&V)...", "操作记录(&J)...",
                                     "关于 Qelvo(&A)..."}));
        // Compares the pointers, so the tab bar must offer the very same actions in the same
        // order.
        QCOMPARE(window.findChild<QTabWidget*>("tabWidget")->tabBar()->actions(), window.actions());

        // Finds the action by its full text, including the mnemonic and the dots. A text that
        // matches no action triggers nothing, so a changed caption has to be changed in the calls
        // too.
        const auto trigger = [&](const char* text) {
            for (QAction* action : window.actions())
                if (action->text() == QString::fromUtf8(text))
                    action->trigger();
        };
        const auto read = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };

        answer = dir.filePath("book.csv");
        trigger("导出通讯录(&E)...");
        QCOMPARE(read(answer), QString::fromUtf8("\xEF\xBB\xBFID,用户名\r\n5,张三\r\n"));

        TerminalCfg handset =
            qelvo::test::makeTerminal("SIMHS01", 1001, qelvo::text::toDevice(QString::fromUtf8("李四")));
        device.terminalCallback(&handset);
        BsCfg bs = qelvo::test::makeBs(60, 1234, "127.0.0.2");
        device.bsCallback("SIMBS01", &bs);
        // Lets the event loop deliver what the callbacks reported, so that the lists hold the
        // terminal and the base station before they are exported.
        QCoreApplication::processEvents();
        answer = dir.filePath("terminals.csv");
        trigger("导出终端列表(&T)...");
        QCOMPARE(read(answer), QString::fromUtf8("\xEF\xBB\xBF机器类型,ID,用户名,频道,通讯密码,硬件序列号\r\n"
                                                 "手持机,1001,李四,60,123456,SIMHS01\r\n"));
        answer = dir.filePath("stations.csv");
        trigger("导出基站列表(&S)...");
        QCOMPARE(read(answer),
                 QString::fromUtf8(
                     "\xEF\xBB\xBF频道,通讯密码,IP地址,硬件序列号\r\n60,1234,127.0.0.2,SIMBS01\r\n"));

        // The import takes the answered file and shows it before it stores anything: cancelled
        // there, nothing is stored; imported, the page is reloaded and the box says what it did.
        answer = dir.filePath("in.csv");
        QFile in(answer);
        QVERIFY(in.open(QIODevice::WriteOnly));
        // The file is in the device's encoding and has no byte order mark, and the import must
        // still read 王五 from it.
        in.write(qelvo::text::toDevice(QString::fromUtf8("ID,用户名\r\n7,王五\r\n")));
        in.close();
        // Opens the import, checks that the plan adds one entry, as ID 7 is not in the book yet,
        // and presses the named button. The plan is the same in both calls because the cancelled
        // one stores nothing.
        const auto importAnswering = [&](const char* button) {
            return qelvo::test::runModal<CImportPreviewDlg>(
                [&] { trigger("导入通讯录(&I)..."); },
                [&](CImportPreviewDlg& preview) {
                    QCOMPARE(preview.plan().added, 1);
                    preview.findChild<QPushButton*>(button)->click();
                });
        };
        QVERIFY(importAnswering("cancelButton"));
        QVERIFY(prompts.texts.isEmpty());
        QCOMPARE(device.count("dbInsertPhoneBook"), 0);
        QVERIFY(importAnswering("importButton"));
        QCOMPARE(prompts.texts,
                 QStringList{QString::fromUtf8("已导入通讯录：新增 1 条，替换 0 条，0 条不变。")});
        // The two rows are the 5 from the start and the imported 7, so the page shows the new
        // entry without being reloaded by hand.
        QCOMPARE(window.phoneBookPage()->listModel().rowCount(), 2);
        QCOMPARE(window.phoneBookPage()->listModel().text(1, 1), QString::fromUtf8("王五"));

        // A cancelled dialog does nothing; a file that cannot be written is told.
        answer.clear();
        trigger("导出通讯录(&E)...");
        QCOMPARE(prompts.texts.size(), 1);
        answer = dir.filePath("missing/book.csv");
        trigger("导出通讯录(&E)...");
        QCOMPARE(prompts.texts.size(), 2);
        QVERIFY(prompts.texts[1].startsWith(QString::fromUtf8("导出失败：")));
        // The captions add up to seven: three exports, two imports, the cancelled export and the
        // one into a missing directory. The import below comes after this count.
        QCOMPARE(asked.size(), 7);

        // A file refused in every encoding is told in the box; no preview opens.
        answer = dir.filePath("marked.csv");
        QFile marked(answer);
        QVERIFY(marked.open(QIODevice::WriteOnly));
        marked.write("\xEF\xBB\xBF"
                     "ID,\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D\r\n5,x\r\n6,Ren\xE9"
                     "e\r\n");
        marked.close();
        bool previewed = false;
        QTimer closer; // closes a preview that should not have opened, so the test cannot hang
        closer.setSingleShot(true);
        connect(&closer, &QTimer::timeout, [&] {
            if (auto* preview = qobject_cast<CImportPreviewDlg*>(QApplication::activeModalWidget())) {
                previewed = true;
                preview->reject();
            }
        });
        // The timer can fire only once an event loop runs. If the import is refused without
        // opening a preview, the trigger returns first and previewed stays false.
        closer.start(0);
        trigger("导入通讯录(&I)...");
        QVERIFY(!previewed);
        QCOMPARE(
            prompts.texts.last(),
            QString::fromUtf8("通讯录导入失败：第 3 行：有不是 UTF-8 编码的字节。\n通讯录没有任何改动。"));
        qelvo::ui::setFileChooserHandler({});
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
