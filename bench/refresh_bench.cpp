// A whole refresh at venue scale, end to end: kvsim with 999 desktop units, 2000 handsets and 64
// base stations; the real libraries, relay and shown terminal page. From the click on "刷新" to the
// last row and to the end of the run (21 requests, 400 ms apart), and how many terminals were never
// listed. The baseline sends the same number of datagrams (one request's answers) from one thread,
// paced as kvsim paces a burst (chunks of kBurstChunk, a millisecond apart), into a bare recvmmsg
// loop on loopback; the page's last row is compared with its last datagram, both counted from the
// first request.
//   build-release/bench/refresh_bench   (QELVO_BENCH_REPS=N)

#include "bench/Harness.h"
#include "device/KvDevice.h"
#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/service/Protocol.h"
#include "sim/Simulator.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "tests/support/KvSimProcess.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace qelvo;
using bench::Clock;

namespace {

constexpr int kDesktops = 999;
constexpr int kHandsets = 2000;
constexpr int kBaseStations = 64;
constexpr int kTerminals = kDesktops + kHandsets;
constexpr int kRequests = CTerminalListDlg::LastDiscoveryTick + 1;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// One request's answers, paced as kvsim sends them, into a bare recvmmsg loop; ms from the first
// datagram sent to the last one read.
double pacedBaseline() {
    const int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int buffer = 4 * 1024 * 1024; // what the service asks for
    if (setsockopt(rx, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in a = wire::Endpoint{htonl(INADDR_LOOPBACK), 0}.toSockaddr();
    ::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);

    TerminalCfg cfg{};
    std::strcpy(cfg.Serial, "SIMHS00001");
    const std::vector<std::uint8_t> datagram = wire::encode(wire::TerminalReport{1, cfg});
    Clock::time_point first, last;
    std::thread receiver([&] {
        std::array<std::array<std::uint8_t, wire::kMaxDatagramSize>, 64> buffers;
        std::array<iovec, 64> iov;
        std::array<mmsghdr, 64> msgs{};
        int got = 0;
        while (got < kTerminals) {
            for (int i = 0; i < 64; ++i) {
                iov[i] = {buffers[i].data(), buffers[i].size()};
                msgs[i].msg_hdr = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(rx, msgs.data(), 64, MSG_DONTWAIT, nullptr);
            if (n > 0) {
                got += n;
                last = Clock::now();
                continue;
            }
            pollfd p{rx, POLLIN, 0};
            if (::poll(&p, 1, 500) == 0)
                break;
        }
    });
    first = Clock::now();
    for (int sent = 0; sent < kTerminals;) {
        for (int k = 0; k < sim::kBurstChunk && sent < kTerminals; ++k, ++sent)
            ::sendto(tx, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::poll(nullptr, 0, 1); // kvsim's breath between chunks
    }
    receiver.join();
    ::close(rx);
    ::close(tx);
    return msBetween(first, last);
}

// Counts the reports handed to the page, and when the last one was.
class CountingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    int reports = 0;
    Clock::time_point lastReport;

    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() == WM_DEVICE_BATCH) {
            static_cast<ReportBatchEvent*>(event)->tap([this](const RelayedItem& item) {
                if (item.kind() != RelayedItem::Kind::TerminalReport)
                    return;
                ++reports;
                lastReport = Clock::now();
            });
        }
        return QApplication::notify(receiver, event);
    }
};

struct RefreshRun {
    double lastRowMs = 0; // after the first request
    double runEndMs = 0;  // after the click, to the run's end and the last report handled
    double clickToFirstRequestMs = 0;
    int listed = 0;
    int reports = 0; // handed to the page
};

RefreshRun refresh(CountingApplication& app, CTerminalListDlg& page) {
    auto* button = page.findChild<QPushButton*>(QStringLiteral("terminalRefreshButton"));
    auto* timer = page.findChild<QTimer*>();
    RefreshRun run;
    Clock::time_point click, firstRequest, lastRequest, lastRow;
    bool requested = false;
    const auto onTick = QObject::connect(timer, &QTimer::timeout, [&] {
        lastRequest = Clock::now();
        if (!requested) {
            requested = true;
            firstRequest = lastRequest;
        }
    });
    const auto onRow = QObject::connect(&page.model(), &QAbstractItemModel::rowsInserted, [&] {
        if (page.model().rowCount() == kTerminals)
            lastRow = Clock::now();
    });
    QEventLoop loop;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        // The run ends with the last answer to its last request.
        const bool answered = app.lastReport > lastRequest && bench::millisecondsSince(app.lastReport) > 300;
        if (!page.isDiscovering() && relay::pendingReports() == 0 &&
            (answered || bench::millisecondsSince(lastRequest) > 3000))
            loop.quit();
    });
    app.reports = 0;
    click = Clock::now();
    button->click();
    done.start(50);
    loop.exec();
    const Clock::time_point end = app.lastReport;
    run.reports = app.reports;
    QObject::disconnect(onTick);
    QObject::disconnect(onRow);
    run.listed = page.model().rowCount();
    run.clickToFirstRequestMs = msBetween(click, firstRequest);
    run.lastRowMs = run.listed == kTerminals ? msBetween(firstRequest, lastRow) : 0;
    run.runEndMs = msBetween(click, end);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    relay::useBatchedWakeUps(); // as the console does
    CountingApplication app(argc, argv);
    const int reps = bench::repetitions();
    QTemporaryDir dir;
    test::KvSimProcess sim({"--desktops", QString::number(kDesktops), "--handsets",
                            QString::number(kHandsets), "--base-stations", QString::number(kBaseStations)});
    if (!sim.start()) {
        std::fprintf(stderr, "kvsim did not start: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    test::pointServiceAt(sim, dir);
    KvSrvInitialize();
    KvLibraryDevice device;
    CTerminalListDlg page(device);
    relay::setTerminalPage(&page);
    page.resize(812, 527);
    page.initialise();
    page.show();
    QApplication::processEvents();

    std::vector<double> baseline, lastRow, runEnd, firstRequest;
    int fewest = kTerminals;
    int fewestReports = kTerminals * kRequests;
    for (int i = 0; i < reps; ++i) {
        baseline.push_back(pacedBaseline());
        const RefreshRun r = refresh(app, page);
        lastRow.push_back(r.lastRowMs);
        runEnd.push_back(r.runEndMs);
        firstRequest.push_back(r.clickToFirstRequestMs);
        fewest = std::min(fewest, r.listed);
        fewestReports = std::min(fewestReports, r.reports);
    }
    const QJsonObject simStats =
        QJsonDocument::fromJson(sim.command(QStringLiteral("stats")).value(0).toUtf8()).object();
    std::printf("refresh: %d desktop units, %d handsets, %d base stations; %d repetitions\n", kDesktops,
                kHandsets, kBaseStations, reps);
    bench::printHeader("milliseconds");
    bench::printRow("paced datagrams into bare recvmmsg", bench::summarise(baseline), "ms");
    bench::printRow("last row, after the first request", bench::summarise(lastRow), "ms");
    bench::printRatio("last row / paced baseline, paired", bench::pairedRatio(lastRow, baseline));
    bench::printRow("click to the first request", bench::summarise(firstRequest), "ms");
    bench::printRow("click to the run's end", bench::summarise(runEnd), "ms");
    std::printf("%-44s %12d\n", "terminals never listed (worst run)", kTerminals - fewest);
    std::printf("%-44s %12d\n", "reports lost of 21 x 2999 (worst run)",
                kTerminals * kRequests - fewestReports);
    std::printf("%-44s %12lld\n", "datagrams kvsim sent (all runs)",
                static_cast<long long>(simStats.value(QStringLiteral("sent")).toDouble()));
    relay::setTerminalPage(nullptr);
    sim.stop();
    return 0;
}
