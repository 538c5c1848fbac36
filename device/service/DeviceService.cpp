/*
 * Takes device reports off a UDP socket on one worker thread, keeps the latest record of each base
 * station and terminal, and sends discoveries, writes and phone-book blocks. A datagram passes the
 * sender filter, the keyed link if there is a venue key, the decoder and then one of the two
 * tables; only a report its table took reaches a callback. The filter, the tables, the callbacks
 * and the counters have a mutex each, and callbacks run on the worker thread with none of these
 * held. Sending works only while the worker runs, and a write to a base station also changes how
 * its next reports are taken.
 */
#include "DeviceService.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

namespace qelvo::svc {

namespace {

// Reads at most HW_SERIAL_MAX_CHARS characters, so a serial field filled to the brim without a NUL
// still gives a bounded key; anything longer is cut there.
std::string keyOf(const char* serial) {
    return std::string(serial, strnlen(serial, HW_SERIAL_MAX_CHARS));
}

bool usableSerial(const char* serial) {
    return serial != nullptr && serial[0] != '\0';
}

} // namespace

// A counter added to ServiceStats must be added here too.
static_assert(sizeof(ServiceStats) ==
              (11 + wire::kDecodeErrorCount + wire::kAuthErrorCount) * sizeof(std::uint64_t));

ServiceStats& ServiceStats::operator+=(const ServiceStats& o) {
    received += o.received;
    delivered += o.delivered;
    foreign += o.foreign;
    foreignPort += o.foreignPort;
    ignored += o.ignored;
    bsTableFull += o.bsTableFull;
    bsHeldAfterWrite += o.bsHeldAfterWrite;
    terminalTableFull += o.terminalTableFull;
    bsEvicted += o.bsEvicted;
    terminalsEvicted += o.terminalsEvicted;
    filterRebuilds += o.filterRebuilds;
    for (std::size_t i = 0; i < malformed.size(); ++i)
        malformed[i] += o.malformed[i];
    for (std::size_t i = 0; i < refused.size(); ++i)
        refused[i] += o.refused[i];
    return *this;
}

// Every datagram ends in one outcome, so received equals delivered + ignored + this total.
// Evictions and filter rebuilds are left out because they do not count datagrams.
std::uint64_t ServiceStats::droppedTotal() const {
    std::uint64_t total = foreign + foreignPort + bsTableFull + bsHeldAfterWrite + terminalTableFull;
    for (std::uint64_t n : malformed)
        total += n;
    for (std::uint64_t n : refused)
        total += n;
    return total;
}

// Addresses and masks are turned into host order, which the mask arithmetic in SenderFilter relies
// on. A failed query gives an empty list, just like a machine without IPv4 interfaces.
std::vector<NetInterface> systemInterfaces() {
    std::vector<NetInterface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
            continue;
        NetInterface n;
        n.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        n.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        n.broadcast = (i->ifa_flags & IFF_BROADCAST) != 0;
        out.push_back(n);
    }
    freeifaddrs(list);
    return out;
}

// Works out which subnets answers may come from. With a netmask of 0xFFFFFF00 and an interface
// whose last byte is 10, address | ~netmask ends in 255; a device address equal to that is the
// subnet's directed broadcast, and the whole subnet is accepted. A limited broadcast takes the
// subnets of all listed interfaces.
SenderFilter::SenderFilter(const wire::Endpoint& device, const std::vector<NetInterface>& interfaces)
    : port_(device.port) {
    const std::uint32_t host = ntohl(device.address);
    // A broadcast is answered by every device from its own address: take the subnets it reaches.
    for (const NetInterface& i : interfaces) {
        // A mask of 0xFFFFFFFF is left out because ~netmask is then 0: the interface's own address
        // would pass for a broadcast.
        const bool directed = i.broadcast && (i.address | ~i.netmask) == host && i.netmask != 0xFFFFFFFF;
        if (device.isLimitedBroadcast() || directed) {
            // The address is stored already masked, since acceptsAddress() compares it with the
            // masked sender.
            nets_.push_back({i.address & i.netmask, i.netmask});
            broadcast_ = true;
        }
    }
    // Holds even when no interface was listed: the socket still needs broadcast permission, though
    // no sender is accepted until a rebuild finds a subnet.
    if (device.isLimitedBroadcast())
        broadcast_ = true;
    // A single device is a subnet of one: the full mask lets only its exact address match.
    if (!broadcast_)
        nets_.push_back({host, 0xFFFFFFFF});
}

