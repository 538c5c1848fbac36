#pragma once

// A bound UDP socket with one thread that polls it, and a wake pipe that ends the thread's wait,
// so that stop() returns promptly however quiet or busy the network is. Shared by the device
// service and the simulator; what the thread does with the socket is theirs.

#include "device/service/wire/Endpoint.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace qelvo::wire {

struct UdpSocketOptions {
    Endpoint local;                  // the bind address; port 0 picks a free one
    int receiveBufferBytes = 0;      // 0: the system's default
    bool forceReceiveBuffer = false; // try past the system's cap first (needs the right to)
    int sendBufferBytes = 0;         // 0: the system's default
    bool broadcast = false;
    std::string bindLabel; // starts the message when bind fails; empty: "bind <local>"
};

class UdpWorker {
public:
    /** What wait() saw. */
    enum class Wake {
        Readable, // the socket has something to read
        Idle,     // the timeout passed, or a signal interrupted the wait
        Quit,     // stop() was called, or polling failed: the thread should end
    };

    UdpWorker() = default;
    ~UdpWorker();
    UdpWorker(const UdpWorker&) = delete;
    UdpWorker& operator=(const UdpWorker&) = delete;

    /**
     * Opens a non-blocking socket, sizes its buffers, binds it and makes the wake pipe. On failure
     * error tells which step failed and nothing stays open.
     */
    bool open(const UdpSocketOptions& options, std::string* error);
    /** Runs body on the worker thread; running() is true from here until stop(). */
    void start(std::function<void()> body);
    /** Wakes the thread, joins it and closes the socket and the pipe; does nothing when closed. */
    void stop();

    bool running() const { return running_; }
    int socket() const { return socket_; }
    /** The port bound by the last open(); kept after stop(). */
    std::uint16_t localPort() const { return localPort_; }
    /** The receive buffer the system granted, as usable bytes. */
    int receiveBufferBytes() const { return receiveBufferBytes_; }
    /** The system's errno of the step that made the last open() fail; 0 after one that worked. */
    int openErrno() const { return openErrno_; }

    /** On the worker thread: waits up to timeoutMs (-1: without limit) for a datagram or stop(). */
    Wake wait(int timeoutMs);

private:
    void closeAll();

    int socket_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t localPort_ = 0;
    int receiveBufferBytes_ = 0;
    int openErrno_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace qelvo::wire
