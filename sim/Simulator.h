#pragma once

// The venue simulator: one UDP socket on loopback answering as the venue's devices would, with
// faults on demand. The network runs on its own thread; command() may be called from any thread.

#include "Endpoint.h"
#include "Protocol.h"
#include "UdpWorker.h"
#include "Venue.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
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
    std::optional<wire::Endpoint> console; // where announcements go before any request arrived
    double loss = 0.0;
    std::uint64_t seed = 1;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds jitter{0};
    std::chrono::milliseconds restart{3000};
    std::chrono::milliseconds announcePeriod{1000};
    std::string charset = "GBK";
    std::size_t maxQueued = kMaxQueuedDatagrams;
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
     * Commands: list, stats, offline SERIAL, online SERIAL, loss P [SERIAL], delay MS, quit.
     */
    std::vector<std::string> command(const std::string& line);
    bool quitRequested() const { return quit_; }

private:
    struct Outgoing {
        Clock::time_point at;
        std::uint64_t order;
        wire::Endpoint to;
        std::vector<std::uint8_t> bytes;
        bool operator>(const Outgoing& o) const { return at != o.at ? at > o.at : order > o.order; }
    };
    struct Restart {
        Clock::time_point until;
        BsCfg cfg;
    };

    void run();
    void receiveAll(Clock::time_point now);
    void handle(const wire::Message& message, const wire::Endpoint& from, Clock::time_point now);
    void tick(Clock::time_point now);
    void flush(Clock::time_point now);
    bool lose(std::optional<double> deviceLoss);
    void reply(const wire::Message& message, const wire::Endpoint& to, Clock::time_point now,
               std::optional<double> deviceLoss);
    void announce(const SimBaseStation& bs, Clock::time_point now);
    bool restarting(const SimBaseStation& bs) const;
    SimBaseStation* findBs(std::string_view serial);
    SimTerminal* findTerminal(std::string_view serial);

    SimOptions options_;
    wire::UdpWorker worker_;
    std::atomic<bool> quit_{false};

    std::mutex mutex_; // guards everything below
    Venue venue_;
    std::map<std::string, Restart> restarts_;
    std::optional<wire::Endpoint> lastConsole_;
    Clock::time_point nextAnnounce_{};
    std::priority_queue<Outgoing, std::vector<Outgoing>, std::greater<>> queue_;
    std::uint64_t order_ = 0;
    std::mt19937_64 rng_;
    SimStats stats_;
};

} // namespace qelvo::sim
