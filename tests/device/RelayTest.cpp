#include "device/ReportRelay.h"
#include "device/api/KvService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace qelvo;

namespace {

// Records what the relay hands a page, in the order the page takes it.
class PageRecorder : public QObject {
public:
    std::vector<QByteArray> reportSerials;
    std::vector<BsCfg> bsReports;
    std::vector<TerminalCfg> terminalReports;
    std::vector<QByteArray> gone;
    std::vector<QByteArray> order;   // "bs SERIAL", "terminal ID", "gone SERIAL"
    int batches = 0;                 // batch events that reached the page
    std::function<void()> afterItem; // runs after each item is recorded, inside the batch

protected:
    bool event(QEvent* e) override {
        if (e->type() != WM_DEVICE_BATCH)
            return QObject::event(e);
        ++batches;
        auto& batch = static_cast<ReportBatchEvent&>(*e);
        while (const RelayedItem* item = batch.next()) {
            order.push_back(describe(*item));
            switch (item->kind()) {
            case RelayedItem::Kind::BsReport:
                reportSerials.push_back(item->serial());
                bsReports.push_back(item->bs());
                break;
            case RelayedItem::Kind::TerminalReport:
                terminalReports.push_back(item->terminal());
                break;
            case RelayedItem::Kind::Gone:
                gone.push_back(item->serial());
                break;
            }
            if (afterItem)
                afterItem();
        }
        return true;
    }

public:
    static QByteArray describe(const RelayedItem& item) {
        switch (item.kind()) {
        case RelayedItem::Kind::BsReport:
            return "bs " + item.serial();
        case RelayedItem::Kind::TerminalReport:
            return "terminal " + QByteArray::number(item.terminal().Id);
        case RelayedItem::Kind::Gone:
            break;
        }
        return "gone " + item.serial();
    }
};

// Hears the relay as the overview's monitor does: every item of both lists, in the order heard.
class Watcher {
public:
    std::vector<QByteArray> order;                  // as PageRecorder::describe, "bs:" for the other list
    std::function<void(const RelayedItem&)> onItem; // runs after each item is recorded
    relay::Subscription subscription;

    Watcher() { subscribe(); }
    void subscribe() {
        subscription = relay::subscribe([this](relay::List list, const RelayedItem& item) {
            order.push_back((list == relay::List::BaseStations ? "bs:" : "") + PageRecorder::describe(item));
            if (onItem)
                onItem(item);
        });
    }
};

// Counts the batch events posted to anyone: the relay's own receiver is out of the test's reach.
class BatchCounter : public QObject {
public:
    int batches = 0;
    BatchCounter() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        batches += e->type() == WM_DEVICE_BATCH;
        return false;
    }
};

int reportTerminal(uint32_t id) {
    TerminalCfg cfg{};
    cfg.Id = id;
    std::snprintf(cfg.Serial, sizeof cfg.Serial, "HS-%u", id);
    return relay::terminalReportCallback(&cfg);
}

// The event loop a modal box runs: whatever is posted by now is handled inside it.
void runNestedLoop() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

std::vector<QByteArray> terminals(std::initializer_list<int> ids) {
    std::vector<QByteArray> out;
    for (int id : ids)
        out.push_back("terminal " + QByteArray::number(id));
    return out;
}

} // namespace

class RelayTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        relay::setBsPage(nullptr);
        relay::setTerminalPage(nullptr);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(relay::pendingReports(), 0);
    }

    void reportsArriveAsCopiesAtTheirOwnPage() {
        PageRecorder bsPage, terminalPage;
        relay::setBsPage(&bsPage);
        relay::setTerminalPage(&terminalPage);

        char serial[HW_SERIAL_SIZE] = "BS-0001";
        BsCfg bs{};
        bs.Channel = 60;
        TerminalCfg terminal{};
        terminal.Id = 1200;
        std::strcpy(terminal.Serial, "HS-1200");

        QVERIFY(relay::bsReportCallback(serial, &bs) != 0);
        QVERIFY(relay::terminalReportCallback(&terminal) != 0);
        // The library may reuse its memory as soon as the callback returns.
        std::strcpy(serial, "CHANGED");
        bs.Channel = 99;
        terminal.Id = 7;
        QCoreApplication::sendPostedEvents();

        QCOMPARE(bsPage.reportSerials.size(), size_t(1));
        QCOMPARE(bsPage.reportSerials[0], QByteArray("BS-0001"));
        QCOMPARE(bsPage.bsReports[0].Channel, 60u);
        QCOMPARE(terminalPage.terminalReports.size(), size_t(1));
        QCOMPARE(terminalPage.terminalReports[0].Id, 1200u);
        QVERIFY(bsPage.terminalReports.empty());
        QVERIFY(terminalPage.bsReports.empty());
    }

    void goneNamesExactlyOneSerialAndNothingForAnEmptyOne() {
        PageRecorder bsPage, terminalPage;
        relay::setBsPage(&bsPage);
        relay::setTerminalPage(&terminalPage);

        QCOMPARE(relay::bsGone(""), 0);
        QCOMPARE(relay::terminalGone(""), 0);
        QCOMPARE(relay::terminalGone(nullptr), 0);
        relay::bsGone("BS-0001");
        // A serial without a terminator inside 28 bytes is cut to 27 characters, never over-read.
        char unterminated[HW_SERIAL_SIZE];
        std::memset(unterminated, 'S', sizeof unterminated);
        relay::terminalGone(unterminated);
        QCoreApplication::sendPostedEvents();

        QCOMPARE(bsPage.gone, std::vector<QByteArray>{"BS-0001"});
        QCOMPARE(terminalPage.gone, std::vector<QByteArray>{QByteArray(27, 'S')});
    }

    void oneEventPerBurstWithRemovalsInArrivalOrder() {
        PageRecorder bsPage, terminalPage;
        relay::setBsPage(&bsPage);
        relay::setTerminalPage(&terminalPage);
        BsCfg bs{};
        relay::bsReportCallback("BS-1", &bs);
        reportTerminal(7);
        relay::bsGone("BS-1");
        relay::bsReportCallback("BS-2", &bs);
        relay::bsReportCallback("BS-1", &bs);
        reportTerminal(8);
        relay::terminalGone("HS-7");
        QCOMPARE(relay::pendingReports(), 7);
        QCoreApplication::sendPostedEvents();

        QCOMPARE(bsPage.batches, 1);
        QCOMPARE(terminalPage.batches, 1);
        QCOMPARE(bsPage.order, (std::vector<QByteArray>{"bs BS-1", "gone BS-1", "bs BS-2", "bs BS-1"}));
        QCOMPARE(terminalPage.order, (std::vector<QByteArray>{"terminal 7", "terminal 8", "gone HS-7"}));
        QCOMPARE(relay::pendingReports(), 0);

        // The next burst brings the next event.
        reportTerminal(9);
        reportTerminal(10);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(terminalPage.batches, 2);
        QCOMPARE(terminalPage.order.back(), QByteArray("terminal 10"));
    }

    // A modal box opened while a batch is handled runs its own event loop: what is left of the
    // batch and what came since arrive there, in order and once, and the outer batch then ends.
    void aNestedLoopHandsTheRestOnceAndInOrder() {
        PageRecorder page;
        Watcher watcher;
        relay::setTerminalPage(&page);
        for (int id : {1, 2, 3, 4})
            reportTerminal(id);
        int depth = 0;
        page.afterItem = [&] {
            const QByteArray last = page.order.back();
            if (last == "terminal 2" || last == "terminal 6") {
                // Reports come in while the box is being opened; a second box opens inside the first.
                reportTerminal(last == "terminal 2" ? 5 : 7);
                reportTerminal(last == "terminal 2" ? 6 : 8);
                ++depth;
                runNestedLoop();
                --depth;
            }
        };
        QCoreApplication::sendPostedEvents();
        QCOMPARE(depth, 0);
        QCOMPARE(page.order, terminals({1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(watcher.order, page.order);
        QCOMPARE(relay::pendingReports(), 0);

        page.afterItem = nullptr;
        reportTerminal(9);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(page.order.back(), QByteArray("terminal 9"));
        QCOMPARE(watcher.order, page.order);
    }

    // A modal box's loop waits for events: what comes while the outer batch is being handed out
    // reaches the page inside that loop, not only once the box has closed.
    void aWaitingNestedLoopGetsWhatCameMeanwhile() {
        PageRecorder page;
        relay::setTerminalPage(&page);
        reportTerminal(1);
        reportTerminal(2);
        QEventLoop box;
        QTimer giveUp; // only if the event never comes
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &box, &QEventLoop::quit);
        std::vector<QByteArray> heardInTheBox;
        bool inBox = false;
        page.afterItem = [&] {
            if (inBox) {
                heardInTheBox.push_back(page.order.back());
                if (page.order.back() == "terminal 3")
                    box.quit();
                return;
            }
            if (page.order.back() == "terminal 1") {
                reportTerminal(3);
                inBox = true;
                giveUp.start(3000);
                box.exec();
                inBox = false;
            }
        };
        QCoreApplication::sendPostedEvents();
        QVERIFY(giveUp.isActive());
        QCOMPARE(heardInTheBox, terminals({2, 3}));
        QCOMPARE(page.order, terminals({1, 2, 3}));
        QCOMPARE(relay::pendingReports(), 0);
    }

    void aForgettingPageGetsNothingQueuedBefore() {
        PageRecorder page;
        relay::setTerminalPage(&page);
        reportTerminal(1);
        reportTerminal(2);
        relay::dropQueued(&page);
        QCOMPARE(relay::pendingReports(), 0);
        reportTerminal(3);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(page.order, terminals({3}));

        // Forgetting in the middle of a batch drops its rest; what comes after still arrives.
        for (int id : {4, 5, 6})
            reportTerminal(id);
        page.afterItem = [&] {
            if (page.order.back() == "terminal 4") {
                relay::dropQueued(&page);
                reportTerminal(7);
            }
        };
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(); // the event posted for 7 while the batch ran
        QCOMPARE(page.order, terminals({3, 4, 7}));
        QCOMPARE(relay::pendingReports(), 0);
        relay::dropQueued(nullptr); // names no page: nothing happens
    }

    void aPageLetGoOfGetsNothingStaleAndTheNextPageOnlyItsOwn() {
        PageRecorder first, second;
        relay::setTerminalPage(&first);
        reportTerminal(1);
        relay::setTerminalPage(&second);
        reportTerminal(2);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(first.batches, 1); // the stale event arrives and hands out nothing
        QVERIFY(first.order.empty());
        QCOMPARE(second.order, terminals({2}));

        // Let go of with events pending, then deleted: nothing reaches it, nothing is left queued.
        auto page = std::make_unique<PageRecorder>();
        relay::setTerminalPage(page.get());
        reportTerminal(3);
        relay::setTerminalPage(nullptr);
        QCOMPARE(relay::pendingReports(), 0);
        page.reset();
        QCOMPARE(reportTerminal(4), 0);
        QCoreApplication::sendPostedEvents();
    }

    void aBatchEventDeletedUndeliveredLosesNothing() {
        PageRecorder page;
        relay::setTerminalPage(&page);
        reportTerminal(1);
        QCoreApplication::removePostedEvents(&page, WM_DEVICE_BATCH);
        reportTerminal(2); // posts again: no event is on its way any more
        QCoreApplication::sendPostedEvents();
        QCOMPARE(page.batches, 1);
        QCOMPARE(page.order, terminals({1, 2}));
    }

    // The library's batch: its reports wait on its thread until the end, then go as one burst behind
    // what was queued meanwhile, each list in its order; what nobody listens for by then is dropped.
    void aBatchIsQueuedAtItsEndInOrder() {
        PageRecorder bsPage, terminalPage;
        BatchCounter counter;
        relay::setBsPage(&bsPage);
        relay::setTerminalPage(&terminalPage);
        BsCfg bs{};
        QCOMPARE(relay::reportBatchCallback(KV_REPORT_BATCH_BEGIN), 0);
        QCOMPARE(reportTerminal(1), 1);
        QCOMPARE(relay::bsReportCallback("BS-1", &bs), 1);
        QCOMPARE(reportTerminal(2), 1);
        QCOMPARE(relay::pendingReports(), 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counter.batches, 0);
        relay::terminalGone("HS-9"); // the GUI thread's removal, queued before the batch ends
        QCOMPARE(relay::reportBatchCallback(KV_REPORT_BATCH_END), 0);
        QCOMPARE(relay::pendingReports(), 4);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counter.batches, 2);
        QCOMPARE(terminalPage.order, (std::vector<QByteArray>{"gone HS-9", "terminal 1", "terminal 2"}));
        QCOMPARE(bsPage.order, std::vector<QByteArray>{"bs BS-1"});
        QCOMPARE(relay::pendingReports(), 0);

        // Outside a batch each report is queued at once again.
        QCOMPARE(reportTerminal(3), 1);
        QCOMPARE(relay::pendingReports(), 1);
        QCoreApplication::sendPostedEvents();

        // The page let go inside the batch: its reports go nowhere, and nothing is left counted.
        relay::reportBatchCallback(KV_REPORT_BATCH_BEGIN);
        QCOMPARE(reportTerminal(4), 1);
        relay::setTerminalPage(nullptr);
        QCOMPARE(reportTerminal(5), 0);
        relay::reportBatchCallback(KV_REPORT_BATCH_END);
        QCOMPARE(relay::pendingReports(), 0);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(terminalPage.order.back(), QByteArray("terminal 3"));
    }

    // While the library says more is coming, the batches are queued without waking the GUI thread,
    // until a burst's worth waits or the burst ends, also by a lone end without reports.
    void aBurstWakesTheGuiThreadAtItsEndOrWhenMuchWaits() {
        PageRecorder page;
        BatchCounter counter;
        relay::setTerminalPage(&page);
        const auto batchOf = [](int count, int phase) {
            relay::reportBatchCallback(KV_REPORT_BATCH_BEGIN);
            for (int i = 0; i < count; ++i)
                reportTerminal(1);
            relay::reportBatchCallback(phase);
        };
        batchOf(64, KV_REPORT_BATCH_END_MORE);
        batchOf(64, KV_REPORT_BATCH_END_MORE);
        QCOMPARE(relay::pendingReports(), 128);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counter.batches, 0);
        relay::reportBatchCallback(KV_REPORT_BATCH_END); // none came after all
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counter.batches, 1);
        QCOMPARE(page.terminalReports.size(), std::size_t(128));

        for (int i = 0; i < 16; ++i)
            batchOf(64, KV_REPORT_BATCH_END_MORE);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counter.batches, 2);
        QCOMPARE(page.terminalReports.size(), std::size_t(128 + 1024));
        batchOf(3, KV_REPORT_BATCH_END);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(page.terminalReports.size(), std::size_t(128 + 1024 + 3));
        QCOMPARE(relay::pendingReports(), 0);
    }

    // The limit holds inside a batch: what was queued before it and the batch's own reports count.
    void aBatchKeepsTheBackPressureLimit() {
        PageRecorder page;
        relay::setTerminalPage(&page);
        for (int i = 0; i < relay::kMaxPendingReports - 2; ++i)
            QCOMPARE(reportTerminal(1), 1);
        relay::reportBatchCallback(KV_REPORT_BATCH_BEGIN);
        QCOMPARE(reportTerminal(2), 1);
        QCOMPARE(reportTerminal(3), 1);
        QCOMPARE(reportTerminal(4), 0);
        relay::reportBatchCallback(KV_REPORT_BATCH_END);
        QCOMPARE(relay::pendingReports(), relay::kMaxPendingReports);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(page.terminalReports.size(), std::size_t(relay::kMaxPendingReports));
        QCOMPARE(page.terminalReports.back().Id, 3u);
        QCOMPARE(relay::pendingReports(), 0);
    }

    // A program without windows: no page is published, and the watcher alone hears the reports, in
    // one batch per list and burst.
    void aWatcherWithoutAPageHearsEveryReportOnceAndInOrder() {
        BatchCounter counter;
        auto watcher = std::make_unique<Watcher>();
        BsCfg bs{};
        QCOMPARE(relay::bsReportCallback("BS-1", &bs), 1);
        for (int id : {5, 1, 5})
            QCOMPARE(reportTerminal(id), 1);
        QCOMPARE(relay::bsGone("BS-1"), 1);
        QCOMPARE(relay::terminalGone("HS-1"), 1);
        QCOMPARE(relay::pendingReports(), 6);
        QVERIFY(watcher->order.empty()); // posted, not yet handed out
        QCoreApplication::sendPostedEvents();
        QCOMPARE(counter.batches, 2);
        QCOMPARE(watcher->order, (std::vector<QByteArray>{"bs:bs BS-1", "bs:gone BS-1", "terminal 5",
                                                          "terminal 1", "terminal 5", "gone HS-1"}));
        QCOMPARE(relay::pendingReports(), 0);

        // A loop the watcher runs itself: what came meanwhile follows the rest of the batch.
        watcher->order.clear();
        watcher->onItem = [](const RelayedItem& item) {
            if (item.kind() == RelayedItem::Kind::TerminalReport && item.terminal().Id == 2) {
                reportTerminal(4);
                runNestedLoop();
            }
        };
        reportTerminal(2);
        reportTerminal(3);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(watcher->order, terminals({2, 3, 4}));

        // With the watcher gone nobody listens, and nothing is queued.
        watcher.reset();
        QCOMPARE(reportTerminal(9), 0);
        QCOMPARE(relay::pendingReports(), 0);
    }

    // The main window's case: the page and the watcher each get every item once, the watcher just
    // before the page takes it.
    void aPageAndAWatcherEachGetEveryItemOnce() {
        PageRecorder bsPage, terminalPage;
        relay::setBsPage(&bsPage);
        relay::setTerminalPage(&terminalPage);
        Watcher watcher;
        std::vector<std::size_t> heardWhenTaken;
        terminalPage.afterItem = [&] { heardWhenTaken.push_back(watcher.order.size()); };
        BsCfg bs{};
        relay::bsReportCallback("BS-1", &bs);
        reportTerminal(7);
        reportTerminal(8);
        relay::terminalGone("HS-7");
        QCoreApplication::sendPostedEvents();

        QCOMPARE(bsPage.order, std::vector<QByteArray>{"bs BS-1"});
        QCOMPARE(terminalPage.order, (std::vector<QByteArray>{"terminal 7", "terminal 8", "gone HS-7"}));
        QCOMPARE(terminalPage.batches, 1);
        QCOMPARE(watcher.order,
                 (std::vector<QByteArray>{"bs:bs BS-1", "terminal 7", "terminal 8", "gone HS-7"}));
        QCOMPARE(heardWhenTaken, (std::vector<std::size_t>{2, 3, 4}));
    }

    void anEndedSubscriptionHearsNothingMore() {
        PageRecorder page;
        relay::setTerminalPage(&page);
        Watcher stays, leaves; // stays hears each item first
        // Ended by another watcher while the item is being handed out: it does not hear that one.
        stays.onItem = [&](const RelayedItem&) {
            if (stays.order.size() == 2)
                leaves.subscription.reset();
        };
        for (int id : {1, 2, 3})
            reportTerminal(id);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(leaves.order, terminals({1}));
        QVERIFY(!leaves.subscription.active());
        QCOMPARE(stays.order, terminals({1, 2, 3}));
        QCOMPARE(page.order, terminals({1, 2, 3}));

        // Ended inside its own function, in the middle of a batch.
        stays.onItem = nullptr;
        leaves.subscribe();
        leaves.onItem = [&](const RelayedItem&) { leaves.subscription.reset(); };
        reportTerminal(4);
        reportTerminal(5);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(leaves.order, terminals({1, 4}));
        QCOMPARE(stays.order, terminals({1, 2, 3, 4, 5}));

        // A subscription moved on is the same one: ending its new holder ends it; the page keeps its own.
        relay::Subscription moved = std::move(stays.subscription);
        QVERIFY(!stays.subscription.active() && moved.active());
        moved.reset();
        reportTerminal(6);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(stays.order.size(), std::size_t(5));
        QCOMPARE(page.order, terminals({1, 2, 3, 4, 5, 6}));

        // No page and no watcher: nothing is queued; subscribed again, the reports are heard.
        relay::setTerminalPage(nullptr);
        QCOMPARE(reportTerminal(7), 0);
        leaves.onItem = nullptr;
        leaves.subscribe();
        QCOMPARE(reportTerminal(8), 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(leaves.order, terminals({1, 4, 8}));
    }

    // A page that forgets or is let go of drops what was queued for it; a watcher keeps a roster and
    // hears every report all the same.
    void whatAPageDropsTheWatchersStillHear_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QList<int>>("listed");
        QTest::addColumn<QList<int>>("listedByTheNextPage");
        QTest::newRow("refresh before the batch") << "refresh" << QList<int>{4} << QList<int>{};
        QTest::newRow("refresh inside the batch") << "refresh inside" << QList<int>{1, 4} << QList<int>{};
        QTest::newRow("page let go of") << "unpublished" << QList<int>{} << QList<int>{};
        QTest::newRow("another page published") << "replaced" << QList<int>{} << QList<int>{4};
    }
    void whatAPageDropsTheWatchersStillHear() {
        QFETCH(QString, how);
        QFETCH(QList<int>, listed);
        QFETCH(QList<int>, listedByTheNextPage);
        PageRecorder page, nextPage;
        relay::setTerminalPage(&page);
        Watcher watcher;
        for (int id : {1, 2, 3})
            reportTerminal(id);
        if (how == "refresh inside") {
            page.afterItem = [&] {
                if (page.order.size() == 1) {
                    relay::dropQueued(&page);
                    reportTerminal(4);
                }
            };
        } else {
            if (how == "refresh")
                relay::dropQueued(&page);
            else
                relay::setTerminalPage(how == "replaced" ? &nextPage : nullptr);
            QCOMPARE(reportTerminal(4), 1);
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(); // what was posted while a batch was handed out

        const auto ids = [](const QList<int>& list) {
            std::vector<QByteArray> out;
            for (int id : list)
                out.push_back("terminal " + QByteArray::number(id));
            return out;
        };
        QCOMPARE(page.order, ids(listed));
        QCOMPARE(nextPage.order, ids(listedByTheNextPage));
        QCOMPARE(watcher.order, terminals({1, 2, 3, 4}));
    }

    void nothingIsPostedBeforeAPageOrAWatcherIsKnown() {
        BsCfg bs{};
        QCOMPARE(relay::bsReportCallback("BS-0001", &bs), 0);
        QCOMPARE(relay::bsReportCallback(nullptr, &bs), 0);
        QCOMPARE(relay::terminalReportCallback(nullptr), 0);
    }
};

QTEST_GUILESS_MAIN(RelayTest)
#include "RelayTest.moc"
