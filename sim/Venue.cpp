/*
 * Builds the simulated venue's device records and turns them back into JSON. A venue comes either
 * from counts, with made-up serials, names and table lists, or from a JSON document whose fields
 * are laid over the same defaults. Later edits go through changeSettings, which admits only listed
 * settings and shares applySettings with the loader, so ranges are checked alike in both. Bad
 * input is reported by throwing std::runtime_error, and no partly built venue is returned. The
 * code keeps no state of its own between calls.
 */
#include "sim/Venue.h"

#include "device/service/wire/Crc16.h"
#include "device/text/TextCore.h"
#include "sim/Charset.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>

namespace qelvo::sim {

using nlohmann::json;

namespace {

const char* const kSurnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "徐", "孙"};
const char* const kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强",
                              "磊", "军", "洋", "艳", "杰", "涛", "明"};

// Returns the address in network byte order, as address() does, so arithmetic on it needs ntohl
// first. The result of inet_pton is not checked: only for literals known to be valid.
std::uint32_t ipv4(const char* dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// Pads to at least five digits: numbered("SIMBS", 7) gives "SIMBS00007". Larger numbers simply
// grow longer.
std::string numbered(const char* prefix, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%05d", prefix, n);
    return text;
}

// The limit counts bytes in the device's character set, not characters: in GBK "12号桌" takes 2 + 2
// * 2 = 6 bytes.
void setName(TerminalCfg& cfg, const std::string& utf8, const std::string& charset) {
    const auto bytes = toDevice(utf8, charset);
    if (!bytes)
        throw std::runtime_error("user name '" + utf8 + "' cannot be written in " + charset);
    // A name as long as the field is refused too, so that at least one zero byte always ends it.
    if (bytes->size() >= sizeof cfg.UserName)
        throw std::runtime_error("user name '" + utf8 + "' takes " + std::to_string(bytes->size()) +
                                 " bytes in " + charset + "; at most 11 fit");
    // Clearing the whole field first keeps the tail of a longer old name from showing after a
    // shorter new one.
    std::memset(cfg.UserName, 0, sizeof cfg.UserName);
    std::memcpy(cfg.UserName, bytes->data(), bytes->size());
}

// Copies without checking the length, so the caller must have done it: serials from JSON pass
// checkSerial first, and generated ones are five letters and a number.
void setSerial(TerminalCfg& cfg, const std::string& serial) {
    std::memset(cfg.Serial, 0, sizeof cfg.Serial);
    std::memcpy(cfg.Serial, serial.data(), serial.size());
}

void checkSerial(const std::string& serial) {
    // A zero byte inside the serial is refused because the record pads the field with zeros, and
    // the two could not be told apart.
    if (serial.empty() || serial.size() > HW_SERIAL_MAX_CHARS || serial.find('\0') != std::string::npos)
        throw std::runtime_error("serial '" + serial + "' must have 1 to 27 characters");
}

// A serial names one device: a second device with it could never be told apart.
void claimSerial(std::set<std::string>& serials, const std::string& serial) {
    // insert() reports false in second when the serial was already in the set.
    if (!serials.insert(serial).second)
        throw std::runtime_error("serial '" + serial + "' is used by two devices");
}

// A missing key keeps the fallback, while a key with a wrong value throws. The range is that of T,
// usually deduced from the record's field: a channel of 300 does not fit a uint8_t and is refused,
// not cut to 44.
template <typename T> T number(const json& o, const char* key, T fallback) {
    if (!o.contains(key))
        return fallback;
    const json& v = o.at(key);
    // A number written with a fraction is refused even when it is whole, such as 60.0.
    if (!v.is_number_integer())
        throw std::runtime_error(std::string("'") + key + "' must be an integer");
    const auto n = v.get<std::int64_t>();
    // The sign is tested first, as the cast to unsigned would turn -1 into a huge value.
    if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max())
        throw std::runtime_error(std::string("'") + key + "' is out of range");
    return static_cast<T>(n);
}

// The result is in network byte order, the form the records hold; a missing key returns the
// fallback as it is.
std::uint32_t address(const json& o, const char* key, std::uint32_t fallback) {
    if (!o.contains(key))
        return fallback;
    in_addr a{};
    if (!o.at(key).is_string() || inet_pton(AF_INET, o.at(key).get<std::string>().c_str(), &a) != 1)
        throw std::runtime_error(std::string("'") + key + "' must be a dotted IPv4 address");
    return a.s_addr;
}

