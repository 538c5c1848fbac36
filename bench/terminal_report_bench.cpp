// A report burst into the terminal page: 300, 1000 and 3000 distinct terminals, each reported twice
// (every terminal answers two requests), in random order and in ascending ID order (how kvsim
// answers). The page is the real one, shown on the offscreen platform; a run ends when the last
// row is in and the view has laid out and painted. The baseline is the literal rule on a shown
// QTableWidget: a scan of the serial cells for a duplicate, then a scan from the top for the first
// greater ID, each ID read back from its cell text.
//   build-release/bench/terminal_report_bench        (QELVO_BENCH_REPS=N for more repetitions)

#include "bench/Harness.h"
#include "device/ReportRelay.h"
#include "device/TextRules.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "tests/support/FakeKvDevice.h"
#include "ui/ReportList.h"

#include <QApplication>
#include <QTableWidget>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

using namespace qelvo;
using bench::Clock;

namespace {

constexpr int PageWidth = 812;
constexpr int PageHeight = 527;

std::vector<TerminalCfg> venue(int count) {
    std::vector<TerminalCfg> terminals;
    for (int i = 0; i < count; ++i) {
        // Desktop units first, then handsets, as a venue numbers them.
        const uint32_t id = i < 999 ? static_cast<uint32_t>(i + 1) : static_cast<uint32_t>(1000 + (i - 999));
        terminals.push_back(
            test::makeTerminal("SN" + QByteArray::number(100000 + i), id, "name", 60, 123456));
    }
    return terminals;
}

// Two answers from every terminal: ascending, or each pass in an order of its own.
std::vector<TerminalCfg> answers(int count, bool ascending) {
    const std::vector<TerminalCfg> terminals = venue(count);
    std::vector<TerminalCfg> reports;
    std::mt19937 rng(7);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<TerminalCfg> answered = terminals;
        if (!ascending)
            std::shuffle(answered.begin(), answered.end(), rng);
        reports.insert(reports.end(), answered.begin(), answered.end());
    }
    return reports;
}

struct Run {
    double totalMs = 0;
    double longestReportMs = 0;
};

// The baseline's reports: one posted event each, which the literal table takes.
constexpr QEvent::Type LiteralReport = static_cast<QEvent::Type>(QEvent::User + 100);
class LiteralReportEvent final : public QEvent {
public:
    explicit LiteralReportEvent(const TerminalCfg& cfg) : QEvent(LiteralReport), cfg(cfg) {}
    const TerminalCfg cfg;
};

// Times every report's delivery to the page, as the event loop hands it over.
class TimingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    double longestReportMs = 0;

    // One event hands the page a burst, and a watcher hears each report as the page takes it: each
    // report is timed from its take to the next one's, the last to the end of the event.
    void listen() {
        m_subscription = relay::subscribe([this](relay::List, const RelayedItem&) {
            const auto now = Clock::now();
            if (m_lastTake)
                longestReportMs = std::max(
                    longestReportMs, std::chrono::duration<double, std::milli>(now - *m_lastTake).count());
            m_lastTake = now;
        });
    }

    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() == WM_DEVICE_BATCH) {
            m_lastTake.reset();
            const bool handled = QApplication::notify(receiver, event);
            if (m_lastTake)
                longestReportMs = std::max(longestReportMs, bench::millisecondsSince(*m_lastTake));
            m_lastTake.reset();
            return handled;
        }
        if (event->type() != LiteralReport)
            return QApplication::notify(receiver, event);
        const auto t = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        longestReportMs = std::max(longestReportMs, bench::millisecondsSince(t));
        return handled;
    }

private:
    relay::Subscription m_subscription;
    std::optional<Clock::time_point> m_lastTake;
};

// The reports handed over as they reach the list: through the relay's queue to the page (which
// sees them as one burst), or one posted event each to the literal table; then one pass of the
// event loop, which hands them to the list and lays out and paints the view.
Run burst(TimingApplication& app, QObject& list, const std::vector<TerminalCfg>& reports, bool viaRelay) {
    QApplication::processEvents();
    app.longestReportMs = 0;
    const auto start = Clock::now();
    for (const TerminalCfg& cfg : reports) {
        if (viaRelay)
            relay::terminalReportCallback(&cfg);
        else
            QCoreApplication::postEvent(&list, new LiteralReportEvent(cfg));
    }
    QApplication::processEvents();
    return {bench::millisecondsSince(start), app.longestReportMs};
}

