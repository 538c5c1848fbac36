// The console as the start-up and memory benchmarks run it: the same start as CQelvoApp::run (the
// real libraries, the main window with its three pages), then one of
//   --shown           print the monotonic time (ns) at which the window is up, and end;
//   --idle            print the peak resident set (kB) once the window is up;
//   --venue           refresh the terminal page, wait for every terminal and base station of the
//                     venue kvsim plays (QELVO_PROBE_TERMINALS, QELVO_PROBE_BASE_STATIONS) to be
//                     listed and the run to end, show the terminal tab, print the peak (kB).
// The device address and the phone book come from the environment, as for the console.

#include "app/CQelvoDlg.h"
#include "app/ServiceStart.h"
#include "basestation/BsListModel.h"
#include "basestation/CBsListDlg.h"
#include "device/KvDevice.h"
#include "device/ReportRelay.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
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

long peakRssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("--shown");
    qelvo::relay::useBatchedWakeUps(); // as the console does
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qelvo"));
    QApplication::setDesktopFileName(QStringLiteral("qelvo"));
    Q_INIT_RESOURCE(qelvo);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/qelvo.svg")));
    qelvo::startup::startDeviceService();
    qelvo::KvLibraryDevice device;
    CQelvoDlg window(device);

    if (mode == "--shown") {
        // The first turn of the window's event loop: it is shown and its first frame is out.
        QTimer::singleShot(0, &window, [&] {
            std::printf("%lld\n", monotonicNs());
            std::fflush(stdout);
            window.done(0);
        });
    } else if (mode == "--idle") {
        QTimer::singleShot(500, &window, [&] {
            std::printf("%ld\n", peakRssKb());
            window.done(0);
        });
    } else {
        const int terminals = qEnvironmentVariableIntValue("QELVO_PROBE_TERMINALS");
        const int baseStations = qEnvironmentVariableIntValue("QELVO_PROBE_BASE_STATIONS");
        window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(CQelvoDlg::TerminalTab);
        QTimer::singleShot(0, &window, [&] { window.terminalPage()->refresh(); });
        auto* check = new QTimer(&window);
        QObject::connect(check, &QTimer::timeout, &window, [&] {
            const CTerminalListDlg& page = *window.terminalPage();
            if (page.isDiscovering() || page.model().rowCount() < terminals ||
                window.baseStationPage()->model().rowCount() < baseStations)
                return;
            std::printf("%ld\n", peakRssKb());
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