// Fills the array from its start. A shorter JSON array leaves the remaining slots as they were:
// [5] over 1, 4, 7 gives 5, 4, 7. Values are written as they are checked, so a bad third value
// throws with the first two already stored.
template <typename T, std::size_t N> void numbers(const json& o, const char* key, T (&out)[N]) {
    if (!o.contains(key))
        return;
    const json& v = o.at(key);
    if (!v.is_array() || v.size() > N)
        throw std::runtime_error(std::string("'") + key + "' must be an array of at most " +
                                 std::to_string(N));
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number_integer() || v[i].get<std::int64_t>() < 0 ||
            v[i].get<std::int64_t>() > std::numeric_limits<T>::max())
            throw std::runtime_error(std::string("'") + key + "' holds a value out of range");
        out[i] = static_cast<T>(v[i].get<std::int64_t>());
    }
}

// The device's number n, from 1, makes the records differ: for n = 7, Reserved4 is 0x5A000007 and
// the address 192.168.1.107. The sum is done in host order so that it carries between bytes: n =
// 156 gives 192.168.2.0.
BsCfg defaultBs(int n, int channel, std::uint32_t password) {
    BsCfg c{};
    c.Version = 0x0102;
    c.Reserved4 = 0x5A000000u | static_cast<std::uint32_t>(n);
    c.Channel = static_cast<std::uint32_t>(channel);
    c.Reserved12 = 0x00C0FFEEu;
    c.CommPassword = password;
    c.AreaPassword = 0;
    // Settings the base station holds, shown by the console; the simulator never sends there.
    c.IpAddress = htonl(ntohl(ipv4("192.168.1.100")) + static_cast<std::uint32_t>(n));
    c.SubnetMask = ipv4("255.255.255.0");
    c.Gateway = ipv4("192.168.1.1");
    c.ServerAddress = ipv4("192.168.1.2");
    return c;
}

// The channel is narrowed to one byte here without a check; venueFromJson reads it as a uint8_t
// beforehand, so a value from a file loses nothing.
TerminalCfg defaultTerminal(int n, std::uint32_t id, int channel, std::uint32_t password) {
    TerminalCfg c{};
    c.Reserved0 = 0xA5000000u | static_cast<std::uint32_t>(n);
    c.Id = id;
    c.CommPassword = password;
    c.Channel = static_cast<std::uint8_t>(channel);
    return c;
}

// "venue" (the default), "none", or "own": a random key of the device's own, i.e. a wrong one.
DeviceKey deviceKey(const json& o) {
    if (!o.contains("key"))
        return DeviceKey::Venue;
    const json& v = o.at("key");
    if (v == "venue")
        return DeviceKey::Venue;
    if (v == "none")
        return DeviceKey::None;
    if (v == "own")
        return DeviceKey::Own;
    // Values that are not text also end here, since a JSON number or null equals none of the three
    // words.
    throw std::runtime_error("'key' must be \"venue\", \"none\" or \"own\"");
}

// The venue's key is left out because deviceKey reads a missing "key" as just that.
void putKey(json& o, DeviceKey key) {
    if (key != DeviceKey::Venue)
        o["key"] = key == DeviceKey::None ? "none" : "own";
}

// The settings a person can set at a base station's own page or a handset's menu, as a venue file
// and the control channel's "change" name them; the rest of a record is the device's own.
constexpr const char* kBsSettings[] = {"channel", "comm_password", "area_password", "ip",     "subnet_mask",
                                       "gateway", "server",        "proxy1",        "proxy2", "proxy3"};
// These names must keep in step with what changeSettings applies. A name only listed here would be
// accepted and change nothing; one only applied would be refused by onlySettings.
constexpr const char* kTerminalSettings[] = {"id",        "user_name", "channel",         "comm_password",
                                             "roam_mode", "roam_list", "priority_tables", "secondary_tables"};

// Each field falls back to its present value, which lets one function serve both a fresh record
// full of defaults and a change naming a single setting. A throw can leave c partly updated, so
// callers pass a record they can discard.
void applySettings(const json& o, BsCfg& c) {
    c.Channel = number(o, "channel", c.Channel);
    c.CommPassword = number(o, "comm_password", c.CommPassword);
    c.AreaPassword = number(o, "area_password", c.AreaPassword);
    c.IpAddress = address(o, "ip", c.IpAddress);
    c.SubnetMask = address(o, "subnet_mask", c.SubnetMask);
    c.Gateway = address(o, "gateway", c.Gateway);
    c.ServerAddress = address(o, "server", c.ServerAddress);
    c.Proxy1 = address(o, "proxy1", c.Proxy1);
    c.Proxy2 = address(o, "proxy2", c.Proxy2);
    c.Proxy3 = address(o, "proxy3", c.Proxy3);
}

