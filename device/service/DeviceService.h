#pragma once

// The device service behind both C libraries: one UDP socket, one receive thread, the online
// tables. The C functions wrap one process-wide instance; tests build their own on free ports.

#include "Endpoint.h"
#include "InstallationRanges.h"
#include "KeyedLink.h"
#include "Protocol.h"
#include "UdpWorker.h"
#include "records.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qelvo::svc {

using Clock = std::chrono::steady_clock;

/** Datagrams read with one system call. */
inline constexpr std::size_t kReceiveBatch = 32;

/** A base station counts as online while it was heard within this window. */
inline constexpr std::chrono::milliseconds kBsOnlineWindow{3000};
/**
 * After a write, a base station's reports are not taken until it has been silent this long (it
 * announces every second, so a longer silence is its restart) or the hold-off has passed since
 * the write: reports that were on their way when it was written carry its old settings.
 */
inline constexpr std::chrono::milliseconds kBsRestartSilence{1200};
inline constexpr std::chrono::milliseconds kBsWriteHoldOff{10000};
/** Room for a burst of 3000 terminal reports (each costs about 1 KiB of kernel buffer). */
inline constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

/**
 * A venue has at most 3000 terminals; the tables stop growing well beyond that, so a flood of
 * invented serials cannot grow them without bound. Known serials always update. When a table is
 * full, a base station past its online window gives way to a new one, and a terminal that has not
 * answered the running discovery gives way to one that does (least recently heard first).
 */
inline constexpr std::size_t kMaxTerminals = 8192;
inline constexpr std::size_t kMaxBaseStations = 1024;

/**
 * Discovery requests that follow each other within this gap make one discovery run (a refresh
 * asks every 400 ms, the phone-book download every second); its answers are taken as its own
 * until this long after the last request.
 */
inline constexpr std::chrono::milliseconds kDiscoveryRunGap{3000};
/**
 * While senders the filter refuses keep arriving, the interfaces are looked at again at most this
 * often: an interface that comes up after the start makes its subnet's answers welcome.
 */
inline constexpr std::chrono::milliseconds kFilterRebuildInterval{1000};
/** The run remembers this many of its latest request numbers. */
inline constexpr std::size_t kMaxRunSeqs = 64;

inline constexpr std::uint32_t kDesktopIdMin = ranges::DesktopIdMin;
inline constexpr std::uint32_t kDesktopIdMax = ranges::DesktopIdMax;
inline constexpr std::uint32_t kHandsetIdMin = ranges::HandsetIdMin;
inline constexpr std::uint32_t kHandsetIdMax = ranges::HandsetIdMax;

/** One IPv4 address of a local interface. */
struct NetInterface {
    std::uint32_t address = 0; // host order
    std::uint32_t netmask = 0; // host order
    bool broadcast = false;    // the interface can broadcast (IFF_BROADCAST)
};
using InterfaceList = std::function<std::vector<NetInterface>()>;

/** The IPv4 addresses of this host's interfaces as the system lists them now. */
std::vector<NetInterface> systemInterfaces();

struct ServiceOptions {
    wire::Endpoint device;               // every request goes here
    std::optional<wire::Endpoint> local; // bind address; unset: loopback or any, to match device
    std::chrono::milliseconds bsOnlineWindow = kBsOnlineWindow;
    std::chrono::milliseconds bsRestartSilence = kBsRestartSilence;
    std::chrono::milliseconds bsWriteHoldOff = kBsWriteHoldOff;
    std::function<Clock::time_point()> now; // unset: the steady clock
    int receiveBufferBytes = kReceiveBufferBytes;
    InterfaceList interfaces;               // unset: systemInterfaces()
    std::optional<wire::VenueKey> venueKey; // set: every datagram is sealed and checked (version 2)
};

/** Counters of what the receive thread saw; every datagram that was refused is counted once. */
struct ServiceStats {
    std::uint64_t received = 0;          // datagrams read from the socket
    std::uint64_t delivered = 0;         // reports that reached the tables and the callback
    std::uint64_t foreign = 0;           // from an address outside the device address, dropped unread
    std::uint64_t foreignPort = 0;       // from an accepted address but not the device port, dropped unread
    std::uint64_t ignored = 0;           // well-formed, but a request type the console does not take
    std::uint64_t bsTableFull = 0;       // a new base station while every slot was online, dropped
    std::uint64_t bsHeldAfterWrite = 0;  // from a written base station before its restart, dropped
    std::uint64_t terminalTableFull = 0; // a new terminal while the table was full, dropped
    std::uint64_t bsEvicted = 0;         // base stations past their window that gave way to a new one
    std::uint64_t terminalsEvicted = 0;  // terminals outside the running discovery that gave way
    std::uint64_t filterRebuilds = 0;    // the sender filter built again from the interfaces
    std::array<std::uint64_t, wire::kDecodeErrorCount> malformed{}; // dropped, by DecodeError
    std::array<std::uint64_t, wire::kAuthErrorCount> refused{};     // by the venue key, by AuthError

