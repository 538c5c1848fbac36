// The two C libraries as the console calls them: one process-wide service, here pointed at an
// in-process simulator through KVSERVICE_DEVICE_ADDR before the first call.

#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"
#include "tests/service/TestWaits.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

using namespace qelvo;
using qelvo::test::eventually;
using qelvo::test::threadCount;
using namespace std::chrono_literals;

namespace {

// More desktops than the 40 records the capacity test below asks for, so that a cut list can be
// told from a full one.
constexpr int kDesktops = 45;
constexpr int kHandsets = 6;

// Started before the first library call, since the port it gets goes into KVSERVICE_DEVICE_ADDR.
sim::Simulator* g_sim = nullptr;
std::string g_dir;

// What the C functions answered before the service started, and the threads around its two starts:
// taken once at process start, so that no test depends on the order the others run in.
struct BeforeStart {
    // Each field starts at a value its test rejects: 0 where an error is expected, -1 where 0 is.
    // An answer that was never recorded therefore fails.
    int bsDiscovery = 0;
    int terminalDiscovery = 0;
    int bsFound = -1;
    int headsetsOnline = -1;
    int phoneBookStatus = -1;
};
BeforeStart g_beforeStart;
int g_firstInitialise = -1, g_secondInitialise = -1;
int g_threadsBefore = 0, g_threadsAfterFirst = 0, g_threadsAfterSecond = 0;

// Runs before any test, in an order that matters: simulator, settings, the calls made too early,
// then the two starts with thread counts around them. The library reads its settings at its first
// call, so a setenv after that would go unseen.
class VenueEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-capi-XXXXXX";
        // mkdtemp writes the chosen name over the X's, which is why the template is a writable
        // array and not a string literal.
        g_dir = mkdtemp(tmpl);
        sim::SimOptions options;
        // Port 0 lets the system pick a free one; port() tells which after start().
        options.listen = wire::Endpoint{htonl(INADDR_LOOPBACK), 0};
        options.announcePeriod = 50ms;
        g_sim = new sim::Simulator(options, sim::generateVenue({2, kDesktops, kHandsets}, "GBK"));
        std::string error;
        ASSERT_TRUE(g_sim->start(&error)) << error;
        setenv("KVSERVICE_DEVICE_ADDR", ("127.0.0.1:" + std::to_string(g_sim->port())).c_str(), 1);
        // The pb directory does not exist yet: opening the book has to create it.
        setenv("KVSERVICE_DB", (g_dir + "/pb/phonebook.sqlite").c_str(), 1);
        // Keeps settings in the user's own configuration directory out of the test.
        setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);

        BsCfg bs{};
        // A braced list is evaluated left to right, so both discovery requests go out before the
        // finds that must come back empty. The order is that of the fields in BeforeStart.
        g_beforeStart = {KvHalBsDiscovery(), KvHalAllTerminalConfigDiscovery(1),
                         KvHalFindOnlineBsCfg("SIMBS00001", &bs), KvHalHeadsetOnlineCount(),
                         DbPhoneBookStatus(nullptr, 0)};
        // Taken with the simulator already running, so that its threads are part of the base
        // figure and only the service's own can add to it.
        g_threadsBefore = threadCount();
        g_firstInitialise = KvSrvInitialize();
        g_threadsAfterFirst = threadCount();
        g_secondInitialise = KvSrvInitialize();
        g_threadsAfterSecond = threadCount();
        ASSERT_EQ(g_firstInitialise, 0) << "the service did not start";
    }
    void TearDown() override {
        g_sim->stop();
        std::filesystem::remove_all(g_dir);
    }
};

// Registered during static initialisation, ahead of the test run. GoogleTest owns the object and
// deletes it; the variable exists only to make the call happen.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new VenueEnvironment);

// Atomic because the callbacks count while the test's thread polls.
std::atomic<int> g_bsReports{0};
std::atomic<int> g_terminalReports{0};
int onBs(const char* serial, const BsCfg* cfg) {
    if (serial && cfg && std::strncmp(serial, "SIMBS", 5) == 0)
        ++g_bsReports;
    return 0;
}
int onTerminal(const TerminalCfg* cfg) {
    if (cfg)
        ++g_terminalReports;
    return 0;
}

