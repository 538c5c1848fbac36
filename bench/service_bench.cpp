// Service benchmarks: a discovery burst from a full venue, the decoder, and reading the phone book.
//   build/bench/service_bench

#include "DeviceService.h"
#include "PhoneBookDb.h"
#include "Protocol.h"
#include "Simulator.h"
#include "Venue.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>

using namespace qelvo;

namespace {

// One discovery answered by all 3000 terminals of the largest venue, until every report is in.
void BM_DiscoveryBurst3000(benchmark::State& state) {
    sim::SimOptions simOptions;
    simOptions.listen = wire::Endpoint{htonl(INADDR_LOOPBACK), 0};
    simOptions.announcePeriod = std::chrono::hours(1);
    // The desktop and handset maxima have to add up to the 3000 that the wait and the item count
    // below use as a literal.
    sim::Simulator simulator(simOptions,
                             sim::generateVenue({0, sim::kMaxDesktops, sim::kMaxHandsets}, "GBK"));
    simulator.start(nullptr);
    svc::ServiceOptions options;
    // The simulator listens on port 0, so its real port is read back only after start().
    options.device = wire::Endpoint{htonl(INADDR_LOOPBACK), simulator.port()};
    svc::DeviceService service(options);
    std::mutex mutex;
    std::condition_variable arrived;
    int reports = 0;
    service.setTerminalCallback([&](const TerminalCfg&) {
        std::lock_guard lock(mutex);
        ++reports;
        arrived.notify_all();
    });
    service.start();
    std::uint16_t seq = 0;
    int incomplete = 0;
    for (auto _ : state) {
        {
            // The lock is dropped before the request goes out, because the callback takes the same
            // mutex for each report.
            std::lock_guard lock(mutex);
            reports = 0;
        }
        service.forgetAllTerminals();
        service.sendTerminalDiscovery(++seq);
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping, so reports that came in between the send and
        // this lock still count. After 10 seconds the iteration is marked incomplete and the run
        // goes on.
        if (!arrived.wait_for(lock, std::chrono::seconds(10), [&] { return reports >= 3000; }))
            ++incomplete;
    }
    state.counters["dropped"] = static_cast<double>(service.stats().droppedTotal());
    state.counters["incomplete"] = incomplete;
    state.SetItemsProcessed(state.iterations() * 3000);
}
// This thread sleeps while the reports come in, so its own CPU time would miss most of the wait;
// wall time covers it.
BENCHMARK(BM_DiscoveryBurst3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeTerminalReport(benchmark::State& state) {
    TerminalCfg cfg{};
    std::strcpy(cfg.Serial, "SIMHS00001");
    const auto bytes = wire::encode(wire::TerminalReport{1, cfg});
    // One message is reused for every decode, which keeps its construction out of the timing.
    wire::Message m;
    for (auto _ : state)
        benchmark::DoNotOptimize(wire::decode(bytes, m));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeTerminalReport);

// The download's read of a full phone book: First, then Next 39 times.
void BM_PhoneBookRead40(benchmark::State& state) {
    const std::string dir = std::filesystem::temp_directory_path() / "qelvo-bench-pb";
    // The path is fixed, so rows left by an interrupted run would still be there when IDs 1 to 40
    // are inserted.
    std::filesystem::remove_all(dir);
    {
        svc::PhoneBookDb db(dir + "/pb.sqlite", svc::CharsetKind::Gbk);
        for (int id = 1; id <= 40; ++id)
            db.insert(id, "\xd5\xc5\xce\xb0");
        int id = 0;
        char name[20];
        for (auto _ : state) {
            int n = 0;
            // id is both result and cursor: next() gets the ID just read. With 40 rows, the 40th
            // next() returns nonzero and ends the loop.
            for (int rc = db.first(&id, name); rc == 0; rc = db.next(&id, name))
                ++n;
            benchmark::DoNotOptimize(n);
        }
    }
    // The inner scope has closed the database by now, so its files can be removed.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PhoneBookRead40)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
