// The report relay fed by the real service: callbacks run on the service thread, and the copies
// they post are handled on the GUI thread with the records the devices sent.

#include "device/ReportRelay.h"
#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

using namespace qelvo;

namespace {

// Runs the real service against a simulated venue on the loopback address and follows its reports
// from the library's callbacks to the pages on the GUI thread. The callbacks here note the thread
// and the batch state, then hand each call to the relay, whose batch events Page unpacks when the
// event loop delivers them. Service, pages and counters are shared by all the tests and set up
// once, so a test clears or drains what earlier ones left. Waiting with QTRY_COMPARE runs the
// event loop; sleeping does not.
std::mutex g_mutex;
// Filled by the callbacks and read by the tests on another thread, so every access holds g_mutex.
std::set<Qt::HANDLE> g_callbackThreads;
// The library's batches as the callbacks saw them: every report inside one, on the reports' thread,
// and a lone end only after a batch that said more was coming.
std::atomic<int> g_batchesBegun{0}, g_batchesEnded{0}, g_reportsOutsideABatch{0}, g_phasesOutOfTurn{0};
// Kept per thread, so they need no lock, and a report arriving on a different thread from its
// batch's begin finds no batch open and is counted as outside.
thread_local bool t_batchOpen = false, t_burstOpen = false;

// Follows the phases as a small state machine before passing them on. Begin, END_MORE, END is in
// turn: the first end closes the batch and leaves the burst open, and the second closes the burst.
// An END with neither open adds one to g_phasesOutOfTurn, as does a second begin before an end.
int batchCallback(int phase) {
    {
        std::lock_guard lock(g_mutex);
        g_callbackThreads.insert(QThread::currentThreadId());
    }
    if (phase == KV_REPORT_BATCH_BEGIN) {
        g_phasesOutOfTurn += t_batchOpen;
        t_batchOpen = true;
        ++g_batchesBegun;
    } else if (t_batchOpen) {
        t_batchOpen = false;
        t_burstOpen = phase == KV_REPORT_BATCH_END_MORE;
        ++g_batchesEnded;
    } else {
        // Without an open batch, only a plain END that closes a burst is in turn; a lone END_MORE
        // counts as a fault even inside a burst.
        g_phasesOutOfTurn += !t_burstOpen || phase != KV_REPORT_BATCH_END;
        t_burstOpen = false;
    }
    return relay::reportBatchCallback(phase);
}

int bsCallback(const char* serial, const BsCfg* cfg) {
    {
        std::lock_guard lock(g_mutex);
        g_callbackThreads.insert(QThread::currentThreadId());
    }
    // The bool adds 0 or 1. A report outside a batch is counted but still relayed, so the failure
    // shows in the counter and not as a missing record.
    g_reportsOutsideABatch += !t_batchOpen;
    return relay::bsReportCallback(serial, cfg);
}

int terminalCallback(const TerminalCfg* cfg) {
    {
        std::lock_guard lock(g_mutex);
        g_callbackThreads.insert(QThread::currentThreadId());
    }
    g_reportsOutsideABatch += !t_batchOpen;
    return relay::terminalReportCallback(cfg);
}

// Stands in for a window: it copies the relayed records out of each batch. Qt delivers posted
// events on the thread the object lives on, so the vectors need no lock.
class Page : public QObject {
public:
    std::vector<std::pair<QByteArray, BsCfg>> bs;
    std::vector<TerminalCfg> terminals;
    std::set<Qt::HANDLE> threads;

protected:
    bool event(QEvent* e) override {
        if (e->type() != WM_DEVICE_BATCH)
            return QObject::event(e);
        threads.insert(QThread::currentThreadId());
        // The cast relies on the type check above: only ReportBatchEvent may be posted with this
        // type.
        auto& batch = static_cast<ReportBatchEvent&>(*e);
        // next() returns null when the batch is used up. The kind decides which accessor may be
        // called, and what it gives is copied into the page before the event goes away.
        while (const RelayedItem* item = batch.next()) {
            if (item->kind() == RelayedItem::Kind::BsReport)
                bs.emplace_back(item->serial(), item->bs());
            else if (item->kind() == RelayedItem::Kind::TerminalReport)
                terminals.push_back(item->terminal());
        }
        return true;
    }
};

} // namespace

class RelayServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        sim::SimOptions options;
        // Port 0 lets the system pick a free port, which is known only once the simulator has
        // started; the service's address is therefore set after start() and before
        // KvSrvInitialize.
        options.listen = wire::Endpoint{htonl(INADDR_LOOPBACK), 0};
        // An hour is far longer than the run, so periodic announcements do not add to the reports
        // the tests count.
        options.announcePeriod = std::chrono::hours(1);
        venue_ = sim::generateVenue({2, 3, 2}, "GBK");
        sim_ = std::make_unique<sim::Simulator>(options, venue_);
        std::string error;
        QVERIFY2(sim_->start(&error), error.c_str());
        qputenv("KVSERVICE_DEVICE_ADDR", "127.0.0.1:" + QByteArray::number(sim_->port()));
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8()); // no config file of the user's
        QVERIFY(config_.isValid());
        QCOMPARE(KvSrvInitialize(), 0);
        relay::setBsPage(&bsPage_);
        relay::setTerminalPage(&terminalPage_);
        KvSrvSetCbProcBsReportInfo(bsCallback);
        KvSrvSetCbProcTerminalReportCfgInfo(terminalCallback);
        KvSrvSetCbProcReportBatch(batchCallback);
    }

    // Takes the callbacks away first, then the pages, so that the relay keeps no pointer to
    // members that are destroyed with this object.
    void cleanupTestCase() {
        KvSrvSetCbProcBsReportInfo(nullptr);
        KvSrvSetCbProcTerminalReportCfgInfo(nullptr);
        KvSrvSetCbProcReportBatch(nullptr);
        relay::setBsPage(nullptr);
        relay::setTerminalPage(nullptr);
        sim_->stop();
    }

    void reportsArriveOnTheGuiThreadAsCopies() {
        QCOMPARE(KvHalBsDiscovery(), 0);
        QCOMPARE(KvHalAllTerminalConfigDiscovery(1), 0);
        // The service's hello at start-up may have brought the base stations' answers already.
        const auto stationsHeard = [this] {
            std::set<QByteArray> serials;
            for (const auto& report : bsPage_.bs)
                serials.insert(report.first);
            return serials.size();
        };
        QTRY_COMPARE(stationsHeard(), std::size_t(2));
        QTRY_COMPARE(terminalPage_.terminals.size(), std::size_t(5));

        const std::set<Qt::HANDLE> gui{QThread::currentThreadId()};
        // Equal sets mean that this thread, and no other, handled the events.
        QCOMPARE(bsPage_.threads, gui);
        QCOMPARE(terminalPage_.threads, gui);
        {
            std::lock_guard lock(g_mutex);
            QCOMPARE(g_callbackThreads.size(), std::size_t(1));
            QVERIFY2(!g_callbackThreads.count(QThread::currentThreadId()),
                     "a callback ran on the GUI thread");
        }
        // Each report came inside a batch, which the relay handed over at its end.
        QVERIFY(g_batchesBegun > 0);
        // Retried because the service thread may be inside a batch at this moment, with its begin
        // counted and its end still to come.
        QTRY_COMPARE(g_batchesEnded.load(), g_batchesBegun.load());
        QCOMPARE(g_reportsOutsideABatch.load(), 0);
        QCOMPARE(g_phasesOutOfTurn.load(), 0);

        // The events hold the records the devices sent, though the service's buffers are long reused.
        for (const auto& report : bsPage_.bs) {
            const QByteArray& serial = report.first; // named, not bound: lambdas may capture it
            const BsCfg& cfg = report.second;
            const auto it =
                std::find_if(venue_.baseStations.begin(), venue_.baseStations.end(),
                             [&](const sim::SimBaseStation& b) { return serial == b.serial.c_str(); });
            QVERIFY(it != venue_.baseStations.end());
            // Compares the whole record byte for byte, so a field that was lost or changed on the
            // way shows up without being named here.
            QVERIFY(std::memcmp(&cfg, &it->cfg, sizeof cfg) == 0);
        }
        for (const TerminalCfg& cfg : terminalPage_.terminals) {
            const auto it = std::find_if(venue_.terminals.begin(), venue_.terminals.end(),
                                         [&](const sim::SimTerminal& t) { return t.serial() == cfg.Serial; });
            QVERIFY(it != venue_.terminals.end());
            QVERIFY(std::memcmp(&cfg, &it->cfg, sizeof cfg) == 0);
        }
    }

    void aReportWhileTheGuiThreadIsBusyWaitsInTheQueue() {
        terminalPage_.terminals.clear();
        QCOMPARE(KvHalTerminalConfigDiscovery(2, "SIMHS00002"), 0);
        // Wait without processing events: the report reaches the table and is posted, but nothing
        // is handled until this thread runs its event loop again.
        QDeadlineTimer deadline(5000);
        TerminalCfg cfg{};
        // Sleeping keeps this thread's posted events undelivered; a wait that ran the event loop
        // would fill the page and defeat the zero check below.
        while (!KvHalFindOnlineTerminalCfg("SIMHS00002", &cfg) && !deadline.hasExpired())
            QThread::msleep(5);
        QVERIFY(!deadline.hasExpired());
        QCOMPARE(terminalPage_.terminals.size(), std::size_t(0));
        QTRY_COMPARE(terminalPage_.terminals.size(), std::size_t(1));
        QCOMPARE(QByteArray(terminalPage_.terminals[0].Serial), QByteArray("SIMHS00002"));
    }

    void reportsBeyondTheCapAreDroppedUntilThePageCatchesUp() {
        // Delivers what is still queued, so the count to the cap starts from exactly zero.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(relay::pendingReports(), 0);
        TerminalCfg cfg{};
        std::strcpy(cfg.Serial, "FLOOD-1");
        int posted = 0;
        for (int i = 0; i < relay::kMaxPendingReports + 10; ++i)
            posted += relay::terminalReportCallback(&cfg);
        QCOMPARE(posted, relay::kMaxPendingReports);
        BsCfg bs{};
        // The cap is shared by both kinds of report: terminal reports alone filled it, and a base
        // station's is refused too.
        QCOMPARE(relay::bsReportCallback("FLOOD-BS", &bs), 0);

        terminalPage_.terminals.clear();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(terminalPage_.terminals.size(), std::size_t(relay::kMaxPendingReports));
        QCOMPARE(relay::pendingReports(), 0);
        // Handling the queue freed its places, so a new report is taken again. It is then
        // delivered and cleared, leaving no flood record for the next test.
        QCOMPARE(relay::terminalReportCallback(&cfg), 1);
        QCoreApplication::sendPostedEvents();
        terminalPage_.terminals.clear();
    }

    // A program without windows hears the service through a watcher alone, on its own thread.
    void aWatcherWithoutPagesHearsTheService() {
        relay::setBsPage(nullptr);
        relay::setTerminalPage(nullptr);
        // Reports posted before the pages were taken out are flushed before the clearing, so none
        // can land later and spoil the check that the pages stayed empty.
        QCoreApplication::sendPostedEvents();
        bsPage_.bs.clear();
        terminalPage_.terminals.clear();
        std::set<QByteArray> stations, terminals;
        std::set<Qt::HANDLE> threads;
        // The lambda holds references to the sets above. The subscription is declared after them
        // and so destroyed before them, even when a failed check returns early.
        relay::Subscription watching = relay::subscribe([&](relay::List list, const RelayedItem& item) {
            threads.insert(QThread::currentThreadId());
            if (list == relay::List::BaseStations && item.kind() == RelayedItem::Kind::BsReport)
                stations.insert(item.serial());
            else if (list == relay::List::Terminals && item.kind() == RelayedItem::Kind::TerminalReport)
                terminals.insert(QByteArray(item.terminal().Serial));
        });
        QCOMPARE(KvHalBsDiscovery(), 0);
        QCOMPARE(KvHalAllTerminalConfigDiscovery(3), 0);
        QTRY_COMPARE(stations.size(), std::size_t(2));
        QTRY_COMPARE(terminals.size(), std::size_t(5));
        QCOMPARE(threads, std::set<Qt::HANDLE>{QThread::currentThreadId()});
        QVERIFY(bsPage_.bs.empty() && terminalPage_.terminals.empty());

        // Ends the watching before the pages come back.
        watching.reset();
        relay::setBsPage(&bsPage_);
        relay::setTerminalPage(&terminalPage_);
    }

private:
    QTemporaryDir config_;
    sim::Venue venue_;
    std::unique_ptr<sim::Simulator> sim_;
    Page bsPage_;
    Page terminalPage_;
};

// Provides a QCoreApplication, enough for posted events without a display. Qt Test runs the slots
// in the order declared, with initTestCase first and cleanupTestCase last.
QTEST_GUILESS_MAIN(RelayServiceTest)
#include "RelayServiceTest.moc"