bool SenderFilter::acceptsAddress(std::uint32_t address) const {
    const std::uint32_t host = ntohl(address);
    return std::any_of(nets_.begin(), nets_.end(),
                       [host](const Net& n) { return (host & n.mask) == n.address; });
}

// interfaces() and now() read options_ while filter_ and filterBuilt_ are being initialised, so
// options_ has to be declared ahead of both.
DeviceService::DeviceService(ServiceOptions options)
    : options_(std::move(options)), filter_(options_.device, interfaces()), filterBuilt_(now()) {
    if (options_.venueKey)
        link_ = std::make_unique<wire::KeyedLink>(*options_.venueKey);
}

std::vector<NetInterface> DeviceService::interfaces() const {
    return options_.interfaces ? options_.interfaces() : systemInterfaces();
}

// Runs on the worker thread from accepted() and on a caller's thread from send(). The interfaces
// are listed before the lock is taken, so that the other thread does not wait on that system call;
// only the swap is locked.
void DeviceService::rebuildFilter() {
    SenderFilter rebuilt(options_.device, interfaces());
    const bool broadcast = rebuilt.broadcast();
    {
        std::lock_guard lock(filterMutex_);
        filter_ = std::move(rebuilt);
        filterBuilt_ = now();
    }
    // The socket got its broadcast permission at start() from the filter of that time. If the
    // rebuilt filter is the first to see a broadcast, the open socket has to be told.
    if (broadcast && worker_.running()) {
        const int on = 1;
        setsockopt(worker_.socket(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    count([](ServiceStats& s) { ++s.filterRebuilds; });
}

// A sender the filter does not know may sit on an interface that came up later, so the filter is
// rebuilt and asked again, but only once kFilterRebuildInterval has passed since the last build.
// Otherwise a stream of foreign datagrams would list the interfaces each time. addressAccepted is
// written only when the first look fails; it lets the caller tell a wrong port from a wrong
// address.
bool DeviceService::accepted(const wire::Endpoint& from, bool* addressAccepted) {
    bool due = false;
    {
        std::lock_guard lock(filterMutex_);
        if (filter_.accepts(from))
            return true;
        due = now() - filterBuilt_ >= kFilterRebuildInterval;
    }
    // Called with the lock released, because rebuildFilter() takes filterMutex_ itself.
    if (due)
        rebuildFilter();
    std::lock_guard lock(filterMutex_);
    *addressAccepted = filter_.acceptsAddress(from.address);
    return due && filter_.accepts(from);
}

// The worker runs a lambda holding this, so it has to end before the members are destroyed.
DeviceService::~DeviceService() {
    stop();
}

Clock::time_point DeviceService::now() const {
    return options_.now ? options_.now() : Clock::now();
}

// Calling it on a running service succeeds and changes nothing. startMutex_ keeps a start and a
// stop on two threads from overlapping.
bool DeviceService::start(std::string* error) {
    std::lock_guard lock(startMutex_);
    if (worker_.running())
        return true;
    wire::UdpSocketOptions socket;
    // Without a configured local endpoint the address follows the device: a loopback device binds
    // to loopback only, any other to all interfaces.
    if (options_.local)
        socket.local = *options_.local;
    else
        socket.local.address = options_.device.isLoopback() ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY);
    socket.receiveBufferBytes = options_.receiveBufferBytes;
    socket.forceReceiveBuffer = true;
    {
        std::lock_guard filterLock(filterMutex_);
        socket.broadcast = filter_.broadcast();
    }
    if (!worker_.open(socket, error))
        return false;
    worker_.start([this] { run(); });
    return true;
}

void DeviceService::stop() {
    std::lock_guard lock(startMutex_);
    worker_.stop();
}

void DeviceService::run() {
    while (worker_.running()) {
        const wire::UdpWorker::Wake wake = worker_.wait(-1);
        if (wake == wire::UdpWorker::Wake::Quit)
            break;
        if (wake == wire::UdpWorker::Wake::Readable)
            drainSocket();
    }
}

// Reads until the socket is empty or the worker is told to stop. Each round receives a batch,
// takes the callbacks, handles the datagrams in order and publishes the counts.
void DeviceService::drainSocket() {
    // A discovery makes every terminal answer at once: read the datagrams a batch per system call.
    std::array<std::array<std::uint8_t, wire::kMaxDatagramSize>, kReceiveBatch> buffers;
    std::array<iovec, kReceiveBatch> iov;
    std::array<sockaddr_in, kReceiveBatch> from;
    std::array<mmsghdr, kReceiveBatch> messages;
    // A sender that never pauses must not keep the thread here once stop() has asked it to end.
    while (worker_.running()) {
        // Set up afresh each round, since the kernel writes lengths, flags and name sizes back
        // into these headers.
        for (std::size_t i = 0; i < kReceiveBatch; ++i) {
            iov[i] = {buffers[i].data(), buffers[i].size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &from[i];
            messages[i].msg_hdr.msg_namelen = sizeof from[i];
        }
        // MSG_TRUNC makes each length the datagram's real size, so an oversized one is recognised.
        const int n = ::recvmmsg(worker_.socket(), messages.data(), kReceiveBatch, MSG_TRUNC, nullptr);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return; // EAGAIN: drained; anything else: try again on the next wake-up
        }
        // The callbacks in force are taken once a batch, not once a datagram.
        {
            std::lock_guard lock(callbackMutex_);
            batchBsCallback_ = bsCallback_;
            batchTerminalCallback_ = terminalCallback_;
            batchBsReturnCallback_ = bsReturnCallback_;
        }
        for (int i = 0; i < n; ++i) {
            const std::size_t size = messages[static_cast<std::size_t>(i)].msg_len;
            const auto k = static_cast<std::size_t>(i);
            if ((messages[k].msg_hdr.msg_flags & MSG_TRUNC) || size > buffers[k].size()) {
                tally([](ServiceStats& s) {
                    ++s.received;
                    ++s.malformed[static_cast<std::size_t>(wire::DecodeError::Oversized)];
                });
                continue;
            }
            handleDatagram(std::span(buffers[k].data(), size), wire::Endpoint::fromSockaddr(from[k]));
        }
        // Publishes the counts of datagrams that reached no callback; the delivered ones were
        // flushed before their callback ran.
        flushStats();
        // The copies are let go after each batch, so that a replaced callback and whatever it
        // captured do not live on while the socket is quiet.
        batchBsCallback_ = nullptr;
        batchTerminalCallback_ = nullptr;
        batchBsReturnCallback_ = nullptr;
    }
}

// Zeroing the pending counts under the same lock keeps a later flush from adding them twice.
void DeviceService::flushStats() {
    std::lock_guard lock(statsMutex_);
    stats_ += pendingStats_;
    pendingStats_ = {};
}

// Cheap checks come first: sender, then MAC and counter, then decoding. Each early return tallies
// exactly one reason.
void DeviceService::handleDatagram(std::span<const std::uint8_t> datagram, const wire::Endpoint& from) {
    tally([](ServiceStats& s) { ++s.received; });
    bool address = false;
    if (!accepted(from, &address)) {
        // Anyone on the network can send well-formed reports; only the devices' own port counts.
        return tally([address](ServiceStats& s) { ++(address ? s.foreignPort : s.foreign); });
    }
    // With a venue key nothing reaches the decoder without a good MAC and a fresh counter.
    if (link_) {
        const wire::AuthError refused = link_->open(datagram, opened_);
        if (refused != wire::AuthError::None)
            return tally([refused](ServiceStats& s) { ++s.refused[static_cast<std::size_t>(refused)]; });
        // From here on the datagram is a view of opened_, which the next open() fills again, so
        // nothing may keep it beyond this call.
        datagram = opened_;
    }
    wire::Message message;
    const wire::DecodeError error = wire::decode(datagram, message);
    if (error != wire::DecodeError::None)
        return tally([error](ServiceStats& s) { ++s.malformed[static_cast<std::size_t>(error)]; });

    // What a callback's caller reads in stats() includes the datagram it was called for.
    if (const auto* report = std::get_if<wire::BsReport>(&message)) {
        const std::string key(wire::serialText(report->serial));
        bool returned = false;
        if (const Taken taken = takeBsReport(key, report->cfg, returned); taken != Taken::Yes)
            return tally(
                [taken](ServiceStats& s) { ++(taken == Taken::Held ? s.bsHeldAfterWrite : s.bsTableFull); });
        tally([](ServiceStats& s) { ++s.delivered; });
        flushStats();
        // The return is announced ahead of the report, so a listener knows the base station is
        // back before it sees the new settings.
        if (returned && batchBsReturnCallback_)
            batchBsReturnCallback_(key);
        if (batchBsCallback_)
            batchBsCallback_(key.c_str(), report->cfg);
    } else if (const auto* report = std::get_if<wire::TerminalReport>(&message)) {
        if (takeTerminalReport(keyOf(report->cfg.Serial), report->seq, report->cfg) == Taken::TableFull)
            return tally([](ServiceStats& s) { ++s.terminalTableFull; });
        tally([](ServiceStats& s) { ++s.delivered; });
        flushStats();
        if (batchTerminalCallback_)
            batchTerminalCallback_(report->cfg);
    } else {
        tally([](ServiceStats& s) { ++s.ignored; });
    }
}

// Files a base station's report unless a recent write holds it back. The hold ends after a silence
// of bsRestartSilence, taken as the restart, or once bsWriteHoldOff has passed since the write.
// Were these 5 s and 60 s, reports 1, 2 and 3 s after the write would be held, and one at 10 s
// taken, as 7 s of silence lie before it.
DeviceService::Taken DeviceService::takeBsReport(const std::string& key, const BsCfg& cfg, bool& returned) {
    const Clock::time_point t = now();
    bool evicted = false;
    {
        std::lock_guard lock(tablesMutex_);
        if (const auto hold = bsHolds_.find(key); hold != bsHolds_.end()) {
            if (t - hold->second.heard < options_.bsRestartSilence &&
                t - hold->second.written < options_.bsWriteHoldOff) {
                // Each held report restarts the silence, so a base station that never pauses stays
                // held until the hold-off runs out.
                hold->second.heard = t;
                return Taken::Held;
            }
            bsHolds_.erase(hold);
            returned = true;
        }
        auto it = bs_.find(key);
        if (it == bs_.end()) {
            if (bs_.size() >= kMaxBaseStations) {
                // The least recently heard one goes if it is offline by now; otherwise every slot
                // holds an online base station and the newcomer waits.
                const auto oldest = bs_.find(*bsOrder_.front().second);
                if (t - oldest->second.heard <= options_.bsOnlineWindow)
                    return Taken::TableFull;
                // bsOrder_ points at the key inside the map entry, so the two are always removed
                // together.
                bsOrder_.pop_front();
                bs_.erase(oldest);
                evicted = true;
            }
            it = bs_.emplace(key, BsEntry{cfg, t, {}}).first;
            // The list node refers to the key stored in the map, not to the parameter, which does
            // not outlive the call.
            it->second.order = bsOrder_.emplace(bsOrder_.end(), ++heardCount_, &it->first);
        } else {
            it->second.cfg = cfg;
            it->second.heard = t;
            it->second.order->first = ++heardCount_;
            // Splicing moves the node without reallocating it, so the iterator in the entry stays
            // valid and the front stays the least recently heard.
            bsOrder_.splice(bsOrder_.end(), bsOrder_, it->second.order);
        }
    }
    if (evicted)
        tally([](ServiceStats& s) { ++s.bsEvicted; });
    return Taken::Yes;
}

// Files a terminal's report and keeps its entry in one of two lists: answeredRun_ for those that
// answered the running discovery, otherTerminals_ for the rest. Each list runs from least to most
// recently heard, and eviction takes the front of otherTerminals_ only.
DeviceService::Taken DeviceService::takeTerminalReport(const std::string& key, std::uint16_t seq,
                                                       const TerminalCfg& cfg) {
    const Clock::time_point t = now();
    bool evicted = false;
    {
        std::lock_guard lock(tablesMutex_);
        const bool answersRun = inRunningDiscovery(seq, t);
        auto it = terminals_.find(key);
        if (it == terminals_.end()) {
            if (terminals_.size() >= kMaxTerminals) {
                // Only an answer to the running discovery makes room, and only at the cost of a
                // terminal that has not answered it: a flood cannot push out the venue's own.
                if (!answersRun || otherTerminals_.empty())
                    return Taken::TableFull;
                eraseTerminal(terminals_.find(*otherTerminals_.front().second));
                evicted = true;
            }
            it = terminals_.emplace(key, TerminalEntry{cfg, 0, {}}).first;
            // A provisional place: run 0 puts a newcomer among the others, and the code below,
            // shared with known terminals, numbers it and moves it to the right list.
            it->second.order = otherTerminals_.emplace(otherTerminals_.end(), 0, &it->first);
        }
        TerminalEntry& entry = it->second;
        entry.cfg = cfg;
        // The list the entry is in now, worked out before its run changes. The runId_ != 0 test
        // matters before the first discovery, when a fresh entry's run of 0 would match.
        HeardOrder& from = entry.run == runId_ && runId_ != 0 ? answeredRun_ : otherTerminals_;
        if (answersRun)
            entry.run = runId_;
        // Worked out again after the update. A terminal that has answered this run stays in
        // answeredRun_ even when a later report is no answer; both names then mean the same list,
        // and the splice just moves it to the end.
        HeardOrder& to = entry.run == runId_ && runId_ != 0 ? answeredRun_ : otherTerminals_;
        entry.order->first = ++heardCount_;
        to.splice(to.end(), from, entry.order);
    }
    if (evicted)
        tally([](ServiceStats& s) { ++s.terminalsEvicted; });
    return Taken::Yes;
}

// The caller holds tablesMutex_. The list is picked by the same test as in takeTerminalReport();
// it must match the list the node is really in.
void DeviceService::eraseTerminal(std::map<std::string, TerminalEntry>::iterator it) {
    HeardOrder& in = it->second.run == runId_ && runId_ != 0 ? answeredRun_ : otherTerminals_;
    // First the node, then the entry: the iterator to the node is stored in the entry.
    in.erase(it->second.order);
    terminals_.erase(it);
}

// The caller holds tablesMutex_. A new runId_ turns every entry into one that has not answered,
// without visiting them, so answeredRun_ has to be emptied in the same step. The merge needs both
// lists sorted by their heard number, which holds because nodes are numbered upwards and moved to
// the end: 3, 7 and 5, 9 become 3, 5, 7, 9.
void DeviceService::startDiscoveryRun() {
    ++runId_;
    runSeqs_.clear();
    // Who answered the run that ended is now like everyone else, still in the order they were heard.
    otherTerminals_.merge(answeredRun_, [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Requests no further apart than kDiscoveryRunGap form one run. The gap counts from the latest
// request, so a run lasts as long as requests keep coming.
void DeviceService::noteDiscoveryRequest(std::uint16_t seq) {
    const Clock::time_point t = now();
    std::lock_guard lock(tablesMutex_);
    if (runId_ == 0 || t - lastDiscoveryRequest_ > kDiscoveryRunGap)
        startDiscoveryRun();
    lastDiscoveryRequest_ = t;
    if (std::find(runSeqs_.begin(), runSeqs_.end(), seq) == runSeqs_.end()) {
        // The oldest number makes room for the new one; answers to that old request no longer
        // count for the run.
        if (runSeqs_.size() >= kMaxRunSeqs)
            runSeqs_.erase(runSeqs_.begin());
        runSeqs_.push_back(seq);
    }
}

// The caller holds tablesMutex_. A report is an answer only if its number belongs to this run and
// the last request is at most kDiscoveryRunGap old; later answers are treated like any other
// report.
bool DeviceService::inRunningDiscovery(std::uint16_t seq, Clock::time_point t) const {
    return runId_ != 0 && t - lastDiscoveryRequest_ <= kDiscoveryRunGap &&
           std::find(runSeqs_.begin(), runSeqs_.end(), seq) != runSeqs_.end();
}

// Takes effect with the next batch; the worker finishes the current one with the callbacks it
// copied at its start, so the old one may still be called shortly after this returns. The other
// two setters work the same way.
void DeviceService::setBsCallback(BsReportFn callback) {
    std::lock_guard lock(callbackMutex_);
    bsCallback_ = std::move(callback);
}

void DeviceService::setTerminalCallback(TerminalReportFn callback) {
    std::lock_guard lock(callbackMutex_);
    terminalCallback_ = std::move(callback);
}

void DeviceService::setBsReturnCallback(BsReturnFn callback) {
    std::lock_guard lock(callbackMutex_);
    bsReturnCallback_ = std::move(callback);
}

// True means the whole datagram was handed to the network stack, not that a device received it.
// The message is encoded and sealed once, and a second try sends the same bytes.
bool DeviceService::send(const wire::Message& message) {
    if (!worker_.running())
        return false;
    const int socket = worker_.socket();
    const std::vector<std::uint8_t> bytes =
        link_ ? link_->seal(wire::encode(message)) : wire::encode(message);
    const sockaddr_in to = options_.device.toSockaddr();
    ssize_t n =
        ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n < 0) {
        // The interfaces may have changed since the filter was built (one that came up after the
        // start): look again, so that its subnet's answers are taken, and try once more.
        const bool refused = errno == EACCES;
        // The errno test stands ahead of this call because the system calls in here may overwrite
        // errno.
        rebuildFilter();
        if (refused) {
            // A broadcast address the interfaces still do not show: the venue configured it.
            const int on = 1;
            setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        }
        n = ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
    }
    return n == static_cast<ssize_t>(bytes.size());
}

bool DeviceService::sendBsDiscovery() {
    return send(wire::BsDiscovery{});
}

// The hold is set before the write leaves, so a report crossing it on the way is already held
// back. The lock is released before sending, leaving the worker free to file other reports.
bool DeviceService::sendBsWrite(const char* serial, const BsCfg& cfg) {
    if (!usableSerial(serial))
        return false;
    const std::string key = keyOf(serial);
    const Clock::time_point t = now();
    {
        // The base station restarts: it is not online until it reports again, and what it said
        // before the write must not bring the old settings back in the meantime.
        std::lock_guard lock(tablesMutex_);
        // Clears out holds that have run their time, which otherwise stay when a base station
        // never reports again.
        std::erase_if(bsHolds_,
                      [&](const auto& hold) { return t - hold.second.written >= options_.bsWriteHoldOff; });
        bsHolds_[key] = BsHold{t, t};
        if (const auto it = bs_.find(key); it != bs_.end()) {
            bsOrder_.erase(it->second.order);
            bs_.erase(it);
        }
    }
    if (send(wire::BsWrite{wire::makeSerial(key), cfg}))
        return true;
    std::lock_guard lock(tablesMutex_);
    // The table entry removed above is not restored; the next report is no longer held and adds it
    // again.
    bsHolds_.erase(key); // not written: what it says is still true
    return false;
}

bool DeviceService::sendTerminalDiscovery(std::uint16_t seq) {
    // Noted before the request leaves, so that no answer can arrive ahead of it.
    noteDiscoveryRequest(seq);
    return send(wire::TerminalDiscoveryAll{seq});
}

// Joins the same run as a discovery of all terminals, so the one asked for may make room in a full
// table.
bool DeviceService::sendTerminalDiscovery(std::uint16_t seq, const char* serial) {
    if (!usableSerial(serial))
        return false;
    noteDiscoveryRequest(seq);
    return send(wire::TerminalDiscoveryOne{seq, wire::makeSerial(keyOf(serial))});
}

bool DeviceService::sendTerminalWrite(const TerminalCfg& cfg) {
    // The record goes out whole; a serial or user name without its NUL would be refused by every
    // receiver, so refuse it here where the caller can still be told.
    if (!memchr(cfg.Serial, '\0', sizeof cfg.Serial) || cfg.Serial[0] == '\0' ||
        !memchr(cfg.UserName, '\0', sizeof cfg.UserName))
        return false;
    return send(wire::TerminalWrite{cfg});
}

bool DeviceService::sendPhoneBookBlock(std::uint16_t index,
                                       std::span<const std::uint8_t, wire::kPhoneBookBlockSize> data) {
    // Blocks count from 0, so an index equal to kPhoneBookBlocks is already one too many.
    if (index >= wire::kPhoneBookBlocks)
        return false;
    wire::PhoneBookBlock block;
    block.index = index;
    std::copy(data.begin(), data.end(), block.data.begin());
    return send(block);
}

// Both containers go together, as the list points into the map's keys. Holds stay, so a base
// station written shortly before is still held back.
void DeviceService::forgetAllBs() {
    std::lock_guard lock(tablesMutex_);
    bs_.clear();
    bsOrder_.clear();
}

// An entry older than bsOnlineWindow stays in the table but is not found. One exactly that old
// still counts as online, in line with the eviction test in takeBsReport(). out is left alone on
// false.
bool DeviceService::findBs(const char* serial, BsCfg& out) const {
    if (!usableSerial(serial))
        return false;
    const Clock::time_point t = now();
    std::lock_guard lock(tablesMutex_);
    const auto it = bs_.find(keyOf(serial));
    if (it == bs_.end() || t - it->second.heard > options_.bsOnlineWindow)
        return false;
    out = it->second.cfg;
    return true;
}

std::size_t DeviceService::onlineBsCount() const {
    const Clock::time_point t = now();
    std::lock_guard lock(tablesMutex_);
    return static_cast<std::size_t>(std::count_if(bs_.begin(), bs_.end(), [&](const auto& entry) {
        return t - entry.second.heard <= options_.bsOnlineWindow;
    }));
}

// Both lists are emptied before the new run starts, because starting it merges them and their
// nodes point at keys that are gone.
void DeviceService::forgetAllTerminals() {
    std::lock_guard lock(tablesMutex_);
    terminals_.clear();
    answeredRun_.clear();
    otherTerminals_.clear();
    // A refresh starts over: what its requests bring is a run of its own.
    startDiscoveryRun();
    // Counts as a request just made, so one that follows within kDiscoveryRunGap joins this run
    // instead of opening another.
    lastDiscoveryRequest_ = now();
}

void DeviceService::forgetTerminal(const char* serial) {
    if (!usableSerial(serial))
        return;
    std::lock_guard lock(tablesMutex_);
    if (const auto it = terminals_.find(keyOf(serial)); it != terminals_.end())
        eraseTerminal(it);
}

// Unlike findBs() there is no online window: a terminal is found, however long silent, until it is
// evicted or forgotten.
bool DeviceService::findTerminal(const char* serial, TerminalCfg& out) const {
    if (!usableSerial(serial))
        return false;
    std::lock_guard lock(tablesMutex_);
    const auto it = terminals_.find(keyOf(serial));
    if (it == terminals_.end())
        return false;
    out = it->second.cfg;
    return true;
}

// Both bounds are inclusive. The records are copied under the lock and sorted after it is
// released, so sorting does not hold up the worker.
std::vector<TerminalCfg> DeviceService::terminals(std::uint32_t minId, std::uint32_t maxId) const {
    std::vector<TerminalCfg> out;
    {
        std::lock_guard lock(tablesMutex_);
        for (const auto& [serial, entry] : terminals_) {
            if (entry.cfg.Id >= minId && entry.cfg.Id <= maxId)
                out.push_back(entry.cfg);
        }
    }
    // The map walks in serial order; a stable sort keeps that order among equal IDs.
    std::stable_sort(out.begin(), out.end(),
                     [](const TerminalCfg& a, const TerminalCfg& b) { return a.Id < b.Id; });
    return out;
}

// Uses the same inclusive bounds as terminals(), so the two agree as long as no report or removal
// comes in between.
std::size_t DeviceService::terminalCount(std::uint32_t minId, std::uint32_t maxId) const {
    std::lock_guard lock(tablesMutex_);
    return static_cast<std::size_t>(
        std::count_if(terminals_.begin(), terminals_.end(), [&](const auto& entry) {
            return entry.second.cfg.Id >= minId && entry.second.cfg.Id <= maxId;
        }));
}

// A copy as of the last flush; what the worker has tallied since then is not in it yet.
ServiceStats DeviceService::stats() const {
    std::lock_guard lock(statsMutex_);
    return stats_;
}

} // namespace qelvo::svc
