// The two C libraries as the console calls them: one process-wide service, here pointed at an
// in-process simulator through KVSERVICE_DEVICE_ADDR before the first call.

#include "KvHalApi.h"
#include "KvService.h"
#include "Simulator.h"
#include "TestWaits.h"
#include "Venue.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

using namespace qelvo;
using qelvo::test::eventually;
using qelvo::test::threadCount;
using namespace std::chrono_literals;

namespace {

constexpr int kDesktops = 45;
constexpr int kHandsets = 6;

sim::Simulator* g_sim = nullptr;
std::string g_dir;

// What the C functions answered before the service started, and the threads around its two starts:
// taken once at process start, so that no test depends on the order the others run in.
struct BeforeStart {
    int bsDiscovery = 0;
    int terminalDiscovery = 0;
    int bsFound = -1;
    int headsetsOnline = -1;
    int phoneBookStatus = -1;
};
BeforeStart g_beforeStart;
int g_firstInitialise = -1, g_secondInitialise = -1;
int g_threadsBefore = 0, g_threadsAfterFirst = 0, g_threadsAfterSecond = 0;

class VenueEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-capi-XXXXXX";
        g_dir = mkdtemp(tmpl);
        sim::SimOptions options;
        options.listen = wire::Endpoint{htonl(INADDR_LOOPBACK), 0};
        options.announcePeriod = 50ms;
        g_sim = new sim::Simulator(options, sim::generateVenue({2, kDesktops, kHandsets}, "GBK"));
        std::string error;
        ASSERT_TRUE(g_sim->start(&error)) << error;
        setenv("KVSERVICE_DEVICE_ADDR", ("127.0.0.1:" + std::to_string(g_sim->port())).c_str(), 1);
        setenv("KVSERVICE_DB", (g_dir + "/pb/phonebook.sqlite").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);

        BsCfg bs{};
        g_beforeStart = {KvHalBsDiscovery(), KvHalAllTerminalConfigDiscovery(1),
                         KvHalFindOnlineBsCfg("SIMBS00001", &bs), KvHalHeadsetOnlineCount(),
                         DbPhoneBookStatus(nullptr, 0)};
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

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new VenueEnvironment);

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

void discoverAll() {
    static std::uint16_t seq = 0;
    ASSERT_TRUE(eventually([] {
        KvHalAllTerminalConfigDiscovery(++seq);
        std::this_thread::sleep_for(20ms);
        TerminalCfg all[kDesktops];
        return KvHalFindAllDesktop(all, kDesktops) == kDesktops && KvHalHeadsetOnlineCount() == kHandsets;
    }));
}

} // namespace

TEST(CApi, BeforeInitialisationNothingIsOnlineAndRequestsFail) {
    EXPECT_NE(g_beforeStart.bsDiscovery, 0);
    EXPECT_NE(g_beforeStart.terminalDiscovery, 0);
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
    KvSrvSetCbProcBsReportInfo(onBs);
    KvSrvSetCbProcTerminalReportCfgInfo(onTerminal);
    EXPECT_EQ(KvHalDeleteAllOnlineBs(), 0);
    EXPECT_EQ(KvHalBsDiscovery(), 0);
    BsCfg bs{};
    ASSERT_TRUE(eventually([&] { return KvHalFindOnlineBsCfg("SIMBS00002", &bs) != 0; }));
    EXPECT_EQ(bs.Channel, 60u);
    EXPECT_GE(g_bsReports.load(), 1);

    EXPECT_EQ(KvHalDeleteAllOnlineTerminal(), 0);
    discoverAll();
    EXPECT_GE(g_terminalReports.load(), kDesktops + kHandsets);
    TerminalCfg t{};
    EXPECT_NE(KvHalFindOnlineTerminalCfg("SIMDT00007", &t), 0);
    EXPECT_EQ(t.Id, 7u);
    EXPECT_EQ(KvHalDeleteOnlineTerminal("SIMDT00007"), 0);
    std::memset(&t, 0, sizeof t);
    EXPECT_EQ(KvHalFindOnlineTerminalCfg("SIMDT00007", &t), 0);
    EXPECT_EQ(t.Id, 0u) << "a failed find leaves the record alone";
    KvHalTerminalConfigDiscovery(99, "SIMDT00007");
    EXPECT_TRUE(eventually([&] { return KvHalFindOnlineTerminalCfg("SIMDT00007", &t) != 0; }));
}

TEST(CApi, FindAllCopiesAtMostTheCapacityOfTheRightKind) {
    discoverAll();
    // Guard records after the capacity must stay untouched.
    std::vector<TerminalCfg> buffer(50);
    std::memset(buffer.data(), 0xEE, buffer.size() * sizeof(TerminalCfg));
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
    EXPECT_EQ(KvHalFindAllHeadset(buffer.data(), kHandsets + 2), kHandsets);
    for (int i = 0; i < kHandsets; ++i)
        EXPECT_GE(buffer[i].Id, 1000u);
    EXPECT_EQ(buffer[kHandsets].Id, 0u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&buffer[kHandsets + 2])[0], 0xEE);
}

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
    EXPECT_EQ(KvHalFindAllHeadset(nullptr, 0), 0);
    EXPECT_NE(KvHalDownnloadPhoneBook(nullptr, 0, 160), 0);
    EXPECT_NE(KvHalDownnloadPhoneBook(block, -1, 160), 0);
    EXPECT_NE(KvHalDownnloadPhoneBook(block, 4, 160), 0);
    EXPECT_NE(KvHalDownnloadPhoneBook(block, 0, 161), 0);
    EXPECT_NE(KvHalDownnloadPhoneBook(block, 0, -1), 0);
    EXPECT_EQ(KvHalDownnloadPhoneBook(block, 3, 160), 0);
    EXPECT_LT(CRC16(nullptr, 4), 0);
    EXPECT_LT(CRC16(reinterpret_cast<const unsigned char*>("x"), -1), 0);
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
    ASSERT_EQ(DbPhoneBookStatus(path, sizeof path), 0);
    EXPECT_STREQ(path, "");
    ASSERT_EQ(DbDeleteAllPhoneBook(), 0);
    DbInsertPhoneBook(20, "twenty");
    DbInsertPhoneBook(3, "three");
    DbDeletePhoneBook(20);
    DbInsertPhoneBook(20, "\xb6\xfe\xca\xae"); // as the console edits: delete, then insert
    DbInsertPhoneBook(11, "abcdefghijklmnopqrstuvwxy");
    int id = 0;
    char name[20] = {};
    std::vector<std::pair<int, std::string>> got;
    for (int rc = DbGetPhoneBookFirst(0, &id, name); rc == 0; rc = DbGetPhoneBookNext(&id, name)) {
        got.emplace_back(id, name);
        std::memset(name, 0, sizeof name);
    }
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                       {3, "three"}, {11, "abcdefghijklmnopqrs"}, {20, "\xb6\xfe\xca\xae"}}));
    struct stat st {};
    ASSERT_EQ(stat((g_dir + "/pb/phonebook.sqlite").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CApi, ReportsTheDeviceCharacterSetInForce) {
    char name[16];
    ASSERT_EQ(KvSrvGetCharset(name, sizeof name), 0);
    EXPECT_STREQ(name, "GBK");
    char tiny[3];
    EXPECT_NE(KvSrvGetCharset(tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
    EXPECT_NE(KvSrvGetCharset(nullptr, 8), 0);
}
