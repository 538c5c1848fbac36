// The polled UDP socket that the service and the simulator share: failure leaves nothing open, and
// stop() ends a thread however long it meant to wait.

#include "device/service/wire/UdpWorker.h"
#include "tests/service/TestWaits.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <utility>

using namespace qelvo;
using qelvo::test::openFdCount;
using namespace std::chrono_literals;

namespace {

// Port 0 lets the system pick a free port, which localPort() then reports; any other value asks
// for exactly that port.
wire::UdpSocketOptions onLoopback(std::uint16_t port) {
    wire::UdpSocketOptions options;
    options.local = wire::Endpoint{htonl(INADDR_LOOPBACK), port};
    return options;
}

} // namespace

TEST(UdpWorker, ABusyPortFailsWithItsLabelAndLeavesNothingOpen) {
    wire::UdpWorker first;
    std::string error;
    ASSERT_TRUE(first.open(onLoopback(0), &error)) << error;
    const std::uint16_t port = first.localPort();
    ASSERT_NE(port, 0);

    // Counted while first holds its socket, so an equal count later means that the failed open()
    // closed whatever it had opened.
    const int fds = openFdCount();
    wire::UdpWorker second;
    EXPECT_FALSE(second.open(onLoopback(port), &error));
    // rfind from position 0 can match at the start alone, so this checks the prefix and leaves the
    // reason after it free.
    EXPECT_EQ(error.rfind("bind 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u) << error;
    EXPECT_EQ(openFdCount(), fds);

    wire::UdpSocketOptions labelled = onLoopback(port);
    labelled.bindLabel = "cannot listen on here";
    EXPECT_FALSE(second.open(labelled, &error));
    EXPECT_EQ(error.rfind("cannot listen on here: ", 0), 0u) << error;
    second.stop(); // never started: nothing to end
    EXPECT_EQ(openFdCount(), fds);
}

TEST(UdpWorker, StopEndsAThreadWaitingWithoutLimitAndClosesEverything) {
    const int fds = openFdCount();
    wire::UdpWorker worker;
    std::string error;
    ASSERT_TRUE(worker.open(onLoopback(0), &error)) << error;

    std::promise<void> datagram;
    std::promise<void> ended;
    worker.start([&] {
        bool told = false;
        while (worker.running()) {
            // No time limit: a datagram or stop() has to end this wait, so a timeout cannot hide a
            // missed wake-up.
            const wire::UdpWorker::Wake wake = worker.wait(-1);
            if (wake == wire::UdpWorker::Wake::Quit)
                break;
            if (wake == wire::UdpWorker::Wake::Readable) {
                char byte;
                // Empties the socket until recv() fails, so it relies on a socket that does not
                // block once nothing is left.
                while (::recv(worker.socket(), &byte, 1, 0) >= 0) {
                }
                // A promise takes its value once and a second set_value() throws, so told lets the
                // first Readable wake through alone.
                if (!std::exchange(told, true))
                    datagram.set_value();
            }
        }
        ended.set_value();
    });
    EXPECT_TRUE(worker.running());

    const sockaddr_in to = wire::Endpoint{htonl(INADDR_LOOPBACK), worker.localPort()}.toSockaddr();
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::sendto(sender, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(sender);
    EXPECT_EQ(datagram.get_future().wait_for(5s), std::future_status::ready)
        << "a datagram did not wake the thread";

    // stop() runs on another thread so that the wait for it can be bounded.
    auto stopped = std::async(std::launch::async, [&] { worker.stop(); });
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready) << "stop() did not wake the thread";
    // Asked without waiting: when stop() has returned, the thread's function must already have run
    // to its end.
    EXPECT_EQ(ended.get_future().wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(worker.running());
    EXPECT_EQ(worker.socket(), -1);
    EXPECT_EQ(openFdCount(), fds);
    worker.stop(); // a second stop does nothing
}
