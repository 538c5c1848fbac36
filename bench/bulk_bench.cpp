// Many devices at once: kvsim with 201 handsets answering 100 ms late, the real libraries.
//   - 200 handsets' served tables rewritten by the write engine (32 in flight), from the start of
//     the run to the last verdict, against one handset's confirmed write by the settings dialogs'
//     apply sequence (400 ms ticks) from its start to its verdict; wrong verdicts are counted from
//     what kvsim holds afterwards ("成功" on a handset without the new lists).
//   - the same run with 20% loss both ways: every handset confirmed or "失败" after its retries,
//     then "重试失败" until none is left.
//   - "批量设置" with 3000 handsets: from "预览..." to the preview shown and painted.
//   - one field (roaming) over a venue of 3000 terminals (999 desktop units, 2001 handsets) answering
//     100 ms late, by the write engine (32 in flight), against its ceiling: the terminals / in flight
//     x one terminal's write by the same engine; wrong verdicts from what kvsim holds afterwards, and
//     the longest the event loop was kept from a 10 ms timer meanwhile.
//   build-release/bench/bulk_bench   (QELVO_BENCH_REPS=N)

#include "bench/EngineRuns.h"
#include "bench/Harness.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "terminal/ApplySequence.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"
#include "venue/WriteEngine.h"
#include "venue/ui/CBulkSettingsDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace qelvo;
using namespace qelvo::venue;
using bench::Clock;

namespace {

// main() starts one handset more than this. The engine runs write the first 200 records, and
// runSeedSequence() writes the last one, so the two never share a handset.
constexpr int kHandsets = 200;
constexpr int kPreviewDevices = 3000;

using bench::planTables;
using bench::waitUntil;

struct Venue {
    test::KvSimProcess& sim;
    qelvo::ports::LibraryPorts device;
    std::vector<TerminalCfg> records; // as last read, venue order

