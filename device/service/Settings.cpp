/*
 * Builds the settings in layers: built-in defaults first, then the config file's key=value lines,
 * then environment variables, so a later layer wins. Each accepted file or environment value also
 * records its source in origins, which later tells a configured value from a default and names the
 * source in a problem report. A bad value does not stop loading: it is noted in problems or
 * unusable while an earlier or default value stays in force. The environment is reached only
 * through the lookup passed in, so the same code runs against a made-up one.
 */
#include "device/service/Settings.h"

#include "device/service/wire/Endpoint.h"
#include "device/text/RegularFile.h"
#include "device/text/TextCore.h"

#include <cstdlib>
#include <sstream>

namespace qelvo::svc {

namespace {

// Stripping the carriage return as well lets a file with CRLF line ends parse like one with plain
// newlines.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The XDG base directory from its variable, or the fallback under $HOME; empty when neither is set.
std::string xdgDir(const EnvLookup& env, const char* variable, const char* homeRelative) {
    // A relative path in the variable is ignored as if it were unset. With HOME=/home/a and the
    // fallback .config, the result is then /home/a/.config.
    if (auto dir = env(variable); dir && !dir->empty() && (*dir)[0] == '/')
        return *dir;
    if (auto home = env("HOME"); home && !home->empty())
        return *home + "/" + homeRelative;
    return {};
}

// A whole number of seconds in range, or nothing.
std::optional<int> parseInterval(const std::string& text) {
    // Nine digits at most keep the number within int, so stoi cannot throw. A sign, a space or a
    // decimal point is refused too: 0 and 3600 pass, while 3601, -5 and 1.5 do not.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int seconds = std::stoi(text);
    if (seconds > kMaxSupervisionInterval)
        return std::nullopt;
    return seconds;
}

} // namespace

// A key without an entry in origins was never configured, so its source stays empty to mark a
// default.
SettingProblem Settings::problem(const std::string& key, const std::string& value,
                                 SettingProblem::Reason reason, const std::string& detail) const {
    const auto origin = origins.find(key);
    return {key, origin == origins.end() ? std::string() : origin->second, value, reason, detail};
}

// Writes why only on refusal and leaves it untouched on success; callers that need no reason may
// pass null.
bool charsetUsable(const std::string& name, SettingProblem::Reason* why) {
    const auto refuse = [why](SettingProblem::Reason reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!textcore::charsetKnown(name))
        return refuse(SettingProblem::Reason::UnknownCharset);
    if (!textcore::asciiCompatible(name))
        return refuse(SettingProblem::Reason::CharsetNotAscii);
    return true;
}

// A variable set to nothing comes back as an empty string, not as nullopt, so the callers test for
// emptiness themselves. The value is copied because getenv's pointer may not survive a later
// change to the environment.
EnvLookup processEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name))
            return std::string(value);
        return std::nullopt;
    };
}

// Lines are applied in order, so when a key is repeated the last usable value stands. A line that
// cannot be used is noted with its number and the rest are still read.
void applyConfigText(const std::string& text, Settings& settings) {
    const auto set = [&settings](const std::string& key, std::string& target, const std::string& value) {
        target = value;
        settings.origins[key] =
            settings.configFile.empty() ? std::string("kvservice.conf") : settings.configFile;
    };
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string content = trim(line);
        if (content.empty() || content[0] == '#')
            continue;
        // Only the first equals sign splits the line, so "db = /a=b" gives the key db and the
        // value /a=b. A # further along the line is part of the value, not a comment.
        const auto eq = content.find('=');
        if (eq == std::string::npos) {
            settings.problems.push_back("line " + std::to_string(number) + ": expected key=value");
            continue;
        }
        const std::string key = trim(content.substr(0, eq));
        const std::string value = trim(content.substr(eq + 1));
        if (key == "device_addr")
            set(key, settings.deviceAddr, value);
        else if (key == "local_addr")
            set(key, settings.localAddr, value);
        else if (key == "db")
            set(key, settings.dbPath, value);
        else if (key == "charset")
            set(key, settings.charset, value);
        else if (key == "venue_key_file")
            set(key, settings.venueKeyFile, value);
        else if (key == "signing_key_file")
            set(key, settings.signingKeyFile, value);
        else if (key == "write_pin_file")
            set(key, settings.writePinFile, value);
        else if (key == "wire_version") {
            // The comparison is with the exact text, so 04 is refused and the version set earlier
            // stays.
            if (value == "3" || value == "4") {
                settings.wireVersion = value[0] - '0';
                settings.origins[key] = settings.configFile;
            } else {
                settings.problems.push_back("line " + std::to_string(number) +
                                            ": wire_version must be 3 or 4");
            }
        } else if (key == "supervision_interval") {
            if (const auto seconds = parseInterval(value)) {
                settings.supervisionInterval = *seconds;
                settings.origins[key] = settings.configFile;
            } else {
                settings.problems.push_back("line " + std::to_string(number) +
                                            ": supervision_interval must be 0.." +
                                            std::to_string(kMaxSupervisionInterval) + " seconds");
            }
        } else
            settings.problems.push_back("line " + std::to_string(number) + ": unknown key '" + key + "'");
    }
}

