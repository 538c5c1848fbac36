// The console as the start-up and memory benchmarks run it: the same start as CQelvoApp::run (the
// real libraries, CQelvoApp::openWindow's main window with its three pages), then one of
//   --shown           print the monotonic time (ns) at the first turn of the window's event loop
//                     (shown, its first frame not yet painted), and end;
//   --idle            print the peak resident set (kB) once the window is up;
//   --venue           refresh the terminal page once the service runs, wait for every terminal and
//                     base station of the venue kvsim plays (QELVO_PROBE_TERMINALS,
//                     QELVO_PROBE_BASE_STATIONS) to be listed and the run to end, show the terminal
//                     tab, print the peak (kB).
// The device address and the phone book come from the environment, as for the console.
// QELVO_PROBE_MARKS=NS (the monotonic time the process was started at) prints on stderr how many
// microseconds after it each step of the start ended, the service's start after the first paint
// included (with --shown the probe then waits for it before it ends).

#include "app/CQelvoApp.h"
#include "app/CQelvoDlg.h"
#include "basestation/BsListModel.h"
#include "basestation/CBsListDlg.h"
#include "bench/Harness.h"
#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"

#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool serviceRunning() {
    KvSrvLinkStatus status{};
    return KvSrvGetLinkStatus(&status) == 0 && status.Running == 1;
}

// Where the start's time goes, under QELVO_PROBE_MARKS only.
class Marks {
public:
    Marks() : m_startedNs(qEnvironmentVariable("QELVO_PROBE_MARKS").toLongLong()) {}
    bool on() const { return m_startedNs > 0; }
    void mark(const char* what) const {
        if (on())
            std::fprintf(stderr, "mark %8.0f us  %s\n", (monotonicNs() - m_startedNs) / 1e3, what);
    }

private:
    long long m_startedNs;
};

} // namespace

int main(int argc, char** argv) {
    const Marks marks;
    marks.mark("main");
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("--shown");
    qelvo::relay::useBatchedWakeUps(); // as the console does
    QApplication app(argc, argv);
    marks.mark("application object");
    CQelvoApp::prepare(app);
    marks.mark("resources, translations");
    qelvo::ports::LibraryPorts device;
    const std::unique_ptr<CQelvoDlg> shown = CQelvoApp::openWindow(device);
    CQelvoDlg& window = *shown;
    marks.mark("main window built");
    if (marks.on()) {
        auto* watch = new QTimer(&window);
        QObject::connect(watch, &QTimer::timeout, &window, [&marks, watch] {
            if (!serviceRunning())
                return;
            marks.mark("service running (after the first paint)");
            watch->stop();
        });
        watch->start(1);
    }

    if (mode == "--shown") {
        // The first turn of the window's event loop: it is shown, its first paint comes next.
        QTimer::singleShot(0, &window, [&] {
            std::printf("%lld\n", monotonicNs());
            std::fflush(stdout);
            marks.mark("first turn of the event loop");
            if (!marks.on())
                window.done(0);
        });
        if (marks.on())
            QTimer::singleShot(1000, &window, [&] { window.done(0); });
    } else if (mode == "--idle") {
        QTimer::singleShot(500, &window, [&] {
            std::printf("%ld\n", qelvo::bench::peakRssKb());
            window.done(0);
        });
    } else {
        const int terminals = qEnvironmentVariableIntValue("QELVO_PROBE_TERMINALS");
        const int baseStations = qEnvironmentVariableIntValue("QELVO_PROBE_BASE_STATIONS");
        window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(CQelvoDlg::TerminalTab);
        // The service starts after the first paint; the refresh waits for it.
        auto* start = new QTimer(&window);
        QObject::connect(start, &QTimer::timeout, &window, [&window, start] {
            if (!serviceRunning())
                return;
            start->stop();
            window.terminalPage()->refresh();
        });
        start->start(1);
        auto* check = new QTimer(&window);
        QObject::connect(check, &QTimer::timeout, &window, [&] {
            const CTerminalListDlg& page = *window.terminalPage();
            if (page.isDiscovering() || page.model().rowCount() < terminals ||
                window.baseStationPage()->model().rowCount() < baseStations)
                return;
            std::printf("%ld\n", qelvo::bench::peakRssKb());
            window.done(0);
        });
        check->start(100);
        QTimer::singleShot(60000, &window, [&] {
            std::fprintf(stderr, "console_probe: listed %d terminals and %d base stations\n",
                         window.terminalPage()->model().rowCount(),
                         window.baseStationPage()->model().rowCount());
            window.done(1);
        });
    }
    return window.exec();
}
