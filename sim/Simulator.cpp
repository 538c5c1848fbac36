/*
 * Plays a venue of base stations and terminals over one loopback UDP socket. Devices are sorted
 * into key groups; a datagram is tried against each group in turn, and the devices that hear it
 * change their state or queue an answer. The worker's loop finishes restarts, sends announcements
 * and answers that are due, then sleeps until the next deadline or datagram. The loop and command
 * share the state under mutex_. A device's group is found by its position, so the group lists must
 * grow together with the venue's vectors.
 */
#include "sim/Simulator.h"

#include "device/text/TextCore.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <sstream>

namespace qelvo::sim {

using nlohmann::json;

namespace {

std::string_view serialOf(const SimBaseStation& bs) {
    return bs.serial;
}

// Returns by value because the terminal's serial is made on request; the overload for base
// stations can hand out a view of its stored string.
std::string serialOf(const SimTerminal& t) {
    return t.serial();
}

std::string jsonLine(const json& j) {
    // Bytes that are not valid UTF-8 are replaced, where the default handling would throw in the
    // middle of a command.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<double> parseProbability(const std::string& text) {
    double p = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), p);
    // The whole word must be a number, so 0.5 passes and 0.5x does not. The negated range test
    // also refuses NaN, for which both comparisons are false.
    if (ec != std::errc() || end != text.data() + text.size() || !(p >= 0.0 && p <= 1.0))
        return std::nullopt;
    return p;
}

} // namespace

Simulator::Simulator(SimOptions options, Venue venue)
    : options_(std::move(options)), venue_(std::move(venue)), rng_(options_.seed) {
    // Group 0 belongs to the venue's key and exists even without devices, because groupFor returns
    // it by number and the counters follow it.
    groups_.emplace_back(options_.consoleWindow);
    if (options_.venueKey)
        keyGroup(groups_[0], *options_.venueKey);
    // Without a venue key, group 0 is itself the group without a key, so devices marked None join
    // it instead of opening another.
    if (!options_.venueKey)
        unkeyed_ = 0;
    // groupFor may grow groups_, but it has finished before the element is looked up, so the count
    // lands in the right group. The emplace_back records the group at the device's own position.
    for (const SimBaseStation& bs : venue_.baseStations)
        ++groups_[bsGroups_.emplace_back(groupFor(bs.key))].devices;
    for (const SimTerminal& t : venue_.terminals)
        ++groups_[terminalGroups_.emplace_back(groupFor(t.key))].devices;
}

// Finds or opens the group for a kind of key: Venue shares group 0, the devices with None share
// one group, and each device with Own gets a new group with a random key. Opening a group may move
// the others in memory, so a KeyGroup reference must not be held across this call.
std::size_t Simulator::groupFor(DeviceKey key) {
    if (key == DeviceKey::Venue)
        return 0;
    if (key == DeviceKey::None && unkeyed_)
        return *unkeyed_;
    groups_.emplace_back(options_.consoleWindow);
    if (key == DeviceKey::Own)
        keyGroup(groups_.back(), wire::randomVenueKey());
    else
        unkeyed_ = groups_.size() - 1;
    return groups_.size() - 1;
}

void Simulator::keyGroup(KeyGroup& group, const wire::VenueKey& key) {
    // Two ways of keying exist. Other versions share one KeyedLink across the group; the
    // device-keyed one stores a master, from which endOf derives a key per device, and a check for
    // signed requests. Only one of link and master is set, and open and flush rely on that.
    if (options_.keyedVersion != wire::kDeviceKeyedVersion) {
        group.link = std::make_unique<wire::KeyedLink>(key);
        return;
    }
    group.master = key;
    // A simulator not told the console's key holds one no console has: it obeys no request to all.
    group.signedCheck = std::make_unique<wire::SignedCheck>(
        options_.consoleKey.value_or(wire::publicKeyOf(wire::randomSigningSeed())));
}

