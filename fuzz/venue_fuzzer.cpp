// libFuzzer target for the venue file: any bytes in, either a venue or a readable std::runtime_error
// out, never a crash or another exception; and every venue accepted must read back the same from
// the JSON that `list` prints for it, since a `list` line may be pasted into a venue file.

#include "sim/Venue.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const json doc = json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded())
        return 0;
    qelvo::sim::Venue venue;
    try {
        venue = qelvo::sim::venueFromJson(doc, "GBK");
    } catch (const std::runtime_error&) {
        return 0;
    }

    json listed = {{"base_stations", json::array()}, {"terminals", json::array()}};
    for (const auto& bs : venue.baseStations)
        listed["base_stations"].push_back(qelvo::sim::toJson(bs, false));
    for (const auto& t : venue.terminals)
        listed["terminals"].push_back(qelvo::sim::toJson(t, "GBK"));
    qelvo::sim::Venue again;
    try {
        again = qelvo::sim::venueFromJson(listed, "GBK");
    } catch (const std::runtime_error&) {
        std::abort();
    }
    if (again.baseStations.size() != venue.baseStations.size() ||
        again.terminals.size() != venue.terminals.size())
        std::abort();
    for (std::size_t i = 0; i < venue.baseStations.size(); ++i)
        if (std::memcmp(&again.baseStations[i].cfg, &venue.baseStations[i].cfg, sizeof(BsCfg)) != 0 ||
            again.baseStations[i].serial != venue.baseStations[i].serial ||
            again.baseStations[i].offline != venue.baseStations[i].offline)
            std::abort();
    for (std::size_t i = 0; i < venue.terminals.size(); ++i)
        if (std::memcmp(&again.terminals[i].cfg, &venue.terminals[i].cfg, sizeof(TerminalCfg)) != 0 ||
            again.terminals[i].offline != venue.terminals[i].offline)
            std::abort();
    return 0;
}