// The id is not handled here: the loader requires it and reads it beforehand, while changeSettings
// treats it as optional.
void applySettings(const json& o, TerminalCfg& c, const std::string& charset) {
    c.CommPassword = number(o, "comm_password", c.CommPassword);
    c.RoamMode = number(o, "roam_mode", c.RoamMode);
    c.Channel = number(o, "channel", c.Channel);
    numbers(o, "roam_list", c.RoamList);
    numbers(o, "priority_tables", c.PriorityTables);
    numbers(o, "secondary_tables", c.SecondaryTables);
    if (o.contains("user_name")) {
        if (!o.at("user_name").is_string())
            throw std::runtime_error("'user_name' must be text");
        setName(c, o.at("user_name").get<std::string>(), charset);
    }
}

// Runs before any setting is applied. A misspelt name is therefore an error in a change, whereas
// venueFromJson, which does not call this, ignores fields it does not know.
template <std::size_t N> void onlySettings(const json& o, const char* const (&settings)[N]) {
    if (!o.is_object() || o.empty())
        throw std::runtime_error("the settings must be a JSON object with at least one field");
    for (const auto& item : o.items())
        if (std::find_if(std::begin(settings), std::end(settings),
                         [&](const char* name) { return item.key() == name; }) == std::end(settings))
            throw std::runtime_error("'" + item.key() +
                                     "' is not a setting a person can change at the device");
}

} // namespace

void changeSettings(const json& o, BsCfg& cfg) {
    onlySettings(o, kBsSettings);
    // Work on a copy and assign it last, so a change applies whole or not at all. With {"channel":
    // 5, "ip": "x"} the copy takes channel 5, then the address throws and cfg keeps its old
    // channel.
    BsCfg changed = cfg;
    applySettings(o, changed);
    cfg = changed;
}

void changeSettings(const json& o, TerminalCfg& cfg, const std::string& charset) {
    onlySettings(o, kTerminalSettings);
    // A copy again, which matters more here: the name is converted last and may fail after the
    // numbers and lists have been set.
    TerminalCfg changed = cfg;
    changed.Id = number(o, "id", changed.Id);
    applySettings(o, changed, charset);
    cfg = changed;
}

std::string SimTerminal::serial() const {
    return textcore::serialString(cfg.Serial);
}

// The checksum covers the bytes before the first zero, or the whole block when it holds none. What
// follows the zero has no influence, so two blocks with the same text but different remains behind
// it match.
std::uint16_t blockCrc(const Block& block) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(block.data(), 0, block.size()));
    const std::size_t length = end ? static_cast<std::size_t>(end - block.data()) : block.size();
    return wire::crc16(std::span(block.data(), length));
}

namespace {

// The handsets take the tables in turn, first-priority lists first, and the last table is left to
// nobody: a generated venue shows the console one real problem, not one per table.
void serveTables(Venue& v, const VenueCounts& counts) {
    // With a single desktop the last table is the only one, so there is nothing to hand out.
    // Without handsets the modulo below would divide by zero.
    if (counts.desktops < 2 || counts.handsets < 1)
        return;
    // How many tables each handset holds so far; it also tells where its next one goes.
    std::vector<int> filled(static_cast<std::size_t>(counts.handsets), 0);
    for (int table = 1; table < counts.desktops; ++table) {
        // With 5 desktops and 2 handsets, tables 1 and 3 go to the first handset, 2 and 4 to the
        // second, and 5 to nobody.
        const int h = (table - 1) % counts.handsets;
        int& n = filled[static_cast<std::size_t>(h)];
        // Both lists of this handset are full. Tables beyond handsets * 2 *
        // TERMINAL_TABLE_LIST_SIZE thus stay unserved as well.
        if (n >= 2 * TERMINAL_TABLE_LIST_SIZE)
            continue;
        // Relies on generateVenue putting all desktops before the handsets: handset h is at index
        // desktops + h.
        TerminalCfg& c = v.terminals[static_cast<std::size_t>(counts.desktops + h)].cfg;
        auto& list = n < TERMINAL_TABLE_LIST_SIZE ? c.PriorityTables : c.SecondaryTables;
        // The modulo restarts at slot 0 once the priority list is full and the secondary list
        // takes over.
        list[n % TERMINAL_TABLE_LIST_SIZE] = static_cast<std::uint16_t>(table);
        ++n;
    }
}

} // namespace