std::optional<std::size_t> Simulator::groupOfSerial(std::string_view serial) {
    if (SimBaseStation* bs = findBs(serial))
        return groupOf(*bs);
    if (SimTerminal* t = findTerminal(serial))
        return groupOf(*t);
    return std::nullopt;
}

wire::DeviceEnd* Simulator::endOf(std::size_t group, std::string_view serial) {
    KeyGroup& g = groups_[group];
    // Null tells reply that this group has no keys per device; flush then uses the group's link or
    // sends plain bytes.
    if (!g.master)
        return nullptr;
    // An end is created at its first use and then kept. Queued answers point to it, and since it
    // is held by pointer it stays in place while the map and groups_ grow.
    auto it = g.ends.find(serial);
    if (it == g.ends.end()) {
        // Each simulated device holds its own key only, as provisioning would have given it.
        const wire::DeviceKey key = wire::deriveDeviceKey(*g.master, serial);
        it = g.ends
                 .emplace(std::string(serial),
                          std::make_unique<wire::DeviceEnd>(
                              serial, key, options_.consoleKey.value_or(wire::ConsolePublicKey{})))
                 .first;
    }
    return it->second.get();
}

namespace {

// A control line's JSON; empty, or the reply that refuses it.
std::string parseObject(const std::string& text, json& object) {
    // Turns a parse error into a reply line, so a mistyped command does not end the simulator.
    try {
        object = json::parse(text);
    } catch (const json::exception& e) {
        return std::string("error not a JSON object: ") + e.what();
    }
    return {};
}

} // namespace

