// A whole refresh at venue scale, end to end: kvsim with 999 desktop units, 2000 handsets and 64
// base stations; the real libraries, relay and shown terminal page. From the click on "刷新" to the
// last row and to the end of the run (21 requests, 400 ms apart), and how many terminals were never
// listed.
// The baseline is the same kvsim answering one discover-all request into a bare recvmmsg loop on
// loopback: both are timed from the request leaving to the last answer taken (the page's last
// row), so both include kvsim building its 2,999 answers and its pacing, and only the receiver
// differs. The earlier baseline, the same number of datagrams sent from one thread in chunks of
// kBurstChunk with kvsim's breath of a millisecond between them, is printed too: it leaves out
// kvsim's build of the answers, which the page's figure includes.
//   build-release/bench/refresh_bench   (QELVO_BENCH_REPS=N)

#include "bench/Harness.h"
#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "device/service/wire/Protocol.h"
#include "sim/Simulator.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "tests/support/KvSimProcess.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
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

// CPU time (user and system) of the calling thread or of the whole process, in ms.
double cpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Receiver {
    int fd = -1;
    sockaddr_in address{};

    Receiver() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int buffer = 4 * 1024 * 1024; // what the service asks for
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        address = wire::Endpoint{htonl(INADDR_LOOPBACK), 0}.toSockaddr();
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t len = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
    }
    ~Receiver() { ::close(fd); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Takes datagrams until `wanted` terminal reports came in (or half a second of silence); the
    // times of the first and the last. kvsim also announces its base stations to a socket it has
    // heard from, so only terminal reports count (the type byte of the header).
    void drain(int wanted, Clock::time_point& first, Clock::time_point& last) const {
        std::array<std::array<std::uint8_t, wire::kMaxDatagramSize>, 64> buffers;
        std::array<iovec, 64> iov;
        std::array<mmsghdr, 64> msgs{};
        int got = 0;
        while (got < wanted) {
            for (int i = 0; i < 64; ++i) {
                iov[i] = {buffers[i].data(), buffers[i].size()};
                msgs[i].msg_hdr = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(fd, msgs.data(), 64, MSG_DONTWAIT, nullptr);
            if (n > 0) {
                const Clock::time_point now = Clock::now();
                for (int i = 0; i < n; ++i)
                    got += msgs[i].msg_len > 5 &&
                           buffers[i][5] == std::uint8_t(wire::MessageType::TerminalReport);
                if (got > 0 && first == Clock::time_point{})
                    first = now;
                last = now;
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 500) == 0)
                break;
        }
    }

    void discard() const {
        std::array<std::uint8_t, wire::kMaxDatagramSize> buffer;
        while (::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
        }
    }
};

struct Answers {
    double firstMs = 0; // after the request
    double lastMs = 0;
};

// kvsim's answers to one discover-all request into a bare recvmmsg loop; ms from the request sent.
Answers kvsimBaseline(const Receiver& rx, quint16 simPort) {
    rx.discard();
    const sockaddr_in to = wire::Endpoint{htonl(INADDR_LOOPBACK), simPort}.toSockaddr();
    const std::vector<std::uint8_t> request = wire::encode(wire::TerminalDiscoveryAll{1});
    Clock::time_point first{}, last{};
    std::thread receiver([&] { rx.drain(kTerminals, first, last); });
    const Clock::time_point sent = Clock::now();
    ::sendto(rx.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    receiver.join();
    return {msBetween(sent, first), msBetween(sent, last)};
}

// One request's answers, paced as kvsim sends them, into a bare recvmmsg loop; ms from the first
// datagram sent to the last one read. No build of the answers: the earlier baseline.
double pacedBaseline() {
    const Receiver rx;
    const int tx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    TerminalCfg cfg{};
    std::strcpy(cfg.Serial, "SIMHS00001");
    const std::vector<std::uint8_t> datagram = wire::encode(wire::TerminalReport{1, cfg});
    Clock::time_point first{}, last{};
    std::thread receiver([&] { rx.drain(kTerminals, first, last); });
    const Clock::time_point start = Clock::now();
    for (int sent = 0; sent < kTerminals;) {
        for (int k = 0; k < sim::kBurstChunk && sent < kTerminals; ++k, ++sent)
            ::sendto(tx, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&rx.address),
                     sizeof rx.address);
        ::poll(nullptr, 0, 1); // kvsim's breath between chunks
    }
    receiver.join();
    ::close(tx);
    return msBetween(start, last);
}

// Stamps the moments discovery requests go out: the timer's event is seen here before the page's
// tick sends the request.
class RequestStamp final : public QObject {
public:
    Clock::time_point first{}, last{};
    double guiCpuAtFirst = 0, processCpuAtFirst = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            last = Clock::now();
            if (first == Clock::time_point{}) {
                first = last;
                guiCpuAtFirst = cpuMs(RUSAGE_THREAD);
                processCpuAtFirst = cpuMs(RUSAGE_SELF);
            }
        }
        return false;
    }
};

// The first paint of the list after the last row came in.
class PaintStamp final : public QObject {
public:
    const Clock::time_point* lastRow = nullptr;
    Clock::time_point painted{};
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && *lastRow != Clock::time_point{} &&
            painted == Clock::time_point{})
            painted = Clock::now();
        return false;
    }
};

