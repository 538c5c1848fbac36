#include "device/ReportRelay.h"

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

// Watches a page as the overview's monitor does: taps each batch on its way in.
class TapRecorder : public QObject {
public:
    std::vector<QByteArray> order;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == WM_DEVICE_BATCH)
            static_cast<ReportBatchEvent*>(e)->tap(
                [this](const RelayedItem& item) { order.push_back(PageRecorder::describe(item)); });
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
        TapRecorder tap;
        page.installEventFilter(&tap);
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
        QCOMPARE(tap.order, page.order);
        QCOMPARE(relay::pendingReports(), 0);

        page.afterItem = nullptr;
        reportTerminal(9);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(page.order.back(), QByteArray("terminal 9"));
        QCOMPARE(tap.order, page.order);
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

    void nothingIsPostedBeforeThePagesAreKnown() {
        BsCfg bs{};
        QCOMPARE(relay::bsReportCallback("BS-0001", &bs), 0);
        QCOMPARE(relay::bsReportCallback(nullptr, &bs), 0);
        QCOMPARE(relay::terminalReportCallback(nullptr), 0);
    }
};

QTEST_GUILESS_MAIN(RelayTest)
#include "RelayTest.moc"