std::string Simulator::add(const std::string& kind, const std::string& text) {
    json object;
    if (std::string error = parseObject(text, object); !error.empty())
        return error;
    const bool terminal = kind == "terminal";
    Venue one;
    try {
        // Wraps the object in a venue of one device, so an added device is read by the same code
        // as one in a venue file.
        one = venueFromJson({{terminal ? "terminals" : "base_stations", json::array({object})}},
                            options_.charset);
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
    const std::string serial = terminal ? one.terminals.at(0).serial() : one.baseStations.at(0).serial;
    // Serials must be unique across both kinds, because the lookups by serial try base stations
    // first and would hide a terminal with the same one.
    if (findBs(serial) || findTerminal(serial))
        return "error serial " + serial + " is already in the venue";
    // Appended, so the groups stay in step with the devices by position.
    if (terminal) {
        // Growing the vector may move the devices, so pointers from findTerminal or findBs do not
        // outlive an add.
        venue_.terminals.push_back(one.terminals[0]);
        ++groups_[terminalGroups_.emplace_back(groupFor(one.terminals[0].key))].devices;
    } else {
        venue_.baseStations.push_back(one.baseStations[0]);
        ++groups_[bsGroups_.emplace_back(groupFor(one.baseStations[0].key))].devices;
    }
    return "ok";
}

std::string Simulator::change(const std::string& serial, const std::string& text) {
    json object;
    if (std::string error = parseObject(text, object); !error.empty())
        return error;
    try {
        if (SimBaseStation* bs = findBs(serial)) {
            // A restarting base station still shows its old settings; a second change would start
            // from those and overwrite the one that is pending.
            if (bs->offline || restarting(*bs))
                return "error base station " + serial + " is " + (bs->offline ? "offline" : "restarting");
            // A base station saves its page's settings as it takes a write: it restarts with them.
            BsCfg cfg = bs->cfg;
            // Works on the copy: if a setting is refused with an exception, no restart is
            // scheduled and the base station stays as it was.
            changeSettings(object, cfg);
            restarts_[bs->serial] = Restart{Clock::now() + options_.restart, cfg};
        } else if (SimTerminal* t = findTerminal(serial)) {
            if (t->offline)
                return "error terminal " + serial + " is offline";
            // A terminal takes its menu's settings at once and shows them on the next discovery.
            changeSettings(object, t->cfg, options_.charset);
        } else {
            return "error unknown serial " + serial;
        }
    } catch (const std::exception& e) {
        return "error " + serial + ": " + e.what();
    }
    return "ok";
}

Simulator::~Simulator() {
    // The loop uses the members, so it must have ended before they are destroyed.
    stop();
}

bool Simulator::start(std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // The simulator plays devices for tests and demos: it never listens or sends beyond loopback.
    if (!options_.listen.isLoopback())
        return fail("refusing to listen on " + options_.listen.toString() + ": only 127.0.0.0/8 is allowed");
    if (options_.console && !options_.console->isLoopback())
        return fail("refusing to announce to " + options_.console->toString() +
                    ": only 127.0.0.0/8 is allowed");

    const int bufferBytes = 4 * 1024 * 1024;
    wire::UdpSocketOptions socket;
    socket.local = options_.listen;
    socket.sendBufferBytes = bufferBytes;
    socket.receiveBufferBytes = bufferBytes;
    socket.bindLabel = "cannot listen on " + options_.listen.toString();
    if (!worker_.open(socket, error))
        return false;

    // Makes the first announcement due at once. It is set before the loop starts, because the loop
    // reads it and no lock is held here.
    nextAnnounce_ = Clock::now();
    worker_.start([this] { run(); });
    return true;
}

void Simulator::stop() {
    worker_.stop();
}

void Simulator::run() {
    while (worker_.running()) {
        int timeoutMs;
        {
            // The lock covers only this block and is released before the wait, so commands get
            // their turn while the loop sleeps.
            std::lock_guard lock(mutex_);
            const Clock::time_point now = Clock::now();
            tick(now);
            flush(now);
            // Looks for the earliest deadline among the next announcement, the pending restarts
            // and the first queued answer.
            Clock::time_point next = nextAnnounce_;
            for (const auto& [serial, r] : restarts_)
                next = std::min(next, r.until);
            if (!queue_.empty())
                next = std::min(next, queue_.top().at);
            // Rounds up, so a deadline 0.4 ms away waits 1 ms instead of spinning on a wait of 0.
            // An overdue one gives 0. The cap means that with 30 s to go the loop still wakes
            // after 1 s, and so notices a restart that a command scheduled meanwhile.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<std::int64_t>(wait, 0, 1000));
            // A burst cut short by flush() resumes after a breath for the receiver.
            if (!queue_.empty() && queue_.top().at <= now)
                timeoutMs = 1;
        }
        const wire::UdpWorker::Wake wake = worker_.wait(timeoutMs);
        if (wake == wire::UdpWorker::Wake::Quit)
            break;
        if (wake == wire::UdpWorker::Wake::Readable)
            receiveAll(Clock::now());
    }
}

void Simulator::receiveAll(Clock::time_point now) {
    std::array<std::uint8_t, wire::kMaxDatagramSize> buffer;
    std::lock_guard lock(mutex_);
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC makes the call return the datagram's real length even when it did not fit,
        // which is how the oversized ones are recognised below.
        const ssize_t n = ::recvfrom(worker_.socket(), buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Draining ends at the first error other than an interruption; on a non-blocking socket
        // that is the report that nothing is left.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ++stats_.received;
        if (static_cast<std::size_t>(n) > buffer.size()) {
            ++stats_.malformed;
            continue;
        }
        const auto datagram = std::span(buffer.data(), static_cast<std::size_t>(n));
        // Each key hears the datagram on its own terms: devices without the sender's key hear nothing.
        std::optional<bool> lost;
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            wire::Message message;
            std::optional<std::string> addressee;
            // Group 0 is tried even without devices, so that datagrams nobody can open are still
            // counted.
            if ((g != 0 && groups_[g].devices == 0) || !open(g, datagram, message, addressee))
                continue;
            // The general loss is drawn once per datagram, however many groups open it, and only
            // when one does; refused and malformed ones are not counted as lost.
            if (!lost) {
                lost = std::bernoulli_distribution(options_.loss)(rng_);
                stats_.lostIn += *lost;
            }
            if (!*lost)
                handle(message, wire::Endpoint::fromSockaddr(from), now, g, addressee);
        }
    }
    // With no delay set, the answers are due already and leave now instead of on the next round.
    flush(now);
}