// Asks again with a new sequence number on each try, as an answer may be late or lost. The counter
// is static, so a later call carries on from the last number. A failed ASSERT leaves only this
// function; the calling test goes on and fails at its own checks.
void discoverAll() {
    static std::uint16_t seq = 0;
    ASSERT_TRUE(eventually([] {
        KvHalAllTerminalConfigDiscovery(++seq);
        std::this_thread::sleep_for(20ms);
        // Room for exactly the expected desktops, so the count returned cannot exceed it; the
        // handsets are checked through the online count.
        TerminalCfg all[kDesktops];
        return KvHalFindAllDesktop(all, kDesktops) == kDesktops && KvHalHeadsetOnlineCount() == kHandsets;
    }));
}

} // namespace

TEST(CApi, BeforeInitialisationNothingIsOnlineAndRequestsFail) {
    EXPECT_NE(g_beforeStart.bsDiscovery, 0);
    EXPECT_NE(g_beforeStart.terminalDiscovery, 0);
    // The finds answer 0 for "not found", while for the requests above 0 means success.
    EXPECT_EQ(g_beforeStart.bsFound, 0);
    EXPECT_EQ(g_beforeStart.headsetsOnline, 0);
    // The phone book does not need the service.
    EXPECT_EQ(g_beforeStart.phoneBookStatus, 0);
}

TEST(CApi, InitialisingTwiceStartsOneThread) {
    EXPECT_EQ(g_firstInitialise, 0);
    EXPECT_EQ(g_threadsAfterFirst, g_threadsBefore + 1);
    EXPECT_EQ(g_secondInitialise, 0);
    EXPECT_EQ(g_threadsAfterSecond, g_threadsAfterFirst);
}

TEST(CApi, DiscoveryFindAndCallbacks) {
    // Both callbacks are set before anything is asked, so that the reports answering these
    // requests are counted.
    KvSrvSetCbProcBsReportInfo(onBs);
    KvSrvSetCbProcTerminalReportCfgInfo(onTerminal);
    // With the table emptied, the find below can only succeed on a report that arrives afterwards.
    EXPECT_EQ(KvHalDeleteAllOnlineBs(), 0);
    EXPECT_EQ(KvHalBsDiscovery(), 0);
    BsCfg bs{};
    ASSERT_TRUE(eventually([&] { return KvHalFindOnlineBsCfg("SIMBS00002", &bs) != 0; }));
    EXPECT_EQ(bs.Channel, 60u);
    // A batch's callbacks run after its table updates, so the row can be found a moment before them.
    EXPECT_TRUE(eventually([] { return g_bsReports.load() >= 1; }));

    EXPECT_EQ(KvHalDeleteAllOnlineTerminal(), 0);
    discoverAll();
    // At least 45 + 6 = 51 reports; there may be more, because discoverAll can ask several times.
    EXPECT_TRUE(eventually([] { return g_terminalReports.load() >= kDesktops + kHandsets; }));
    TerminalCfg t{};
    EXPECT_NE(KvHalFindOnlineTerminalCfg("SIMDT00007", &t), 0);
    EXPECT_EQ(t.Id, 7u);
    EXPECT_EQ(KvHalDeleteOnlineTerminal("SIMDT00007"), 0);
    // The record still holds ID 7 from the find above. Once zeroed, anything the failing find
    // wrote into it would show.
    std::memset(&t, 0, sizeof t);
    EXPECT_EQ(KvHalFindOnlineTerminalCfg("SIMDT00007", &t), 0);
    EXPECT_EQ(t.Id, 0u) << "a failed find leaves the record alone";
    KvHalTerminalConfigDiscovery(99, "SIMDT00007");
    EXPECT_TRUE(eventually([&] { return KvHalFindOnlineTerminalCfg("SIMDT00007", &t) != 0; }));
}

