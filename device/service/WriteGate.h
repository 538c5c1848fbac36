#pragma once

// The optional PIN for writes. Off unless a PIN is set; then every write through the libraries
// (settings, bulk runs, plans, moves, undo, phone-book changes and downloads) waits for it, once
// per 10 minutes of use, and five wrong tries lock writes for 5 minutes. Only the PIN's hash is
// kept (libsodium's crypto_pwhash_str, Argon2id), in a file of its own under the key files' rules.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qelvo::svc {

/** A PIN given is good while writes follow each other within this. */
inline constexpr std::chrono::minutes kPinWindow{10};
inline constexpr int kPinTries = 5;
inline constexpr std::chrono::minutes kPinLockout{5};
/** A PIN longer than this is not a PIN (and would only slow the hash). */
inline constexpr std::size_t kMaxPinBytes = 64;

class WriteGate {
public:
    using Clock = std::chrono::steady_clock;
    /**
     * hash: crypto_pwhash_str's text, empty for no PIN. problem: why a PIN file that is there
     * cannot be used; writes are then refused with it, not let through.
     */
    explicit WriteGate(std::string hash = {}, std::string problem = {},
                       std::function<Clock::time_point()> now = {});

    struct State {
        bool required = false; // a PIN is set (or its file cannot be used)
        bool open = false;     // writes go without asking now
        int triesLeft = kPinTries;
        std::chrono::seconds lockedFor{0}; // while locked: how long still
        std::string problem;               // the PIN file cannot be used: why
    };
    State state() const;

    enum class Unlock { Granted, Wrong, Locked, Unusable };
    /** Checks a PIN; a wrong one counts, the fifth in a row locks. Locked: not even checked. */
    Unlock unlock(std::string_view pin);
    /** A write about to leave: true when it may (no PIN, or one given within the window, renewed). */
    bool pass();
    /**
     * Keeps the wrong tries and the lock in path (0600) as well, so that they hold for every
     * program of the user: each qelvoctl run is a process of its own, and five fresh tries a run
     * would let a script guess on. Reads it before each try; a try of another program between the
     * read and the write may go uncounted.
     */
    void keepTriesIn(std::string path);

private:
    Clock::time_point now() const { return now_ ? now_() : Clock::now(); }
    void loadTries();
    void saveTries() const;

    mutable std::mutex mutex_;
    std::string hash_;
    std::string problem_;
    std::function<Clock::time_point()> now_;
    bool granted_ = false;
    Clock::time_point lastUse_{};
    int wrong_ = 0;
    Clock::time_point lockedUntil_{};
    std::string triesPath_;
};

/** crypto_pwhash_str of pin (interactive limits); false when it is empty, too long or the hash failed. */
bool hashPin(std::string_view pin, std::string& hash);

/** The hash from its file (mode 0600, the user's own, at most crypto_pwhash_STRBYTES); "" if none. */
struct PinFile {
    std::string hash;    // empty: no PIN
    std::string problem; // the file is there but cannot be used
};
PinFile readPinFile(const std::string& path);
/** Writes pin's hash to path (0600, replacing the old one at once); an empty pin removes the file. */
bool writePinFile(const std::string& path, std::string_view pin, std::string* error);

} // namespace qelvo::svc