// Opens a datagram with one group's key and decodes it. True means message is filled in; addressee
// is set when the datagram was sealed for one device. A group without a key goes straight to the
// decoding.
bool Simulator::open(std::size_t group, std::span<const std::uint8_t> datagram, wire::Message& message,
                     std::optional<std::string>& addressee) {
    // The venue's own key (group 0) speaks for the counters; other keys are there to be tried.
    bool counted = group == 0;
    KeyGroup& g = groups_[group];
    wire::KeyedLink* link = g.link.get();
    std::vector<std::uint8_t> plain;
    if (g.master) {
        wire::AuthError error;
        if (const auto serial = wire::sealedFor(datagram)) {
            // Only the device named opens it, with its own key; a serial no device has is refused
            // by the venue as a whole.
            const std::optional<std::size_t> owner = groupOfSerial(*serial);
            // The named device belongs to another group, which gets its own turn in receiveAll;
            // counting a refusal here would be wrong.
            if (owner && *owner != group)
                return false;
            counted = counted || !owner;
            error = owner ? endOf(group, *serial)->open(datagram, plain) : wire::AuthError::BadMac;
            addressee = std::string(*serial);
        } else {
            error = g.signedCheck->open(datagram, plain);
        }
        if (error != wire::AuthError::None) {
            // counted is a bool, so this adds 1 or 0.
            stats_.refused[static_cast<std::size_t>(error)] += counted;
            return false;
        }
        // From here datagram views plain, which therefore has to live until the decoding is done.
        datagram = plain;
    } else if (link) {
        const wire::AuthError error = link->open(datagram, plain);
        if (error != wire::AuthError::None) {
            stats_.refused[static_cast<std::size_t>(error)] += counted;
            return false;
        }
        datagram = plain;
    }
    if (wire::decode(datagram, message) != wire::DecodeError::None) {
        stats_.malformed += counted;
        return false;
    }
    return true;
}

bool Simulator::lose(std::optional<double> deviceLoss) {
    // Without a loss of its own the device draws no random number, so the seeded sequence is not
    // shifted.
    if (!deviceLoss)
        return false;
    return std::bernoulli_distribution(*deviceLoss)(rng_);
}

void Simulator::reply(const wire::Message& message, const wire::Endpoint& to, Clock::time_point now,
                      std::optional<double> deviceLoss, std::size_t group, std::string_view device) {
    // The two losses are independent: with 0.1 in general and 0.5 for the device, 0.9 times 0.5,
    // or 45 percent of its answers, get through.
    if (std::bernoulli_distribution(options_.loss)(rng_) || lose(deviceLoss)) {
        ++stats_.lostOut;
        return;
    }
    // However many requests arrive, what waits to go out stays bounded.
    if (queue_.size() >= options_.maxQueued) {
        ++stats_.queueFull;
        return;
    }
    // The jitter is added on top of the delay: 20 ms with a jitter of 10 gives 20 to 30 ms, so a
    // later answer can overtake an earlier one.
    auto at = now + options_.delay;
    if (options_.jitter.count() > 0)
        at += std::chrono::milliseconds(
            std::uniform_int_distribution<std::int64_t>(0, options_.jitter.count())(rng_));
    // Encoded now, so the answer carries the settings of this moment even if they change while it
    // waits. Sealing is left to flush.
    queue_.push(
        Outgoing{at, order_++, to, wire::encode(message), groups_[group].link.get(), endOf(group, device)});
}

bool Simulator::restarting(const SimBaseStation& bs) const {
    // The pending entry itself is the restarting state; tick ends the restart by erasing it.
    return restarts_.count(bs.serial) != 0;
}

bool Simulator::withinReach(const SimTerminal& t) const {
    if (!options_.radio)
        return true;
    // One base station that is up and has the terminal's channel and password is enough. If the
    // only one moves from channel 3 to 5, terminals still on 3 fall out of reach once its restart
    // begins.
    return std::any_of(venue_.baseStations.begin(), venue_.baseStations.end(), [&](const SimBaseStation& bs) {
        return !bs.offline && !restarting(bs) && bs.cfg.Channel == t.cfg.Channel &&
               bs.cfg.CommPassword == t.cfg.CommPassword;
    });
}

