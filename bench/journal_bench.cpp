// Journal benchmarks: what one recorded write costs the action in a full journal, and reading it all.
//   build/bench/journal_bench

#include "Journal.h"
#include "PhoneBookDb.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

using namespace qelvo::svc;

namespace {

struct FullJournal {
    FullJournal() {
        char tmpl[] = "/tmp/qelvo-journal-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        book = std::make_unique<PhoneBookDb>(dir + "/phonebook.sqlite", CharsetKind::Gbk);
        journal = std::make_unique<Journal>(*book);
        const JournalEntry entry{0,           "2026-12-21 12:00:00",
                                 2,           "SIMHS00001",
                                 1001,        "频道: 60 -> 70\n通讯密码: 已修改\n用户名: 张三 -> 李四",
                                 "设置成功。"};
        journal->add(entry); // creates the table
        // Filled in one group of the book, as 100,000 separate commits would take minutes.
        book->beginUpdate();
        for (std::int64_t i = 1; i < kJournalMaxEntries; ++i)
            journal->add(entry);
        book->endUpdate();
    }
    ~FullJournal() {
        journal.reset();
        book.reset();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    std::unique_ptr<PhoneBookDb> book;
    std::unique_ptr<Journal> journal;
};

FullJournal& full() {
    static FullJournal journal;
    return journal;
}

// One entry into a journal at its limit: the insert, the drop of the oldest and the commit.
void BM_AddToAFullJournal(benchmark::State& state) {
    Journal& journal = *full().journal;
    const JournalEntry entry{0, "2026-12-21 12:00:00", 1, "SIMBS00001", 0, "频道: 60 -> 61", ""};
    for (auto _ : state)
        benchmark::DoNotOptimize(journal.add(entry));
}
BENCHMARK(BM_AddToAFullJournal)->Unit(benchmark::kMicrosecond);

// Every entry of a full journal, as the window reads it when it opens.
void BM_ReadAFullJournal(benchmark::State& state) {
    Journal& journal = *full().journal;
    for (auto _ : state) {
        std::size_t n = 0;
        journal.read([&](const JournalEntry&) {
            ++n;
            return true;
        });
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadAFullJournal)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
