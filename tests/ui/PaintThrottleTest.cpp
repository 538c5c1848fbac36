#include "ui/PaintThrottle.h"

#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace qelvo;

namespace {

// Counts paint events and returns false for them, so the watched widget still paints.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A shown list whose paints are counted; the throttle's interval is long enough that only the
// test's own tick() ends it.
struct ShownList {
    // Members are destroyed in reverse order: the view goes before its parent window, which would
    // otherwise try to delete it, and before the model it shows.
    QStandardItemModel model{0, 2};
    QWidget window;
    QTableView view{&window};
    PaintCounter counter;
    ui::PaintThrottle* throttle;

    ShownList() {
        view.setModel(&model);
        throttle = new ui::PaintThrottle(&view, 60 * 60 * 1000);
        view.resize(300, 200);
        window.resize(320, 220);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A table paints on its viewport, so the filter sits there. Settling afterwards gets the
        // first paints out of the way before a test counts.
        view.viewport()->installEventFilter(&counter);
        settle();
    }
    void addRow(const QString& text) { model.appendRow({new QStandardItem(text), new QStandardItem(text)}); }
    int paintsAfterEvents() {
        counter.paints = 0;
        settle();
        return counter.paints;
    }
    // Handling one event can post another, such as a paint after a layout, so a single pass might
    // not be enough.
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

class PaintThrottleTest : public QObject {
    Q_OBJECT

private slots:
    void theFirstChangeIsPaintedTheRestWaitForTheIntervalsEnd() {
        ShownList list;
        list.addRow("a");
        QVERIFY(list.paintsAfterEvents() > 0); // the burst's first row shows at once
        QVERIFY(list.throttle->isActive() && !list.throttle->isHolding());

        list.addRow("b");
        list.model.removeRow(0);
        list.addRow("c");
        QCOMPARE(list.paintsAfterEvents(), 0);
        QVERIFY(list.throttle->isHolding());

        list.throttle->tick(); // held rows are painted together, and the burst may go on
        QVERIFY(list.paintsAfterEvents() > 0);
        QVERIFY(list.view.updatesEnabled());
        QVERIFY(list.throttle->isActive() && !list.throttle->isHolding());
        QCOMPARE(list.view.model()->index(1, 0).data().toString(), QStringLiteral("c"));

        list.throttle->tick(); // nothing changed in the interval: the burst is over
        QVERIFY(!list.throttle->isActive());
        list.addRow("d");
        QVERIFY(list.paintsAfterEvents() > 0);
    }

    // The throttle holds only what it held itself: a list its window holds stays held through the
    // throttle's tick, and is painted as soon as the window lets go, tick or none.
    void aListItsWindowHoldsIsNotReleasedByTheThrottle_data() {
        QTest::addColumn<bool>("tickFirst");
        QTest::newRow("the throttle's tick, then the window lets go") << true;
        QTest::newRow("the window lets go before the tick") << false;
    }
    void aListItsWindowHoldsIsNotReleasedByTheThrottle() {
        QFETCH(bool, tickFirst);
        ShownList list;
        list.addRow("a");
        list.settle();
        list.window.setUpdatesEnabled(false);
        list.addRow("b");
        if (tickFirst) {
            list.throttle->tick();
            QVERIFY(!list.view.updatesEnabled());
            QVERIFY(!list.throttle->isHolding());
        }
        list.window.setUpdatesEnabled(true);
        QVERIFY(list.view.updatesEnabled());
        QVERIFY(list.paintsAfterEvents() > 0);
    }

    void aListThatIsAWindowIsNeverHeld() {
        QStandardItemModel model(0, 1);
        QTableView view;
        view.setModel(&model);
        ui::PaintThrottle throttle(&view, 60 * 60 * 1000);
        view.show();
        model.appendRow(new QStandardItem("a"));
        model.appendRow(new QStandardItem("b"));
        QVERIFY(view.updatesEnabled());
        QVERIFY(!throttle.isHolding());
    }

    void theRealTimerEndsTheInterval() {
        QWidget window;
        QStandardItemModel model(0, 1);
        QTableView view(&window);
        view.setModel(&model);
        auto* throttle = new ui::PaintThrottle(&view, 1);
        window.show();
        model.appendRow(new QStandardItem("a"));
        model.appendRow(new QStandardItem("b"));
        // No events have been processed since the second row, so even a 1 ms timer cannot have
        // fired yet.
        QVERIFY(!view.updatesEnabled());
        QTRY_VERIFY(view.updatesEnabled());
        QTRY_VERIFY(!throttle->isActive());
    }
};

QTEST_MAIN(PaintThrottleTest)
#include "PaintThrottleTest.moc"