// The literal rule over cell texts of a shown table widget.
void literalReport(QTableWidget& table, const TerminalCfg& cfg) {
    const QString serial = text::fromDevice(cfg.Serial, sizeof cfg.Serial);
    const int n = table.rowCount();
    for (int r = 0; r < n; ++r)
        if (table.item(r, TerminalListModel::SerialColumn)->text() == serial)
            return;
    int j = 0;
    while (j < n && static_cast<uint32_t>(
                        text::parseLenient(table.item(j, TerminalListModel::IdColumn)->text())) <= cfg.Id)
        ++j;
    const QString type = TerminalListModel::typeText(cfg.Id);
    if (type.isEmpty())
        return;
    table.insertRow(j);
    table.setItem(j, TerminalListModel::TypeColumn, new QTableWidgetItem(type));
    table.setItem(j, TerminalListModel::IdColumn, new QTableWidgetItem(QString::number(cfg.Id)));
    table.setItem(j, TerminalListModel::UserNameColumn,
                  new QTableWidgetItem(text::fromDevice(cfg.UserName, sizeof cfg.UserName)));
    table.setItem(j, TerminalListModel::ChannelColumn, new QTableWidgetItem(QString::number(cfg.Channel)));
    table.setItem(j, TerminalListModel::PasswordColumn,
                  new QTableWidgetItem(QString::number(static_cast<int32_t>(cfg.CommPassword))));
    table.setItem(j, TerminalListModel::SerialColumn, new QTableWidgetItem(serial));
}

// A shown table widget that takes posted reports as the page does and applies the literal rule.
class LiteralTable final : public QTableWidget {
public:
    LiteralTable() : QTableWidget(0, TerminalListModel::ColumnCount) {}

protected:
    bool event(QEvent* event) override {
        if (event->type() != LiteralReport)
            return QTableWidget::event(event);
        literalReport(*this, static_cast<const LiteralReportEvent*>(event)->cfg);
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    relay::useBatchedWakeUps(); // as the console does
    TimingApplication app(argc, argv);
    const int reps = bench::repetitions();
    // --smoke: one short run; --page-only: no baseline (for a profiler).
    const QStringList args = QCoreApplication::arguments();
    const bool smoke = args.contains(QStringLiteral("--smoke"));
    const bool pageOnly = args.contains(QStringLiteral("--page-only"));

    test::FakeKvDevice device;
    CTerminalListDlg page(device);
    page.resize(PageWidth, PageHeight);
    relay::setTerminalPage(&page);
    page.initialise();
    page.show();
    app.listen();

    LiteralTable table;
    table.resize(PageWidth, PageHeight);
    ui::setUpReportList(&table, TerminalListModel::SerialColumn);
    table.show();
    QApplication::processEvents();

    std::printf("terminal report burst: each terminal reported twice, %d repetitions\n", smoke ? 1 : reps);
    const std::vector<int> sizes = smoke ? std::vector<int>{300} : std::vector<int>{300, 1000, 3000};
    for (const bool ascending : {false, true}) {
        for (const int size : sizes) {
            const auto reports = answers(size, ascending);
            std::vector<double> pageMs, literalMs, modelMs, pageLongest, literalLongest;
            for (int i = 0; i < (smoke ? 1 : reps); ++i) {
                table.setRowCount(0);
                const Run l = pageOnly ? Run{} : burst(app, table, reports, false);
                page.refresh();
                const Run p = burst(app, page, reports, true);
                if (page.model().rowCount() != size)
                    std::fprintf(stderr, "page listed %d of %d\n", page.model().rowCount(), size);
                // The model alone, without events or a view: what the list itself costs.
                const auto start = Clock::now();
                TerminalListModel model;
                for (const TerminalCfg& cfg : reports)
                    model.addReport(cfg);
                modelMs.push_back(bench::millisecondsSince(start));
                literalMs.push_back(l.totalMs);
                pageMs.push_back(p.totalMs);
                literalLongest.push_back(l.longestReportMs);
                pageLongest.push_back(p.longestReportMs);
            }
            const std::string label =
                std::to_string(size) + (ascending ? " terminals, ascending" : " terminals, random");
            bench::printHeader(label.c_str());
            const bench::Summary literal = bench::summarise(literalMs);
            const bench::Summary shown = bench::summarise(pageMs);
            bench::printRow("literal rule, shown QTableWidget", literal, "ms");
            bench::printRow("page (model + shown view)", shown, "ms");
            bench::printRow("  of which the model alone", bench::summarise(modelMs), "ms");
            bench::printRatio("page speed-up over the literal rule, paired",
                              bench::pairedRatio(literalMs, pageMs));
            bench::printRow("longest single report, literal", bench::summarise(literalLongest), "ms");
            bench::printRow("longest single report, page", bench::summarise(pageLongest), "ms");
        }
    }
    relay::setTerminalPage(nullptr);
    return 0;
}
