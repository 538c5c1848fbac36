// A shift plan over 200 handsets: kvsim with 201 handsets answering 100 ms late, the real libraries.
//   - "服务安排" rewrites the two served-table lists of 200 handsets by one plan: from "开始写入" in
//     the plan's preview (its run timer, 32 in flight) to the last verdict, against one handset's
//     confirmed write by the settings dialogs' apply sequence (400 ms ticks) from start to verdict;
//     wrong verdicts are counted from what kvsim holds afterwards.
//   - the same plan run with 20% loss both ways, then "重试失败" until no handset is left failed.
//   build-release/bench/plan_bench   (QELVO_BENCH_REPS=N)

#include "bench/Harness.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "terminal/ApplySequence.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/CServicePlanDlg.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace qelvo;
using namespace qelvo::venue;
using bench::Clock;

namespace {

constexpr int kHandsets = 200;

void waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto start = Clock::now();
    while (!done() && bench::millisecondsSince(start) < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

/** Plan n: handset i serves tables n+i+1..n+i+3 first and n+i+4 second (wrapping inside 1..999). */
ServedList planList(int n, int i, PlanList list) {
    ServedList l{};
    const int base = (n * 7 + i) % 990;
    if (list == PlanList::Priority)
        for (int k = 0; k < 3; ++k)
            l[static_cast<size_t>(k)] = static_cast<uint16_t>(base + 1 + k);
    else
        l[0] = static_cast<uint16_t>(base + 4);
    return l;
}

struct Venue {
    test::KvSimProcess& sim;
    qelvo::ports::LibraryPorts device;
    std::vector<SelectedDevice> handsets; // venue order, as last read

    bool read() {
        handsets.clear();
        for (const QJsonObject& d : sim.list()) {
            SelectedDevice h;
            h.kind = DeviceKind::Handset;
            h.serial = d.value("serial").toString().toLatin1();
            handsets.push_back(h);
        }
        for (int round = 0; round < 50; ++round) {
            device.discoverTerminals(nextDiscoverySeq());
            waitUntil([] { return false; }, 300);
            size_t heard = 0;
            for (SelectedDevice& h : handsets)
                if (const std::optional<TerminalCfg> found = device.terminal(h.serial)) {
                    h.terminal = *found;
                    ++heard;
                }
            if (heard == handsets.size())
                return true;
        }
        return false;
    }

    /** Whether kvsim holds plan n's lists for the handset of that serial. */
    bool holds(const QByteArray& serial, int index, int n) {
        const QJsonObject d = sim.device(QString::fromLatin1(serial));
        const auto same = [&](const char* key, PlanList l) {
            const QJsonArray a = d.value(key).toArray();
            const ServedList want = planList(n, index, l);
            for (int k = 0; k < TERMINAL_TABLE_LIST_SIZE; ++k)
                if (a.at(k).toInt() != want[static_cast<size_t>(k)])
                    return false;
            return true;
        };
        return same("priority_tables", PlanList::Priority) && same("secondary_tables", PlanList::Secondary);
    }
};

struct PlanRun {
    double ms = 0;
    int failed = 0;
    int wrong = 0;       // "成功" without the planned lists
    int missedTaken = 0; // "失败" on a handset that did take them
    int retryRounds = 0;
    int firstFailed = 0; // "失败" after the first run, before any retry
};

/** Plan n applied by "服务安排" through the bulk run, driven by the run's own timer. */
PlanRun runPlan(Venue& venue, int n, bool retryUntilDone, EngineOptions options = {}) {
    std::vector<SelectedDevice> handsets(venue.handsets.begin(), venue.handsets.begin() + kHandsets);
    CServicePlanDlg dialog(venue.device, handsets, {});
    for (int i = 0; i < kHandsets; ++i)
        for (PlanList l : {PlanList::Priority, PlanList::Secondary})
            dialog.plan().setList(i, l, planList(n, i, l));
    test::PromptRecorder prompts; // the unserved tables' question answered Yes
    std::unique_ptr<CBulkSettingsDlg> run = dialog.makeRun(options);
    PlanRun r;
    if (!run) {
        std::fprintf(stderr, "plan_bench: the plan made no run: %s\n", qPrintable(prompts.texts.value(0)));
        r.failed = kHandsets;
        return r;
    }
    WriteEngine& engine = run->engine();
    const auto start = Clock::now();
    run->startRun();
    waitUntil([&] { return !engine.isRunning(); }, 120000);
    r.ms = bench::millisecondsSince(start);
    r.firstFailed = engine.countOf(Verdict::Failed);
    QPushButton* retry = run->findChild<QPushButton*>("retryButton");
    while (retryUntilDone && r.retryRounds < 10 && retry->isEnabled()) {
        ++r.retryRounds;
        retry->click();
        waitUntil([&] { return !engine.isRunning(); }, 120000);
    }
    for (int i = 0; i < engine.count(); ++i) {
        const bool ok = engine.result(i).verdict == Verdict::Succeeded;
        const bool holds = venue.holds(engine.target(i).serial, i, n);
        r.failed += !ok;
        r.wrong += ok && !holds;
        r.missedTaken += !ok && holds;
    }
    return r;
}

/** One handset's confirmed write by the dialogs' apply sequence: start to verdict. */
double runApplySequence(Venue& venue, int n) {
    TerminalCfg record = venue.handsets.back().terminal;
    std::memcpy(record.PriorityTables, planList(n, 0, PlanList::Priority).data(),
                sizeof record.PriorityTables);
    QDialog dialog;
    test::PromptRecorder prompts;
    Clock::time_point verdictAt{};
    prompts.onPrompt = [&](const QString&) { verdictAt = Clock::now(); };
    ApplySequence sequence(venue.device, dialog, record, nullptr);
    const auto start = Clock::now();
    sequence.start();
    waitUntil([&] { return !prompts.texts.isEmpty(); }, 20000);
    if (prompts.texts.value(0) != ApplySequence::SuccessText)
        std::fprintf(stderr, "plan_bench: the apply sequence gave %s\n", qPrintable(prompts.texts.value(0)));
    return std::chrono::duration<double, std::milli>(verdictAt - start).count();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int reps = bench::repetitions();

    QTemporaryDir dir;
    test::KvSimProcess sim({"--handsets", QString::number(kHandsets + 1), "--delay-ms", "100"});
    if (!sim.start()) {
        std::fprintf(stderr, "plan_bench: kvsim: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    test::pointServiceAt(sim, dir);
    KvSrvInitialize();
    Venue venue{sim, {}, {}};
    if (!venue.read()) {
        std::fprintf(stderr, "plan_bench: not every handset answered\n");
        return 1;
    }

    std::vector<double> sequence, plan, lossy, single;
    int wrong = 0, lossyWrong = 0, lossyMissed = 0, lossyFailedFirst = 0, leftFailed = 0, rounds = 0, n = 0;
    int singleFailed = 0, singleWrong = 0, singleLeft = 0, singleRounds = 0;
    for (int rep = 0; rep < reps; ++rep) {
        sequence.push_back(runApplySequence(venue, ++n));
        venue.read(); // the plan starts from the records as they now stand
        const PlanRun r = runPlan(venue, ++n, false);
        plan.push_back(r.ms);
        wrong += r.wrong + r.failed;
        venue.read();
    }
    sim.command("loss 0.2");
    for (int rep = 0; rep < reps; ++rep) {
        const PlanRun r = runPlan(venue, ++n, true);
        lossy.push_back(r.ms);
        lossyFailedFirst += r.retryRounds > 0;
        lossyWrong += r.wrong;
        lossyMissed += r.missedTaken;
        leftFailed += r.failed;
        rounds = std::max(rounds, r.retryRounds);
        // One attempt of one copy per handset and run, so that some fail and "重试失败" has the rest
        // to do (the engine's own resends survive 20% loss without a failure).
        EngineOptions once;
        once.attempts = 1;
        once.terminalWrites = 1;
        once.resendEvery = 1000;
        sim.command("loss 0");
        venue.read();
        sim.command("loss 0.2");
        const PlanRun s1 = runPlan(venue, ++n, true, once);
        single.push_back(s1.ms);
        singleFailed += s1.firstFailed;
        singleWrong += s1.wrong;
        singleLeft += s1.failed;
        singleRounds = std::max(singleRounds, s1.retryRounds);
        sim.command("loss 0");
        venue.read();
        sim.command("loss 0.2");
    }
    sim.command("loss 0");

    bench::printHeader("200 handsets' served tables by one plan (服务安排), kvsim answering 100 ms late");
    bench::printRow("one handset, the dialogs' apply sequence", bench::summarise(sequence), "ms");
    bench::printRow("200 handsets, one plan through the bulk run", bench::summarise(plan), "ms");
    bench::printRatio("plan over one sequence (goal <= 2x)", bench::pairedRatio(plan, sequence));
    std::printf("wrong or failed verdicts without loss: %d\n", wrong);
    bench::printHeader("the same with 20% loss, then 重试失败");
    bench::printRow("200 handsets, first run", bench::summarise(lossy), "ms");
    std::printf("wrong verdicts: %d; runs that needed 重试失败: %d of %d (at most %d rounds); "
                "\"失败\" on a handset that had taken them: %d; left failed at the end: %d\n",
                lossyWrong, lossyFailedFirst, reps, rounds, lossyMissed, leftFailed);
    bench::printHeader("20% loss, one attempt of one copy per handset and run, then 重试失败");
    bench::printRow("200 handsets, first run", bench::summarise(single), "ms");
    std::printf(
        "failed in first runs: %d (of %d); wrong verdicts: %d; retry rounds: at most %d; left failed: %d\n",
        singleFailed, kHandsets * reps, singleWrong, singleRounds, singleLeft);
    sim.stop();
    return 0;
}
