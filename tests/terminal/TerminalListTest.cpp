/*
 * Tests the terminal list from the model up to the page that shows it. Reports enter through the
 * callback the page registers with the fake device, pass through the relay as posted events, and
 * reach the model when the test delivers those events. The model tests fix the order, duplicate
 * and removal rules and compare them with a plain scanning version. The page tests drive the
 * refresh run tick by tick and open the configuration dialogs by call, mouse and keyboard. The
 * relay's page pointer and the discovery sequence outlive a single test, so tests unset the one
 * and measure the other relative to its start.
 */
#include "device/DiscoverySeq.h"
#include "device/ReportRelay.h"
#include "device/TextRules.h"
#include "terminal/ApplySequence.h"
#include "terminal/CDesktopCfg.h"
#include "terminal/CHeadsetCfg.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"
#include "ui/PaintThrottle.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <random>

using namespace qelvo;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeTerminal;

namespace {

using Report = std::pair<QByteArray, uint32_t>; // serial, ID

// Reads the display text of one column from top to bottom, so a single comparison checks both the
// number of rows and their order.
QStringList column(const QAbstractItemModel& model, int col) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, col).data().toString();
    return out;
}

// The list as the literal cell scans build it: a duplicate scan over serials, then the first row
// whose ID is greater. The model must give the same rows in the same order.
struct ScanningList {
    std::vector<std::pair<QString, uint32_t>> rows;

    // The duplicate test comes first, so a listed serial is ignored whatever ID it now brings. The
    // <= steps past equal IDs, which keeps them in order of arrival: with 3, 7, 7 listed, another
    // 7 goes to index 3. An ID without a type text is dropped.
    void report(const QString& serial, uint32_t id) {
        for (const auto& row : rows)
            if (row.first == serial)
                return;
        size_t j = 0;
        while (j < rows.size() && rows[j].second <= id)
            ++j;
        if (TerminalListModel::typeText(id).isEmpty())
            return;
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(j), {serial, id});
    }
    void gone(const QString& serial) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].first == serial) {
                // Erasing invalidates the scan, so it ends here. Nothing is missed, because
                // report() keeps serials unique.
                rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
};

// The page published to the relay while a test runs, as the main window does.
struct Published {
    explicit Published(CTerminalListDlg& page) { relay::setTerminalPage(&page); }
    ~Published() { relay::setTerminalPage(nullptr); }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;
};

// A report as the library makes it: through the callback the page registered, to the relay.
void report(FakeKvDevice& device, const TerminalCfg& cfg) {
    QVERIFY(device.terminalCallback(&cfg) != 0);
}

// Runs when the page opens a modal dialog: records it and closes it.
struct ModalCatcher {
    QString className;
    QString serialShown;