// Depends on nothing but its arguments, so the same counts and character set give the same venue
// each time. It throws if the character set cannot write the Chinese names.
Venue generateVenue(const VenueCounts& counts, const std::string& charset) {
    Venue v;
    for (int i = 1; i <= counts.baseStations; ++i)
        v.baseStations.push_back(
            {numbered("SIMBS", i), defaultBs(i, counts.channel, counts.password), false, {}});
    for (int i = 1; i <= counts.desktops; ++i) {
        SimTerminal t;
        // A desktop's id is its table number, the value serveTables writes into the handsets'
        // lists.
        t.cfg = defaultTerminal(i, static_cast<std::uint32_t>(i), counts.channel, counts.password);
        setSerial(t.cfg, numbered("SIMDT", i));
        setName(t.cfg, std::to_string(i) + "号桌", charset);
        v.terminals.push_back(t);
    }
    for (int i = 1; i <= counts.handsets; ++i) {
        SimTerminal t;
        // Handset ids start at 1000, clear of the desktops' as long as there are at most 999 of
        // those.
        t.cfg = defaultTerminal(i, static_cast<std::uint32_t>(999 + i), counts.channel, counts.password);
        setSerial(t.cfg, numbered("SIMHS", i));
        t.cfg.RoamMode = 1;
        // The 12 surnames and 14 given names are stepped through together, so the first 14
        // handsets differ in their given name already.
        std::string name = kSurnames[(i - 1) % std::size(kSurnames)];
        name += kGiven[(i - 1) % std::size(kGiven)];
        // From the 15th handset on, a third character advances once per 14 handsets: i = 15 gives
        // 李 + 伟 + 芳. Names first repeat at i = 603, 588 handsets later. Three characters take 6
        // bytes in GBK, well within the field.
        if (i > static_cast<int>(std::size(kGiven)))
            name += kGiven[((i - 1) / std::size(kGiven)) % std::size(kGiven)];
        setName(t.cfg, name, charset);
        v.terminals.push_back(t);
    }
    // Needs the finished terminal list, since it indexes the handsets behind the desktops.
    serveTables(v, counts);
    return v;
}

Venue venueFromJson(const json& doc, const std::string& charset) {
    if (!doc.is_object())
        throw std::runtime_error("the venue must be a JSON object");
    // Venue-wide defaults; a device's own "channel" or "comm_password" overrides them through
    // applySettings.
    const int channel = number<std::uint8_t>(doc, "channel", 60);
    const std::uint32_t password = number<std::uint32_t>(doc, "comm_password", 123456);
    Venue v;
    // One set for both loops, so a terminal cannot share a serial with a base station either.
    std::set<std::string> serials;
    int n = 0;
    for (const json& o : doc.value("base_stations", json::array())) {
        // The position in the array, from 1. It identifies the entry in errors until the serial is
        // known, and varies the default record.
        ++n;
        if (!o.is_object() || !o.contains("serial") || !o.at("serial").is_string())
            throw std::runtime_error("base station " + std::to_string(n) + ": 'serial' (text) is required");
        SimBaseStation bs;
        bs.serial = o.at("serial").get<std::string>();
        checkSerial(bs.serial);
        claimSerial(serials, bs.serial);
        // The serial checks stay outside the try because their messages already quote the serial.
        try {
            bs.cfg = defaultBs(n, channel, password);
            BsCfg& c = bs.cfg;
            // The device's own fields, which changeSettings refuses, can be set only when a device
            // is loaded.
            c.Version = number(o, "version", c.Version);
            c.Reserved4 = number(o, "reserved4", c.Reserved4);
            c.Reserved12 = number(o, "reserved12", c.Reserved12);
            c.Reserved40 = number(o, "reserved40", c.Reserved40);
            applySettings(o, c);
            // A value that is not a boolean makes value() throw, which the catch below reports
            // with the serial.
            bs.offline = o.value("online", true) == false;
            bs.key = deviceKey(o);
        } catch (const std::exception& e) {
            // A mistake in a field is reported with the device it belongs to.
            throw std::runtime_error("base station " + bs.serial + ": " + e.what());
        }
        v.baseStations.push_back(bs);
    }
    // Terminals are numbered from 1 again, apart from the base stations.
    n = 0;
    for (const json& o : doc.value("terminals", json::array())) {
        ++n;
        if (!o.is_object() || !o.contains("serial") || !o.at("serial").is_string() || !o.contains("id"))
            throw std::runtime_error("terminal " + std::to_string(n) + ": 'serial' and 'id' are required");
        SimTerminal t;
        const std::string serial = o.at("serial").get<std::string>();
        checkSerial(serial);
        claimSerial(serials, serial);
        try {
            // The fallback of 0 is never used, as a missing id was refused above. This call
            // creates the record afresh, so the serial must be set after it.
            t.cfg = defaultTerminal(n, number<std::uint32_t>(o, "id", 0), channel, password);
            setSerial(t.cfg, serial);
            TerminalCfg& c = t.cfg;
            c.Reserved0 = number(o, "reserved0", c.Reserved0);
            // Lets a venue start with handsets that already report given phone-book checksums;
            // slots not listed stay zero.
            numbers(o, "phone_book_crc", c.PhoneBookCrc);
            applySettings(o, c, charset);
            t.offline = o.value("online", true) == false;
            t.key = deviceKey(o);
        } catch (const std::exception& e) {
            throw std::runtime_error("terminal " + serial + ": " + e.what());
        }
        v.terminals.push_back(t);
    }
    return v;
}