Settings loadSettings(const EnvLookup& env) {
    Settings s;
    s.deviceAddr = "127.0.0.1:" + std::to_string(wire::kDefaultDevicePort);
    if (const std::string data = xdgDir(env, "XDG_DATA_HOME", ".local/share"); !data.empty())
        s.dbPath = data + "/qelvo/phonebook.sqlite";

    if (const std::string config = xdgDir(env, "XDG_CONFIG_HOME", ".config"); !config.empty()) {
        // Set before the file is parsed, because applyConfigText records this path as the origin
        // of each value it takes.
        s.configFile = config + "/qelvo/kvservice.conf";
        s.venueKeyFile = config + "/qelvo/venue.key";
        s.undoKeyFile = config + "/qelvo/undo.key";
        s.signingKeyFile = config + "/qelvo/console.sign";
        s.writePinFile = config + "/qelvo/write.pin";
        // A file that is simply absent is normal and leaves the defaults. Any other failure,
        // including a link whose target is gone, is kept in configRefused, since the operator's
        // values exist but are unknown.
        const files::FileBytes file = files::readRegularFile(s.configFile, kMaxConfigFileBytes);
        if (file.ok())
            applyConfigText(file.bytes, s);
        else if (file.failure.error != files::FileError::Missing || file.failure.danglingLink)
            s.configRefused = SettingProblem{
                "config_file", {}, s.configFile, SettingProblem::Reason::ConfigFileRefused, {}, 0,
                file.failure};
    }

    // An empty variable counts as unset, so it cannot clear a value from the file. The origin
    // changes even if the value is the same, which makes venueKeyFileNamed() true for a variable
    // that repeats the default path.
    const auto override = [&env, &s](const char* key, const char* name, std::string& target) {
        if (auto value = env(name); value && !value->empty()) {
            target = *value;
            s.origins[key] = name;
        }
    };
    override("device_addr", "KVSERVICE_DEVICE_ADDR", s.deviceAddr);
    override("local_addr", "KVSERVICE_LOCAL_ADDR", s.localAddr);
    override("db", "KVSERVICE_DB", s.dbPath);
    override("charset", "KVSERVICE_CHARSET", s.charset);

    // The console converts with the same character set, so a refused one is replaced for both.
    if (SettingProblem::Reason why; !charsetUsable(s.charset, &why)) {
        // Reported before the replacement below, so the problem carries the refused name and its
        // source rather than the default.
        s.unusable.push_back(s.problem("charset", s.charset, why));
        s.charset = kDefaultCharset;
    }
    override("venue_key_file", "KVSERVICE_VENUE_KEY_FILE", s.venueKeyFile);
    override("signing_key_file", "KVSERVICE_SIGNING_KEY_FILE", s.signingKeyFile);
    override("write_pin_file", "KVSERVICE_WRITE_PIN_FILE", s.writePinFile);
    if (auto value = env("KVSERVICE_WIRE_VERSION"); value && !value->empty()) {
        if (*value == "3" || *value == "4") {
            s.wireVersion = (*value)[0] - '0';
            s.origins["wire_version"] = "KVSERVICE_WIRE_VERSION";
        } else {
            s.problems.push_back("KVSERVICE_WIRE_VERSION: must be 3 or 4");
        }
    }
    // A value out of range is noted and the interval from the file, or else the default, remains
    // in force.
    if (auto value = env("KVSERVICE_SUPERVISION_INTERVAL"); value && !value->empty()) {
        if (const auto seconds = parseInterval(*value)) {
            s.supervisionInterval = *seconds;
            s.origins["supervision_interval"] = "KVSERVICE_SUPERVISION_INTERVAL";
        } else {
            s.problems.push_back("KVSERVICE_SUPERVISION_INTERVAL: must be 0.." +
                                 std::to_string(kMaxSupervisionInterval) + " seconds");
        }
    }
    return s;
}

} // namespace qelvo::svc
