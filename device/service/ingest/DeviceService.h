#pragma once

// The device service behind both C libraries: one UDP socket, one receive thread (with a venue key,
// an opener thread behind it), the online tables. The C functions wrap one process-wide instance;
// tests build their own on free ports. The parts it is made of are pure state or thread-safe on
// their own: the sender filter and its interface watch, the base-station table, the terminal table
// with its discovery run; what is here is the socket thread, the datagram's way through those
// parts, the requests and the counts.

#include "device/api/InstallationRanges.h"
#include "device/api/records.h"
#include "device/service/ingest/BatchRing.h"
#include "device/service/ingest/SenderFilter.h"
#include "device/service/ingest/ServiceStats.h"
#include "device/service/tables/BsTable.h"
#include "device/service/tables/TerminalTable.h"
#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/Endpoint.h"
#include "device/service/wire/KeyedLink.h"
#include "device/service/wire/Protocol.h"
#include "device/service/wire/UdpWorker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace qelvo::svc {

/** Datagrams read with one system call. */
inline constexpr std::size_t kReceiveBatch = 64;
/**
 * With a venue key, batches read and not yet opened: enough for the opener to keep busy while the
 * receive thread reads the next; when all are full the receive thread waits and the socket's buffer
 * holds the rest.
 */
inline constexpr std::size_t kOpenerRing = 8;
/** Room for a burst of 3000 terminal reports (each costs about 1 KiB of kernel buffer). */
inline constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
/**
 * Base stations announce to the consoles heard within the last minute. A console that has sent
 * nothing for this long asks for them again, so that it stays heard while it only listens.
 */
inline constexpr std::chrono::milliseconds kHelloInterval{20000};

inline constexpr std::uint32_t kDesktopIdMin = ranges::DesktopIdMin;
inline constexpr std::uint32_t kDesktopIdMax = ranges::DesktopIdMax;
inline constexpr std::uint32_t kHandsetIdMin = ranges::HandsetIdMin;
inline constexpr std::uint32_t kHandsetIdMax = ranges::HandsetIdMax;

struct ServiceOptions {
    wire::Endpoint device;               // every request goes here
    std::optional<wire::Endpoint> local; // bind address; unset: loopback or any, to match device
    std::chrono::milliseconds bsOnlineWindow = kBsOnlineWindow;
    std::chrono::milliseconds bsRestartSilence = kBsRestartSilence;
    std::chrono::milliseconds bsWriteHoldOff = kBsWriteHoldOff;
    std::function<Clock::time_point()> now; // the tables' clock; unset: the steady clock
    int receiveBufferBytes = kReceiveBufferBytes;
    InterfaceList interfaces;               // unset: systemInterfaces()
    std::optional<wire::VenueKey> venueKey; // set: every datagram is sealed and checked
    // With a venue key: version 3 (one key for all) or 4 (keys per device, signed requests to all,
    // which need the signing key).
    std::uint8_t keyedVersion = wire::kKeyedVersion;
    std::optional<wire::SigningSeed> signingKey;
    std::chrono::milliseconds helloInterval = kHelloInterval; // zero: never asked unprompted
};

using BsReportFn = std::function<void(const char* serial, const BsCfg& cfg)>;
using TerminalReportFn = std::function<void(const TerminalCfg& cfg)>;
/** A base station held after a write was taken again: its restart is over. */
using BsReturnFn = std::function<void(const std::string& serial)>;
/**
 * Around the report callbacks of one batch read together: Begin before the first; after the last,
 * EndMore when the read was full (more is likely waiting: another batch follows, or a lone End when
 * none came), else End.
 */
enum class BatchPhase { Begin, End, EndMore };
using ReportBatchFn = std::function<void(BatchPhase phase)>;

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
    /** Why the last start() failed, as the system's errno; 0 when it did not. */
    int startErrno() const { return worker_.openErrno(); }
    const wire::Endpoint& device() const { return options_.device; }

    /**
     * Report callbacks run after the tables were updated, in arrival order, on one thread: the
     * receive thread, or with a venue key the opener thread.
     */
    void setBsCallback(BsReportFn callback);
    void setTerminalCallback(TerminalReportFn callback);
    /**
     * Runs on the reports' thread, before the report callback, when the first report taken from a
     * base station after its write ends the write hold; it must only hand over.
     */
    void setBsReturnCallback(BsReturnFn callback);
    /**
     * Runs on the reports' thread around each batch that delivers a report: before its first report
     * callback and after its last (see BatchPhase). A burst's calls, up to its End, go to the same
     * function; a new one is called from the next burst on.
     */
    void setReportBatchCallback(ReportBatchFn callback);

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
    /** The system's error number of the last request that could not be sent; 0 after one that was. */
    int lastSendError() const { return lastSendError_.load(); }

