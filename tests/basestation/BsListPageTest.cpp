/*
 * Exercises the page that lists online base stations, together with the relay that carries reports
 * to it. A report enters through the callback the page registered with the fake device, is posted
 * by the relay, and becomes a row once posted events are delivered. Rows leave through the
 * presence poll, a gone message or a refresh, and opening a row starts the modal settings dialog.
 * The relay's target page is global state, so it is set before each test and cleared before the
 * page is deleted.
 */
#include "basestation/BsListModel.h"
#include "basestation/CBsCfgDlg.h"
#include "basestation/CBsListDlg.h"
#include "device/ReportRelay.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <thread>

using qelvo::test::FakeKvDevice;
using qelvo::test::makeBs;
using qelvo::test::PromptRecorder;

namespace {

// Just what differs between listed stations; list gives them all the same communication password.
struct Station {
    QByteArray serial;
    uint32_t channel;
};

// Runs inside the dialog's modal loop once it is up, then closes it unless the dialog closes itself.
void whileDialogOpen(std::function<void(CBsCfgDlg&)> inspect, bool closesItself = false) {
    // Must be called before the action that opens the dialog. That action blocks in the dialog's
    // own event loop, and the zero timer fires there. The function is captured by value because
    // this helper has returned by then.
    QTimer::singleShot(0, [inspect, closesItself] {
        auto* dialog = qobject_cast<CBsCfgDlg*>(QApplication::activeModalWidget());
        // On a failure this leaves the lambda only, so nothing is inspected or closed.
        QVERIFY2(dialog, "no settings dialog is open");
        inspect(*dialog);
        if (!closesItself)
            dialog->reject();
    });
}

} // namespace

class BsListPageTest : public QObject {
    Q_OBJECT

    FakeKvDevice* device = nullptr;
    // Plain pointers, created and deleted around each test. The page is built on *device, so it
    // has to be deleted first.
    CBsListDlg* page = nullptr;

    // As the library reports: through the callback the page registered, to the relay.
    void report(const QByteArray& serial, const BsCfg& cfg) {
        // A nonzero return means the relay took the report. The row appears after the next line,
        // which delivers posted events but does not fire timers, so the presence timer cannot
        // interfere here.
        QVERIFY(device->bsCallback(serial.constData(), &cfg) != 0);
        QCoreApplication::sendPostedEvents();
    }
    // Lists the stations in the given order, all online.
    void list(const QList<Station>& stations) {
        for (const Station& s : stations) {
            // Marked online before it is reported, otherwise the next poll would drop the row
            // again.
            device->onlineBs[s.serial] = makeBs(s.channel, 123456);
            report(s.serial, device->onlineBs[s.serial]);
        }
    }
    QStringList column(BsListModel::Column c) const {
        QStringList texts;
        for (int row = 0; row < page->model().rowCount(); ++row)
            texts << page->model().cell(row, c);
        return texts;
    }
    QStringList serials() const { return column(BsListModel::SerialColumn); }

private slots:
    // The order matters: initialise registers the callback that report uses, and setBsPage tells
    // the relay where to deliver. The size is set first because the column widths are checked
    // against the width of the list.
    void init() {
        device = new FakeKvDevice;
        page = new CBsListDlg(*device);
        page->resize(812, 527);
        page->initialise();
        qelvo::relay::setBsPage(page);
    }
    void cleanup() {
        // Cleared before the delete, so that the relay is not left pointing at a page that no
        // longer exists.
        qelvo::relay::setBsPage(nullptr);
        delete page;
        delete device;
    }

