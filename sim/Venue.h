#pragma once

// The devices a simulated venue holds, how they are generated from counts, and their JSON form
// (the venue file and the control channel's `list` share it).

#include "device/api/records.h"
#include "device/service/wire/Protocol.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qelvo::sim {

using Block = std::array<std::uint8_t, wire::kPhoneBookBlockSize>;

/** Which key a device holds: the venue's (kvsim --venue-key, or none), none, or one of its own. */
enum class DeviceKey : std::uint8_t { Venue, None, Own };

struct SimBaseStation {
    std::string serial;
    BsCfg cfg{};
    bool offline = false;
    std::optional<double> loss; // this device's own loss, on top of the venue's
    DeviceKey key = DeviceKey::Venue;
};

struct SimTerminal {
    TerminalCfg cfg{}; // cfg.Serial is the device's serial
    bool offline = false;
    std::optional<double> loss;
    std::array<Block, wire::kPhoneBookBlocks> blocks{}; // what a handset holds
    DeviceKey key = DeviceKey::Venue;

    std::string serial() const;
    bool desktop() const { return cfg.Id >= 1 && cfg.Id <= 999; }
    bool handset() const { return cfg.Id >= 1000 && cfg.Id <= 3000; }
};

struct Venue {
    std::vector<SimBaseStation> baseStations;
    std::vector<SimTerminal> terminals;
};

struct VenueCounts {
    int baseStations = 0;
    int desktops = 0;
    int handsets = 0;
    int channel = 60;
    std::uint32_t password = 123456;
};

inline constexpr int kMaxDesktops = 999;
inline constexpr int kMaxHandsets = 2001;
inline constexpr int kMaxBaseStations = 999;

/**
 * A venue from counts: serials SIMBS/SIMDT/SIMHS + number, IDs from 1 and from 1000, Chinese names;
 * the handsets serve every table but the last.
 */
Venue generateVenue(const VenueCounts& counts, const std::string& charset);

/** A venue from the JSON of a venue file; throws std::runtime_error with a readable message. */
Venue venueFromJson(const nlohmann::json& doc, const std::string& charset);

/**
 * The settings of o put into a record, as a person at the device sets them (a base station's own
 * page, a handset's menu): the fields of a venue file that are settings, at least one; any other
 * field, or a value out of its field's range, throws std::runtime_error and leaves cfg as it was.
 */
void changeSettings(const nlohmann::json& o, BsCfg& cfg);
void changeSettings(const nlohmann::json& o, TerminalCfg& cfg, const std::string& charset);

nlohmann::json toJson(const SimBaseStation& bs, bool restarting);
nlohmann::json toJson(const SimTerminal& t, const std::string& charset);

/** The CRC a handset reports for a block it holds: over the text up to the first NUL. */
std::uint16_t blockCrc(const Block& block);

} // namespace qelvo::sim
