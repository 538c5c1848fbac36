#include "device/text/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qelvo::files {

namespace {

FileFailure refusal(FileError error, std::string reason, std::string reasonZh) {
    return {error, std::move(reason), std::move(reasonZh), false};
}

std::string sizeText(std::size_t bytes, bool zh) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + (zh ? " 字节" : " bytes");
}

// What stands at the path instead of a regular file.
FileFailure notRegular(mode_t mode) {
    if (S_ISDIR(mode))
        return refusal(FileError::NotRegular, "it is a folder, not a regular file", "是文件夹，不是普通文件");
    if (S_ISFIFO(mode))
        return refusal(FileError::NotRegular, "it is a FIFO (named pipe), not a regular file",
                       "是命名管道（FIFO），不是普通文件");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return refusal(FileError::NotRegular, "it is a device, not a regular file",
                       "是设备文件，不是普通文件");
    if (S_ISSOCK(mode))
        return refusal(FileError::NotRegular, "it is a socket, not a regular file", "是套接字，不是普通文件");
    return refusal(FileError::NotRegular, "it is not a regular file", "不是普通文件");
}

// Nothing at the path: a link whose target is gone says so, since its owner expects a file there
// (a key on a drive that is not mounted).
FileFailure missing(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        FileFailure f = refusal(FileError::Missing, "it is a link to " + target + ", which does not exist",
                                "是指向 " + target + " 的链接，但链接目标不存在");
        f.danglingLink = true;
        return f;
    }
    return refusal(FileError::Missing, "there is no such file", "文件不存在");
}

FileFailure systemFailure(FileError error, const char* what, const char* whatZh, int code) {
    const std::string why = std::strerror(code);
    return refusal(error, std::string(what) + ": " + why, std::string(whatZh) + "（" + why + "）");
}

// Bytes read in vain are wiped: the file may be a key.
void discard(std::string& bytes) {
    std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}

} // namespace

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
        failure_ = errno == ENOENT
                       ? missing(path)
                       : systemFailure(FileError::CannotOpen, "cannot open it", "无法打开", errno);
        return;
    }
    if (::fstat(fd_, &status_) != 0) {
        failure_ = systemFailure(FileError::CannotOpen, "cannot look at it", "无法查看文件", errno);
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
            failure_ = systemFailure(FileError::ReadFailed, "cannot read it", "读取失败", errno);
            discard(out);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
        if (got > maxBytes) {
            failure_ = refusal(FileError::TooLarge, "it is larger than " + sizeText(maxBytes, false),
                               "文件超过 " + sizeText(maxBytes, true));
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