    bool read() {
        records.clear();
        std::vector<QByteArray> serials;
        for (const QJsonObject& d : sim.list())
            serials.push_back(d.value("serial").toString().toLatin1());
        records.resize(serials.size());
        for (int round = 0; round < 50; ++round) {
            device.discoverTerminals(nextDiscoverySeq());
            waitUntil([] { return false; }, 300);
            size_t heard = 0;
            for (size_t i = 0; i < serials.size(); ++i)
                if (const std::optional<TerminalCfg> found = device.terminal(serials[i])) {
                    records[i] = *found;
                    ++heard;
                }
            if (heard == serials.size())
                return true;
        }
        return false;
    }
};

// Every target ends up in either succeeded or failed. wrong is a part of succeeded, and
// missedTaken a part of failed.
struct EngineRun {
    double ms = 0;
    int succeeded = 0;
    int failed = 0;
    int wrong = 0;       // "成功" without the new lists
    int missedTaken = 0; // "失败" on a handset that did take them
    int retryRounds = 0;
};

EngineRun runEngine(Venue& venue, int plan, bool retryUntilDone) {
    std::vector<WriteTarget> targets;
    for (int i = 0; i < kHandsets; ++i) {
        WriteTarget t{DeviceKind::Handset,
                      QByteArray(venue.records[static_cast<size_t>(i)].Serial),
                      venue.records[static_cast<size_t>(i)],
                      {}};
        planTables(t.terminal, plan);
        targets.push_back(t);
    }
    WriteEngine engine(venue.device);
    EngineRun r;
    const auto start = Clock::now();
    engine.start(std::move(targets), QStringLiteral("优先服务桌台列表, 次优服务桌台列表"));
    bench::EngineTicks ticks(engine);
    ticks.waitForEnd(120000);
    r.ms = bench::millisecondsSince(start);
    while (retryUntilDone && r.retryRounds < 10 && engine.retryFailed()) {
        ++r.retryRounds;
        ticks.waitForEnd(120000);
    }
    ticks.timer.stop();
    const std::map<QByteArray, bool> holds = bench::holdingPlan(venue.sim, plan);
    for (int i = 0; i < engine.count(); ++i) {
        const bool ok = engine.result(i).verdict == Verdict::Succeeded;
        const bool held = holds.at(engine.target(i).serial);
        r.succeeded += ok;
        r.failed += !ok;
        r.wrong += ok && !held;
        r.missedTaken += !ok && held;
    }
    return r;
}

/** One handset's confirmed write by the dialogs' apply sequence: start to verdict. */
double runApplySequence(Venue& venue, int plan) {
    TerminalCfg record = venue.records.back();
    planTables(record, plan);
    QDialog dialog;
    test::PromptRecorder prompts;
    Clock::time_point verdictAt{};
    prompts.onPrompt = [&](const QString&) { verdictAt = Clock::now(); };
    ApplySequence sequence(venue.device, dialog, record, nullptr);
    const auto start = Clock::now();
    sequence.start();
    waitUntil([&] { return !prompts.texts.isEmpty(); }, 20000);
    if (prompts.texts.value(0) != ApplySequence::SuccessText)
        std::fprintf(stderr, "bulk_bench: the apply sequence gave %s\n", qPrintable(prompts.texts.value(0)));
    return std::chrono::duration<double, std::milli>(verdictAt - start).count();
}

/** "批量设置" over 3000 handsets: "预览..." to the preview painted. */
double previewOpen() {
    std::vector<SelectedDevice> selection;
    for (int i = 0; i < kPreviewDevices; ++i) {
        SelectedDevice d{DeviceKind::Handset, "SIMHS" + QByteArray::number(i).rightJustified(5, '0'), {}, {}};
        qstrncpy(d.terminal.Serial, d.serial.constData(), sizeof d.terminal.Serial);
        d.terminal.Id = 1000 + static_cast<uint32_t>(i % 2001);
        d.terminal.Channel = static_cast<uint8_t>(60 + i % 2);
        selection.push_back(d);
    }
    qelvo::ports::LibraryPorts device;
    CBulkSettingsDlg dialog(device, std::move(selection));
    dialog.show();
    QApplication::processEvents();
    dialog.findChild<QComboBox*>("mode_0")->setCurrentIndex(1);
    dialog.findChild<QLineEdit*>("value_0")->setText("70");
    dialog.findChild<QComboBox*>("mode_4")->setCurrentIndex(2);
    dialog.findChild<QLineEdit*>("value_4")->setText("5,9,12");
    const auto start = Clock::now();
    dialog.showPreview();
    dialog.findChild<QTableView*>("previewView")->viewport()->repaint();
    QApplication::processEvents();
    return bench::millisecondsSince(start);
}

/** One field over every terminal kvsim plays, roaming switched to on; what it took and its verdicts. */
struct VenueRun {
    double ms = 0;
    int wrong = 0; // a verdict other than "成功", or "成功" on a terminal without the field
    double longestStallMs = 0;
};

VenueRun writeRoaming(Venue& venue, size_t count, uint8_t roam) {
    std::vector<WriteTarget> targets;
    for (size_t i = 0; i < count; ++i) {
        const TerminalCfg& r = venue.records[i];
        WriteTarget t{r.Id >= 1000 ? DeviceKind::Handset : DeviceKind::Desktop, QByteArray(r.Serial), r, {}};
        t.terminal.RoamMode = roam;
        targets.push_back(t);
    }
    WriteEngine engine(venue.device);
    VenueRun run;
    // How late a 10 ms timer fires while the run goes: the longest the window could not repaint.
    QTimer pulse;
    pulse.setInterval(10);
    auto last = Clock::now();
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        run.longestStallMs =
            std::max(run.longestStallMs, std::chrono::duration<double, std::milli>(now - last).count() - 10);
        last = now;
    });
    pulse.start();
    const auto start = Clock::now();
    engine.start(std::move(targets), QStringLiteral("漫游模式"));
    bench::EngineTicks ticks(engine);
    ticks.waitForEnd(600000);
    run.ms = bench::millisecondsSince(start);
    ticks.timer.stop();
    pulse.stop();
    std::map<QByteArray, int> held;
    for (const QJsonObject& d : venue.sim.list())
        held[d.value("serial").toString().toLatin1()] = d.value("roam_mode").toInt();
    for (int i = 0; i < engine.count(); ++i)
        run.wrong += engine.result(i).verdict != Verdict::Succeeded || held[engine.target(i).serial] != roam;
    return run;
}