void Simulator::announce(const SimBaseStation& bs, Clock::time_point now) {
    if (bs.offline || restarting(bs))
        return;
    const std::size_t group = groupOf(bs);
    std::vector<wire::Endpoint> targets = groups_[group].consoles.present(now);
    // The configured console is only a fallback, used while no console of this group has been
    // heard within the window.
    if (targets.empty() && options_.console)
        targets.push_back(*options_.console);
    for (const wire::Endpoint& to : targets)
        reply(wire::BsReport{wire::makeSerial(bs.serial), bs.cfg}, to, now, bs.loss, group, bs.serial);
}

void Simulator::tick(Clock::time_point now) {
    for (auto it = restarts_.begin(); it != restarts_.end();) {
        if (it->second.until > now) {
            ++it;
            continue;
        }
        SimBaseStation* bs = findBs(it->first);
        // Copied because the erase destroys the entry. The erase in turn must come before
        // announce, which skips a base station that is still restarting.
        const BsCfg cfg = it->second.cfg;
        it = restarts_.erase(it);
        if (bs) {
            bs->cfg = cfg;
            announce(*bs, now); // a base station reports itself as soon as it is back
        }
    }
    if (now >= nextAnnounce_) {
        for (const SimBaseStation& bs : venue_.baseStations)
            announce(bs, now);
        // Counts from now and not from the missed deadline, so a late round delays the next
        // announcement but does not cause several in a row.
        nextAnnounce_ = now + options_.announcePeriod;
    }
}

