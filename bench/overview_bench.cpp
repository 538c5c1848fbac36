// The overview at venue scale: 64 base stations and 3000 terminals in the real window, shown on the
// offscreen platform. A keystroke in the filter box, a click on a column header, a burst of 3000
// reports, and the status line's cost per tick. Baselines: a stock QSortFilterProxyModel matching
// every column's display text (filter) and comparing display texts (sort) over the same model; the
// status line against the same tick with an empty venue.
//   build-release/bench/overview_bench        (QELVO_BENCH_REPS=N for more repetitions)

#include "app/COverviewDlg.h"
#include "app/OverviewModel.h"
#include "app/StatusLine.h"
#include "bench/Harness.h"
#include "device/service/stores/PhoneBookDb.h"
#include "device/service/stores/Roster.h"
#include "device/service/stores/UndoRecord.h"
#include "tests/support/FakeKvDevice.h"
#include "venue/Roster.h"
#include "venue/Supervisor.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

using namespace qelvo;
using bench::Clock;

namespace {

// 64 stations, 999 desktop units and 2001 handsets make 3064 devices, 3000 of them terminals. The
// figure 3064 is also written out below, in headings, in the loop over sealed boxes and in the row
// check of readCost, which gives 0.0 for another count, so those places must change together with
// these constants.
constexpr int Stations = 64;
constexpr int Desktops = 999;
constexpr int Handsets = 2001;

// A venue without a network: reports are handed straight to the roster, and time is the field now,
// which stands still until tickCost moves it. The members are built and destroyed in dependency
// order: the supervisor refers to the roster, and both refer to the device. The clock lambda keeps
// this, so a Venue has to stay where it was built.
struct Venue {
    test::FakeKvDevice device;
    qint64 now = 0;
    std::unique_ptr<venue::Roster> roster;
    std::unique_ptr<venue::Supervisor> supervisor;

    explicit Venue(bool fill) {
        venue::Supervisor::Options o;
        o.nowMs = [this] { return now; };
        o.operatorBusy = [] { return true; }; // no checks: the bench sends nothing
        roster = std::make_unique<venue::Roster>(device);
        supervisor = std::make_unique<venue::Supervisor>(*roster, device, nullptr, o);
        // An unfilled venue keeps an empty roster; it is the status line's baseline.
        if (fill)
            report(0);
    }
    // Every device reports once; round changes the names, so each burst changes every row.
    void report(int round) {
        for (int i = 1; i <= Stations; ++i)
            roster->bsReported(QByteArray("SIMBS") + QByteArray::number(i).rightJustified(5, '0'),
                               test::makeBs(60, 123456));
        // Ids run through both kinds without a gap. Desktops take 1 to 999 as SIMDT00001 to
        // SIMDT00999; the first handset is id 1000, whose deviceId is 1000 + 1000 - 999 - 1 =
        // 1000, with serial SIMHS01000, and the last is 3000.
        for (int id = 1; id <= Desktops + Handsets; ++id) {
            const bool handset = id > Desktops;
            const int deviceId = handset ? 1000 + id - Desktops - 1 : id;
            const QByteArray serial =
                QByteArray(handset ? "SIMHS" : "SIMDT") + QByteArray::number(id).rightJustified(5, '0');
            // The name moves on by one each round: id 7 is U7 in round 0 and U8 in round 1. A
            // burst that repeated its round number would bring the same names again.
            TerminalCfg cfg = test::makeTerminal(serial, uint32_t(deviceId),
                                                 "U" + QByteArray::number((id + round) % 10000));
            // The remainder keeps the value within 1 to 999, the desktops' ids: handset 1000 gets
            // 2 and handset 1998 gets 1.
            if (handset)
                cfg.PriorityTables[0] = uint16_t(1 + id % Desktops);
            roster->terminalReported(cfg);
        }
        roster->publish();
    }
};

// Times the work together with the events it leaves queued. Without processEvents inside the
// clock, a view that puts off its layout and paint would seem to cost nothing.
double timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    QApplication::processEvents(); // layout and paint of the view
    return bench::millisecondsSince(start);
}