// Setting names and address format match what venueFromJson reads. Whether the device is
// restarting is passed in, since the caller keeps that apart from the record.
json toJson(const SimBaseStation& bs, bool restarting) {
    const BsCfg& c = bs.cfg;
    json o = {{"kind", "base_station"},
              {"serial", bs.serial},
              {"online", !bs.offline},
              {"restarting", restarting},
              {"version", c.Version},
              {"channel", c.Channel},
              {"comm_password", c.CommPassword},
              {"area_password", c.AreaPassword},
              {"ip", textcore::ipv4Text(c.IpAddress)},
              {"subnet_mask", textcore::ipv4Text(c.SubnetMask)},
              {"gateway", textcore::ipv4Text(c.Gateway)},
              {"server", textcore::ipv4Text(c.ServerAddress)},
              {"proxy1", textcore::ipv4Text(c.Proxy1)},
              {"proxy2", textcore::ipv4Text(c.Proxy2)},
              {"proxy3", textcore::ipv4Text(c.Proxy3)},
              {"reserved4", c.Reserved4},
              {"reserved12", c.Reserved12},
              {"reserved40", c.Reserved40}};
    // The field appears only when the device has a loss setting of its own, so a set 0 can be told
    // from none.
    if (bs.loss)
        o["loss"] = *bs.loss;
    putKey(o, bs.key);
    return o;
}

json toJson(const SimTerminal& t, const std::string& charset) {
    const TerminalCfg& c = t.cfg;
    // strnlen stops at the field's end, so a name that fills it without a closing zero is still
    // read within bounds.
    const std::string_view nameBytes(c.UserName, strnlen(c.UserName, sizeof c.UserName));
    std::string hex;
    // The bytes must be unsigned: as a signed char, 0xD5 would be widened to ffffffd5 and cut to
    // "ff" by the three-byte buffer.
    for (unsigned char b : nameBytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    // Empty when the bytes cannot be converted, in which case the name is shown as empty text and
    // the hex form still tells what the record holds.
    const auto utf8 = fromDevice(nameBytes, charset);
    json o = {{"kind", t.handset()   ? "handset"
                       : t.desktop() ? "desktop"
                                     : "other"},
              {"serial", t.serial()},
              {"online", !t.offline},
              {"id", c.Id},
              {"comm_password", c.CommPassword},
              {"channel", c.Channel},
              {"roam_mode", c.RoamMode},
              {"roam_list", c.RoamList},
              {"priority_tables", c.PriorityTables},
              {"secondary_tables", c.SecondaryTables},
              // Bytes that are not text in the device character set show only in user_name_hex.
              {"user_name", utf8 ? *utf8 : std::string()},
              {"user_name_hex", hex},
              {"phone_book_crc", c.PhoneBookCrc},
              {"reserved0", c.Reserved0}};
    if (t.loss)
        o["loss"] = *t.loss;
    putKey(o, t.key);
    return o;
}

} // namespace qelvo::sim