// Sends the answers that are due, at most kBurstChunk per call; run comes back for the rest after
// 1 ms.
void Simulator::flush(Clock::time_point now) {
    int sent = 0;
    while (!queue_.empty() && queue_.top().at <= now && sent < kBurstChunk) {
        // A reference into the queue, valid only until the pop at the end of the round.
        const Outgoing& out = queue_.top();
        const sockaddr_in to = out.to.toSockaddr();
        // Sealed on the way out by the group's link or the device's own end; with neither, the
        // bytes go out plain. An answer held back by a full buffer is sealed afresh on the next
        // try.
        const std::vector<std::uint8_t> sealed = out.link  ? out.link->seal(out.bytes)
                                                 : out.end ? out.end->seal(out.bytes)
                                                           : std::vector<std::uint8_t>{};
        const std::vector<std::uint8_t>& bytes = out.link || out.end ? sealed : out.bytes;
        // Only a full buffer keeps the answer queued. After any other error it is dropped like a
        // sent one, so a target that cannot be reached does not block those behind it.
        if (::sendto(worker_.socket(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to) < 0 &&
            (errno == EAGAIN || errno == ENOBUFS))
            break; // the socket's buffer is full: try again on the next round
        ++stats_.sent;
        ++sent;
        queue_.pop();
    }
}

// The pointer leads into the venue's vector and holds until a base station is added.
SimBaseStation* Simulator::findBs(std::string_view serial) {
    for (SimBaseStation& bs : venue_.baseStations)
        if (bs.serial == serial)
            return &bs;
    return nullptr;
}

std::size_t Simulator::groupOf(const SimBaseStation& bs) const {
    // The position comes from the address, so bs must be the element in the vector itself; a copy
    // would give a meaningless index.
    return bsGroups_[static_cast<std::size_t>(&bs - venue_.baseStations.data())];
}

std::size_t Simulator::groupOf(const SimTerminal& t) const {
    return terminalGroups_[static_cast<std::size_t>(&t - venue_.terminals.data())];
}

SimTerminal* Simulator::findTerminal(std::string_view serial) {
    for (SimTerminal& t : venue_.terminals)
        if (t.serial() == serial)
            return &t;
    return nullptr;
}

// Lets the devices of one group act on an opened request. The caller holds mutex_. Answers are
// only queued here, and the two write requests and the phone-book block get none: their effect
// shows in later reports.
void Simulator::handle(const wire::Message& message, const wire::Endpoint& from, Clock::time_point now,
                       std::size_t group, const std::optional<std::string>& addressee) {
    // Only a console that holds the group's key gets its announcements.
    groups_[group].consoles.heard(from, now);
    // A device hears a request in its key's group unless its own loss takes it; offline and
    // restarting ones hear nothing.
    // A request sealed for one device is heard by that device alone.
    const auto named = [&addressee](std::string_view serial) { return !addressee || *addressee == serial; };
    const auto hears = [this, group, &named](const auto& device) {
        // The loss is tested last, so a random number is drawn only for a device that would
        // otherwise hear the request.
        return groupOf(device) == group && named(serialOf(device)) && !device.offline && !lose(device.loss);
    };
    // A terminal out of the base stations' reach hears nothing, however it is addressed.
    const auto hearsTerminal = [&](const SimTerminal& t) { return withinReach(t) && hears(t); };

    if (std::holds_alternative<wire::BsDiscovery>(message)) {
        for (const SimBaseStation& bs : venue_.baseStations)
            if (!restarting(bs) && hears(bs))
                reply(wire::BsReport{wire::makeSerial(bs.serial), bs.cfg}, from, now, bs.loss, group,
                      bs.serial);
    } else if (const auto* write = std::get_if<wire::BsWrite>(&message)) {
        SimBaseStation* bs = findBs(wire::serialText(write->serial));
        // A write that arrives during a restart is not heard, so it does not replace the settings
        // already pending.
        if (bs && !restarting(*bs) && hears(*bs)) {
            BsCfg cfg = write->cfg;
            cfg.Version = bs->cfg.Version; // the firmware's own number, not a setting
            // The new settings apply when tick ends the restart; until then the base station
            // neither answers nor announces.
            restarts_[bs->serial] = Restart{now + options_.restart, cfg};
        }
    } else if (const auto* all = std::get_if<wire::TerminalDiscoveryAll>(&message)) {
        for (const SimTerminal& t : venue_.terminals)
            if (hearsTerminal(t))
                reply(wire::TerminalReport{all->seq, t.cfg}, from, now, t.loss, group, t.serial());
    } else if (const auto* one = std::get_if<wire::TerminalDiscoveryOne>(&message)) {
        const SimTerminal* t = findTerminal(wire::serialText(one->serial));
        if (t && hearsTerminal(*t))
            reply(wire::TerminalReport{one->seq, t->cfg}, from, now, t->loss, group, t->serial());
    } else if (const auto* write = std::get_if<wire::TerminalWrite>(&message)) {
        SimTerminal* t = findTerminal(textcore::serialView(write->cfg.Serial));
        if (t && hearsTerminal(*t)) {
            TerminalCfg cfg = write->cfg;
            // The CRCs are the handset's own account of its blocks, not a setting.
            std::copy(std::begin(t->cfg.PhoneBookCrc), std::end(t->cfg.PhoneBookCrc),
                      std::begin(cfg.PhoneBookCrc));
            // Takes effect at once, with no restart, so the next discovery already reports the new
            // settings.
            t->cfg = cfg;
        }
    } else if (const auto* block = std::get_if<wire::PhoneBookBlock>(&message)) {
        for (SimTerminal& t : venue_.terminals) {
            // Each handset draws its own loss, so one block can reach some and miss others. The
            // CRC stored below is the only sign of that in a handset's report.
            if (!t.handset() || !hearsTerminal(t))
                continue;
            t.blocks[block->index] = block->data;
            t.cfg.PhoneBookCrc[block->index] = blockCrc(block->data);
            ++stats_.blocks;
        }
    }
    // Reports from other devices are not for the simulator: ignored.
}

// Runs one control line and returns the reply lines: the data, if any, followed by ok, or a single
// line starting with error. A blank line gets no reply. The lock is held throughout, so add and
// change may touch the venue without taking it again.
std::vector<std::string> Simulator::command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return {};
    const std::string& verb = words[0];
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;

    if (verb == "list" && words.size() == 1) {
        for (const SimBaseStation& bs : venue_.baseStations)
            out.push_back(jsonLine(toJson(bs, restarting(bs))));
        for (const SimTerminal& t : venue_.terminals) {
            json j = toJson(t, options_.charset);
            // The key appears only when radio reach is simulated; otherwise every terminal counts
            // as within reach.
            if (options_.radio)
                j["in_reach"] = withinReach(t);
            out.push_back(jsonLine(j));
        }
        out.emplace_back("ok");
    } else if (verb == "stats" && words.size() == 1) {
        out.push_back(
            jsonLine({{"received", stats_.received},
                      {"malformed", stats_.malformed},
                      {"lost_in", stats_.lostIn},
                      {"sent", stats_.sent},
                      {"lost_out", stats_.lostOut},
                      {"blocks", stats_.blocks},
                      {"queue_full", stats_.queueFull},
                      {"queued", queue_.size()},
                      {"unkeyed", stats_.refused[static_cast<std::size_t>(wire::AuthError::Unkeyed)]},
                      {"bad_mac", stats_.refused[static_cast<std::size_t>(wire::AuthError::BadMac)]},
                      {"replayed", stats_.refused[static_cast<std::size_t>(wire::AuthError::Replayed)]},
                      {"port", worker_.localPort()}}));
        out.emplace_back("ok");
    } else if ((verb == "offline" || verb == "online") && words.size() == 2) {
        const bool offline = verb == "offline";
        // Only the flag changes: settings and a pending restart are kept, and the device goes on
        // with them once it is online.
        if (SimBaseStation* bs = findBs(words[1]))
            bs->offline = offline;
        else if (SimTerminal* t = findTerminal(words[1]))
            t->offline = offline;
        else
            return {"error unknown serial " + words[1]};
        out.emplace_back("ok");
    } else if (verb == "loss" && (words.size() == 2 || words.size() == 3)) {
        const auto p = parseProbability(words[1]);
        if (!p)
            return {"error loss must be a number from 0 to 1"};
        // Without a serial this sets the general loss; with one it sets the device's own, which
        // applies in addition to the general one.
        if (words.size() == 2) {
            options_.loss = *p;
        } else if (SimBaseStation* bs = findBs(words[2])) {
            bs->loss = *p;
        } else if (SimTerminal* t = findTerminal(words[2])) {
            t->loss = *p;
        } else {
            return {"error unknown serial " + words[2]};
        }
        out.emplace_back("ok");
    } else if (verb == "delay" && words.size() == 2) {
        int ms = -1;
        const std::string& text = words[1];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
        // The whole word must be a number, so 20 passes while 20ms and 60001 are refused.
        if (ec != std::errc() || end != text.data() + text.size() || ms < 0 || ms > 60000)
            return {"error delay must be a number of milliseconds from 0 to 60000"};
        // Applies to answers queued from now on; those already waiting keep their time.
        options_.delay = std::chrono::milliseconds(ms);
        out.emplace_back("ok");
    } else if (verb == "add" && words.size() >= 3 && (words[1] == "terminal" || words[1] == "base_station")) {
        // The object is the rest of the line, spaces and all.
        const std::size_t at = line.find(words[1]) + words[1].size();
        out.push_back(add(words[1], line.substr(at)));
    } else if (verb == "change" && words.size() >= 3) {
        const std::size_t at = line.find(words[1]) + words[1].size();
        out.push_back(change(words[1], line.substr(at)));
    } else if (verb == "quit" && words.size() == 1) {
        // Only raises the flag; the loop keeps running until stop is called.
        quit_ = true;
        out.emplace_back("ok");
    } else {
        out.push_back("error unknown command '" + line +
                      "' (list, stats, offline SERIAL, online SERIAL, add terminal|base_station JSON, change "
                      "SERIAL JSON, "
                      "loss P [SERIAL], delay MS, quit)");
    }
    return out;
}

} // namespace qelvo::sim
