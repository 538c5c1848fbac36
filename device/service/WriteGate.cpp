/*
 * Holds writes back until a PIN matching the stored hash has been given. unlock checks a PIN and
 * starts a grant, pass tests and renews that grant for each write, and state reports without
 * changing anything. One mutex guards the grant, the wrong-try count and the lock; loadTries and
 * saveTries expect it held. Deadlines live on the gate's own clock in memory and on the wall clock
 * in the tries file. The free functions make the hash and keep it in its file, whose hash and
 * problem are the two strings a gate is built from.
 */
#include "device/service/WriteGate.h"

#include "device/text/RegularFile.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace qelvo::svc {

WriteGate::WriteGate(std::string hash, std::string problem, std::function<Clock::time_point()> now)
    : hash_(std::move(hash)), problem_(std::move(problem)), now_(std::move(now)) {}

WriteGate::State WriteGate::state() const {
    std::lock_guard lock(mutex_);
    State s;
    // A problem alone makes the PIN required and keeps open false, so an unusable PIN file closes
    // the gate instead of switching it off.
    s.required = !hash_.empty() || !problem_.empty();
    s.problem = problem_;
    const Clock::time_point t = now();
    s.open = !s.required || (problem_.empty() && granted_ && t - lastUse_ < kPinWindow);
    s.triesLeft = kPinTries - wrong_;
    // Rounded up, so a lock with 0.2 seconds left shows 1 and a running lock never reads as zero.
    if (t < lockedUntil_)
        s.lockedFor = std::chrono::ceil<std::chrono::seconds>(lockedUntil_ - t);
    return s;
}

WriteGate::Unlock WriteGate::unlock(std::string_view pin) {
    std::lock_guard lock(mutex_);
    if (!problem_.empty())
        return Unlock::Unusable;
    if (hash_.empty())
        return Unlock::Granted;
    // Loaded before the lock is tested, so that a lock another program has written also stops this
    // try.
    loadTries();
    const Clock::time_point t = now();
    if (t < lockedUntil_)
        return Unlock::Locked;
    // Without the reset the count would go from 5 to 6 on the next wrong PIN and lock again at
    // once.
    if (wrong_ >= kPinTries)
        wrong_ = 0; // the lock is over: five more tries
    // An overlong PIN is not hashed but still counts as a wrong try, and so does a failed
    // sodium_init.
    if (pin.size() <= kMaxPinBytes && sodium_init() >= 0 &&
        crypto_pwhash_str_verify(hash_.c_str(), pin.data(), pin.size()) == 0) {
        granted_ = true;
        lastUse_ = t;
        wrong_ = 0;
        saveTries();
        return Unlock::Granted;
    }
    // A wrong PIN also ends a grant that was still running.
    granted_ = false;
    // The fourth wrong try in a row returns Wrong; the fifth makes 5 >= 5, sets the lock and
    // already returns Locked.
    const bool locks = ++wrong_ >= kPinTries;
    if (locks)
        lockedUntil_ = t + kPinLockout;
    // Must follow the setting of lockedUntil_, from which the saved lock time is worked out.
    saveTries();
    return locks ? Unlock::Locked : Unlock::Wrong;
}

void WriteGate::keepTriesIn(std::string path) {
    std::lock_guard lock(mutex_);
    triesPath_ = std::move(path);
}

// The file holds "wrong-tries locked-until" (seconds since the epoch: the programs share no steady
// clock). A lock read from it is never longer than a lock is.
void WriteGate::loadTries() {
    if (triesPath_.empty())
        return;
    const int fd = ::open(triesPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    // One byte less than the zeroed buffer is read, so sscanf always finds a terminating NUL.
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    long long wrong = 0, until = 0;
    if (n <= 0 || std::sscanf(text, "%lld %lld", &wrong, &until) != 2)
        return;
    // Clamped to 0..5, so a stored 9 counts as 5 and a stored -1 as 0. The larger of file and
    // memory wins: the file can raise the count but not lower it.
    wrong_ = std::max(wrong_, static_cast<int>(std::clamp<long long>(wrong, 0, kPinTries)));
    const auto wallNow = std::chrono::system_clock::now();
    const std::chrono::system_clock::time_point lockedTill{std::chrono::seconds(until)};
    // Only the time remaining crosses between the clocks: a lock 120 seconds ahead on the wall
    // clock becomes now() plus 120 seconds here. A lock already past is ignored, and unlock then
    // clears the full count.
    if (lockedTill > wallNow)
        lockedUntil_ = std::max(lockedUntil_, now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::min<std::chrono::system_clock::duration>(
                                                              lockedTill - wallNow, kPinLockout)));
}