// A stock proxy: every column's display text, and display texts compared when sorting.
struct StockView {
    // Declared before the view, so that the view is destroyed first, while its model still exists.
    QSortFilterProxyModel proxy;
    QTableView view;
    explicit StockView(QAbstractItemModel& model) {
        proxy.setSourceModel(&model);
        // -1 makes the proxy look in every column instead of only the first.
        proxy.setFilterKeyColumn(-1);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        view.setModel(&proxy);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.resize(980, 480);
        view.show();
    }
};

} // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is built, since Qt picks its platform plugin there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int reps = bench::repetitions();

    Venue venue(true);
    COverviewDlg window(venue.device, *venue.roster);
    window.show();
    QApplication::processEvents();
    QLineEdit* filterEdit = window.findChild<QLineEdit*>(QStringLiteral("filterEdit"));
    // A second model over the same roster, so that the stock view shows the same devices without
    // sharing the window's own model.
    OverviewModel stockModel(*venue.roster);
    StockView stock(stockModel);
    QApplication::processEvents();
    std::printf("%d base stations, %d terminals; %d rows\n", Stations, Desktops + Handsets,
                window.table()->model()->rowCount());

    bench::printHeader("a keystroke in the filter box (typing \"SIMHS0012\", then clearing it)");
    const QString typed = QStringLiteral("SIMHS0012");
    // The baseline goes first and the overview second, and the summaries come back in that order;
    // printRatio below takes them the other way round, the overview as the numerator.
    auto [stockKey, oursKey] = bench::sideBySide(
        reps,
        [&] {
            double worst = 0;
            // Nine prefixes and the clear give ten timings, of which the slowest counts. Handset
            // serials start at SIMHS01000, so the list narrows to the handsets up to "SIMHS0", and
            // from "SIMHS00" on no serial matches.
            for (int n = 1; n <= typed.size(); ++n)
                worst = std::max(worst, timed([&] { stock.proxy.setFilterFixedString(typed.left(n)); }));
            // The clear brings every row back, which is timed too, and leaves the next repetition
            // a full list to start from.
            worst = std::max(worst, timed([&] { stock.proxy.setFilterFixedString({}); }));
            return worst;
        },
        [&] {
            double worst = 0;
            for (int n = 1; n <= typed.size(); ++n)
                worst = std::max(worst, timed([&] { filterEdit->setText(typed.left(n)); }));
            worst = std::max(worst, timed([&] { filterEdit->clear(); }));
            return worst;
        });
    bench::printRow("stock proxy, slowest keystroke", stockKey, "ms");
    bench::printRow("overview, slowest keystroke (goal < 16 ms)", oursKey, "ms");
    bench::printRatio("overview / stock", oursKey, stockKey);

    bench::printHeader("a click on a column header (ID, then name, each both ways)");
    auto [stockSort, oursSort] = bench::sideBySide(
        reps,
        [&] {
            double worst = 0;
            // Four sorts a repetition. Each differs from the one before in column or order, also
            // across repetitions, so none asks for the order already in place.
            for (int column : {OverviewModel::IdColumn, OverviewModel::NameColumn})
                for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder})
                    worst = std::max(worst, timed([&] { stock.view.sortByColumn(column, order); }));
            return worst;
        },
        [&] {
            double worst = 0;
            for (int column : {OverviewModel::IdColumn, OverviewModel::NameColumn})
                for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder})
                    worst = std::max(worst, timed([&] { window.table()->sortByColumn(column, order); }));
            // Outside the clock: puts the window back to ID order, which the burst below is
            // measured in.
            window.table()->sortByColumn(OverviewModel::IdColumn, Qt::AscendingOrder);
            return worst;
        });
    bench::printRow("stock proxy, slowest sort", stockSort, "ms");
    bench::printRow("overview, slowest sort (goal < 50 ms)", oursSort, "ms");
    bench::printRatio("overview / stock", oursSort, stockSort);

    bench::printHeader("a burst of 3064 reports, every row changed, sorted by ID");
    // A hidden view is not painted, so the stock table's painting stays out of the burst's figure.
    stock.view.hide();
    // Round 0 was used when the venue was filled; starting at 1 makes the first burst change the
    // names as well.
    int round = 1;
    std::vector<double> burst, publishStep;
    for (int i = 0; i < reps; ++i) {
        double fed = 0;
        // Two clocks, one inside the other: fed stops when report returns, after publish, while
        // the outer one also takes in the events processed afterwards. The difference is what the
        // event loop still had to do.
        burst.push_back(timed([&] {
            const auto start = Clock::now();
            venue.report(round++);
            fed = bench::millisecondsSince(start);
        }));
        // The views get the burst as one change: that single step is the longest the window waits.
        publishStep.push_back(fed);
    }
    bench::printRow("whole burst, views updated and painted", bench::summarise(burst), "ms");
    bench::printRow("of which reports, checks and views' update", bench::summarise(publishStep), "ms");

    bench::printHeader("the roster batch after a burst: 3064 changed devices into SQLite");
    QTemporaryDir dir;
    svc::PhoneBookDb db(dir.filePath(QStringLiteral("phonebook.sqlite")).toStdString(),
                        svc::CharsetKind::Gbk);
    svc::UndoSeal seal(dir.filePath(QStringLiteral("undo.key")).toStdString());
    svc::Roster roster(db, seal);
    std::vector<double> batches;
    for (int i = 0; i < reps; ++i) {
        // The batch is built before the clock starts, so copying and converting the strings is not
        // counted. The repetition number is added to each name, so the rows differ from those of
        // the repetition before; the first repetition writes into a new database.
        std::vector<svc::RosterDevice> batch;
        for (const venue::RosterEntry& d : venue.roster->devices()) {
            const ports::RosterDevice row = venue::rosterRow(d.known);
            batch.push_back({d.kind, d.serial.toStdString(), d.id, row.name.toStdString() + std::to_string(i),
                             row.record.toStdString(), 1, 2 + i});
        }
        const auto start = Clock::now();
        roster.write(batch);
        batches.push_back(bench::millisecondsSince(start));
    }
    bench::printRow("one transaction of 3064 upserts", bench::summarise(batches), "ms");

    // The read at start, the passwords opened, against the same read of the same file by a roster
    // that has no key to open them with: the SQLite read and the rows' copies alone, as before the
    // passwords were sealed.
    bench::printHeader("the roster read at start: 3064 devices out of SQLite");
    svc::UndoSeal keyless{std::string()};
    svc::Roster unopened(db, keyless);
    // The callback counts the rows and answers true for each, as rows is at least 1 by then. A
    // read that does not give exactly 3064 rows reports 0.0 instead of a plausible time.
    const auto readCost = [](svc::Roster& r) {
        int rows = 0;
        const auto start = Clock::now();
        r.read([&](const svc::RosterDevice&) { return ++rows > 0; });
        return rows == 3064 ? bench::millisecondsSince(start) : 0.0;
    };
    // Filled by sideBySide with the ratio taken repetition by repetition, unlike the ratios above,
    // which are worked out from two finished summaries.
    bench::Summary readRatio;
    auto [clearRead, sealedRead] = bench::sideBySide(
        reps, [&] { return readCost(unopened); }, [&] { return readCost(roster); }, &readRatio);
    bench::printRow("the rows read, their passwords left shut", clearRead, "ms");
    bench::printRow("the rows read, their passwords opened", sealedRead, "ms");
    bench::printRatio("opened / left shut, paired", readRatio);
    // One sealed text of eight bytes, opened 3064 times with no SQLite in between, shows how much
    // of the read above is the opening itself.
    const std::string box = seal.seal(std::string(8, '\x5A'));
    std::vector<double> opens;
    for (int i = 0; i < reps; ++i) {
        std::string words;
        const auto start = Clock::now();
        for (int n = 0; n < 3064; ++n)
            seal.open(box, words);
        opens.push_back(bench::millisecondsSince(start));
    }
    bench::printRow("of which the 3064 boxes opened alone", bench::summarise(opens), "ms");

    bench::printHeader("the status line per tick: roster tick, counts and its text");
    Venue empty(false);
    StatusLine line;
    // Advancing now by one TickMs before each tick lets the supervisor see its period pass without
    // any waiting. The clock covers 200 ticks, as one alone is short to measure, and the result is
    // in microseconds a tick: 2 ms for the run is 2 * 1000 / 200 = 10 us.
    const auto tickCost = [&](Venue& v) {
        constexpr int Ticks = 200;
        const auto start = Clock::now();
        for (int t = 0; t < Ticks; ++t) {
            v.now += venue::Supervisor::TickMs;
            v.supervisor->tick();
            line.setLine(statusText(v.roster->counts(), 12, KvSrvHealth{1, 0, 60}, true));
        }
        return bench::millisecondsSince(start) * 1000.0 / Ticks;
    };
    auto [emptyTick, fullTick] = bench::sideBySide(
        reps, [&] { return tickCost(empty); }, [&] { return tickCost(venue); });
    bench::printRow("empty venue, per tick", emptyTick, "us");
    bench::printRow("3064 devices, per tick", fullTick, "us");
    return 0;
}