TEST(CApi, FindAllCopiesAtMostTheCapacityOfTheRightKind) {
    // Another test may have removed a terminal, so the full set is brought back first.
    discoverAll();
    // Guard records after the capacity must stay untouched.
    std::vector<TerminalCfg> buffer(50);
    // A pattern no expected record begins with: a first byte still 0xEE means that the record was
    // not written.
    std::memset(buffer.data(), 0xEE, buffer.size() * sizeof(TerminalCfg));
    // 45 desktops are online and 40 fit: records 0 to 39 get IDs 1 to 40, and 40 to 49 keep the
    // pattern.
    ASSERT_EQ(KvHalFindAllDesktop(buffer.data(), 40), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(buffer[i].Id, static_cast<std::uint32_t>(i + 1)) << "lowest IDs first";
    for (int i = 40; i < 50; ++i)
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(&buffer[i])[0], 0xEE) << "wrote past capacity";
    EXPECT_EQ(KvHalFindAllDesktop(buffer.data(), 0), 0);

    ASSERT_EQ(KvHalHeadsetOnlineCount(), kHandsets);
    std::memset(buffer.data(), 0xEE, buffer.size() * sizeof(TerminalCfg));
    EXPECT_EQ(KvHalFindAllHeadset(buffer.data(), 2), 2);
    EXPECT_EQ(buffer[0].Id, 1000u);
    EXPECT_EQ(buffer[1].Id, 1001u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&buffer[2])[0], 0xEE) << "filled more than count";

    // More room than handsets: the handsets, and zeroed records after them, never stale memory.
    std::memset(buffer.data(), 0xEE, buffer.size() * sizeof(TerminalCfg));
    // Room for 6 + 2 = 8 records: 0 to 5 are handsets, 6 and 7 are zeroed, and record 8 is past
    // the capacity and keeps the pattern.
    EXPECT_EQ(KvHalFindAllHeadset(buffer.data(), kHandsets + 2), kHandsets);
    for (int i = 0; i < kHandsets; ++i)
        EXPECT_GE(buffer[i].Id, 1000u);
    EXPECT_EQ(buffer[kHandsets].Id, 0u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&buffer[kHandsets + 2])[0], 0xEE);
}

// The expected answer follows the kind of function: a find gives 0, a request gives non-zero, and
// a find-all gives a negative number, since 0 is a valid count there.
TEST(CApi, NullPointersAndNegativeCountsAreErrorsNotCrashes) {
    TerminalCfg t{};
    BsCfg bs{};
    char block[160] = {};
    EXPECT_EQ(KvHalFindOnlineBsCfg(nullptr, &bs), 0);
    EXPECT_EQ(KvHalFindOnlineBsCfg("SIMBS00001", nullptr), 0);
    EXPECT_NE(KvHalBsSetConfig(nullptr, &bs), 0);
    EXPECT_NE(KvHalBsSetConfig("SIMBS00001", nullptr), 0);
    EXPECT_NE(KvHalTerminalConfigDiscovery(1, nullptr), 0);
    EXPECT_NE(KvHalDeleteOnlineTerminal(nullptr), 0);
    EXPECT_EQ(KvHalFindOnlineTerminalCfg(nullptr, &t), 0);
    EXPECT_EQ(KvHalFindOnlineTerminalCfg("SIMDT00001", nullptr), 0);
    EXPECT_NE(KvHalTerminalSetConfig(nullptr), 0);
    EXPECT_LT(KvHalFindAllDesktop(nullptr, 40), 0);
    EXPECT_LT(KvHalFindAllDesktop(&t, -1), 0);
    EXPECT_LT(KvHalFindAllHeadset(nullptr, 3), 0);
    EXPECT_LT(KvHalFindAllHeadset(&t, -5), 0);
    // A null buffer is accepted when no record is asked for.
    EXPECT_EQ(KvHalFindAllHeadset(nullptr, 0), 0);
    EXPECT_NE(KvHalDownnloadPhoneBook(nullptr, 0, 160), 0);
    EXPECT_NE(KvHalDownnloadPhoneBook(block, -1, 160), 0);
    // The limits from both sides: 4 and 161 are refused here and below, 3 and 160 together are
    // accepted.
    EXPECT_NE(KvHalDownnloadPhoneBook(block, 4, 160), 0);
    EXPECT_NE(KvHalDownnloadPhoneBook(block, 0, 161), 0);
    EXPECT_NE(KvHalDownnloadPhoneBook(block, 0, -1), 0);
    EXPECT_EQ(KvHalDownnloadPhoneBook(block, 3, 160), 0);
    // Errors are negative because every value from 0 to 0xFFFF is a possible checksum.
    EXPECT_LT(CRC16(nullptr, 4), 0);
    EXPECT_LT(CRC16(reinterpret_cast<const unsigned char*>("x"), -1), 0);
    // No bytes leave the start value as it is. The next line is the usual check string of CRC-16
    // with polynomial 0x1021 and this start value.
    EXPECT_EQ(CRC16(nullptr, 0), 0xFFFF);
    EXPECT_EQ(CRC16(reinterpret_cast<const unsigned char*>("123456789"), 9), 0x29B1);
    int id = 0;
    char name[20] = {};
    EXPECT_NE(DbInsertPhoneBook(1, nullptr), 0);
    EXPECT_NE(DbGetPhoneBookFirst(0, nullptr, name), 0);
    EXPECT_NE(DbGetPhoneBookNext(&id, nullptr), 0);
}

