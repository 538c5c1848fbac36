// Start-up: from exec to the main window shown with its three pages initialised (console_probe
// --shown: the console's own start, the real libraries, the main window), against a minimal Qt
// program that shows one dialog (dialog_probe), built alongside. The two run alternately.
// Then the same console on the database a year at a venue leaves (bench/YearDatabase.h) against
// the console on an empty one: as started after a clean close, and after a stop without one.
//   build-release/bench/startup_bench   (QELVO_BENCH_REPS=N; at least 11 by default)

#include "bench/Harness.h"
#include "bench/Probe.h"
#include "bench/YearDatabase.h"

#include <QFile>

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

    const QString fixture = bench::yearFixture();
    QTemporaryDir year;
    if (!bench::copyYear(fixture, year.path())) {
        std::fprintf(stderr, "no year's database: the rows of it are left out\n");
        return 1;
    }
    QProcessEnvironment yearEnv = env;
    yearEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), year.path() + QStringLiteral("/config"));
    yearEnv.insert(QStringLiteral("XDG_DATA_HOME"), year.path() + QStringLiteral("/data"));
    yearEnv.insert(QStringLiteral("KVSERVICE_DB"), year.path() + QStringLiteral("/phonebook.sqlite"));
    auto yearShown = [&](bool unclean) {
        // A stop without a close leaves no marker of it (and a log the open takes in).
        if (unclean)
            QFile::remove(year.path() + QStringLiteral("/phonebook.sqlite-closed"));
        const auto r =
            bench::runProbe(dir + QStringLiteral("/console_probe"), {QStringLiteral("--shown")}, yearEnv);
        return r ? (r->printed - r->startedNs) / 1e6 : 0.0;
    };
    yearShown(false); // the copy's first open reads it whole, as after any stop without a close
    bench::Summary cleanRatio, uncleanRatio;
    const auto [empty, clean] = bench::sideBySide(
        reps, [&] { return shownAfter(QStringLiteral("console_probe"), {QStringLiteral("--shown")}); },
        [&] { return yearShown(false); }, &cleanRatio);
    const bench::Summary unclean =
        bench::sideBySide(
            reps, [&] { return shownAfter(QStringLiteral("console_probe"), {QStringLiteral("--shown")}); },
            [&] { return yearShown(true); }, &uncleanRatio)
            .second;
    bench::printHeader("milliseconds, the console on a year's database");
    bench::printRow("empty database", empty, "ms");
    bench::printRow("year's database, after a clean close", clean, "ms");
    bench::printRow("year's database, after a stop without one", unclean, "ms");
    bench::printRatio("year, clean close / empty, paired", cleanRatio);
    bench::printRatio("year, no clean close / empty, paired", uncleanRatio);
    return 0;
}