void WriteGate::saveTries() const {
    if (triesPath_.empty())
        return;
    // No file stands for no wrong tries, so a correct PIN removes it.
    if (wrong_ == 0) {
        ::unlink(triesPath_.c_str());
        return;
    }
    // Zero is written while no lock runs, as in "3 0" after three wrong tries. A running lock is
    // rounded up to whole seconds, so the file does not shorten it.
    long long until = 0;
    if (const Clock::time_point t = now(); t < lockedUntil_)
        until = std::chrono::ceil<std::chrono::seconds>(
                    (std::chrono::system_clock::now() + (lockedUntil_ - t)).time_since_epoch())
                    .count();
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%d %lld\n", wrong_, until);
    // Written beside it and renamed over it, as the PIN's own file.
    const std::string fresh = triesPath_ + ".new";
    ::unlink(fresh.c_str());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    if (!written || ::rename(fresh.c_str(), triesPath_.c_str()) != 0)
        ::unlink(fresh.c_str());
}

bool WriteGate::pass() {
    std::lock_guard lock(mutex_);
    if (hash_.empty() && problem_.empty())
        return true;
    const Clock::time_point t = now();
    // At exactly ten minutes the grant is over, matching the strict comparison in state. Dropping
    // granted_ means only unlock can open the gate again.
    if (!problem_.empty() || !granted_ || t - lastUse_ >= kPinWindow) {
        granted_ = false;
        return false;
    }
    // A write at minute 9 therefore keeps the gate open until minute 19.
    lastUse_ = t; // use keeps it open
    return true;
}

bool hashPin(std::string_view pin, std::string& hash) {
    if (pin.empty() || pin.size() > kMaxPinBytes || sodium_init() < 0)
        return false;
    char out[crypto_pwhash_STRBYTES];
    // The text holds its own salt and cost settings, so verifying needs nothing else, and hashing
    // the same PIN twice gives different texts. hash is left untouched on failure.
    if (crypto_pwhash_str(out, pin.data(), pin.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return false;
    hash = out;
    return true;
}

PinFile readPinFile(const std::string& path) {
    PinFile out;
    if (path.empty())
        return out;
    files::RegularFile file(path);
    if (!file.ok()) {
        const files::FileFailure& f = file.failure();
        // A missing file just means no PIN is set. A link that leads nowhere is reported as a
        // problem, so it does not count as having no PIN.
        if (f.error != files::FileError::Missing || f.danglingLink)
            out.problem = files::describe(f);
        return out;
    }
    const struct stat& st = file.status();
    if (st.st_uid != ::geteuid())
        out.problem = "it belongs to another user";
    else if (st.st_mode & (S_IRWXG | S_IRWXO))
        out.problem = "others may access it; run chmod 600 on it";
    std::string bytes;
    if (out.problem.empty() && !file.readAll(crypto_pwhash_STRBYTES, bytes))
        out.problem = files::describe(file.failure());
    // writePinFile ends the text with a newline, which is not part of the hash.
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\0'))
        bytes.pop_back();
    if (out.problem.empty() && bytes.rfind(crypto_pwhash_STRPREFIX, 0) != 0)
        out.problem = "it does not hold a PIN's hash";
    // The hash is filled in only when there is no problem, so at most one of the two is set.
    if (out.problem.empty())
        out.hash = bytes;
    return out;
}

bool writePinFile(const std::string& path, std::string_view pin, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (pin.empty()) {
        // A file that is already gone counts as removed.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return fail("cannot remove " + path + ": " + std::strerror(errno));
        return true;
    }
    std::string hash;
    if (!hashPin(pin, hash))
        return fail(pin.size() > kMaxPinBytes ? "the PIN is longer than 64 bytes"
                                              : "the PIN could not be hashed");
    const std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path() && !std::filesystem::exists(target.parent_path(), ec)) {
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec)
            return fail("cannot make " + target.parent_path().string() + ": " + ec.message());
        std::filesystem::permissions(target.parent_path(), std::filesystem::perms::owner_all, ec);
    }
    // Written beside it and renamed over it: the old hash stays until the new one is whole.
    const std::string fresh = path + ".new";
    ::unlink(fresh.c_str());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail("cannot create " + fresh + ": " + std::strerror(errno));
    hash.push_back('\n');
    // fsync comes before the rename, so that the final name is not given to a hash that has yet to
    // reach the disk.
    const bool written =
        ::write(fd, hash.data(), hash.size()) == static_cast<ssize_t>(hash.size()) && ::fsync(fd) == 0;
    const std::string why = std::strerror(errno);
    ::close(fd);
    if (!written || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return fail("cannot write " + path + ": " + why);
    }
    return true;
}

} // namespace qelvo::svc