TEST(CApi, ThePhoneBookThroughTheCFunctions) {
    char path[256] = "untouched";
    // On success the path is emptied, which the text put there beforehand makes visible.
    ASSERT_EQ(DbPhoneBookStatus(path, sizeof path), 0);
    EXPECT_STREQ(path, "");
    // The book is one file for the whole process, so entries left by other tests must go before
    // the exact list is compared.
    ASSERT_EQ(DbDeleteAllPhoneBook(), 0);
    DbInsertPhoneBook(20, "twenty");
    DbInsertPhoneBook(3, "three");
    DbDeletePhoneBook(20);
    DbInsertPhoneBook(20, "\xb6\xfe\xca\xae"); // as the console edits: delete, then insert
    // 25 letters: the walk returns the first 19, which with the terminator fill the 20 bytes of
    // name.
    DbInsertPhoneBook(11, "abcdefghijklmnopqrstuvwxy");
    int id = 0;
    char name[20] = {};
    std::vector<std::pair<int, std::string>> got;
    // The first non-zero answer ends the walk. Entries come by ascending ID, not in the order of
    // insertion: 20, 3, 11 went in and 3, 11, 20 come out.
    for (int rc = DbGetPhoneBookFirst(0, &id, name); rc == 0; rc = DbGetPhoneBookNext(&id, name)) {
        got.emplace_back(id, name);
        // Cleared so that the rest of a longer name cannot pass for part of the next one.
        std::memset(name, 0, sizeof name);
    }
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                       {3, "three"}, {11, "abcdefghijklmnopqrs"}, {20, "\xb6\xfe\xca\xae"}}));
    struct stat st {};
    ASSERT_EQ(stat((g_dir + "/pb/phonebook.sqlite").c_str(), &st), 0);
    // Names and numbers are private: only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CApi, ReportsTheDeviceCharacterSetInForce) {
    char name[16];
    ASSERT_EQ(KvSrvGetCharset(name, sizeof name), 0);
    EXPECT_STREQ(name, "GBK");
    // "GBK" needs four bytes with its terminator. Unlike the phone-book path, a name that does not
    // fit is not cut: the call fails and leaves an empty string.
    char tiny[3];
    EXPECT_NE(KvSrvGetCharset(tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
    EXPECT_NE(KvSrvGetCharset(nullptr, 8), 0);
}

TEST(CApi, TheRosterThroughTheCFunctions) {
    const TerminalCfg cfg{};
    const KvRosterDevice devices[] = {
        {KV_ROSTER_BASE_STATION, "BS-1", 0, "", nullptr, 0, 100, 100},
        {KV_ROSTER_TERMINAL, "HS-1", 1003, "\xd5\xc5", &cfg, int(sizeof cfg), 100, 200},
    };
    ASSERT_EQ(KvSrvRosterWrite(devices, 2), 0);
    std::vector<std::string> got;
    // A lambda without captures converts to the C function pointer, so the result vector travels
    // through the context argument. Returning 0 asks for the next device.
    ASSERT_EQ(KvSrvRosterRead(
                  [](const KvRosterDevice* d, void* context) {
                      static_cast<std::vector<std::string>*>(context)->push_back(
                          std::string(d->Serial) + "/" + std::to_string(d->DeviceId) + "/" + d->Name + "/" +
                          std::to_string(d->RecordSize) + "/" + std::to_string(d->LastHeard));
                      return 0;
                  },
                  &got),
              0);
    // The last figure is the time last heard, 200 for the terminal and not the 100 it was first
    // given; 148 is the size of the terminal record.
    EXPECT_EQ(got, (std::vector<std::string>{"BS-1/0//0/100", "HS-1/1003/\xd5\xc5/148/200"}));
    ASSERT_EQ(KvSrvRosterDelete(KV_ROSTER_TERMINAL, "HS-1"), 0);
    got.clear();
    KvSrvRosterRead(
        [](const KvRosterDevice* d, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(d->Serial);
            return 0;
        },
        &got);
    EXPECT_EQ(got, std::vector<std::string>{"BS-1"});

    // What a caller gets wrong is refused whole, and nothing of the batch is stored.
    const KvRosterDevice bad[] = {{KV_ROSTER_TERMINAL, "OK-1", 1, "", nullptr, 0, 1, 1},
                                  {7, "BAD", 0, "", nullptr, 0, 1, 1}};
    EXPECT_NE(KvSrvRosterWrite(bad, 2), 0);
    EXPECT_NE(KvSrvRosterWrite(nullptr, 1), 0);
    EXPECT_NE(KvSrvRosterWrite(devices, -1), 0);
    // A size without a record to go with it is refused.
    const KvRosterDevice noRecord{KV_ROSTER_TERMINAL, "NR-1", 1, "", nullptr, 148, 1, 1};
    EXPECT_NE(KvSrvRosterWrite(&noRecord, 1), 0);
    EXPECT_NE(KvSrvRosterDelete(KV_ROSTER_TERMINAL, nullptr), 0);
    EXPECT_NE(KvSrvRosterRead(nullptr, nullptr), 0);
    char why[64];
    EXPECT_EQ(KvSrvRosterGetError(why, sizeof why), 0);
    EXPECT_NE(KvSrvRosterGetError(nullptr, 4), 0);
}

TEST(CApi, HealthAndJournalNotes) {
    KvSrvHealth health{};
    ASSERT_EQ(KvSrvGetHealth(&health), 0);
    EXPECT_EQ(health.SupervisionInterval, 60);
    EXPECT_NE(KvSrvGetHealth(nullptr), 0);
    ASSERT_EQ(KvSrvJournalNote(KV_JOURNAL_DEVICE_STATE, "HS-9", 1009, "手持机 1009 未响应"), 0);
    std::string newest;
    KvSrvJournalRead(
        [](const KvJournalEntry* e, void* context) {
            *static_cast<std::string*>(context) = std::string(e->Serial) + " " + e->Changes;
            // Non-zero stops the read after one entry. The journal is read newest first, so that
            // entry is the note just written.
            return 1;
        },
        &newest);
    EXPECT_EQ(newest, "HS-9 手持机 1009 未响应");
}

// The paged read as the window calls it: the text as UTF-8, the actions by value, a page after the
// one before, the changes cut; a query or visitor missing is refused.
TEST(CApi, TheJournalReadAPageAtATimeWithItsFilter) {
    ASSERT_EQ(KvSrvJournalNote(KV_JOURNAL_DEVICE_STATE, "PG-1", 1101, "页面 甲"), 0);
    ASSERT_EQ(KvSrvJournalNote(KV_JOURNAL_DEVICE_STATE, "PG-2", 1102, "页面 乙"), 0);
    ASSERT_EQ(KvSrvJournalNote(KV_JOURNAL_DEVICE_STATE, "PG-3", 1103, "页面 丙"), 0);
    struct Read {
        std::vector<long long> ids;
        std::vector<std::string> changes;
    };
    // EXPECT rather than ASSERT inside, since ASSERT needs a function returning void and this one
    // returns what was read.
    const auto page = [](const KvJournalQuery& query) {
        Read read;
        EXPECT_EQ(KvSrvJournalReadPage(
                      &query,
                      [](const KvJournalEntry* e, void* context) {
                          auto& r = *static_cast<Read*>(context);
                          r.ids.push_back(e->Id);
                          r.changes.push_back(e->Changes);
                          return 0;
                      },
                      &read),
                  0);
        return read;
    };
    // Starts at the newest entry, two to a page; "pg-" finds the serials "PG-1" to "PG-3" whatever
    // the case of the letters.
    KvJournalQuery query{0, 2, "pg-", nullptr, 0, 0};
    const Read first = page(query);
    ASSERT_EQ(first.changes, (std::vector<std::string>{"页面 丙", "页面 乙"}));
    // The last ID of a page is where the next begins, itself excluded: after 丙 and 乙 only 甲 is
    // left.
    query.BeforeId = first.ids.back();
    EXPECT_EQ(page(query).changes, std::vector<std::string>{"页面 甲"});
    long long count = 0;
    ASSERT_EQ(KvSrvJournalCount(&query, &count), 0);
    EXPECT_EQ(count, 3) << "a count leaves the page aside";

    // The cut counts characters, not bytes: two of them here take six bytes in UTF-8. The filter
    // still sees the whole text, as 乙 lies beyond the cut.
    const KvJournalQuery cut{0, 1, "乙", nullptr, 0, 2};
    EXPECT_EQ(page(cut).changes, std::vector<std::string>{"页面"});
    const int actions[] = {KV_JOURNAL_DEVICE_STATE};
    // The text matches nothing, yet the notes are counted: an entry passes if its text or its
    // action matches.
    const KvJournalQuery byAction{0, 0, "no such text", actions, 1, 0};
    ASSERT_EQ(KvSrvJournalCount(&byAction, &count), 0);
    EXPECT_GE(count, 3);

    // A visitor may call the library again: the page is read before it is visited.
    long long inside = -1;
    ASSERT_EQ(KvSrvJournalReadPage(
                  &cut,
                  [](const KvJournalEntry*, void* context) {
                      const KvJournalQuery all{};
                      // The count's own result is the visitor's answer, so a success, 0, lets the
                      // read go on.
                      return KvSrvJournalCount(&all, static_cast<long long*>(context));
                  },
                  &inside),
              0);
    EXPECT_GE(inside, 3);

    EXPECT_NE(KvSrvJournalReadPage(
                  nullptr, [](const KvJournalEntry*, void*) { return 0; }, nullptr),
              0);
    EXPECT_NE(KvSrvJournalReadPage(&query, nullptr, nullptr), 0);
    EXPECT_NE(KvSrvJournalCount(&query, nullptr), 0);
}

namespace {

// When the base-station reports reached their callback during the test below.
std::mutex g_deliveredMutex;
// Guarded by g_deliveredMutex: the callback appends while the test may be reading.
std::vector<std::chrono::steady_clock::time_point> g_delivered;
int onBsTimed(const char*, const BsCfg*) {
    std::lock_guard lock(g_deliveredMutex);
    g_delivered.push_back(std::chrono::steady_clock::now());
    return 0;
}

} // namespace

// The receive thread only hands over: while the window waits in a phone-book call for a file that
// another program holds, reports go on reaching their callback.
TEST(CApi, ReportsKeepComingWhileTheWindowWaitsForABusyBook) {
    ASSERT_EQ(KvSrvInitialize(), 0);
    // Makes sure the library's book exists and can be written before a second connection locks it.
    ASSERT_EQ(DbInsertPhoneBook(1, "x"), 0);
    KvSrvSetCbProcBsReportInfo(onBsTimed);
    KvHalBsDiscovery();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((g_dir + "/pb/phonebook.sqlite").c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first write,
    // and the library would not have to wait.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Each try waits out the book's busy timeout while the base stations announce. A report
    // delivered well inside a try (not in the backlog its end lets through) did not wait for it.
    int inside = 0;
    for (int t = 0; t < 10 && inside == 0; ++t) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(DbBeginPhoneBookUpdate(), DB_PHONE_BOOK_BUSY);
        const auto ended = std::chrono::steady_clock::now();
        // Locked only after the call has returned. Held during the wait, it would block the
        // callback and so cause the very delay the test looks for.
        std::lock_guard lock(g_deliveredMutex);
        inside += static_cast<int>(std::count_if(g_delivered.begin(), g_delivered.end(), [&](auto at) {
            // Only the middle half counts: of a wait of 1000 ms, reports from 250 to 750 ms after
            // its start.
            return at > started + (ended - started) / 4 && at < ended - (ended - started) / 4;
        }));
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Puts back the counting callback, so that this test's timed one does not stay installed.
    KvSrvSetCbProcBsReportInfo(onBs);
    EXPECT_GT(inside, 0);
}