/** One field over a venue of 3000 terminals, in this process alone. */
int venueBench() {
    // A venue of 3000 terminals, one field each: the engine against its ceiling.
    QTemporaryDir venueDir;
    const int reps = bench::repetitions();
    test::KvSimProcess full({"--desktops", "999", "--handsets", "2001", "--delay-ms", "100"});
    if (!full.start()) {
        std::fprintf(stderr, "bulk_bench: kvsim: %s\n", qPrintable(full.errorText()));
        return 1;
    }
    test::pointServiceAt(full, venueDir);
    KvSrvInitialize();
    Venue whole{full, {}, {}};
    if (!whole.read()) {
        std::fprintf(stderr, "bulk_bench: not every terminal of the 3000 answered\n");
        return 1;
    }
    const int venueReps = std::max(3, reps / 2);
    std::vector<double> one, all, ceiling;
    int venueWrong = 0, venueWrites = 0;
    double stall = 0;
    for (int rep = 0; rep < venueReps; ++rep) {
        const uint8_t roam = static_cast<uint8_t>(rep % 2 ? 0 : 1);
        one.push_back(writeRoaming(whole, 1, roam).ms);
        const VenueRun r = writeRoaming(whole, whole.records.size(), roam);
        all.push_back(r.ms);
        venueWrong += r.wrong;
        venueWrites += static_cast<int>(whole.records.size());
        stall = std::max(stall, r.longestStallMs);
        ceiling.push_back(one.back() * static_cast<double>(whole.records.size()) /
                          EngineOptions::DefaultMaxInFlight);
    }
    bench::printHeader("one field over 3000 terminals, kvsim answering 100 ms late");
    bench::printRow("one terminal by the engine", bench::summarise(one), "ms");
    bench::printRow("3000 terminals by the engine (32 in flight)", bench::summarise(all), "ms");
    bench::printRatio("the run over its ceiling (terminals / in flight x one; goal: keep, 0.79x)",
                      bench::pairedRatio(all, ceiling));
    std::printf("wrong or failed verdicts: %d of %d; longest event-loop stall: %.1f ms\n", venueWrong,
                venueWrites, stall);
    full.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--venue") == 0)
        return venueBench();
    const int reps = bench::repetitions();

    QTemporaryDir dir;
    test::KvSimProcess sim({"--handsets", QString::number(kHandsets + 1), "--delay-ms", "100"});
    if (!sim.start()) {
        std::fprintf(stderr, "bulk_bench: kvsim: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    test::pointServiceAt(sim, dir);
    KvSrvInitialize();
    Venue venue{sim, {}, {}};
    if (!venue.read()) {
        std::fprintf(stderr, "bulk_bench: not every handset answered\n");
        return 1;
    }

    std::vector<double> sequence, engine, lossy;
    int wrong = 0, lossyWrong = 0, lossyMissed = 0, lossyFailedFirst = 0, rounds = 0, plan = 0;
    for (int rep = 0; rep < reps; ++rep) {
        sequence.push_back(runApplySequence(venue, ++plan));
        const EngineRun r = runEngine(venue, ++plan, false);
        engine.push_back(r.ms);
        wrong += r.wrong + r.failed;
    }
    sim.command("loss 0.2");
    for (int rep = 0; rep < reps; ++rep) {
        const EngineRun first = runEngine(venue, ++plan, false);
        lossyFailedFirst += first.failed;
        lossy.push_back(first.ms);
        lossyWrong += first.wrong;
        lossyMissed += first.missedTaken;
        const EngineRun r = runEngine(venue, ++plan, true);
        lossyWrong += r.wrong;
        rounds = std::max(rounds, r.retryRounds);
        if (r.failed)
            std::fprintf(stderr, "bulk_bench: %d handsets still failed after %d retries\n", r.failed,
                         r.retryRounds);
    }
    sim.command("loss 0");

    std::vector<double> preview;
    for (int rep = 0; rep < reps; ++rep)
        preview.push_back(previewOpen());

    bench::printHeader("200 handsets' served tables, kvsim answering 100 ms late");
    bench::printRow("one handset, the dialogs' apply sequence", bench::summarise(sequence), "ms");
    bench::printRow("200 handsets, write engine (32 in flight)", bench::summarise(engine), "ms");
    bench::printRatio("engine over one sequence (goal <= 2x)", bench::pairedRatio(engine, sequence));
    std::printf("wrong or failed verdicts without loss: %d\n", wrong);
    bench::printHeader("the same with 20% loss");
    bench::printRow("200 handsets, first run", bench::summarise(lossy), "ms");
    std::printf("wrong verdicts: %d; failed in first runs: %d (of which the handset had taken them: %d); "
                "retry rounds to finish: at most %d\n",
                lossyWrong, lossyFailedFirst, lossyMissed, rounds);
    bench::printHeader("批量设置, 3000 handsets");
    bench::printRow("预览... to the preview painted (goal < 200 ms)", bench::summarise(preview), "ms");
    sim.stop();

    // The venue of 3000 terminals in a process of its own: the library points at one kvsim a process.
    QProcess venueRun;
    venueRun.setProcessChannelMode(QProcess::ForwardedChannels);
    venueRun.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--venue")});
    venueRun.waitForFinished(-1);
    return venueRun.exitCode();
}
