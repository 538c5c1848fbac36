#pragma once

// The venue key: 32 random bytes that the console and every device of one venue share. It lives in
// a file only its owner may read; these functions read and make such files.

#include "device/text/RegularFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qelvo::wire {

inline constexpr std::size_t kVenueKeySize = 32;
using VenueKey = std::array<std::uint8_t, kVenueKeySize>;

/** Why a key file was refused. */
enum class KeyFileError : std::uint8_t {
    None = 0,
    Missing,      // there is no such file
    Unreadable,   // it cannot be opened or read (permissions, not a regular file)
    NotOwner,     // it belongs to another user
    OpenToOthers, // its group or others have any right to it
    WrongSize,    // it does not hold exactly 32 bytes
    NoPlace,      // neither XDG_CONFIG_HOME nor HOME is set: there is no place to look for it
};

struct KeyFileResult {
    std::optional<VenueKey> key; // set when error is None
    KeyFileError error = KeyFileError::None;
    std::string reason; // the reason in a sentence, for stderr
    /**
     * What the console's own text needs besides the error: its mode (e.g. "0644") when others may
     * access it, its size in bytes when that is wrong; empty otherwise.
     */
    std::string detail;
    files::FileFailure file; // Unreadable: why the file could not be opened or read
};

/**
 * Reads a key file, refusing it the way ssh refuses a private key: it must be a regular file of
 * the current user, with no rights for group or others, holding exactly 32 bytes.
 */
KeyFileResult readVenueKeyFile(const std::string& path);

/**
 * Reads a key file of exactly out.size() bytes under the same rules; false with result telling why.
 * The other keys of the venue (signing key, a device's key file) are kept the same way.
 */
bool readKeyFile(const std::string& path, std::span<std::uint8_t> out, KeyFileResult& result);

/** Makes a new file holding bytes, mode 0600, parents 0700, never replacing one. */
bool writeNewKeyFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error);

/** 32 bytes from the system's random source. */
VenueKey randomVenueKey();

/**
 * Makes a new key file with 32 random bytes and mode 0600; never replaces an existing file.
 * Missing parent directories are made with mode 0700. False with a reason in error on failure.
 */
bool writeNewVenueKeyFile(const std::string& path, std::string* error);

} // namespace qelvo::wire