    void startsTheListAndItsWork() {
        QTableView* view = page->findChild<QTableView*>("bsList");
        QVERIFY(view);
        QCOMPARE(view, page->list());
        const QStringList titles{"频道", "通讯密码", "IP地址", "硬件序列号"};
        QCOMPARE(view->model()->columnCount(), titles.size());
        // The three visible columns share the width inside the frame, rounded down. The serial is
        // a real fourth column of width 0: the rows carry it, but the operator does not see it.
        const int third = (view->width() - 2 * view->frameWidth()) / 3;
        for (int c = 0; c < titles.size(); ++c) {
            QCOMPARE(view->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
            QCOMPARE(view->columnWidth(c), c == BsListModel::SerialColumn ? 0 : third);
        }
        // Shows that the page was really laid out; equal widths of almost nothing would pass the
        // loop as well.
        QVERIFY(third > 200);

        QVERIFY(device->bsCallback == &qelvo::relay::bsReportCallback);
        auto* timer = page->findChild<QTimer*>("presenceTimer");
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
    }

    // The serial alone identifies a station, compared byte for byte. The second report of BS-A1
    // carries channel 99, but its row stays at 60, and bs-a1 gets a row of its own.
    void reportsAppendNewSerialsOnlyAndMatchExactly() {
        BsCfg first = makeBs(60, 123456);
        const unsigned char ip[4] = {0xC0, 0xA8, 0x01, 0x0A};
        std::memcpy(&first.IpAddress, ip, sizeof ip);
        report("BS-A1", first);
        report("BS-B2", makeBs(61, 222, "10.0.0.2"));
        report("BS-A1", makeBs(99, 999, "10.9.9.9")); // already listed: the row keeps its values
        report("bs-a1", makeBs(62, 333, "10.0.0.3")); // differs only in case: a station of its own

        QCOMPARE(serials(), QStringList({"BS-A1", "BS-B2", "bs-a1"}));
        QCOMPARE(column(BsListModel::ChannelColumn), QStringList({"60", "61", "62"}));
        QCOMPARE(column(BsListModel::CommPasswordColumn), QStringList({"123456", "222", "333"}));
        QCOMPARE(column(BsListModel::IpAddressColumn), QStringList({"192.168.1.10", "10.0.0.2", "10.0.0.3"}));
        const QModelIndex cell = page->list()->model()->index(0, BsListModel::ChannelColumn);
        QCOMPARE(cell.data().toString(), QStringLiteral("60"));
        QCOMPARE(cell.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::Alignment(Qt::AlignCenter));
    }

    void theRegisteredCallbackDeliversReportsFromAnotherThread() {
        const BsCfg cfg = makeBs(70, 7070, "172.16.0.5");
        std::thread library([cb = device->bsCallback, cfg] {
            char serial[HW_SERIAL_SIZE] = "BS-THREAD";
            cb(serial, &cfg);
            // The overwrite shows that the serial is copied before the callback returns. The
            // terminating zero is left in place. The record belongs to the thread's lambda, so it
            // too must have been copied by the time the row is made.
            std::memset(serial, 'x', sizeof serial - 1); // the library reuses its memory at once
        });
        library.join();
        QVERIFY(page->model().rowCount() == 0); // only posted so far
        QCoreApplication::sendPostedEvents();
        QCOMPARE(serials(), QStringList({"BS-THREAD"}));
        QCOMPARE(column(BsListModel::IpAddressColumn), QStringList({"172.16.0.5"}));
    }

    // One tick removes at most one row. With BS-1 and BS-3 offline, the first tick asks about
    // BS-1, drops it and stops; the second asks about BS-2, which stays, then BS-3, which goes.
    void pollDropsTheFirstOfflineStationPerTick() {
        list({{"BS-1", 60}, {"BS-2", 61}, {"BS-3", 62}});
        page->pollPresence();
        QCOMPARE(serials(), QStringList({"BS-1", "BS-2", "BS-3"})); // all online: nothing goes

        device->onlineBs.erase("BS-1");
        device->onlineBs.erase("BS-3");
        device->calls.clear();
        page->pollPresence();
        QCOMPARE(serials(), QStringList({"BS-2", "BS-3"}));
        QCOMPARE(device->calls, QStringList({"findOnlineBsCfg BS-1"})); // the walk ends at the first drop

        device->calls.clear();
        page->pollPresence();
        QCOMPARE(serials(), QStringList({"BS-2"}));
        QCOMPARE(device->calls, QStringList({"findOnlineBsCfg BS-2", "findOnlineBsCfg BS-3"}));

        page->pollPresence();
        QCOMPARE(serials(), QStringList({"BS-2"}));
    }

    void serialsThatAreNotTextAreKeptByTheirBytes() {
        // Neither byte is valid UTF-8. Decoded as text, both could become the same replacement
        // character and the two stations would merge into one, so the list shows the byte as an
        // escape and keeps the original for lookups.
        const QByteArray ff("\xFF-BS1"), fe("\xFE-BS1");
        list({{ff, 60}, {fe, 61}, {"BS-2", 62}});
        report(ff, makeBs(63, 1));
        QCOMPARE(serials(), QStringList({"\\xFF-BS1", "\\xFE-BS1", "BS-2"}));

        // Online base stations stay listed: the poll asks for the bytes they reported.
        for (int tick = 0; tick < 3; ++tick)
            page->pollPresence();
        QCOMPARE(page->model().rowCount(), 3);
        // Latin-1 maps each byte to one character, so the log still tells 0xFF from 0xFE.
        QVERIFY(device->calls.contains("findOnlineBsCfg " + QString::fromLatin1(ff)));

        QByteArray opened;
        page->list()->selectionModel()->select(page->model().index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        whileDialogOpen([&](CBsCfgDlg& dialog) { opened = dialog.serial(); });
        page->openSelected();
        // The dialog gets the original bytes, not the escaped text in the cell.
        QCOMPARE(opened, fe);

        qelvo::relay::bsGone(ff.constData());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(serials(), QStringList({"\\xFE-BS1", "BS-2"}));
        device->onlineBs.erase(fe);
        page->pollPresence();
        QCOMPARE(serials(), QStringList({"BS-2"}));
    }

    void goneDropsExactlyTheNamedRow() {
        list({{"BS-1", 60}, {"BS-2", 61}, {"BS-3", 62}});
        // An unknown serial, one that differs in case and an empty one must all leave the list as
        // it is.
        for (const char* unlisted : {"BS-9", "bs-2", ""}) {
            qelvo::relay::bsGone(unlisted);
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(serials(), QStringList({"BS-1", "BS-2", "BS-3"}));

        qelvo::relay::bsGone("BS-2");
        QCOMPARE(serials(), QStringList({"BS-1", "BS-2", "BS-3"})); // posted, not sent
        QCoreApplication::sendPostedEvents();
        QCOMPARE(serials(), QStringList({"BS-1", "BS-3"}));
        QCOMPARE(column(BsListModel::ChannelColumn), QStringList({"60", "62"}));
    }

    void refreshEmptiesTheListThenRediscovers() {
        list({{"BS-1", 60}, {"BS-2", 61}});
        device->calls.clear();
        int rowsAtForget = -1;
        // Counts the rows at the moment the device is told to forget its stations: the page has to
        // be empty by then, not just at the end.
        device->onCall = [&](const QString& call) {
            if (call == "deleteAllOnlineBs")
                rowsAtForget = page->model().rowCount();
        };
        auto* button = page->findChild<QPushButton*>("bsRefreshButton");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("刷新"));
        const BsCfg stale = makeBs(66, 1);
        // This report is already posted but not delivered when the click comes. The refresh has to
        // discard it, or the old channel 66 would turn up in the emptied list.
        device->bsCallback("BS-1", &stale); // heard before the click, still on its way
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();

        QCOMPARE(rowsAtForget, 0);
        QCOMPARE(device->calls, QStringList({"deleteAllOnlineBs", "bsDiscovery"}));
        QCOMPARE(page->model().rowCount(), 0);
        report("BS-2", makeBs(65, 1)); // rows return only as stations answer
        QCOMPARE(serials(), QStringList({"BS-2"}));
        QCOMPARE(column(BsListModel::ChannelColumn), QStringList({"65"}));
    }

    // A refresh that nobody answers says why at its end, when the link knows: here the counts rise
    // while the refresh runs, as the venue's answers are refused.
    void aRefreshWithNoAnswerSaysWhyAtItsEnd_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("keyBefore"); // refused before "刷新": not this refresh's
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("unkeyed");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("told");
        QTest::newRow("wrong key") << true << 0 << 3 << 0 << 0 << false
                                   << QStringLiteral("刷新没有收到任何应答：3 个数据包因密钥不符被拒绝。");
        QTest::newRow("unkeyed and another version")
            << true << 0 << 0 << 2 << 1 << false
            << QStringLiteral(
                   "刷新没有收到任何应答：2 个数据包因未带密钥被拒绝；1 个数据包因协议版本不符被拒绝。");
        QTest::newRow("service down")
            << false << 0 << 0 << 0 << 0 << false << QStringLiteral("刷新没有收到任何应答：设备服务未运行。");
        QTest::newRow("refused before the refresh only") << true << 5 << 0 << 0 << 0 << false << QString();
        QTest::newRow("refused, but a station answered") << true << 0 << 3 << 0 << 0 << true << QString();
        QTest::newRow("nothing answered, nothing refused") << true << 0 << 0 << 0 << 0 << false << QString();
    }
    // The counts rise inside the discovery call, which stands for packets refused during the
    // refresh. What is told is the rise, not the total: 5 refused before and none after gives no
    // message, while 0 before and 3 after names 3.
    void aRefreshWithNoAnswerSaysWhyAtItsEnd() {
        QFETCH(bool, running);
        QFETCH(int, keyBefore);
        QFETCH(int, key);
        QFETCH(int, unkeyed);
        QFETCH(int, version);
        QFETCH(bool, answered);
        QFETCH(QString, told);
        PromptRecorder prompts;
        device->link.Running = running ? 1 : 0;
        device->link.RefusedKey = static_cast<unsigned long long>(keyBefore);
        device->onCall = [&](const QString& call) {
            if (call != "bsDiscovery")
                return;
            device->link.RefusedKey += static_cast<unsigned long long>(key);
            device->link.RefusedUnkeyed += static_cast<unsigned long long>(unkeyed);
            device->link.BadVersion += static_cast<unsigned long long>(version);
        };
        page->refresh();
        // One listed station is enough to keep the refresh silent, even with refusals counted.
        if (answered)
            list({{"BS-1", 60}});

        // Starts at 1, so the loop makes one poll fewer than the limit and each must stay silent.
        // The poll after the loop is the last of the refresh and the one that speaks.
        for (int tick = 1; tick < CBsListDlg::RefreshAnswerTicks; ++tick) {
            page->pollPresence();
            QVERIFY2(prompts.texts.isEmpty(), "told before the refresh ended");
        }
        page->pollPresence();
        QCOMPARE(prompts.texts, told.isEmpty() ? QStringList{} : QStringList{told});
        page->pollPresence(); // told once
        QCOMPARE(prompts.texts.size(), told.isEmpty() ? 0 : 1);
    }

    void doubleClickOpensTheLowestSelectedRow() {
        const QByteArray longest(HW_SERIAL_MAX_CHARS, 'Z');
        list({{"BS-1", 60}, {longest, 61}, {"BS-3", 62}});
        QTableView* view = page->list();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));

