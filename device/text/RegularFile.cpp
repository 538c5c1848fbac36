#include "device/text/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qelvo::files {

namespace {

FileFailure refusal(FileError error, FileKind kind = FileKind::Other) {
    FileFailure f;
    f.error = error;
    f.kind = kind;
    return f;
}

std::string sizeText(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// What stands at the path instead of a regular file.
FileFailure notRegular(mode_t mode) {
    const FileKind kind = S_ISDIR(mode)                    ? FileKind::Folder
                          : S_ISFIFO(mode)                 ? FileKind::Fifo
                          : S_ISCHR(mode) || S_ISBLK(mode) ? FileKind::Device
                          : S_ISSOCK(mode)                 ? FileKind::Socket
                                                           : FileKind::Other;
    return refusal(FileError::NotRegular, kind);
}

// Nothing at the path: a link whose target is gone says so, since its owner expects a file there
// (a key on a drive that is not mounted).
FileFailure missing(const std::string& path) {
    FileFailure f = refusal(FileError::Missing);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        f.linkTarget = std::move(target);
        f.danglingLink = true;
    }
    return f;
}

FileFailure systemFailure(FileError error, int code) {
    FileFailure f = refusal(error);
    f.sysError = code;
    return f;
}

// Bytes read in vain are wiped: the file may be a key.
void discard(std::string& bytes) {
    std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}

} // namespace

std::string describe(const FileFailure& f) {
    switch (f.error) {
    case FileError::None:
        return {};
    case FileError::Missing:
        return f.danglingLink ? "it is a link to " + f.linkTarget + ", which does not exist"
                              : "there is no such file";
    case FileError::CannotOpen:
        return std::string("cannot open it: ") + std::strerror(f.sysError);
    case FileError::NotRegular:
        switch (f.kind) {
        case FileKind::Folder:
            return "it is a folder, not a regular file";
        case FileKind::Fifo:
            return "it is a FIFO (named pipe), not a regular file";
        case FileKind::Device:
            return "it is a device, not a regular file";
        case FileKind::Socket:
            return "it is a socket, not a regular file";
        case FileKind::Other:
            break;
        }
        return "it is not a regular file";
    case FileError::TooLarge:
        return "it is larger than " + sizeText(f.limit);
    case FileError::ReadFailed:
        return std::string("cannot read it: ") + std::strerror(f.sysError);
    }
    return {};
}

RegularFile::RegularFile(const std::string& path) {
    // Looked at before it is opened, so that a device at the path is not even opened; the check on
    // the opened descriptor below is the one that counts.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        failure_ = notRegular(st.st_mode);
        return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        failure_ = errno == ENOENT ? missing(path) : systemFailure(FileError::CannotOpen, errno);
        return;
    }
    if (::fstat(fd_, &status_) != 0) {
        failure_ = systemFailure(FileError::CannotOpen, errno);
        return;
    }
    if (!S_ISREG(status_.st_mode))
        failure_ = notRegular(status_.st_mode);
}

RegularFile::~RegularFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RegularFile::readAll(std::size_t maxBytes, std::string& out) {
    out.clear();
    if (!ok())
        return false;
    // One byte more than the limit is asked for: its arrival is what proves the file too large.
    std::size_t got = 0;
    out.resize(maxBytes < 65536 ? maxBytes + 1 : 65536);
    for (;;) {
        if (got == out.size())
            out.resize(std::min(out.size() * 2, maxBytes + 1));
        const ssize_t n = ::read(fd_, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failure_ = systemFailure(FileError::ReadFailed, errno);
            discard(out);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
        if (got > maxBytes) {
            failure_ = refusal(FileError::TooLarge);
            failure_.limit = maxBytes;
            discard(out);
            return false;
        }
    }
    out.resize(got);
    return true;
}

FileBytes readRegularFile(const std::string& path, std::size_t maxBytes) {
    FileBytes result;
    RegularFile file(path);
    if (!file.readAll(maxBytes, result.bytes))
        result.failure = file.failure();
    return result;
}

} // namespace qelvo::files
