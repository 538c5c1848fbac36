#pragma once

// Reading the files a person can put anything in (settings, the venue key, the phone book's path,
// an imported list): a FIFO there must not hang the console and a link to /dev/zero must not fill
// its memory, so every such file is opened without blocking, must be a regular file once links are
// followed, and is read no further than its limit, whatever size it claims.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace qelvo::files {

enum class FileError : std::uint8_t {
    None = 0,
    Missing,    // nothing at the path (a link that leads nowhere included)
    CannotOpen, // the system refused to open it (permissions, a loop of links ...)
    NotRegular, // a folder, a FIFO, a device or a socket
    TooLarge,   // more bytes than the reader takes
    ReadFailed, // the system failed while reading
};

/** What stands at the path of a NotRegular file. */
enum class FileKind : std::uint8_t { Other = 0, Folder, Fifo, Device, Socket };

/** Why a file was refused, as codes: the window that tells the operator words them. */
struct FileFailure {
    FileError error = FileError::None;
    FileKind kind = FileKind::Other; // NotRegular: what it is instead
    int sysError = 0;                // CannotOpen, ReadFailed: the system's errno
    std::size_t limit = 0;           // TooLarge: the most bytes the reader takes
    std::string linkTarget;          // a dangling link: where it leads
    bool danglingLink = false;       // Missing, but a link stands at the path
};

/** The failure in an English sentence, for stderr and the libraries' own messages. */
std::string describe(const FileFailure& failure);

/** A file opened for reading that proved to be a regular file; closes itself. */
class RegularFile {
public:
    /** Opens path read-only, never blocking and never taking a terminal, and checks what it is. */
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool ok() const { return failure_.error == FileError::None; }
    const FileFailure& failure() const { return failure_; }
    /** The opened file's status (owner, mode); valid while ok(). */
    const struct stat& status() const { return status_; }

    /**
     * The bytes from the current position to the end, stopping with TooLarge as soon as more than
     * maxBytes arrive; st_size is never trusted. False with failure() set on failure.
     */
    bool readAll(std::size_t maxBytes, std::string& out);

private:
    int fd_ = -1;
    struct stat status_ {};
    FileFailure failure_;
};

struct FileBytes {
    std::string bytes;
    FileFailure failure;
    bool ok() const { return failure.error == FileError::None; }
};

/** Reads a whole regular file of at most maxBytes. */
FileBytes readRegularFile(const std::string& path, std::size_t maxBytes);

} // namespace qelvo::files
