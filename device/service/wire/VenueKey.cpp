/*
 * Reads and creates key files that belong to one user. Reading goes through RegularFile: the
 * checks of owner, mode and size run on the file it opened, and the caller's buffer is filled only
 * after the last one passes. Writing creates the file with O_EXCL and removes it again if the
 * bytes cannot be stored. readVenueKeyFile and writeNewVenueKeyFile wrap these two for the 32-byte
 * key and wipe their local copy of it.
 */
#include "device/service/wire/VenueKey.h"

#include "device/text/RegularFile.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <span>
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

// A file that could not be opened or read: the reader's codes say why.
KeyFileResult unreadable(const files::FileFailure& why) {
    KeyFileResult r = refuse(KeyFileError::Unreadable, files::describe(why));
    r.file = why;
    return r;
}

// The mask drops the file type bits: a regular file's 0100644 becomes "0644".
std::string octalMode(mode_t mode) {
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

bool readKeyFile(const std::string& path, std::span<std::uint8_t> out, KeyFileResult& result) {
    files::RegularFile file(path);
    if (!file.ok()) {
        const files::FileFailure& f = file.failure();
        // A link at the path whose target is gone is a key that is expected but not there.
        const bool missing = f.error == files::FileError::Missing && !f.danglingLink;
        result = missing ? refuse(KeyFileError::Missing, files::describe(f)) : unreadable(f);
        return false;
    }
    // Owner and mode come from the opened descriptor, so they describe the very file that is read
    // below, even if the path is replaced meanwhile.
    const struct stat& st = file.status();
    if (st.st_uid != ::geteuid()) {
        result = refuse(KeyFileError::NotOwner, "it belongs to another user");
        return false;
    }
    // One group or other bit is enough to refuse the file: 0640 leaves 040 after the mask, 0600
    // leaves nothing.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        result = refuse(KeyFileError::OpenToOthers,
                        "others may access it (mode " + octalMode(st.st_mode) + "); run chmod 600 on it",
                        octalMode(st.st_mode));
        return false;
    }
    const std::string expected = std::to_string(out.size());
    std::string bytes;
    // The limit is the exact size, so a 33rd byte in the file of a 32-byte key ends in TooLarge
    // here, while a short file passes and is caught by the comparison below.
    if (!file.readAll(out.size(), bytes)) {
        const files::FileFailure& f = file.failure();
        result = f.error == files::FileError::TooLarge
                     ? refuse(KeyFileError::WrongSize, "it holds more than " + expected + " bytes")
                     : unreadable(f);
        return false;
    }
    if (bytes.size() != out.size()) {
        const std::size_t size = bytes.size();
        // A plain memset just before the string dies could be optimised away; sodium_memzero is
        // not.
        sodium_memzero(bytes.data(), bytes.size());
        result = refuse(KeyFileError::WrongSize,
                        "it holds " + std::to_string(size) + " bytes, not " + expected, std::to_string(size));
        return false;
    }
    std::memcpy(out.data(), bytes.data(), out.size());
    sodium_memzero(bytes.data(), bytes.size());
    result = KeyFileResult{};
    return true;
}

KeyFileResult readVenueKeyFile(const std::string& path) {
    KeyFileResult r;
    VenueKey key;
    // The key is set after the call, since success resets the whole result.
    if (readKeyFile(path, key, r))
        r.key = key;
    sodium_memzero(key.data(), key.size());
    return r;
}

bool writeNewKeyFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const std::filesystem::path target(path);
    if (target.has_parent_path()) {
        std::error_code ec;
        const std::filesystem::path parent = target.parent_path();
        if (!std::filesystem::exists(parent, ec)) {
            std::filesystem::create_directories(parent, ec);
            if (ec)
                return fail("cannot make " + parent.string() + ": " + ec.message());
            std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);
        }
    }
    // O_EXCL: an existing key is the venue's; replacing it by mistake would cut every device off.
    Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    // With O_EXCL even a dangling link at the path counts as existing.
    if (file.fd < 0)
        return fail(errno == EEXIST ? path + " exists already; a key is never overwritten"
                                    : "cannot create " + path + ": " + std::strerror(errno));
    const ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
    // A file left behind here would make each later attempt fail with EEXIST, so it is removed.
    if (n != static_cast<ssize_t>(bytes.size()) || ::fsync(file.fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        return fail("cannot write " + path + ": " + why);
    }
    return true;
}

VenueKey randomVenueKey() {
    // sodium_init() returns 1 when it has already run, so only a negative value is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
    VenueKey key;
    randombytes_buf(key.data(), key.size());
    return key;
}

bool writeNewVenueKeyFile(const std::string& path, std::string* error) {
    // Failure is reported through error here, where randomVenueKey() would throw.
    if (sodium_init() < 0) {
        if (error)
            *error = "the random source could not be set up";
        return false;
    }
    VenueKey key;
    randombytes_buf(key.data(), key.size());
    const bool written = writeNewKeyFile(path, key, error);
    sodium_memzero(key.data(), key.size());
    return written;
}

} // namespace qelvo::wire
