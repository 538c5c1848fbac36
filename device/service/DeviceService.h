#pragma once

// The device service behind both C libraries: one UDP socket, one receive thread, the online
// tables. The C functions wrap one process-wide instance; tests build their own on free ports.

#include "Endpoint.h"
#include "InstallationRanges.h"
#include "Protocol.h"
#include "UdpWorker.h"
#include "records.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qelvo::svc {

using Clock = std::chrono::steady_clock;

/** A base station counts as online while it was heard within this window. */
inline constexpr std::chrono::milliseconds kBsOnlineWindow{3000};
/** Room for a burst of 3000 terminal reports (each costs about 1 KiB of kernel buffer). */
inline constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

/**
 * A venue has at most 3000 terminals; the tables stop taking new serials well beyond that, so a
 * flood of invented serials cannot grow them without bound. Known serials always update.
 */
inline constexpr std::size_t kMaxTerminals = 8192;
inline constexpr std::size_t kMaxBaseStations = 1024;

inline constexpr std::uint32_t kDesktopIdMin = ranges::DesktopIdMin;
inline constexpr std::uint32_t kDesktopIdMax = ranges::DesktopIdMax;
inline constexpr std::uint32_t kHandsetIdMin = ranges::HandsetIdMin;
inline constexpr std::uint32_t kHandsetIdMax = ranges::HandsetIdMax;

struct ServiceOptions {
    wire::Endpoint device;               // every request goes here
    std::optional<wire::Endpoint> local; // bind address; unset: loopback or any, to match device
    std::chrono::milliseconds bsOnlineWindow = kBsOnlineWindow;
    std::function<Clock::time_point()> now; // unset: the steady clock
    int receiveBufferBytes = kReceiveBufferBytes;
};

/** Counters of what the receive thread saw. */
struct ServiceStats {
    std::uint64_t received = 0;  // datagrams read from the socket
    std::uint64_t delivered = 0; // reports that reached the tables and the callback
    std::uint64_t foreign = 0;   // from a sender outside the device address, dropped unread
    std::uint64_t ignored = 0;   // well-formed, but a request type the console does not take
    std::uint64_t overflow = 0;  // a new serial while the table was full, dropped
    std::array<std::uint64_t, wire::kDecodeErrorCount> malformed{}; // dropped, by DecodeError

    std::uint64_t droppedTotal() const;
};

using BsReportFn = std::function<void(const char* serial, const BsCfg& cfg)>;
using TerminalReportFn = std::function<void(const TerminalCfg& cfg)>;

/** Which senders are taken as devices: the device address itself, or a broadcast's subnet. */
class SenderFilter {
public:
    explicit SenderFilter(const wire::Endpoint& device);
    bool accepts(std::uint32_t address) const; // network order
    bool broadcast() const { return broadcast_; }

private:
    struct Net {
        std::uint32_t address; // host order
        std::uint32_t mask;    // host order
    };
    std::vector<Net> nets_;
    bool broadcast_ = false;
};

class DeviceService {
public:
    explicit DeviceService(ServiceOptions options);
    ~DeviceService();
    DeviceService(const DeviceService&) = delete;
    DeviceService& operator=(const DeviceService&) = delete;

    /** Opens the socket and starts the receive thread; a second call does nothing and succeeds. */
    bool start(std::string* error = nullptr);
    void stop();
    bool running() const { return worker_.running(); }
    std::uint16_t localPort() const { return worker_.localPort(); }
    /** The receive buffer the system granted; below options.receiveBufferBytes when it is capped. */
    int receiveBufferBytes() const { return worker_.receiveBufferBytes(); }
    const wire::Endpoint& device() const { return options_.device; }

    /** Report callbacks run on the receive thread after the tables were updated. */
    void setBsCallback(BsReportFn callback);
    void setTerminalCallback(TerminalReportFn callback);

    // Requests: true when the datagram was handed to the network.
    bool sendBsDiscovery();
    bool sendBsWrite(const char* serial, const BsCfg& cfg);
    bool sendTerminalDiscovery(std::uint16_t seq);
    bool sendTerminalDiscovery(std::uint16_t seq, const char* serial);
    bool sendTerminalWrite(const TerminalCfg& cfg);
    bool sendPhoneBookBlock(std::uint16_t index,
                            std::span<const std::uint8_t, wire::kPhoneBookBlockSize> data);

    // Online tables.
    void forgetAllBs();
    bool findBs(const char* serial, BsCfg& out) const;
    std::size_t onlineBsCount() const;
    void forgetAllTerminals();
    void forgetTerminal(const char* serial);
    bool findTerminal(const char* serial, TerminalCfg& out) const;
    /** Online terminals with minId <= Id <= maxId, in ascending ID order (then serial). */
    std::vector<TerminalCfg> terminals(std::uint32_t minId, std::uint32_t maxId) const;

    ServiceStats stats() const;

private:
    struct BsEntry {
        BsCfg cfg;
        Clock::time_point heard;
    };

    Clock::time_point now() const;
    bool send(const wire::Message& message);
    void run();
    void drainSocket();
    void handleDatagram(std::span<const std::uint8_t> datagram, const wire::Endpoint& from);
    void countOverflow();

    ServiceOptions options_;
    SenderFilter filter_;
    wire::UdpWorker worker_;
    std::mutex startMutex_;

    mutable std::mutex tablesMutex_;
    std::map<std::string, BsEntry> bs_;
    std::map<std::string, TerminalCfg> terminals_;

    mutable std::mutex callbackMutex_;
    BsReportFn bsCallback_;
    TerminalReportFn terminalCallback_;

    mutable std::mutex statsMutex_;
    ServiceStats stats_;
};

} // namespace qelvo::svc
