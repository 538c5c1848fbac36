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
int g_holder = -1; // holds the local address the service is asked to start on
int g_device = -1; // stands for the device, so that nothing of the test goes to a port it does not own
std::string g_localAddr;

/** A UDP socket on an ephemeral loopback port, and that port's address. */
int heldLoopbackPort(std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return -1;
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    return fd;
}

class BusyPort : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-busyport-XXXXXX";
        g_dir = mkdtemp(tmpl);
        std::string deviceAddr;
        g_holder = heldLoopbackPort(g_localAddr);
        g_device = heldLoopbackPort(deviceAddr);
        ASSERT_GE(g_holder, 0);
        ASSERT_GE(g_device, 0);
        setenv("KVSERVICE_LOCAL_ADDR", g_localAddr.c_str(), 1);
        setenv("KVSERVICE_DEVICE_ADDR", deviceAddr.c_str(), 1);
        setenv("KVSERVICE_DB", (g_dir + "/phonebook.sqlite").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
    }
    void TearDown() override {
        ::close(g_holder);
        ::close(g_device);
        std::filesystem::remove_all(g_dir);
    }
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new BusyPort);

} // namespace

TEST(CApiBusyPort, ABindThatFailsIsKeptWithTheSettingAndTheSystemsReason) {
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
    // A service that did not start sent nothing.
    char byte = 0;
    EXPECT_LT(::recv(g_device, &byte, 1, 0), 0);
}
