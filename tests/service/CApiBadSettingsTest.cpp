// Settings that cannot work, seen through the C functions: a phone-book file that is not a
// database, a device address that is not one, and a character set iconv does not know.

#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// The library reads its settings once, at its first call: all of them are set before any test.
std::string g_dir;
const std::string kGarbage = "this is not a database, it is a note the operator left here\n";

class BadSettings : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-baddb-XXXXXX";
        g_dir = mkdtemp(tmpl);
        std::ofstream(g_dir + "/phonebook.sqlite") << kGarbage;
        setenv("KVSERVICE_DB", (g_dir + "/phonebook.sqlite").c_str(), 1);
        setenv("KVSERVICE_DEVICE_ADDR", "127.0.0.1", 1); // no port
        setenv("KVSERVICE_CHARSET", "NOSUCH", 1);
        setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(g_dir); }
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new BadSettings);

} // namespace

TEST(CApiBadSettings, APhoneBookThatIsNoDatabaseFailsEveryCallAndIsNamed) {
    const std::string path = g_dir + "/phonebook.sqlite";
    char shown[256] = {};
    EXPECT_NE(DbPhoneBookStatus(shown, sizeof shown), 0);
    EXPECT_EQ(std::string(shown), path);
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_NE(DbPhoneBookStatus(small, sizeof small), 0);
    EXPECT_EQ(std::string(small), path.substr(0, 7)) << "cut to the buffer, terminated";

    EXPECT_NE(DbInsertPhoneBook(1, "a"), 0);
    EXPECT_NE(DbDeletePhoneBook(1), 0);
    EXPECT_NE(DbDeleteAllPhoneBook(), 0);
    int id = 0;
    char name[20] = {};
    EXPECT_NE(DbGetPhoneBookFirst(0, &id, name), 0);
    EXPECT_NE(DbGetPhoneBookNext(&id, name), 0);

    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kGarbage);
}

TEST(CApiBadSettings, AnUnusableDeviceAddressKeepsTheServiceFromStarting) {
    testing::internal::CaptureStderr();
    EXPECT_NE(KvSrvInitialize(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("expected host:port"), std::string::npos) << said;
    EXPECT_NE(KvSrvInitialize(), 0) << "a second call gives the same answer";
    EXPECT_NE(KvHalBsDiscovery(), 0);
    EXPECT_EQ(KvHalHeadsetOnlineCount(), 0);
    // The console learns why its requests go nowhere.
    KvSrvLinkStatus link{};
    link.Running = 1;
    ASSERT_EQ(KvSrvGetLinkStatus(&link), 0);
    EXPECT_EQ(link.Running, 0);
    EXPECT_EQ(link.Received, 0u);
    EXPECT_NE(KvSrvGetLinkStatus(nullptr), 0);

    // Both are kept for the console to tell, in the order they were found.
    KvSrvStartProblem problem{};
    ASSERT_EQ(KvSrvGetStartProblem(0, &problem), 0);
    EXPECT_EQ(problem.reason, KV_SRV_UNKNOWN_CHARSET);
    EXPECT_STREQ(problem.key, "charset");
    EXPECT_STREQ(problem.value, "NOSUCH");
    EXPECT_STREQ(problem.source, "KVSERVICE_CHARSET");
    ASSERT_EQ(KvSrvGetStartProblem(1, &problem), 0);
    EXPECT_EQ(problem.reason, KV_SRV_BAD_ADDRESS);
    EXPECT_STREQ(problem.key, "device_addr");
    EXPECT_STREQ(problem.value, "127.0.0.1");
    EXPECT_STREQ(problem.source, "KVSERVICE_DEVICE_ADDR");
    EXPECT_NE(std::string(problem.detail).find("expected host:port"), std::string::npos) << problem.detail;
    EXPECT_NE(KvSrvGetStartProblem(2, &problem), 0);
    EXPECT_NE(KvSrvGetStartProblem(-1, &problem), 0);
    EXPECT_NE(KvSrvGetStartProblem(0, nullptr), 0);
}

TEST(CApiBadSettings, AnUnknownCharsetLeavesServiceAndConsoleOnGbk) {
    char charset[16] = {};
    ASSERT_EQ(KvSrvGetCharset(charset, sizeof charset), 0);
    EXPECT_STREQ(charset, "GBK");
}
