/*
 * Reads, makes and stores the 32-byte venue key. Reading opens the file once and judges type,
 * owner, mode and size through that one descriptor, so the file that passes the checks is the file
 * whose bytes are read. A refusal carries an error code, a sentence for people and sometimes the
 * bare detail. Storing draws a fresh key from libsodium and only ever creates a file, never
 * replaces one. Reader and writer wipe their own stack copy of the key before they return.
 */
#include "VenueKey.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qelvo::wire {

namespace {

KeyFileResult refuse(KeyFileError error, std::string reason, std::string detail = {}) {
    KeyFileResult r;
    r.error = error;
    r.reason = std::move(reason);
    r.detail = std::move(detail);
    return r;
}

std::string octalMode(mode_t mode) {
    // The mask drops the file-type bits, so 0100644 prints as "0644"; four digits and the NUL fit
    // in the eight bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Closes the descriptor on every way out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

KeyFileResult readVenueKeyFile(const std::string& path) {
    // O_NONBLOCK: a FIFO put in the key's place must not hang the start; it is refused below.
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        // A file that is absent is told apart from one that is there but cannot be opened.
        if (errno == ENOENT)
            return refuse(KeyFileError::Missing, "there is no such file");
        const std::string why = std::strerror(errno);
        return refuse(KeyFileError::Unreadable, "cannot open it: " + why, why);
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(KeyFileError::Unreadable, "it is not a regular file");
    if (st.st_uid != ::geteuid())
        return refuse(KeyFileError::NotOwner, "it belongs to another user");
    // One group or other bit is enough: 0640 leaves 040 and is refused, while 0600 and 0400 pass.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return refuse(KeyFileError::OpenToOthers,
                      "others may access it (mode " + octalMode(st.st_mode) + "); run chmod 600 on it",
                      octalMode(st.st_mode));
    // The size must match exactly, so a key saved with a trailing newline (33 bytes) is refused
    // before anything is read.
    if (st.st_size != static_cast<off_t>(kVenueKeySize))
        return refuse(KeyFileError::WrongSize, "it holds " + std::to_string(st.st_size) + " bytes, not 32",
                      std::to_string(st.st_size));

    VenueKey key{};
    std::size_t got = 0;
    // A read may return less than asked or be interrupted by a signal, so it goes on from got;
    // zero means the file ended early, for instance because it shrank after fstat.
    while (got < key.size()) {
        const ssize_t n = ::read(file.fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got != key.size()) {
        // Even part of a key is wiped before the refusal.
        sodium_memzero(key.data(), key.size());
        return refuse(KeyFileError::WrongSize, "it could not be read whole");
    }
    KeyFileResult r;
    r.key = key;
    sodium_memzero(key.data(), key.size());
    return r;
}

VenueKey randomVenueKey() {
    // sodium_init returns 1 when it was already set up, so only a negative value is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    VenueKey key;
    randombytes_buf(key.data(), key.size());
    return key;
}

bool writeNewVenueKeyFile(const std::string& path, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (sodium_init() < 0)
        return fail("the random source could not be set up");
    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        std::error_code ec;
        const std::filesystem::path parent = target.parent_path();
        // Only a directory made here is narrowed to its owner; one that was there keeps its mode.
        if (!std::filesystem::exists(parent, ec)) {
            std::filesystem::create_directories(parent, ec);
            if (ec)
                return fail("cannot make " + parent.string() + ": " + ec.message());
            std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);
        }
    }
    // O_EXCL: an existing key is the venue's; replacing it by mistake would cut every device off.
    Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (file.fd < 0)
        return fail(errno == EEXIST ? path + " exists already; a key is never overwritten"
                                    : "cannot create " + path + ": " + std::strerror(errno));
    VenueKey key;
    randombytes_buf(key.data(), key.size());
    const ssize_t n = ::write(file.fd, key.data(), key.size());
    sodium_memzero(key.data(), key.size());
    // Success is reported only once fsync has put the key on disk. A failed attempt removes its
    // file, since O_EXCL would otherwise refuse the next attempt because of the remains.
    if (n != static_cast<ssize_t>(key.size()) || ::fsync(file.fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        return fail("cannot write " + path + ": " + why);
    }
    return true;
}

} // namespace qelvo::wire