private:
    Clock::time_point now() const;
    bool send(const wire::Message& message);
    std::atomic<int> lastSendError_{0};
    /** Builds the sender filter again from the interfaces as they are now. */
    void rebuildFilter();
    void filterRebuilt(bool broadcast);
    /** Whether the filter takes this sender, looking at the interfaces again if it is time. */
    bool accepted(const wire::Endpoint& from, bool* addressAccepted, Clock::time_point t);
    /** Ends the receive thread, then the opener; the lock of start() is held. */
    void stopThreads();
    void run();
    /** How long the receive thread may wait before the next hello is due; -1: never. */
    int helloWaitMs() const;
    void sayHelloIfDue();
    void drainSocket();
    // A batch read at once goes through in three steps: each datagram filtered, opened and decoded;
    // the reports taken by the tables, each table locked once; the callbacks, in arrival order.
    // With a venue key the receive thread only reads and filters, and the opener thread does the
    // rest batch by batch, so that the cipher's time and the kernel's receive overlap.
    bool acceptedNow(const wire::Endpoint& from, Clock::time_point t, ServiceStats& counts);
    void readDatagram(std::span<const std::uint8_t> datagram);
    void openBatches();
    void takeArrivals(Clock::time_point t);
    /** more: the read was full, and the burst's End comes with a later batch or closeBurst(). */
    void deliverArrivals(bool more = false);
    void closeBurst();
    void noteDiscoveryRequest(std::uint16_t seq);
    template <typename Fn> void count(Fn fn) {
        std::lock_guard lock(statsMutex_);
        fn(stats_);
    }
    // Counts of the reports' thread go to pendingStats_ (with a venue key, the receive thread's go
    // with their batch) and reach stats() once a batch, before its callbacks, so a caller woken by a
    // callback sees every datagram up to it counted.
    template <typename Fn> void tally(Fn fn) { fn(pendingStats_); }
    void flushStats();
    void publish(const ServiceStats& counts);

    /** A report of the batch being read: decoded, then taken by its table, then delivered. */
    struct Arrival {
        wire::Message message;
        std::string serial;   // a base station's, as its callbacks are given it
        std::size_t hash = 0; // a terminal's serial's, for its table
        bool taken = false;
        bool released = false; // the report ended a base station's write hold
    };
    class Arrivals {
    public:
        Arrival& next() {
            Arrival& a = slots_[count_++];
            a.taken = a.released = false;
            return a;
        }
        void drop() { --count_; }
        void clear() { count_ = 0; }
        bool empty() const { return count_ == 0; }
        Arrival* begin() { return slots_.data(); }
        Arrival* end() { return slots_.data() + count_; }
        const Arrival* begin() const { return slots_.data(); }
        const Arrival* end() const { return slots_.data() + count_; }

    private:
        std::array<Arrival, kReceiveBatch> slots_;
        std::size_t count_ = 0;
    };

    /** Datagrams read by one recvmmsg; with a venue key, one slot of the ring to the opener. */
    struct ReadBatch {
        std::array<std::array<std::uint8_t, wire::kMaxDatagramSize>, kReceiveBatch> buffers;
        std::array<std::span<const std::uint8_t>, kReceiveBatch> accepted; // the filter's, in order
        std::size_t acceptedCount = 0;
        Clock::time_point t{};
        ServiceStats counts; // what the receive thread counted of the batch
    };

    ServiceOptions options_;
    InterfaceWatch watch_;
    std::uint64_t filterGeneration_ = 0; // receive thread only, as filter_
    SenderFilter filter_;                // the watch's filter as of filterGeneration_
    wire::UdpWorker worker_;
    std::mutex startMutex_;
    std::unique_ptr<wire::KeyedLink> link_;          // with a venue key of version 3 only
    std::unique_ptr<wire::ConsoleLink> consoleLink_; // with a venue key of version 4 only
    bool sealed() const { return link_ || consoleLink_; }
    bool sendBytes(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> opened_; // the reports' thread's unsealed datagram
    // With a venue key only: the batches between the receive thread and the opener thread.
    std::unique_ptr<BatchRing<ReadBatch, kOpenerRing>> ring_;
    std::thread opener_;
    // The hello keeps to the network's time, not to the tables' clock (options_.now).
    std::atomic<Clock::rep> lastSent_{0}; // the last datagram handed to the network
    Clock::time_point lastHello_{};       // receive thread only

    mutable std::mutex bsMutex_;
    BsTable bs_;
    mutable std::mutex terminalsMutex_;
    TerminalTable terminals_;

    mutable std::mutex callbackMutex_;
    BsReportFn bsCallback_;
    TerminalReportFn terminalCallback_;
    BsReturnFn bsReturnCallback_;
    ReportBatchFn reportBatchCallback_;

    // The reports' thread only: the receive thread, or with a venue key the opener.
    BsReportFn batchBsCallback_;
    BsReturnFn batchBsReturnCallback_;
    TerminalReportFn batchTerminalCallback_;
    ReportBatchFn batchReportBatchCallback_;
    bool burstOpen_ = false; // an EndMore went to batchReportBatchCallback_, and its End has not
    ServiceStats pendingStats_;
    Arrivals arrivals_;

    mutable std::mutex statsMutex_;
    ServiceStats stats_;
};

} // namespace qelvo::svc