    void arm() {
        QTimer::singleShot(0, [this] {
            // With no dialog open the strings stay empty, and the test's comparison of the class
            // name fails.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            className = QString::fromLatin1(modal->metaObject()->className());
            if (auto* serial = modal->findChild<QLabel*>("serialText"))
                serialShown = serial->text();
            modal->close();
        });
    }
};

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data fills the table for the slot
// named before the suffix, which then runs once per row. Tests build their own models, devices and
// pages, so no list carries over from one to the next.
class TerminalListTest : public QObject {
    Q_OBJECT

private slots:
    void ordersByIdAfterEqualIds_data() {
        QTest::addColumn<std::vector<Report>>("reports");
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<QStringList>("types");

        // A and B go in as 5, 1200; then 3 is below both and lands on top, giving C, A, B. The
        // type follows from the ID alone.
        QTest::newRow("5, 1200, 3") << std::vector<Report>{{"A", 5}, {"B", 1200}, {"C", 3}}
                                    << QStringList{"C", "A", "B"}
                                    << QStringList{"桌面机", "桌面机", "手持机"};
        QTest::newRow("equal IDs keep arrival order")
            << std::vector<Report>{{"A", 7}, {"B", 7}, {"C", 3}, {"D", 7}, {"E", 8}}
            << QStringList{"C", "A", "B", "D", "E"}
            << QStringList{"桌面机", "桌面机", "桌面机", "桌面机", "桌面机"};
        // Accepted IDs run from 1 to 3000, and the type changes between 999 and 1000. 0, 3001 and
        // 0x80000001 leave no row, so four of the seven reports remain.
        QTest::newRow("range edges") << std::vector<Report>{{"A", 3000},       {"B", 0},   {"C", 1000},
                                                            {"D", 3001},       {"E", 999}, {"F", 1},
                                                            {"G", 0x80000001u}}
                                     << QStringList{"F", "E", "C", "A"}
                                     << QStringList{"桌面机", "桌面机", "手持机", "手持机"};
        QTest::newRow("serials differing in case are two terminals")
            << std::vector<Report>{{"abc", 10}, {"ABC", 10}} << QStringList{"abc", "ABC"}
            << QStringList{"桌面机", "桌面机"};
    }
    void ordersByIdAfterEqualIds() {
        QFETCH(std::vector<Report>, reports);
        QFETCH(QStringList, serials);
        QFETCH(QStringList, types);
        TerminalListModel model;
        // Watches the model's signals during the inserts and turns a mismatch between announced
        // and actual rows into a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const auto& [serial, id] : reports)
            model.addReport(makeTerminal(serial, id));
        QCOMPARE(column(model, TerminalListModel::SerialColumn), serials);
        QCOMPARE(column(model, TerminalListModel::TypeColumn), types);
    }

    void aSecondReportForAListedSerialChangesNothing() {
        TerminalListModel model;
        model.addReport(makeTerminal("T1", 20, "old", 60, 111));
        model.addReport(makeTerminal("T2", 30, "two", 61, 222));
        // addReport() returns the row it filled, or -1 if it added none. T1 neither takes the new
        // values nor moves below T2, although its new ID 40 is greater than 30.
        QCOMPARE(model.addReport(makeTerminal("T1", 40, "new", 99, 999)), -1);
        // An ID outside the accepted range does not remove a terminal that is already listed.
        QCOMPARE(model.addReport(makeTerminal("T2", 0)), -1);
        QCOMPARE(model.rowCount(), 2);
        const QStringList first{"桌面机", "20", "old", "60", "111", "T1"};
        for (int col = 0; col < TerminalListModel::ColumnCount; ++col)
            QCOMPARE(model.index(0, col).data().toString(), first[col]);
    }

