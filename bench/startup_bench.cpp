// Start-up: from exec to the main window shown with its three pages initialised (console_probe
// --shown: the console's own start, the real libraries, the main window), against a minimal Qt
// program that shows one dialog (dialog_probe), built alongside. The two run alternately.
//   build-release/bench/startup_bench   (QELVO_BENCH_REPS=N; at least 11 by default)

#include "bench/Harness.h"
#include "bench/Probe.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace qelvo;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    QTemporaryDir scratch;
    // Nothing answers the service's hello at the discard port.
    const QProcessEnvironment env = bench::probeEnvironment(scratch.path(), QStringLiteral("127.0.0.1:9"));

    const int reps = bench::repetitions(11);
    auto shownAfter = [&](const QString& probe, const QStringList& args) {
        const auto r = bench::runProbe(dir + QLatin1Char('/') + probe, args, env);
        return r ? (r->printed - r->startedNs) / 1e6 : 0.0;
    };
    // One of each first, so that both find their libraries in the page cache.
    shownAfter(QStringLiteral("dialog_probe"), {});
    shownAfter(QStringLiteral("console_probe"), {QStringLiteral("--shown")});
    bench::Summary ratio;
    const auto [dialog, console] = bench::sideBySide(
        reps, [&] { return shownAfter(QStringLiteral("dialog_probe"), {}); },
        [&] { return shownAfter(QStringLiteral("console_probe"), {QStringLiteral("--shown")}); }, &ratio);
    std::printf("start-up: exec to the window shown, %d repetitions\n", reps);
    bench::printHeader("milliseconds");
    bench::printRow("minimal Qt program, one dialog", dialog, "ms");
    bench::printRow("console, main window and three pages", console, "ms");
    bench::printRatio("console / minimal, paired", ratio);
    return 0;
}
