#include "device/service/wire/VenueKey.h"

#include "device/text/RegularFile.h"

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

// A file that could not be opened or read: the reader's codes say why.
KeyFileResult unreadable(const files::FileFailure& why) {
    KeyFileResult r = refuse(KeyFileError::Unreadable, files::describe(why));
    r.file = why;
    return r;
}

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

KeyFileResult readVenueKeyFile(const std::string& path) {
    files::RegularFile file(path);
    if (!file.ok()) {
        const files::FileFailure& f = file.failure();
        // A link at the path whose target is gone is a key that is expected but not there.
        const bool missing = f.error == files::FileError::Missing && !f.danglingLink;
        return missing ? refuse(KeyFileError::Missing, files::describe(f)) : unreadable(f);
    }
    const struct stat& st = file.status();
    if (st.st_uid != ::geteuid())
        return refuse(KeyFileError::NotOwner, "it belongs to another user");
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return refuse(KeyFileError::OpenToOthers,
                      "others may access it (mode " + octalMode(st.st_mode) + "); run chmod 600 on it",
                      octalMode(st.st_mode));

    std::string bytes;
    if (!file.readAll(kVenueKeySize, bytes)) {
        const files::FileFailure& f = file.failure();
        if (f.error == files::FileError::TooLarge)
            return refuse(KeyFileError::WrongSize, "it holds more than 32 bytes");
        return unreadable(f);
    }
    if (bytes.size() != kVenueKeySize) {
        const std::size_t size = bytes.size();
        sodium_memzero(bytes.data(), bytes.size());
        return refuse(KeyFileError::WrongSize, "it holds " + std::to_string(size) + " bytes, not 32",
                      std::to_string(size));
    }
    KeyFileResult r;
    r.key.emplace();
    std::memcpy(r.key->data(), bytes.data(), kVenueKeySize);
    sodium_memzero(bytes.data(), bytes.size());
    return r;
}

VenueKey randomVenueKey() {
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
    if (n != static_cast<ssize_t>(key.size()) || ::fsync(file.fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(path.c_str());
        return fail("cannot write " + path + ": " + why);
    }
    return true;
}

} // namespace qelvo::wire