// Counts the reports handed to the page, and when the first and the last one were: a watcher hears
// each as the page takes it.
class CountingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    int reports = 0;
    Clock::time_point firstReport, lastReport;

    void listen() {
        m_subscription = relay::subscribe([this](relay::List, const RelayedItem& item) {
            if (item.kind() != RelayedItem::Kind::TerminalReport)
                return;
            lastReport = Clock::now();
            if (reports++ == 0)
                firstReport = lastReport;
        });
    }

private:
    relay::Subscription m_subscription;
};

struct RefreshRun {
    double firstReportMs = 0; // after the first request
    double lastRowMs = 0;     // after the first request
    double lastRowPaintedMs = 0;
    double guiCpuMs = 0;     // the GUI thread's CPU from the first request to the last row
    double processCpuMs = 0; // the console's (GUI and service threads) over the same
    double runEndMs = 0;     // after the click, to the run's end and the last report handled
    double clickToFirstRequestMs = 0;
    int listed = 0;
    int reports = 0; // handed to the page
};

RefreshRun refresh(CountingApplication& app, CTerminalListDlg& page) {
    auto* button = page.findChild<QPushButton*>(QStringLiteral("terminalRefreshButton"));
    auto* timer = page.findChild<QTimer*>();
    RefreshRun run;
    RequestStamp requests;
    timer->installEventFilter(&requests);
    Clock::time_point click, lastRow{};
    PaintStamp paint;
    paint.lastRow = &lastRow;
    QWidget* rows = page.findChild<QTableView*>()->viewport();
    rows->installEventFilter(&paint);
    const auto onRow = QObject::connect(&page.model(), &QAbstractItemModel::rowsInserted, [&] {
        if (page.model().rowCount() == kTerminals) {
            lastRow = Clock::now();
            run.guiCpuMs = cpuMs(RUSAGE_THREAD) - requests.guiCpuAtFirst;
            run.processCpuMs = cpuMs(RUSAGE_SELF) - requests.processCpuAtFirst;
        }
    });
    QEventLoop loop;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        // The run ends with the last answer to its last request.
        const bool answered =
            app.lastReport > requests.last && bench::millisecondsSince(app.lastReport) > 300;
        if (!page.isDiscovering() && relay::pendingReports() == 0 &&
            (answered || bench::millisecondsSince(requests.last) > 3000))
            loop.quit();
    });
    app.reports = 0;
    click = Clock::now();
    button->click();
    done.start(50);
    loop.exec();
    const Clock::time_point end = app.lastReport;
    run.reports = app.reports;
    timer->removeEventFilter(&requests);
    rows->removeEventFilter(&paint);
    QObject::disconnect(onRow);
    run.listed = page.model().rowCount();
    run.clickToFirstRequestMs = msBetween(click, requests.first);
    run.firstReportMs = msBetween(requests.first, app.firstReport);
    run.lastRowMs = run.listed == kTerminals ? msBetween(requests.first, lastRow) : 0;
    run.lastRowPaintedMs = run.listed == kTerminals ? msBetween(requests.first, paint.painted) : 0;
    run.runEndMs = msBetween(click, end);
    // For a profiler's time filter (perf record -k CLOCK_MONOTONIC, perf report --time).
    if (qEnvironmentVariableIsSet("QELVO_BENCH_WINDOWS"))
        std::fprintf(stderr, "window %.6f,%.6f\n",
                     std::chrono::duration<double>(requests.first.time_since_epoch()).count(),
                     std::chrono::duration<double>(lastRow.time_since_epoch()).count());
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
    qelvo::ports::LibraryPorts device;
    CTerminalListDlg page(device);
    relay::setTerminalPage(&page);
    page.resize(812, 527);
    page.initialise();
    page.show();
    app.listen();
    QApplication::processEvents();

    const Receiver bare;
    std::vector<double> paced, baseline, baselineFirst, lastRow, lastRowPainted, firstReport, runEnd,
        firstRequest, guiCpu, processCpu;
    int fewest = kTerminals;
    int fewestReports = kTerminals * kRequests;
    for (int i = 0; i < reps; ++i) {
        paced.push_back(pacedBaseline());
        const Answers answers = kvsimBaseline(bare, sim.port());
        baseline.push_back(answers.lastMs);
        baselineFirst.push_back(answers.firstMs);
        const RefreshRun r = refresh(app, page);
        lastRow.push_back(r.lastRowMs);
        lastRowPainted.push_back(r.lastRowPaintedMs);
        firstReport.push_back(r.firstReportMs);
        guiCpu.push_back(r.guiCpuMs);
        processCpu.push_back(r.processCpuMs);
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
    bench::printRow("kvsim's answers into bare recvmmsg: last", bench::summarise(baseline), "ms");
    bench::printRow("  the same, first answer", bench::summarise(baselineFirst), "ms");
    bench::printRow("last row, after the first request", bench::summarise(lastRow), "ms");
    bench::printRow("  the list painted after it", bench::summarise(lastRowPainted), "ms");
    bench::printRow("  first report handed to the page", bench::summarise(firstReport), "ms");
    bench::printRow("  CPU of the GUI thread until then", bench::summarise(guiCpu), "ms");
    bench::printRow("  CPU of the console until then", bench::summarise(processCpu), "ms");
    bench::printRatio("last row / kvsim into bare recvmmsg, paired", bench::pairedRatio(lastRow, baseline));
    bench::printRow("paced datagrams, no build (earlier baseline)", bench::summarise(paced), "ms");
    bench::printRatio("last row / earlier paced baseline, paired", bench::pairedRatio(lastRow, paced));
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
