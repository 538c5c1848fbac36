// Memory: the console's peak resident set with a venue's 2999 terminals and 64 base stations listed
// and shown (console_probe --venue against kvsim), against the same console just started
// (console_probe --idle against an empty kvsim), in the same run.
//   build-release/bench/memory_bench   (QELVO_BENCH_REPS=N)

#include "bench/Harness.h"
#include "bench/Probe.h"
#include "tests/support/KvSimProcess.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace qelvo;

namespace {
// The row title printed below spells out 2999 and 64 by hand, so it has to change along with these
// counts.
constexpr int kDesktops = 999;
constexpr int kHandsets = 2000;
constexpr int kBaseStations = 64;
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // applicationDirPath() needs the application object to exist already, and console_probe has to
    // sit in the same directory as this benchmark.
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/console_probe");
    QTemporaryDir scratch;
    test::KvSimProcess venue({"--desktops", QString::number(kDesktops), "--handsets",
                              QString::number(kHandsets), "--base-stations", QString::number(kBaseStations)});
    test::KvSimProcess empty;
    if (!venue.start() || !empty.start()) {
        std::fprintf(stderr, "kvsim did not start: %s %s\n", qPrintable(venue.errorText()),
                     qPrintable(empty.errorText()));
        return 1;
    }
    // Both environments carry the expected counts, but console_probe reads them only in its venue
    // mode, so they have no effect on the idle run.
    auto environment = [&](const test::KvSimProcess& sim) {
        QProcessEnvironment env =
            bench::probeEnvironment(scratch.path(), QString::fromLatin1(sim.deviceAddr()));
        env.insert(QStringLiteral("QELVO_PROBE_TERMINALS"), QString::number(kDesktops + kHandsets));
        env.insert(QStringLiteral("QELVO_PROBE_BASE_STATIONS"), QString::number(kBaseStations));
        return env;
    };
    const QProcessEnvironment idleEnv = environment(empty), venueEnv = environment(venue);
    // The probe prints kB, so 204800 becomes 200 MiB; a run that yields no result enters the
    // samples as 0.
    auto peakMb = [&](const QString& mode, const QProcessEnvironment& env) {
        const auto r = bench::runProbe(probe, {mode}, env);
        return r ? r->printed / 1024.0 : 0.0;
    };
    const int reps = bench::repetitions();
    std::vector<double> idle, listed, growth;
    for (int i = 0; i < reps; ++i) {
        // Idle and venue runs alternate, so a slow change in the machine touches both series
        // alike. Growth is taken within each pair: 80 and 95 MiB give 15, and the last row
        // summarises these differences instead of subtracting two summaries.
        idle.push_back(peakMb(QStringLiteral("--idle"), idleEnv));
        listed.push_back(peakMb(QStringLiteral("--venue"), venueEnv));
        growth.push_back(listed.back() - idle.back());
    }
    std::printf("memory: peak resident set, %d repetitions\n", reps);
    bench::printHeader("MiB");
    bench::printRow("console just started", bench::summarise(idle), "");
    bench::printRow("console with 2999 terminals, 64 base stations", bench::summarise(listed), "");
    bench::printRow("growth", bench::summarise(growth), "");
    venue.stop();
    empty.stop();
    return 0;
}
