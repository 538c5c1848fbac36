// qelvoctl's venue state over 3000 terminals: kvsim with one base station, 999 desktop units and 2001
// handsets, the real libraries, each program a process of its own.
//   - status: `qelvoctl status`, from its start to its exit (service start, the roster read, the
//     hearing until the venue settles, the checks, the line), against `kvprobe --expect 3001`, the
//     bare count of answers, on the same venue, run alternately.
//   - watch: `qelvoctl watch` over the quiet venue (every base station announcing as kvsim does),
//     its process CPU time (utime + stime from /proc) over QELVO_BENCH_WATCH_S seconds (default
//     180) after a warm-up, given as a share of one core.
//   build-release/bench/ctl_state_bench   (QELVO_BENCH_REPS=N, QELVO_BENCH_WATCH_S=S)

#include "bench/Harness.h"
#include "tests/support/KvSimProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace qelvo;
using bench::Clock;

namespace {

constexpr int kDesktops = 999;
constexpr int kHandsets = 2001;
constexpr int kDevices = 1 + kDesktops + kHandsets;
constexpr int kRunTimeoutMs = 60000;

/** Start to exit of one program; a negative figure when it did not end well. */
double timedRun(const QString& program, const QStringList& arguments) {
    QProcess process;
    const auto start = Clock::now();
    process.start(program, arguments);
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    const double ms = bench::millisecondsSince(start);
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "ctl_state_bench: %s exited with %d: %s\n", qPrintable(program),
                     process.exitCode(), process.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

/** The process's CPU time so far (user and system), in seconds; -1 when it cannot be read. */
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields after the command's closing bracket: state is the 3rd, utime the 14th, stime the 15th.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

int watchSeconds() {
    if (const char* env = std::getenv("QELVO_BENCH_WATCH_S"); env && std::atoi(env) > 0)
        return std::atoi(env);
    return 180;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int reps = bench::repetitions();

    QTemporaryDir dir;
    test::KvSimProcess sim({"--base-stations", "1", "--desktops", QString::number(kDesktops), "--handsets",
                            QString::number(kHandsets)});
    if (!sim.start()) {
        std::fprintf(stderr, "ctl_state_bench: kvsim: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    test::pointServiceAt(sim, dir);
    const QString ctl = QStringLiteral(QELVO_CTL_PATH);
    const QString probe = QStringLiteral(QELVO_KVPROBE_PATH);
    // One run first keeps every device in the roster, as on a venue the consoles know.
    if (timedRun(ctl, {"--wait", "5000", "list"}) < 0) {
        std::fprintf(stderr, "ctl_state_bench: the first listing failed\n");
        return 1;
    }

    std::vector<double> probes, statuses;
    int failed = 0;
    for (int rep = 0; rep < reps; ++rep) {
        const double p = timedRun(probe, {"--expect", QString::number(kDevices), "--timeout-ms", "20000"});
        const double s = timedRun(ctl, {"status"});
        failed += p < 0 || s < 0;
        if (p >= 0 && s >= 0) {
            probes.push_back(p);
            statuses.push_back(s);
        }
    }
    bench::printHeader("qelvoctl status over 3000 terminals and a base station, start to exit");
    bench::printRow("kvprobe --expect 3001", bench::summarise(probes), "ms");
    bench::printRow("qelvoctl status", bench::summarise(statuses), "ms");
    bench::printRatio("status / kvprobe (goal <= 2x)", bench::pairedRatio(statuses, probes));
    std::printf("failed runs: %d of %d\n", failed, reps);

    const int seconds = watchSeconds();
    QProcess watch;
    watch.setStandardOutputFile(QProcess::nullDevice());
    watch.start(ctl, {"watch"});
    if (!watch.waitForStarted()) {
        std::fprintf(stderr, "ctl_state_bench: qelvoctl watch did not start\n");
        return 1;
    }
    // The first look and the first supervision rounds are not a quiet venue yet.
    QThread::sleep(15);
    const double before = cpuSeconds(watch.processId());
    const auto start = Clock::now();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const double after = cpuSeconds(watch.processId());
    const double wallS = bench::millisecondsSince(start) / 1000;
    watch.terminate();
    const bool ended = watch.waitForFinished(10000);
    if (before < 0 || after < 0) {
        std::fprintf(stderr, "ctl_state_bench: qelvoctl watch's CPU time could not be read\n");
        return 1;
    }
    const double share = (after - before) / wallS;
    std::printf("\nqelvoctl watch over the quiet venue, %.0f s measured\n", wallS);
    std::printf("CPU %.2f s, %.3f%% of one core (goal < 1%%), %.1f s an hour; ended on SIGTERM: %s\n",
                after - before, 100 * share, 3600 * share, ended && watch.exitCode() == 0 ? "yes" : "no");
    sim.stop();
    return 0;
}
