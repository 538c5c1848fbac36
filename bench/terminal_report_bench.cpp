// How much a burst of terminal reports costs the terminal page: the model alone, the same work done
// by the literal scans over cell texts (for comparison), and the shown page with its view.

#include "CTerminalListDlg.h"
#include "FakeKvDevice.h"
#include "ReportRelay.h"
#include "TerminalListModel.h"
#include "TextRules.h"

#include <QApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace qelvo;

namespace {

// A venue's worth of terminals in the order their answers happen to arrive.
std::vector<TerminalCfg> burst(int count) {
    std::vector<TerminalCfg> reports;
    for (int i = 0; i < count; ++i) {
        const uint32_t id = i < 999 ? static_cast<uint32_t>(i + 1) : static_cast<uint32_t>(1000 + (i - 999));
        reports.push_back(test::makeTerminal("SN" + QByteArray::number(100000 + i), id, "name", 60, 123456));
    }
    std::shuffle(reports.begin(), reports.end(), std::mt19937(7));
    return reports;
}

void modelBurst(benchmark::State& state) {
    const auto reports = burst(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TerminalListModel model;
        for (const TerminalCfg& cfg : reports)
            model.addReport(cfg);
        for (const TerminalCfg& cfg : reports) // every terminal answers a second request
            model.addReport(cfg);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

// Rows as cell texts, with a duplicate scan over serials and an insertion scan that parses IDs.
void literalScansBurst(benchmark::State& state) {
    const auto reports = burst(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<QStringList> rows;
        for (int pass = 0; pass < 2; ++pass)
            for (const TerminalCfg& cfg : reports) {
                const QString serial = text::fromDevice(cfg.Serial, sizeof cfg.Serial);
                bool listed = false;
                for (const QStringList& row : rows)
                    if (row[5] == serial) {
                        listed = true;
                        break;
                    }
                if (listed)
                    continue;
                size_t j = 0;
                while (j < rows.size() && static_cast<uint32_t>(text::parseLenient(rows[j][1])) <= cfg.Id)
                    ++j;
                rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(j),
                            QStringList{TerminalListModel::typeText(cfg.Id), QString::number(cfg.Id),
                                        text::fromDevice(cfg.UserName, sizeof cfg.UserName),
                                        QString::number(cfg.Channel), QString::number(cfg.CommPassword),
                                        serial});
            }
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

// The whole road on the GUI thread: posted reports handled by the shown page and painted.
void pageBurst(benchmark::State& state) {
    const auto reports = burst(static_cast<int>(state.range(0)));
    test::FakeKvDevice device;
    CTerminalListDlg page(device);
    page.resize(812, 527);
    page.initialise();
    page.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        page.refresh();
        QApplication::processEvents();
        state.ResumeTiming();
        for (const TerminalCfg& cfg : reports)
            QCoreApplication::postEvent(&page, new TerminalReportEvent(cfg));
        QCoreApplication::sendPostedEvents(&page);
        QApplication::processEvents(); // layout and paint
        benchmark::DoNotOptimize(page.model().rowCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(modelBurst)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(literalScansBurst)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(pageBurst)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
