#pragma once

#include "device/text/RegularFile.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qelvo::svc {

/** A setting the service could not use as given: which one, where it was set, its value and why. */
struct SettingProblem {
    // The values of the C API's KV_SRV_... reasons.
    enum class Reason {
        BadAddress = 1,      // the device or local address cannot be parsed; the service does not start
        BindFailed = 2,      // the local address cannot be bound; the service does not start
        UnknownCharset = 3,  // iconv does not know the character set; GBK is used instead
        CharsetNotAscii = 4, // ASCII does not stay ASCII in it (UTF-16, UTF-32, ...); GBK is used instead
        VenueKeyRefused =
            5, // the venue key file cannot be used (detail says why); the service does not start
        ConfigFileRefused = 6, // the settings file is there but cannot be read; the service does not start
    };
    std::string
        key; // the config file's key (device_addr, local_addr, charset, venue_key_file), or config_file
    std::string source; // the environment variable or the config file it came from; empty for a default
    std::string value;
    Reason reason = Reason::BadAddress;
    std::string detail; // the parser's or the system's own words; may be empty
    int keyError = 0;   // for VenueKeyRefused: the key file's error (wire::KeyFileError)
    // ConfigFileRefused, and a key file that could not be read: why, as the file reader said it.
    files::FileFailure file{};
    int sysError = 0; // BindFailed: the system's errno
};

/** Seconds between the console's checks of the known terminals; 0 turns them off. */
inline constexpr int kDefaultSupervisionInterval = 60;
/** A longer interval would leave a silent terminal unnoticed for most of a shift. */
inline constexpr int kMaxSupervisionInterval = 3600;

/** The character set used when the configured one cannot be. */
inline constexpr const char* kDefaultCharset = "GBK";
/** A settings file is a few lines; one far larger is not one. */
inline constexpr std::size_t kMaxConfigFileBytes = 64 * 1024;

/**
 * Where the service reaches the devices, keeps the phone book and finds the venue key, and the
 * character set of names. Read from $XDG_CONFIG_HOME/qelvo/kvservice.conf (or ~/.config/...),
 * key=value lines (device_addr, local_addr, db, charset, venue_key_file, wire_version,
 * signing_key_file, write_pin_file), then overridden by KVSERVICE_DEVICE_ADDR, KVSERVICE_LOCAL_ADDR,
 * KVSERVICE_DB, KVSERVICE_CHARSET, KVSERVICE_VENUE_KEY_FILE, KVSERVICE_WIRE_VERSION,
 * KVSERVICE_SIGNING_KEY_FILE and KVSERVICE_WRITE_PIN_FILE.
 */
struct Settings {
    std::string deviceAddr; // host:port every request goes to
    std::string localAddr;  // host:port the service binds; empty picks one matching deviceAddr
    std::string dbPath;     // the phone book (and journal); $XDG_DATA_HOME/qelvo/phonebook.sqlite by default
    std::string charset = kDefaultCharset;      // always one that passes charsetUsable()
    std::string configFile;                     // the file that was looked for
    std::vector<std::string> problems;          // lines of the file that were not understood
    std::vector<SettingProblem> unusable;       // values replaced by the default (the character set)
    std::map<std::string, std::string> origins; // file key -> where its value was set, if not a default
    // The settings file exists (or a link to it does) but could not be read: its values are unknown.
    std::optional<SettingProblem> configRefused;

    /** A problem with the setting under key, its current value and where it was set. */
    SettingProblem problem(const std::string& key, const std::string& value, SettingProblem::Reason reason,
                           const std::string& detail = {}) const;
    // The venue key: $XDG_CONFIG_HOME/qelvo/venue.key unless the settings name another. No file at
    // the default path means the venue has no key; a file the settings name must be usable.
    std::string venueKeyFile;
    // The key that seals the passwords kept for undoing journal entries: $XDG_CONFIG_HOME/qelvo/undo.key,
    // made on first need; a copy of the database alone does not open them.
    std::string undoKeyFile;
    int supervisionInterval = kDefaultSupervisionInterval; // seconds, 0..kMaxSupervisionInterval
    // With a venue key, the wire version: 3 until the operator moves the venue to 4 (keys per
    // device), which needs the console's signing key: $XDG_CONFIG_HOME/qelvo/console.sign unless named.
    int wireVersion = 3;
    std::string signingKeyFile;
    // The hash of the PIN for writes: $XDG_CONFIG_HOME/qelvo/write.pin unless named; no file, no PIN.
    std::string writePinFile;
    bool venueKeyFileNamed() const { return origins.count("venue_key_file") != 0; }
};

/** Looks up an environment variable; std::nullopt when unset. Tests pass their own. */
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

EnvLookup processEnvironment();

/** The settings in force: defaults, then the config file, then the environment. */
Settings loadSettings(const EnvLookup& env);

/**
 * Whether names can be kept in this character set: iconv knows it and every ASCII byte stands for
 * itself, both ways (serials are ASCII and must read the same on the wire and on screen). When not,
 * why tells which.
 */
bool charsetUsable(const std::string& name, SettingProblem::Reason* why = nullptr);

/** Parses key=value text into settings (the config file's format). */
void applyConfigText(const std::string& text, Settings& settings);

} // namespace qelvo::svc
