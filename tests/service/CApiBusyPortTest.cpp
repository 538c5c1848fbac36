// A local address that another socket already holds: the service does not start and says which
// setting, with what value, and the system's reason.

#include "device/api/KvService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_dir;
int g_holder = -1;
std::string g_localAddr;

// Takes a loopback port before the service is told to use it, so that the service's own bind must
// fail.
class BusyPort : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-busyport-XXXXXX";
        g_dir = mkdtemp(tmpl);
        // Kept open until TearDown: closing it earlier would free the port and let the bind
        // succeed.
        g_holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(g_holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The port was left at 0, so the kernel chose a free one; getsockname reads back which.
        socklen_t length = sizeof a;
        ::getsockname(g_holder, reinterpret_cast<sockaddr*>(&a), &length);
        // The port lies in network byte order and needs ntohs before it becomes text.
        g_localAddr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        setenv("KVSERVICE_LOCAL_ADDR", g_localAddr.c_str(), 1);
        // A well-formed device address, so the failed bind is the one problem kept and index 1
        // below finds nothing.
        setenv("KVSERVICE_DEVICE_ADDR", "127.0.0.1:47810", 1);
        setenv("KVSERVICE_DB", (g_dir + "/phonebook.sqlite").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
    }
    void TearDown() override {
        ::close(g_holder);
        std::filesystem::remove_all(g_dir);
    }
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new BusyPort);

} // namespace

TEST(CApiBusyPort, ABindThatFailsIsKeptWithTheSettingAndTheSystemsReason) {
    // The capture keeps the expected complaint out of the test output; the reason is read from
    // problem.detail instead.
    testing::internal::CaptureStderr();
    EXPECT_NE(KvSrvInitialize(), 0);
    testing::internal::GetCapturedStderr();

    KvSrvStartProblem problem{};
    ASSERT_EQ(KvSrvGetStartProblem(0, &problem), 0);
    EXPECT_EQ(problem.reason, KV_SRV_BIND_FAILED);
    EXPECT_STREQ(problem.key, "local_addr");
    EXPECT_EQ(std::string(problem.value), g_localAddr);
    EXPECT_STREQ(problem.source, "KVSERVICE_LOCAL_ADDR");
    EXPECT_NE(std::string(problem.detail).find("Address already in use"), std::string::npos)
        << problem.detail;
    EXPECT_NE(KvSrvGetStartProblem(1, &problem), 0);
}
