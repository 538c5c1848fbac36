/*
 * Runs the life of one UDP socket and the thread that serves it. open() makes the socket and the
 * wake pipe, start() launches the body, and the body is meant to loop on wait(), which polls both
 * descriptors at once. stop() clears the shared flag, writes to the pipe, joins the thread and
 * only then closes the descriptors, so they stay open as long as the thread runs.
 */
#include "device/service/wire/UdpWorker.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qelvo::wire {

namespace {

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

UdpWorker::~UdpWorker() {
    stop();
}

bool UdpWorker::open(const UdpSocketOptions& options, std::string* error) {
    openErrno_ = 0;
    const auto fail = [&](const std::string& why) {
        // Saved before closeAll(), whose close() calls may change errno.
        openErrno_ = errno;
        if (error)
            *error = why;
        closeAll();
        return false;
    };

    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        return fail(errnoText("socket"));
    if (options.sendBufferBytes > 0)
        setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, &options.sendBufferBytes, sizeof options.sendBufferBytes);
    if (options.receiveBufferBytes > 0) {
        const int size = options.receiveBufferBytes;
        // SO_RCVBUFFORCE passes the system's cap when we have the right; otherwise take what is allowed.
        if (!options.forceReceiveBuffer ||
            setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // The kernel reports twice the usable size it granted.
    int granted = 0;
    socklen_t grantedLen = sizeof granted;
    if (getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &granted, &grantedLen) == 0)
        receiveBufferBytes_ = granted / 2;
    if (options.broadcast) {
        const int on = 1;
        setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }

    const sockaddr_in bindAddr = options.local.toSockaddr();
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&bindAddr), sizeof bindAddr) != 0)
        return fail(
            errnoText(options.bindLabel.empty() ? "bind " + options.local.toString() : options.bindLabel));
    // With port 0 the kernel picks the port at bind, so the real one is read back here, in network
    // byte order.
    sockaddr_in bound{};
    socklen_t boundLen = sizeof bound;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    localPort_ = ntohs(bound.sin_port);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(errnoText("pipe"));
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    return true;
}

void UdpWorker::start(std::function<void()> body) {
    // Set before the thread exists, so a body that tests running() at once does not find false.
    running_ = true;
    thread_ = std::thread(std::move(body));
}

void UdpWorker::stop() {
    // The flag goes first: a thread busy reading sees it between datagrams, an idle one wakes.
    if (running_.exchange(false)) {
        // The byte is not read back, so wait() keeps returning Quit until the pipe is closed.
        const char byte = 0;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &byte, 1);
    }
    if (thread_.joinable())
        thread_.join();
    closeAll();
}

UdpWorker::Wake UdpWorker::wait(int timeoutMs) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? Wake::Idle : Wake::Quit;
    // The pipe is tested first, so a stop wins even when datagrams are waiting.
    if (ready > 0 && fds[1].revents)
        return Wake::Quit;
    if (ready > 0 && fds[0].revents)
        return Wake::Readable;
    return Wake::Idle;
}

void UdpWorker::closeAll() {
    // The -1 marks a descriptor as closed, so a second stop() or the destructor does not close a
    // number the system has since reused.
    for (int* fd : {&socket_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

} // namespace qelvo::wire
