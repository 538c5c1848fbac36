#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qelvo::svc {

/**
 * Where the service reaches the devices and keeps the phone book. Read from
 * $XDG_CONFIG_HOME/qelvo/kvservice.conf (or ~/.config/...), key=value lines, then overridden by
 * KVSERVICE_DEVICE_ADDR, KVSERVICE_LOCAL_ADDR, KVSERVICE_DB and KVSERVICE_CHARSET.
 */
struct Settings {
    std::string deviceAddr; // host:port every request goes to
    std::string localAddr;  // host:port the service binds; empty picks one matching deviceAddr
    std::string dbPath;
    std::string charset = "GBK";
    std::string configFile;            // the file that was looked for
    std::vector<std::string> problems; // lines of the file that were not understood
};

/** Looks up an environment variable; std::nullopt when unset. Tests pass their own. */
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

EnvLookup processEnvironment();

/** The settings in force: defaults, then the config file, then the environment. */
Settings loadSettings(const EnvLookup& env);

/** Parses key=value text into settings (the config file's format). */
void applyConfigText(const std::string& text, Settings& settings);

} // namespace qelvo::svc