    std::uint64_t droppedTotal() const;
    ServiceStats& operator+=(const ServiceStats& other);
};

using BsReportFn = std::function<void(const char* serial, const BsCfg& cfg)>;
using TerminalReportFn = std::function<void(const TerminalCfg& cfg)>;
/** A base station held after a write was taken again: its restart is over. */
using BsReturnFn = std::function<void(const std::string& serial)>;

/**
 * Which senders are taken as devices: the device address and port itself, or for a broadcast
 * address any address on the subnets it reaches, from the device port.
 */
class SenderFilter {
public:
    SenderFilter(const wire::Endpoint& device, const std::vector<NetInterface>& interfaces);
    bool acceptsAddress(std::uint32_t address) const; // network order
    bool accepts(const wire::Endpoint& from) const {
        return from.port == port_ && acceptsAddress(from.address);
    }
    bool broadcast() const { return broadcast_; }

private:
    struct Net {
        std::uint32_t address; // host order
        std::uint32_t mask;    // host order
    };
    std::vector<Net> nets_;
    std::uint16_t port_ = 0;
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
    /**
     * Runs on the receive thread, before the report callback, when the first report taken from a
     * base station after its write ends the write hold; it must only hand over.
     */
    void setBsReturnCallback(BsReturnFn callback);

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
    /** How many terminals() would return, without copying them. */
    std::size_t terminalCount(std::uint32_t minId, std::uint32_t maxId) const;

    ServiceStats stats() const;

private:
    // Each table keeps its serials in the order they were last heard, oldest first, so the entry
    // that gives way is found without a walk over the table.
    using HeardOrder = std::list<std::pair<std::uint64_t, const std::string*>>; // heard count, key
    struct BsEntry {
        BsCfg cfg;
        Clock::time_point heard;
        HeardOrder::iterator order;
    };
    struct TerminalEntry {
        TerminalCfg cfg;
        std::uint64_t run = 0; // the discovery run it last answered
        HeardOrder::iterator order;
    };
    struct BsHold {
        Clock::time_point written;
        Clock::time_point heard; // the write, or the last report since
    };
    enum class Taken { Yes, TableFull, Held };

    Clock::time_point now() const;
    bool send(const wire::Message& message);
    /** Builds the sender filter again from the interfaces as they are now. */
    void rebuildFilter();
    /** Whether the filter takes this sender, looking at the interfaces again if it is time. */
    bool accepted(const wire::Endpoint& from, bool* addressAccepted);
    void run();
    void drainSocket();
    void handleDatagram(std::span<const std::uint8_t> datagram, const wire::Endpoint& from);
    Taken takeBsReport(const std::string& key, const BsCfg& cfg, bool& returned);
    Taken takeTerminalReport(const std::string& key, std::uint16_t seq, const TerminalCfg& cfg);
    void noteDiscoveryRequest(std::uint16_t seq);
    void startDiscoveryRun(); // callers hold tablesMutex_
    bool inRunningDiscovery(std::uint16_t seq, Clock::time_point t) const;
    void eraseTerminal(std::map<std::string, TerminalEntry>::iterator it);
    template <typename Fn> void count(Fn fn) {
        std::lock_guard lock(statsMutex_);
        fn(stats_);
    }
    // Counts of the receive thread go to pendingStats_ and reach stats() once a batch, and before
    // every callback, so a caller woken by a callback sees every datagram up to it counted.
    template <typename Fn> void tally(Fn fn) { fn(pendingStats_); }
    void flushStats();

    ServiceOptions options_;
    std::vector<NetInterface> interfaces() const;

    mutable std::mutex filterMutex_;
    SenderFilter filter_;
    Clock::time_point filterBuilt_;
    wire::UdpWorker worker_;
    std::mutex startMutex_;
    std::unique_ptr<wire::KeyedLink> link_; // with a venue key only
    std::vector<std::uint8_t> opened_;      // the receive thread's unsealed datagram

    mutable std::mutex tablesMutex_;
    std::map<std::string, BsEntry> bs_;
    HeardOrder bsOrder_;
    std::map<std::string, BsHold> bsHolds_;
    std::map<std::string, TerminalEntry> terminals_;
    HeardOrder answeredRun_; // terminals that answered the current run
    HeardOrder otherTerminals_;
    std::uint64_t heardCount_ = 0;
    std::uint64_t runId_ = 0;
    std::vector<std::uint16_t> runSeqs_;
    Clock::time_point lastDiscoveryRequest_{};

    mutable std::mutex callbackMutex_;
    BsReportFn bsCallback_;
    TerminalReportFn terminalCallback_;
    BsReturnFn bsReturnCallback_;

    BsReportFn batchBsCallback_;             // receive thread only
    BsReturnFn batchBsReturnCallback_;       // receive thread only
    TerminalReportFn batchTerminalCallback_; // receive thread only
    ServiceStats pendingStats_;              // receive thread only

    mutable std::mutex statsMutex_;
    ServiceStats stats_;
};

} // namespace qelvo::svc