        QByteArray opened;
        whileDialogOpen([&](CBsCfgDlg& dialog) { opened = dialog.serial(); });
        const QPoint onRow2 = view->visualRect(view->model()->index(2, BsListModel::ChannelColumn)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onRow2);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, onRow2);
        QCOMPARE(opened, QByteArray("BS-3"));

        // Rows 1 and 2 selected, the double click lands on row 2: row 1 is opened.
        view->clearSelection();
        // Row 2 is selected before row 1, so taking the first one selected would open the wrong
        // station.
        view->selectionModel()->select(view->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->select(view->model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        opened.clear();
        whileDialogOpen([&](CBsCfgDlg& dialog) {
            opened = dialog.serial();
            QCOMPARE(dialog.findChild<QLineEdit*>("channelEdit")->text(), QStringLiteral("61"));
        });
        // The signal is emitted by hand because a real double click would first reduce the
        // selection to the row under the mouse. The index it carries is row 2, yet row 1 opens:
        // the selection decides.
        emit view->doubleClicked(view->model()->index(2, BsListModel::ChannelColumn));
        QCOMPARE(opened, longest); // 27 characters survive the trip through the cell

        view->clearSelection();
        device->calls.clear();
        emit view->doubleClicked(view->model()->index(0, 0));
        QVERIFY(device->calls.isEmpty()); // nothing selected: no dialog, no read
    }

    // Rows count from 0, so row 1 is BS-2. Both the main and the keypad key are tried, the latter
    // with the modifier a real keypad sends. The page has to stay visible, since Enter must open
    // the row without closing the page itself.
    void enterOnASelectedRowOpensItAsADoubleClickDoes() {
        list({{"BS-1", 60}, {"BS-2", 61}});
        QTableView* view = page->list();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        view->setFocus();
        device->calls.clear();
        QTest::keyClick(view, Qt::Key_Return); // nothing selected: nothing opens
        QVERIFY(device->calls.isEmpty());

        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            view->selectRow(1);
            QByteArray opened;
            whileDialogOpen([&](CBsCfgDlg& dialog) { opened = dialog.serial(); });
            QTest::keyClick(view, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QCOMPARE(opened, QByteArray("BS-2"));
        }
        QVERIFY(page->isVisible());
    }

    void applyingSettingsDropsTheRowBeforeTheDialogCloses() {
        list({{"BS-1", 60}, {"BS-2", 61}});
        // The fake only logs the call, so the test passes it on to the relay. "bsGone " is 7
        // characters long, and what follows is the serial.
        device->onCall = [&](const QString& call) {
            if (call.startsWith("bsGone "))
                qelvo::relay::bsGone(call.mid(7).toLatin1().constData());
        };
        PromptRecorder prompts;
        QStringList rowsWhenClosed;
        page->list()->selectRow(0);
        whileDialogOpen(
            [&](CBsCfgDlg& dialog) {
                // Read at the moment the dialog finishes. The removal was posted before the close,
                // so it is delivered first and BS-1 is already missing here.
                connect(&dialog, &QDialog::finished, [&] { rowsWhenClosed = serials(); });
                dialog.findChild<QLineEdit*>("channelEdit")->setText("77");
                dialog.findChild<QPushButton*>("setButton")->click();
            },
            true);
        page->openSelected();

        QCOMPARE(prompts.texts, QStringList({CBsCfgDlg::RestartText}));
        QCOMPARE(rowsWhenClosed, QStringList({"BS-2"}));
        QCOMPARE(device->bsWrites.size(), size_t(1));
        QCOMPARE(device->bsWrites[0].first, QByteArray("BS-1"));
        QCOMPARE(device->bsWrites[0].second.Channel, 77u);

        // The station reports again after its restart and is listed with its new channel.
        device->onlineBs["BS-1"].Channel = 77;
        // The row was really removed and not just changed, so the station comes back as a new one
        // at the end, behind BS-2.
        report("BS-1", device->onlineBs["BS-1"]);
        QCOMPARE(serials(), QStringList({"BS-2", "BS-1"}));
        QCOMPARE(column(BsListModel::ChannelColumn), QStringList({"61", "77"}));
    }
};

// Like the dialog's runner, it needs a QApplication created by the caller and returns 0 when
// everything passed.
int runBsListPageTests(int argc, char** argv) {
    BsListPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BsListPageTest.moc"
