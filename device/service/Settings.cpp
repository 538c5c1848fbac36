#include "Settings.h"

#include "Endpoint.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qelvo::svc {

namespace {

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The XDG base directory from its variable, or the fallback under $HOME; empty when neither is set.
std::string xdgDir(const EnvLookup& env, const char* variable, const char* homeRelative) {
    if (auto dir = env(variable); dir && !dir->empty() && (*dir)[0] == '/')
        return *dir;
    if (auto home = env("HOME"); home && !home->empty())
        return *home + "/" + homeRelative;
    return {};
}

} // namespace

EnvLookup processEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name))
            return std::string(value);
        return std::nullopt;
    };
}

void applyConfigText(const std::string& text, Settings& settings) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string content = trim(line);
        if (content.empty() || content[0] == '#')
            continue;
        const auto eq = content.find('=');
        if (eq == std::string::npos) {
            settings.problems.push_back("line " + std::to_string(number) + ": expected key=value");
            continue;
        }
        const std::string key = trim(content.substr(0, eq));
        const std::string value = trim(content.substr(eq + 1));
        if (key == "device_addr")
            settings.deviceAddr = value;
        else if (key == "local_addr")
            settings.localAddr = value;
        else if (key == "db")
            settings.dbPath = value;
        else if (key == "charset")
            settings.charset = value;
        else
            settings.problems.push_back("line " + std::to_string(number) + ": unknown key '" + key + "'");
    }
}

Settings loadSettings(const EnvLookup& env) {
    Settings s;
    s.deviceAddr = "127.0.0.1:" + std::to_string(wire::kDefaultDevicePort);
    if (const std::string data = xdgDir(env, "XDG_DATA_HOME", ".local/share"); !data.empty())
        s.dbPath = data + "/qelvo/phonebook.sqlite";

    if (const std::string config = xdgDir(env, "XDG_CONFIG_HOME", ".config"); !config.empty()) {
        s.configFile = config + "/qelvo/kvservice.conf";
        std::ifstream file(s.configFile);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            applyConfigText(text.str(), s);
        }
    }

    const auto override = [&env](const char* name, std::string& target) {
        if (auto value = env(name); value && !value->empty())
            target = *value;
    };
    override("KVSERVICE_DEVICE_ADDR", s.deviceAddr);
    override("KVSERVICE_LOCAL_ADDR", s.localAddr);
    override("KVSERVICE_DB", s.dbPath);
    override("KVSERVICE_CHARSET", s.charset);
    return s;
}

} // namespace qelvo::svc
