// qelvoctl over 200 handsets: kvsim with 200 handsets answering 100 ms late, the real libraries.
//   - subject: `qelvoctl --wait 0 set --id 1000-1199 priority_tables=... secondary_tables=...`, a
//     process of its own, from its start to its exit; the roster holds every handset's record from
//     an earlier run, as it does on a venue the consoles know. The same with the default hearing
//     (`--wait 2000`) is printed beside it.
//   - baseline: the same run of the write engine that "批量设置" starts, in this process, over the
//     records this process heard, from start() to the last verdict.
//   Wrong verdicts are counted from what kvsim holds afterwards: "succeeded" on a handset without
//   the new lists, or a handset that is not "succeeded".
//   build-release/bench/ctl_set_bench   (QELVO_BENCH_REPS=N)

#include "bench/EngineRuns.h"
#include "bench/Harness.h"
#include "device/DiscoverySeq.h"
#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "tests/support/KvSimProcess.h"
#include "venue/WriteEngine.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

using namespace qelvo;
using namespace qelvo::venue;
using bench::Clock;

namespace {

constexpr int kHandsets = 200;
constexpr int kRunTimeoutMs = 120000;

using bench::planTables;
using bench::waitUntil;

/** Five tables from first on, as a command line gives them: plan n's lists from n+1 and n+6. */
QString tablesText(int first) {
    QStringList tables;
    for (int t = first; t < first + 5; ++t)
        tables << QString::number(t);
    return tables.join(u',');
}

struct Venue {
    test::KvSimProcess& sim;
    ports::LibraryPorts device;
    std::map<QByteArray, TerminalCfg> records; // by serial, as this process last heard them

    bool read() {
        records.clear();
        std::vector<QByteArray> serials;
        for (const QJsonObject& d : sim.list())
            serials.push_back(d.value("serial").toString().toLatin1());
        for (int round = 0; round < 50 && records.size() < serials.size(); ++round) {
            device.discoverTerminals(nextDiscoverySeq());
            waitUntil([] { return false; }, 300);
            for (const QByteArray& serial : serials)
                if (const auto cfg = device.terminal(serial))
                    records[serial] = *cfg;
        }
        return records.size() == serials.size();
    }
};

struct Run {
    double ms = 0;
    int wrong = 0; // not "succeeded", or "succeeded" without the new lists
};

Run runEngine(Venue& venue, int plan) {
    std::vector<WriteTarget> targets;
    for (const auto& [serial, record] : venue.records) {
        WriteTarget t{DeviceKind::Handset, serial, record, {}};
        planTables(t.terminal, plan);
        targets.push_back(t);
    }
    WriteEngine engine(venue.device);
    Run r;
    const auto start = Clock::now();
    engine.start(std::move(targets), QStringLiteral("优先服务桌台列表, 次优服务桌台列表"));
    bench::EngineTicks(engine).waitForEnd(kRunTimeoutMs);
    r.ms = bench::millisecondsSince(start);
    const std::map<QByteArray, bool> holds = bench::holdingPlan(venue.sim, plan);
    for (int i = 0; i < engine.count(); ++i)
        r.wrong += engine.result(i).verdict != Verdict::Succeeded || !holds.at(engine.target(i).serial);
    return r;
}

Run runCtl(Venue& venue, int plan, int waitMs) {
    QProcess ctl;
    const QStringList arguments{"--wait",
                                QString::number(waitMs),
                                "--json",
                                "set",
                                "--id",
                                QStringLiteral("1000-%1").arg(1000 + kHandsets - 1),
                                "priority_tables=" + tablesText(plan + 1),
                                "secondary_tables=" + tablesText(plan + 6)};
    Run r;
    const auto start = Clock::now();
    ctl.start(QStringLiteral(QELVO_CTL_PATH), arguments);
    if (!ctl.waitForFinished(kRunTimeoutMs)) {
        ctl.kill();
        ctl.waitForFinished();
    }
    r.ms = bench::millisecondsSince(start);
    const QJsonArray devices =
        QJsonDocument::fromJson(ctl.readAllStandardOutput()).object().value("devices").toArray();
    const std::map<QByteArray, bool> holds = bench::holdingPlan(venue.sim, plan);
    r.wrong = kHandsets - static_cast<int>(devices.size());
    for (const QJsonValue& d : devices)
        r.wrong += d.toObject().value("verdict").toString() != QLatin1String("succeeded") ||
                   !holds.at(d.toObject().value("serial").toString().toLatin1());
    if (ctl.exitCode() != 0)
        std::fprintf(stderr, "ctl_set_bench: qelvoctl exited with %d: %s\n", ctl.exitCode(),
                     ctl.readAllStandardError().constData());
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int reps = bench::repetitions();

    QTemporaryDir dir;
    test::KvSimProcess sim({"--handsets", QString::number(kHandsets), "--delay-ms", "100"});
    if (!sim.start()) {
        std::fprintf(stderr, "ctl_set_bench: kvsim: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    test::pointServiceAt(sim, dir);
    KvSrvInitialize();
    Venue venue{sim, {}, {}};
    // One qelvoctl run hears the venue and keeps every handset's record in the roster.
    QProcess listing;
    listing.start(QStringLiteral(QELVO_CTL_PATH), {"--wait", "3000", "list", "handsets"});
    if (!venue.read() || !listing.waitForFinished(kRunTimeoutMs) || listing.exitCode() != 0) {
        std::fprintf(stderr, "ctl_set_bench: not every handset answered\n");
        return 1;
    }

    std::vector<double> engine, ctl, ctlHearing;
    int engineWrong = 0, ctlWrong = 0, plan = 0;
    for (int rep = 0; rep < reps; ++rep) {
        const Run e = runEngine(venue, plan += 20);
        engine.push_back(e.ms);
        engineWrong += e.wrong;
        const Run c = runCtl(venue, plan += 20, 0);
        ctl.push_back(c.ms);
        ctlWrong += c.wrong;
        const Run h = runCtl(venue, plan += 20, 2000);
        ctlHearing.push_back(h.ms);
        ctlWrong += h.wrong;
    }

    bench::printHeader("200 handsets' served tables, kvsim answering 100 ms late");
    bench::printRow("bulk window's engine, start to last verdict", bench::summarise(engine), "ms");
    bench::printRow("qelvoctl --wait 0 set, start to exit", bench::summarise(ctl), "ms");
    bench::printRow("qelvoctl set, hearing 2000 ms, start to exit", bench::summarise(ctlHearing), "ms");
    bench::printRatio("qelvoctl --wait 0 / engine (goal <= 1.1x)", bench::pairedRatio(ctl, engine));
    bench::printRatio("qelvoctl with its hearing / engine", bench::pairedRatio(ctlHearing, engine));
    std::printf("wrong or failed verdicts: engine %d of %d, qelvoctl %d of %d\n", engineWrong,
                reps * kHandsets, ctlWrong, 2 * reps * kHandsets);
    sim.stop();
    return 0;
}
