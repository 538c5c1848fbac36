// kvprobe: a small program that uses nothing but the two device-library headers. It starts the
// service, asks every device to report and prints what is online. With --expect N it keeps asking
// until N devices are online (exit 0) or the time is up (exit 1).
//
//   KVSERVICE_DEVICE_ADDR=127.0.0.1:47810 kvprobe --expect 33

#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Base stations are looked up by serial, so remember every serial the callback brought.
std::mutex g_mutex;
std::set<std::string> g_bsSerials;

int onBsReport(const char* serial, const BsCfg*) {
    std::lock_guard lock(g_mutex);
    g_bsSerials.insert(serial);
    return 0;
}
int onTerminalReport(const TerminalCfg*) {
    return 0;
}

int onlineBaseStations() {
    std::set<std::string> serials;
    {
        std::lock_guard lock(g_mutex);
        serials = g_bsSerials;
    }
    int online = 0;
    for (const std::string& serial : serials) {
        BsCfg cfg;
        online += KvHalFindOnlineBsCfg(serial.c_str(), &cfg) != 0;
    }
    return online;
}

} // namespace

int main(int argc, char** argv) {
    int expect = -1;
    int timeoutMs = 5000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--expect") == 0 && i + 1 < argc)
            expect = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--timeout-ms") == 0 && i + 1 < argc)
            timeoutMs = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: kvprobe [--expect N] [--timeout-ms MS]\n");
            return 2;
        }
    }

    if (KvSrvInitialize() != 0) {
        std::fprintf(stderr, "kvprobe: the device service did not start\n");
        return 1;
    }
    KvSrvSetCbProcBsReportInfo(onBsReport);
    KvSrvSetCbProcTerminalReportCfgInfo(onTerminalReport);
    KvHalDeleteAllOnlineBs();
    KvHalDeleteAllOnlineTerminal();

    std::vector<TerminalCfg> terminals(3000);
    std::uint16_t seq = 0;
    int bs = 0, desktops = 0, handsets = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        KvHalBsDiscovery();
        KvHalAllTerminalConfigDiscovery(++seq);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        desktops = KvHalFindAllDesktop(terminals.data(), static_cast<int>(terminals.size()));
        handsets = KvHalHeadsetOnlineCount();
        bs = onlineBaseStations();
        const int total = bs + desktops + handsets;
        if (expect < 0 || total >= expect || std::chrono::steady_clock::now() >= deadline)
            break;
    }
    const int total = bs + desktops + handsets;
    std::printf("base stations: %d\ndesktops: %d\nhandsets: %d\ntotal: %d\n", bs, desktops, handsets, total);
    return expect < 0 || total == expect ? 0 : 1;
}
