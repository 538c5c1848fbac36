#pragma once

// The venue simulator: one UDP socket on loopback answering as the venue's devices would, with
// faults on demand. The network runs on its own thread; command() may be called from any thread.

#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/Endpoint.h"
#include "device/service/wire/KeyedLink.h"
#include "device/service/wire/Protocol.h"
#include "device/service/wire/UdpWorker.h"
#include "sim/Consoles.h"
#include "sim/Venue.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace qelvo::sim {

using Clock = std::chrono::steady_clock;

/**
 * Datagrams waiting to go out, beyond which new answers are dropped and counted: about ten answers
 * of a full 3,000-terminal venue, far more than a console's refresh or a delay keeps waiting, and
 * a few megabytes at most, however many requests arrive.
 */
inline constexpr std::size_t kMaxQueuedDatagrams = 32768;

struct SimOptions {
    wire::Endpoint listen;                 // must be loopback; port 0 picks a free one
    std::optional<wire::Endpoint> console; // where announcements go while no console was heard
    double loss = 0.0;
    std::uint64_t seed = 1;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds jitter{0};
    std::chrono::milliseconds restart{3000};
    std::chrono::milliseconds announcePeriod{1000};
    std::chrono::milliseconds consoleWindow = kConsoleWindow; // announced to while heard within it
    std::string charset = "GBK";
    std::size_t maxQueued = kMaxQueuedDatagrams;
    std::optional<wire::VenueKey> venueKey; // every device's key, unless the venue gives it another
    // With a venue key: version 3 (the key itself) or 4 (each device its own key derived from it,
    // and the console's public key for requests to every device).
    std::uint8_t keyedVersion = wire::kKeyedVersion;
    std::optional<wire::ConsolePublicKey> consoleKey;
    // Terminals are heard only through a base station that is online, not restarting, and on the
    // terminal's channel and communication password; off, every terminal is within reach.
    bool radio = false;
};

/** Datagrams sent to the same receiver in one go before the simulator lets it drain. */
inline constexpr int kBurstChunk = 256;

struct SimStats {
    std::uint64_t received = 0;
    std::uint64_t malformed = 0;
    std::uint64_t lostIn = 0; // dropped by the loss setting on the way in
    std::uint64_t sent = 0;
    std::uint64_t lostOut = 0;   // dropped by the loss setting on the way out
    std::uint64_t blocks = 0;    // phone-book blocks taken by handsets
    std::uint64_t queueFull = 0; // answers dropped because maxQueued were waiting to go out
    // Refused by the venue key's check, by wire::AuthError (none while kvsim has no key).
    std::array<std::uint64_t, wire::kAuthErrorCount> refused{};
};

class Simulator {
public:
    Simulator(SimOptions options, Venue venue);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    /** Binds and starts the network thread; false with a message for a refused or busy address. */
    bool start(std::string* error);
    void stop();
    std::uint16_t port() const { return worker_.localPort(); }

    /**
     * One control-channel line; returns the reply lines, the last "ok" or "error <why>".
     * Commands: list, stats, offline SERIAL, online SERIAL, add terminal|base_station JSON,
     * change SERIAL JSON, loss P [SERIAL], delay MS, quit.
     */
    std::vector<std::string> command(const std::string& line);
    bool quitRequested() const { return quit_; }

private:
    struct Outgoing {
        Clock::time_point at;
        std::uint64_t order;
        wire::Endpoint to;
        std::vector<std::uint8_t> bytes; // as encoded; sealed when it is sent, so counters follow the wire
        wire::KeyedLink* link;           // null: sent as it is (version 1), or by end
        wire::DeviceEnd* end;            // with keys per device: the sending device's own
        bool operator>(const Outgoing& o) const { return at != o.at ? at > o.at : order > o.order; }
    };
    /** Devices holding the same key hear and answer alike; each key is one sender on the wire. */
    struct KeyGroup {
        explicit KeyGroup(std::chrono::milliseconds consoleWindow) : consoles(consoleWindow) {}
        std::unique_ptr<wire::KeyedLink> link; // null: no key, version 1, or keys per device
        // Keys per device: the master the group's device keys are derived from, each device's end
        // (made when it first speaks or is spoken to) and the check of the console's signature.
        std::optional<wire::VenueKey> master;
        std::map<std::string, std::unique_ptr<wire::DeviceEnd>, std::less<>> ends;
        std::unique_ptr<wire::SignedCheck> signedCheck;
        ConsoleList consoles; // the consoles heard with this key
        std::size_t devices = 0;
    };
    struct Restart {
        Clock::time_point until;
        BsCfg cfg;
    };

    /** The group of devices holding key, made when it is the first such device. */
    std::size_t groupFor(DeviceKey key);
    /** "add": one device as a venue file gives it, joining the venue at once; "ok" or "error <why>". */
    std::string add(const std::string& kind, const std::string& object);
    /** "change": settings set at the device itself; "ok" or "error <why>". */
    std::string change(const std::string& serial, const std::string& object);
    void run();
    void receiveAll(Clock::time_point now);
    /** Opens for the group; a datagram sealed for one device names it in addressee. */
    bool open(std::size_t group, std::span<const std::uint8_t> datagram, wire::Message& message,
              std::optional<std::string>& addressee);
    void handle(const wire::Message& message, const wire::Endpoint& from, Clock::time_point now,
                std::size_t group, const std::optional<std::string>& addressee);
    /** The group's key by serial: whose group it is in, or none when no device has it. */
    std::optional<std::size_t> groupOfSerial(std::string_view serial);
    wire::DeviceEnd* endOf(std::size_t group, std::string_view serial);
    void keyGroup(KeyGroup& group, const wire::VenueKey& key);
    void tick(Clock::time_point now);
    void flush(Clock::time_point now);
    bool lose(std::optional<double> deviceLoss);
    void reply(const wire::Message& message, const wire::Endpoint& to, Clock::time_point now,
               std::optional<double> deviceLoss, std::size_t group, std::string_view device);
    void announce(const SimBaseStation& bs, Clock::time_point now);
    bool restarting(const SimBaseStation& bs) const;
    /** Whether the console can reach the terminal over the base stations' radio. */
    bool withinReach(const SimTerminal& t) const;
    SimBaseStation* findBs(std::string_view serial);
    SimTerminal* findTerminal(std::string_view serial);
    std::size_t groupOf(const SimBaseStation& bs) const;
    std::size_t groupOf(const SimTerminal& t) const;

    SimOptions options_;
    wire::UdpWorker worker_;
    std::atomic<bool> quit_{false};

    std::mutex mutex_; // guards everything below
    Venue venue_;
    std::map<std::string, Restart> restarts_;
    std::vector<KeyGroup> groups_; // 0: the venue's key (or none)
    std::vector<std::size_t> bsGroups_, terminalGroups_;
    std::optional<std::size_t> unkeyed_; // the group of the devices without a key, once there is one
    Clock::time_point nextAnnounce_{};
    std::priority_queue<Outgoing, std::vector<Outgoing>, std::greater<>> queue_;
    std::uint64_t order_ = 0;
    std::mt19937_64 rng_;
    SimStats stats_;
};

} // namespace qelvo::sim