    void serialsThatAreNotTextAreToldApartByTheirBytes() {
        TerminalListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The T ends the hex escape, so each serial is one byte, 0xFF or 0xFE, followed by "T-1".
        // Neither byte can occur in UTF-8. A decoder that replaces bad bytes with one common
        // character would make both serials equal, so the key has to be the raw bytes.
        QCOMPARE(model.addReport(makeTerminal("\xFFT-1", 10)), 0);
        QCOMPARE(model.addReport(makeTerminal("\xFET-1", 20)), 1);
        QCOMPARE(model.addReport(makeTerminal("\xFFT-1", 30)), -1); // the same bytes: the same terminal
        QCOMPARE(model.rowCount(), 2);
        // The undecodable byte stays visible, so the two rows do not look alike either.
        QCOMPARE(model.terminal(0).serial, QStringLiteral("\\xFFT-1"));
        QVERIFY(model.terminal(1).serial != model.terminal(0).serial);
        QCOMPARE(model.terminal(1).deviceSerial, QByteArray("\xFET-1"));

        QCOMPARE(model.rowOfSerial("\xFET-1"), 1);
        QVERIFY(!model.removeSerial("\\xFFT-1")); // the shown text is not the key
        QVERIFY(model.removeSerial("\xFFT-1"));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.terminal(0).deviceSerial, QByteArray("\xFET-1"));
        // Clearing must also forget the serial keys. If one were left behind, the report below
        // would count as a duplicate and return -1 instead of row 0.
        model.clear();
        QCOMPARE(model.addReport(makeTerminal("\xFFT-1", 30)), 0);
    }

    void cellsShowChannelUnsignedAndPasswordSigned() {
        TerminalListModel model;
        // The same 32 bits read differently by sign: 0xFFFFFFFF is 4294967295 unsigned and -1
        // signed, and the password cell shows -1. Channel 255 would turn into -1 if it were read
        // as a signed byte.
        TerminalCfg cfg = makeTerminal("T", 1500, {}, 255, 0xFFFFFFFFu);
        text::copyToDevice(cfg.UserName, sizeof cfg.UserName, QStringLiteral("前台收银员"));
        model.addReport(cfg);
        QCOMPARE(model.index(0, TerminalListModel::ChannelColumn).data().toString(), QStringLiteral("255"));
        QCOMPARE(model.index(0, TerminalListModel::PasswordColumn).data().toString(), QStringLiteral("-1"));
        QCOMPARE(model.index(0, TerminalListModel::UserNameColumn).data().toString(),
                 QStringLiteral("前台收银员"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("机器类型"));
        QCOMPARE(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("硬件序列号"));
    }

    void goneRemovesExactlyThatSerial() {
        TerminalListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const char* serial : {"A", "B", "C"})
            model.addReport(makeTerminal(serial, 50));
        // ID 10 sorts above the three terminals with ID 50, so the list starts as D, A, B, C.
        model.addReport(makeTerminal("D", 10));
        // Serials match by exact case: "b" does not remove B.
        QVERIFY(!model.removeSerial("b"));
        QVERIFY(!model.removeSerial("Z"));
        QCOMPARE(model.rowCount(), 4);
        QVERIFY(model.removeSerial("B"));
        // The list in braces stands in parentheses because the preprocessor would otherwise split
        // the macro's arguments at its commas.
        QCOMPARE(column(model, TerminalListModel::SerialColumn), (QStringList{"D", "A", "C"}));
        // Once gone, the serial may be listed again, with its new values.
        model.addReport(makeTerminal("B", 5));
        QCOMPARE(column(model, TerminalListModel::SerialColumn), (QStringList{"B", "D", "A", "C"}));
    }

    // Feeds the same random reports and removals to the model and to ScanningList, then compares
    // them row by row. This covers mixtures of inserts, duplicates and removals that the
    // hand-written cases do not reach.
    void agreesWithTheLiteralScansOverARandomRun() {
        TerminalListModel model;
        ScanningList reference;
        // The fixed seed makes a failure repeatable with the same standard library. Another
        // library may map the same random numbers to other picks, since the standard leaves the
        // distribution's method open.
        std::mt19937 random(20240611);
        // With 401 serials and 4000 steps, most reports hit a serial that has been seen before.
        // About one step in five is a removal, as two of the ten operation values select it.
        std::uniform_int_distribution<int> serialPick(0, 400), idPick(0, 3100), opPick(0, 9);
        for (int step = 0; step < 4000; ++step) {
            const QByteArray serial = "S" + QByteArray::number(serialPick(random));
            if (opPick(random) < 2) {
                model.removeSerial(serial);
                reference.gone(QString::fromLatin1(serial));
            } else {
                // IDs cluster so that equal IDs are common.
                const uint32_t id = static_cast<uint32_t>(idPick(random) / 25 * 25);
                model.addReport(makeTerminal(serial, id));
                reference.report(QString::fromLatin1(serial), id);
            }
        }
        QCOMPARE(model.rowCount(), static_cast<int>(reference.rows.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            QCOMPARE(model.terminal(row).serial, reference.rows[static_cast<size_t>(row)].first);
            QCOMPARE(model.terminal(row).id, reference.rows[static_cast<size_t>(row)].second);
            // The lookup by serial must follow each row shifted by an insert or a removal, so it
            // is checked against the real position of all rows.
            QCOMPARE(model.rowOfSerial(model.terminal(row).deviceSerial), row);
        }
    }

    void pageListsAreSetUpAsTheColumnsRequire() {
        FakeKvDevice device;
        CTerminalListDlg page(device);
        page.initialise();
        QVERIFY(page.isInitialised());
        // Initialising may do nothing on the device beyond registering the callback. In
        // particular, it starts no discovery.
        QCOMPARE(device.calls, QStringList{"setTerminalReportCallback"});
        QVERIFY(device.terminalCallback == &relay::terminalReportCallback);

        auto* list = page.findChild<QTableView*>("terminalList");
        QVERIFY(list);
        QHeaderView* header = list->horizontalHeader();
        // The frame takes width on both sides, so it is subtracted twice before the five visible
        // columns share the rest. The integer division may leave up to four pixels over. The
        // serial column has width 0: the model holds it, but the user does not see it.
        const int fifth = (list->width() - 2 * list->frameWidth()) / 5;
        for (int col = 0; col < 5; ++col)
            QCOMPARE(header->sectionSize(col), fifth);
        QCOMPARE(header->sectionSize(TerminalListModel::SerialColumn), 0);
        QVERIFY(page.findChild<QPushButton*>("terminalRefreshButton"));
    }

    void reportsAndRemovalsArriveThroughTheRelay() {
        FakeKvDevice device;
        CTerminalListDlg page(device);
        page.initialise();
        relay::setTerminalPage(&page);

        const TerminalCfg a = makeTerminal("A", 1200), b = makeTerminal("B", 5);
        device.terminalCallback(&a);
        device.terminalCallback(&b);
        QCOMPARE(page.model().rowCount(), 0); // posted, not yet handled
        // Delivers the events waiting for this page, in the order they were posted, without
        // running a full event loop.
        QCoreApplication::sendPostedEvents(&page);
        QCOMPARE(column(page.model(), TerminalListModel::SerialColumn), (QStringList{"B", "A"}));

        // An unknown serial and an empty one must pass without effect. They are posted ahead of
        // "A", so the check below covers all three.
        relay::terminalGone("NOPE");
        relay::terminalGone("");
        relay::terminalGone("A");
        QCoreApplication::sendPostedEvents(&page);
        QCOMPARE(column(page.model(), TerminalListModel::SerialColumn), QStringList{"B"});

        // "刷新" forgets what was heard before it, the reports still on their way included.
        const TerminalCfg old = makeTerminal("OLD", 9), fresh = makeTerminal("NEW", 10);
        // OLD is posted before the refresh and NEW after it, and both are delivered together
        // below. Only NEW may appear, so emptying the model alone would not be enough: the waiting
        // report has to be dropped as well.
        device.terminalCallback(&old);
        page.refresh();
        device.terminalCallback(&fresh);
        QCoreApplication::sendPostedEvents(&page);
        QCOMPARE(column(page.model(), TerminalListModel::SerialColumn), QStringList{"NEW"});
        relay::setTerminalPage(nullptr);
    }

    void aBurstOfReportsIsPaintedOnceTheIntervalEnds() {
        FakeKvDevice device;
        CTerminalListDlg page(device);
        page.initialise();
        page.show();
        relay::setTerminalPage(&page);
        auto* list = page.findChild<QTableView*>(QStringLiteral("terminalList"));
        auto* throttle = page.findChild<ui::PaintThrottle*>();
        QVERIFY(list && throttle);

        const TerminalCfg a = makeTerminal("A", 1200), b = makeTerminal("B", 5);
        device.terminalCallback(&a);
        device.terminalCallback(&b);
        QCoreApplication::sendPostedEvents(&page);
        // The model takes reports in at once, but the view's updates stay off while the throttle
        // holds, so several rows cost one repaint.
        QVERIFY(throttle->isHolding() && !list->updatesEnabled());
        // Ends the interval by hand, so the test does not depend on real time.
        throttle->tick();
        QVERIFY(list->updatesEnabled());
        QCOMPARE(page.model().rowCount(), 2);
        relay::setTerminalPage(nullptr);
    }

    void refreshRunsTwentyOneDiscoveriesWithTheButtonDisabled() {
        FakeKvDevice device;
        CTerminalListDlg page(device);
        page.initialise();
        const Published published(page);
        auto* refresh = page.findChild<QPushButton*>("terminalRefreshButton");
        report(device, makeTerminal("OLD", 4));
        QCoreApplication::sendPostedEvents(&page);
        // Forgets the callback registration, so the comparison below sees only what the click
        // causes.
        device.calls.clear();

        // The sequence number is shared by the whole program and other tests advance it, so only
        // its distance from this start is checked.
        const uint16_t seqBefore = discoverySeq();
        QTest::mouseClick(refresh, Qt::LeftButton);
        QCOMPARE(page.model().rowCount(), 0);
        // The click itself only empties the lists on the page and on the device. The first
        // discovery goes out with the first tick.
        QCOMPARE(device.calls, QStringList{"deleteAllOnlineTerminal"});
        QVERIFY(!refresh->isEnabled());
        QVERIFY(page.isDiscovering());

        // The ticks are called directly, one per discovery. The button is checked before each one,
        // the last included, so it may only come back once tick 21 is done.
        for (int tick = 1; tick <= 21; ++tick) {
            QVERIFY2(!refresh->isEnabled(), qPrintable(QString("before tick %1").arg(tick)));
            page.discoveryTick();
            if (tick == 10) // reports keep arriving during the run
                for (const auto& [serial, id] : std::vector<Report>{{"X", 1100}, {"Y", 2}})
                    report(device, makeTerminal(serial, id));
            QCoreApplication::sendPostedEvents(&page);
        }
        QVERIFY(refresh->isEnabled());
        QVERIFY(!page.isDiscovering());
        QCOMPARE(page.discoveryTicks(), 21);
        QCOMPARE(device.count("allTerminalConfigDiscovery"), 21);
        // The subtraction is done in int, so the cast back to 16 bits keeps the result right when
        // the counter wraps: from 65530, 21 steps lead to 15, and 15 - 65530 is 21 modulo 65536.
        QCOMPARE(static_cast<uint16_t>(discoverySeq() - seqBefore), uint16_t{21});
        for (size_t i = 0; i < device.discoverySeqs.size(); ++i)
            QCOMPARE(device.discoverySeqs[i], static_cast<uint16_t>(seqBefore + i + 1));
        QCOMPARE(column(page.model(), TerminalListModel::SerialColumn), (QStringList{"Y", "X"}));

        page.discoveryTick(); // a stray tick after the run sends nothing
        QCOMPARE(device.count("allTerminalConfigDiscovery"), 21);
    }

    void aRunWithNoAnswerSaysWhyAfterItsLastTick_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("told");
        // The fake refuses 4 packets per discovery, so the 21 discoveries of a run make the 84 in
        // the message.
        QTest::newRow("wrong key") << true << 4 << false
                                   << QStringLiteral("刷新没有收到任何应答：84 个数据包因密钥不符被拒绝。");
        QTest::newRow("service down")
            << false << 0 << false << QStringLiteral("刷新没有收到任何应答：设备服务未运行。");
        QTest::newRow("refused, but a terminal answered") << true << 4 << true << QString();
        QTest::newRow("nothing refused") << true << 0 << false << QString();
    }
    void aRunWithNoAnswerSaysWhyAfterItsLastTick() {
        QFETCH(bool, running);
        QFETCH(int, key);
        QFETCH(bool, answered);
        QFETCH(QString, told);
        FakeKvDevice device;
        // Set before the run starts. The counter ends at 7 + 84 = 91, and the message must report
        // only the 84 that were added since the refresh.
        device.link.Running = running ? 1 : 0;
        device.link.RefusedKey = 7; // from before the run: not its business
        // Raises the counter at the moment of each discovery, as if its answers came back with the
        // wrong key.
        device.onCall = [&](const QString& call) {
            if (call.startsWith("allTerminalConfigDiscovery"))
                device.link.RefusedKey += static_cast<unsigned long long>(key);
        };
        CTerminalListDlg page(device);
        page.initialise();
        const Published published(page);
        test::PromptRecorder prompts;
        page.refresh();
        // The answer has to come after refresh(), which forgets reports that were made earlier.
        if (answered) {
            report(device, makeTerminal("DESK-1", 1));
            QCoreApplication::sendPostedEvents(&page);
        }
        for (int tick = 1; tick <= CTerminalListDlg::LastDiscoveryTick; ++tick)
            page.discoveryTick();
        // The explanation must wait for the end of the run, since an answer could still arrive.
        // The next tick sends the last discovery and ends the run.
        QVERIFY(prompts.texts.isEmpty());
        page.discoveryTick();
        QVERIFY(!page.isDiscovering());
        // An empty told stands for no prompt at all. The whole list is compared, so a second
        // prompt would fail too.
        QCOMPARE(prompts.texts, told.isEmpty() ? QStringList{} : QStringList{told});
    }

    // "设置" in either dialog refuses an ID that another listed terminal holds, as the list stands
    // when it is pressed.
    void setRefusesAnIdAnotherListedTerminalHolds_data() {
        QTest::addColumn<QByteArray>("opened");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("listedMeanwhile"); // reported while the dialog is open, with ID id
        QTest::addColumn<QString>("told");               // empty: accepted
        // The message names the holder's serial and adds its user name in brackets. For a terminal
        // without a name, as in the rows with DESK-5 and HAND-1200, the brackets are left out.
        QTest::newRow("a listed desktop's ID")
            << QByteArray("DESK-3") << "2" << QByteArray()
            << QStringLiteral("ID 2 已被终端 DESK-2（Bar）使用，请换一个 ID。");
        QTest::newRow("its own ID") << QByteArray("DESK-3") << "3" << QByteArray() << QString();
        QTest::newRow("a free ID") << QByteArray("DESK-3") << "4" << QByteArray() << QString();
        // DESK-5 takes ID 5 while the dialog is already open. A copy of the list made on opening
        // would miss it.
        QTest::newRow("an ID listed after opening")
            << QByteArray("DESK-3") << "5" << QByteArray("DESK-5")
            << QStringLiteral("ID 5 已被终端 DESK-5 使用，请换一个 ID。");
        QTest::newRow("a listed handset's ID, no name")
            << QByteArray("HAND-1300") << "1200" << QByteArray()
            << QStringLiteral("ID 1200 已被终端 HAND-1200 使用，请换一个 ID。");
        QTest::newRow("a handset's own ID") << QByteArray("HAND-1300") << "1300" << QByteArray() << QString();
    }
    void setRefusesAnIdAnotherListedTerminalHolds() {
        QFETCH(QByteArray, opened);
        QFETCH(QString, id);
        QFETCH(QByteArray, listedMeanwhile);
        QFETCH(QString, told);
        FakeKvDevice device;
        CTerminalListDlg page(device);
        page.initialise();
        const Published published(page);
        // Puts a terminal in both places: the fake device's table of online terminals and, by a
        // report through the relay, the page's list. Delivering the event at once lets the next
        // step find the row.
        const auto listTerminal = [&](const TerminalCfg& cfg) {
            device.onlineTerminals[QByteArray(cfg.Serial)] = cfg;
            report(device, cfg);
            QCoreApplication::sendPostedEvents(&page);
        };
        for (const TerminalCfg& cfg : {makeTerminal("DESK-2", 2, "Bar"), makeTerminal("DESK-3", 3, "Hall"),
                                       makeTerminal("HAND-1200", 1200), makeTerminal("HAND-1300", 1300)})
            listTerminal(cfg);
        auto* list = page.findChild<QTableView*>("terminalList");
        // The row is looked up by serial because the list is ordered by ID, not by arrival.
        list->selectRow(page.model().rowOfSerial(opened));

        test::PromptRecorder prompts;
        bool applying = false;
        // The first function blocks until the dialog closes, so everything done to the dialog
        // happens in the second. QDialog as the type lets the same steps serve the desktop and the
        // handset dialog.
        QVERIFY(test::runModal<QDialog>([&] { page.openSelectedTerminal(); },
                                        [&](QDialog& dialog) {
                                            if (!listedMeanwhile.isEmpty())
                                                listTerminal(makeTerminal(listedMeanwhile, id.toUInt()));
                                            dialog.findChild<QLineEdit*>("idEdit")->setText(id);
                                            dialog.findChild<QPushButton*>("setButton")->click();
                                            // Whether the settings are being applied has to be
                                            // read while the dialog exists. If neither cast fits,
                                            // applying stays false and the accepted rows fail.
                                            if (auto* desktop = qobject_cast<CDesktopCfg*>(&dialog))
                                                applying = desktop->applySequence().isRunning();
                                            else if (auto* handset = qobject_cast<CHeadsetCfg*>(&dialog))
                                                applying = handset->applySequence().isRunning();
                                            // Ends the modal loop, so that openSelectedTerminal()
                                            // can return.
                                            dialog.reject();
                                        }));
        QCOMPARE(prompts.texts, told.isEmpty() ? QStringList{} : QStringList{told});
        // A refusal must do more than show the message: the apply sequence must not have started.
        QCOMPARE(applying, told.isEmpty());
    }

    void doubleClickOpensTheDialogOfTheTopmostSelectedRow() {
        FakeKvDevice device;
        CTerminalListDlg page(device);
        page.initialise();
        const Published published(page);
        page.show();
        // Sorted by ID, the rows are DESK-3, DESK-999 and HAND-1000. The two lower ones lie on
        // either side of the border between the dialog types.
        for (const auto& [serial, id] :
             std::vector<Report>{{"DESK-999", 999}, {"HAND-1000", 1000}, {"DESK-3", 3}})
            report(device, makeTerminal(serial, id));
        QCoreApplication::sendPostedEvents(&page);
        auto* list = page.findChild<QTableView*>("terminalList");

        device.calls.clear();
        page.openSelectedTerminal(); // nothing selected
        QVERIFY(device.calls.isEmpty());

        // Rows 1 and 2 (999 and 1000) selected: the upper one opens, whatever was selected last.
        list->selectionModel()->select(list->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list->selectionModel()->select(list->model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ModalCatcher catcher;
        catcher.arm();
        page.openSelectedTerminal();
        QCOMPARE(catcher.className, QStringLiteral("CDesktopCfg"));
        QCOMPARE(catcher.serialShown, QStringLiteral("DESK-999"));
        QCOMPARE(device.calls, QStringList{"findOnlineTerminalCfg DESK-999"});

        // A real double click on the handset row.
        list->clearSelection();
        // visualRect() gives viewport coordinates, and item views take mouse input through the
        // viewport, so the clicks go there and not to the list itself.
        const QRect cell = list->visualRect(list->model()->index(2, 1));
        // Empties the recorded strings, so the result of the previous dialog cannot satisfy the
        // next comparison.
        catcher = {};
        catcher.arm();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(catcher.className, QStringLiteral("CHeadsetCfg"));
        QCOMPARE(device.calls.last(), QStringLiteral("findOnlineTerminalCfg HAND-1000"));

        // Enter on the selected row, from the keyboard alone.
        list->setFocus();
        list->selectRow(0);
        catcher = {};
        catcher.arm();
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(catcher.className, QStringLiteral("CDesktopCfg"));
        QCOMPARE(catcher.serialShown, QStringLiteral("DESK-3"));
        // Clearing the selection leaves the current row in place. The key press below thus shows
        // that Enter goes by the selection and not by the current row.
        list->clearSelection();
        device.calls.clear();
        QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(device.calls.isEmpty()); // nothing selected
    }
};

// Q_OBJECT stands in a .cpp file here, so the code that moc generates for the class has to be
// included below it.
QTEST_MAIN(TerminalListTest)
#include "TerminalListTest.moc"
