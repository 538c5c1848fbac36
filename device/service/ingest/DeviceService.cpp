#include "device/service/ingest/DeviceService.h"

#include "device/text/TextCore.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include <algorithm>
#include <system_error>

namespace qelvo::svc {

namespace {

bool usableSerial(const char* serial) {
    return serial != nullptr && serial[0] != '\0';
}

} // namespace

DeviceService::DeviceService(ServiceOptions options)
    : options_(std::move(options)), watch_(options_.device, options_.interfaces, now()),
      filter_(watch_.snapshot(filterGeneration_)),
      bs_(BsTableOptions{options_.bsOnlineWindow, options_.bsRestartSilence, options_.bsWriteHoldOff}) {
    if (options_.venueKey) {
        if (options_.keyedVersion == wire::kDeviceKeyedVersion) {
            if (options_.signingKey)
                consoleLink_ = std::make_unique<wire::ConsoleLink>(*options_.venueKey, *options_.signingKey);
        } else {
            link_ = std::make_unique<wire::KeyedLink>(*options_.venueKey);
        }
        ring_ = std::make_unique<BatchRing<ReadBatch, kOpenerRing>>();
    }
}

void DeviceService::rebuildFilter() {
    filterRebuilt(watch_.rebuild(now()));
}

void DeviceService::filterRebuilt(bool broadcast) {
    if (broadcast && worker_.running()) {
        const int on = 1;
        setsockopt(worker_.socket(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    count([](ServiceStats& s) { ++s.filterRebuilds; });
}

bool DeviceService::accepted(const wire::Endpoint& from, bool* addressAccepted, Clock::time_point t) {
    const InterfaceWatch::Verdict verdict = watch_.check(from, t);
    if (verdict.rebuilt)
        filterRebuilt(verdict.broadcast);
    *addressAccepted = verdict.addressAccepted;
    return verdict.accepted;
}

DeviceService::~DeviceService() {
    stop();
}

Clock::time_point DeviceService::now() const {
    return options_.now ? options_.now() : Clock::now();
}

bool DeviceService::start(std::string* error) {
    std::lock_guard lock(startMutex_);
    if (worker_.running())
        return true;
    // Without the signing key no request to every device could be sent, and none unsealed may.
    if (options_.venueKey && !sealed()) {
        if (error)
            *error = "keys per device need the console's signing key";
        return false;
    }
    wire::UdpSocketOptions socket;
    if (options_.local)
        socket.local = *options_.local;
    else
        socket.local.address = options_.device.isLoopback() ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY);
    socket.receiveBufferBytes = options_.receiveBufferBytes;
    socket.forceReceiveBuffer = true;
    socket.broadcast = watch_.broadcast();
    if (!worker_.open(socket, error))
        return false;
    lastHello_ = Clock::now();
    lastSent_ = lastHello_.time_since_epoch().count();
    try {
        // The opener first: a receive thread without it would fill the ring and wait for good.
        if (ring_) {
            ring_->reset();
            opener_ = std::thread([this] { openBatches(); });
        }
        worker_.start([this] { run(); });
    } catch (const std::system_error& e) {
        if (error)
            *error = std::string("thread: ") + e.what();
        stopThreads();
        return false;
    }
    return true;
}

void DeviceService::stop() {
    std::lock_guard lock(startMutex_);
    stopThreads();
}

void DeviceService::stopThreads() {
    // The receive thread ends first. The opener sees the stop before its next batch and drops what
    // is still in the ring, as the socket's unread datagrams are dropped; a receive thread waiting
    // for room is let go by that.
    worker_.stop();
    if (opener_.joinable()) {
        ring_->close();
        opener_.join();
    }
}

void DeviceService::run() {
    while (worker_.running()) {
        const wire::UdpWorker::Wake wake = worker_.wait(helloWaitMs());
        if (wake == wire::UdpWorker::Wake::Quit)
            break;
        if (wake == wire::UdpWorker::Wake::Readable)
            drainSocket();
        sayHelloIfDue();
    }
}

int DeviceService::helloWaitMs() const {
    if (options_.helloInterval <= std::chrono::milliseconds::zero())
        return -1;
    const Clock::time_point sent{Clock::duration(lastSent_.load())};
    const Clock::time_point due = std::max(sent, lastHello_) + options_.helloInterval;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(wait, 0, options_.helloInterval.count()));
}

void DeviceService::sayHelloIfDue() {
    if (helloWaitMs() != 0)
        return;
    // Whether or not it goes out, the next try is an interval away: a network that refuses every
    // datagram must not keep the thread sending.
    lastHello_ = Clock::now();
    sendBsDiscovery();
}

void DeviceService::drainSocket() {
    // However the reading ends, a burst told that more was coming is told it is over. With a venue
    // key the batches are delivered by the opener thread, each with its own end, and the burst's
    // state is that thread's alone.
    struct BurstEnd {
        DeviceService& service;
        ~BurstEnd() {
            if (!service.ring_)
                service.closeBurst();
        }
    } burstEnd{*this};
    // A discovery makes every terminal answer at once: read the datagrams a batch per system call.
    ReadBatch own; // without a venue key; with one, the batch is read into the ring's slot
    std::array<iovec, kReceiveBatch> iov;
    std::array<sockaddr_in, kReceiveBatch> from;
    std::array<mmsghdr, kReceiveBatch> messages;
    // A sender that never pauses must not keep the thread here once stop() has asked it to end.
    while (worker_.running()) {
        ReadBatch* const batch = ring_ ? ring_->acquire() : &own;
        if (!batch)
            return; // the opener saw the stop
        auto& buffers = batch->buffers;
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
        // The datagrams of one read arrived together: they are taken at one time.
        const Clock::time_point t = now();
        ServiceStats& counts = ring_ ? batch->counts : pendingStats_;
        batch->t = t;
        batch->acceptedCount = 0;
        if (ring_)
            counts = {};
        else
            arrivals_.clear();
        for (int i = 0; i < n; ++i) {
            const std::size_t size = messages[static_cast<std::size_t>(i)].msg_len;
            const auto k = static_cast<std::size_t>(i);
            ++counts.received;
            if ((messages[k].msg_hdr.msg_flags & MSG_TRUNC) || size > buffers[k].size()) {
                ++counts.malformed[static_cast<std::size_t>(wire::DecodeError::Oversized)];
                continue;
            }
            if (!acceptedNow(wire::Endpoint::fromSockaddr(from[k]), t, counts))
                continue;
            const std::span<const std::uint8_t> datagram(buffers[k].data(), size);
            if (ring_)
                batch->accepted[batch->acceptedCount++] = datagram;
            else
                readDatagram(datagram);
        }
        if (!ring_) {
            takeArrivals(t);
            // One publication a batch, before the callbacks: a caller woken by one sees every
            // datagram of the batch counted, the one it was called for included.
            flushStats();
            deliverArrivals(n == static_cast<int>(kReceiveBatch));
        } else if (batch->acceptedCount > 0) {
            ring_->publish();
        } else {
            publish(counts); // nothing for the opener: the slot is read into again
        }
        sayHelloIfDue(); // a network that never falls quiet must not keep the console unheard
    }
}

void DeviceService::openBatches() {
    while (ReadBatch* batch = ring_->front()) {
        if (!worker_.running()) {
            ring_->close();
            return;
        }
        pendingStats_ += batch->counts;
        arrivals_.clear();
        for (std::size_t i = 0; i < batch->acceptedCount; ++i) {
            // The kernel wrote the datagrams on the receive thread's core: the one two ahead is
            // fetched into this core's cache while this one is opened.
            if (i + 2 < batch->acceptedCount) {
                const std::span<const std::uint8_t> ahead = batch->accepted[i + 2];
                for (std::size_t at = 0; at < ahead.size(); at += 64)
                    __builtin_prefetch(ahead.data() + at);
            }
            readDatagram(batch->accepted[i]);
        }
        const Clock::time_point t = batch->t;
        // The arrivals are copies: the receive thread may read into the slot again.
        ring_->pop();
        takeArrivals(t);
        flushStats();
        deliverArrivals();
    }
}

void DeviceService::flushStats() {
    publish(pendingStats_);
    pendingStats_ = {};
}

void DeviceService::publish(const ServiceStats& counts) {
    std::lock_guard lock(statsMutex_);
    stats_ += counts;
}

bool DeviceService::acceptedNow(const wire::Endpoint& from, Clock::time_point t, ServiceStats& counts) {
    // The filter's copy on this thread answers for the venue's devices without a lock; a sender it
    // refuses goes to the watch, which may look at the interfaces again.
    if (watch_.generation() != filterGeneration_)
        filter_ = watch_.snapshot(filterGeneration_);
    if (filter_.accepts(from))
        return true;
    bool address = false;
    if (accepted(from, &address, t))
        return true;
    // Anyone on the network can send well-formed reports; only the devices' own port counts.
    ++(address ? counts.foreignPort : counts.foreign);
    return false;
}

void DeviceService::readDatagram(std::span<const std::uint8_t> datagram) {
    // With a venue key nothing reaches the decoder without a good MAC and a fresh counter.
    if (sealed()) {
        const wire::AuthError refused =
            link_ ? link_->open(datagram, opened_) : consoleLink_->open(datagram, opened_);
        if (refused != wire::AuthError::None)
            return tally([refused](ServiceStats& s) { ++s.refused[static_cast<std::size_t>(refused)]; });
        datagram = opened_;
    }
    Arrival& arrival = arrivals_.next();
    const wire::DecodeError error = wire::decode(datagram, arrival.message);
    if (error != wire::DecodeError::None) {
        arrivals_.drop();
        return tally([error](ServiceStats& s) { ++s.malformed[static_cast<std::size_t>(error)]; });
    }
    if (const auto* report = std::get_if<wire::TerminalReport>(&arrival.message)) {
        arrival.hash = TerminalTable::hashOf(textcore::serialView(report->cfg.Serial));
    } else if (!std::holds_alternative<wire::BsReport>(arrival.message)) {
        arrivals_.drop();
        tally([](ServiceStats& s) { ++s.ignored; });
    }
}

void DeviceService::takeArrivals(Clock::time_point t) {
    // Each table is locked once a batch, not once a report.
    bool terminals = false, baseStations = false;
    for (Arrival& a : arrivals_) {
        terminals = terminals || std::holds_alternative<wire::TerminalReport>(a.message);
        baseStations = baseStations || std::holds_alternative<wire::BsReport>(a.message);
    }
    if (terminals) {
        std::lock_guard lock(terminalsMutex_);
        for (int stage = 0; stage < 2; ++stage)
            for (const Arrival& a : arrivals_)
                if (std::holds_alternative<wire::TerminalReport>(a.message))
                    terminals_.prefetch(a.hash, stage);
        for (Arrival& a : arrivals_) {
            const auto* report = std::get_if<wire::TerminalReport>(&a.message);
            if (!report)
                continue;
            const TerminalTable::Take take = terminals_.take(textcore::serialView(report->cfg.Serial), a.hash,
                                                             report->seq, report->cfg, t);
            a.taken = take.taken == TerminalTable::Taken::Yes;
            if (!a.taken)
                tally([full = take.taken == TerminalTable::Taken::TableFull](ServiceStats& s) {
                    ++(full ? s.terminalTableFull : s.terminalStale);
                });
            else
                tally([&take](ServiceStats& s) {
                    s.terminalsEvicted += take.evicted;
                    ++s.delivered;
                });
        }
    }
    if (baseStations) {
        std::lock_guard lock(bsMutex_);
        for (Arrival& a : arrivals_) {
            const auto* report = std::get_if<wire::BsReport>(&a.message);
            if (!report)
                continue;
            a.serial = wire::serialText(report->serial);
            const BsTable::Take take = bs_.take(a.serial, report->cfg, t);
            a.taken = take.taken == BsTable::Taken::Yes;
            a.released = take.released;
            if (!a.taken)
                tally([held = take.taken == BsTable::Taken::Held](ServiceStats& s) {
                    ++(held ? s.bsHeldAfterWrite : s.bsTableFull);
                });
            else
                tally([&take](ServiceStats& s) {
                    s.bsEvicted += take.evicted;
                    ++s.delivered;
                });
        }
    }
}

void DeviceService::deliverArrivals(bool more) {
    if (std::none_of(arrivals_.begin(), arrivals_.end(), [](const Arrival& a) { return a.taken; }))
        return;
    // The callbacks in force are taken once a batch, not once a datagram.
    {
        std::lock_guard lock(callbackMutex_);
        batchBsCallback_ = bsCallback_;
        batchTerminalCallback_ = terminalCallback_;
        batchBsReturnCallback_ = bsReturnCallback_;
        if (!burstOpen_)
            batchReportBatchCallback_ = reportBatchCallback_;
    }
    if (batchReportBatchCallback_)
        batchReportBatchCallback_(BatchPhase::Begin);
    // In the order the datagrams came; every table update of the batch is done.
    for (const Arrival& a : arrivals_) {
        if (!a.taken)
            continue;
        if (const auto* report = std::get_if<wire::TerminalReport>(&a.message)) {
            if (batchTerminalCallback_)
                batchTerminalCallback_(report->cfg);
        } else if (const auto* bsReport = std::get_if<wire::BsReport>(&a.message)) {
            if (a.released && batchBsReturnCallback_)
                batchBsReturnCallback_(a.serial);
            if (batchBsCallback_)
                batchBsCallback_(a.serial.c_str(), bsReport->cfg);
        }
    }
    batchBsCallback_ = nullptr;
    batchTerminalCallback_ = nullptr;
    batchBsReturnCallback_ = nullptr;
    if (!batchReportBatchCallback_)
        return;
    batchReportBatchCallback_(more ? BatchPhase::EndMore : BatchPhase::End);
    burstOpen_ = more;
    if (!more)
        batchReportBatchCallback_ = nullptr;
}

void DeviceService::closeBurst() {
    if (!burstOpen_)
        return;
    burstOpen_ = false;
    if (batchReportBatchCallback_)
        batchReportBatchCallback_(BatchPhase::End);
    batchReportBatchCallback_ = nullptr;
}

void DeviceService::noteDiscoveryRequest(std::uint16_t seq) {
    const Clock::time_point t = now();
    std::lock_guard lock(terminalsMutex_);
    terminals_.discoveryRequest(seq, t);
}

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

void DeviceService::setReportBatchCallback(ReportBatchFn callback) {
    std::lock_guard lock(callbackMutex_);
    reportBatchCallback_ = std::move(callback);
}

bool DeviceService::send(const wire::Message& message) {
    if (!worker_.running())
        return false;
    return sendBytes(link_          ? link_->seal(wire::encode(message))
                     : consoleLink_ ? consoleLink_->seal(wire::encode(message))
                                    : wire::encode(message));
}

bool DeviceService::sendBytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty() || !worker_.running())
        return false;
    const int socket = worker_.socket();
    const sockaddr_in to = options_.device.toSockaddr();
    ssize_t n =
        ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n < 0) {
        // The interfaces may have changed since the filter was built (one that came up after the
        // start): look again, so that its subnet's answers are taken, and try once more.
        const bool refused = errno == EACCES;
        rebuildFilter();
        if (refused) {
            // A broadcast address the interfaces still do not show: the venue configured it.
            const int on = 1;
            setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        }
        n = ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
    }
    const bool whole = n == static_cast<ssize_t>(bytes.size());
    lastSendError_ = whole ? 0 : n < 0 ? errno : EMSGSIZE;
    if (!whole)
        return false;
    lastSent_ = Clock::now().time_since_epoch().count();
    return true;
}

bool DeviceService::sendBsDiscovery() {
    return send(wire::BsDiscovery{});
}

bool DeviceService::sendBsWrite(const char* serial, const BsCfg& cfg) {
    if (!usableSerial(serial))
        return false;
    const std::string key = textcore::serialString(serial);
    const Clock::time_point t = now();
    {
        std::lock_guard lock(bsMutex_);
        bs_.written(key, t);
    }
    if (send(wire::BsWrite{wire::makeSerial(key), cfg}))
        return true;
    std::lock_guard lock(bsMutex_);
    bs_.writeFailed(key);
    return false;
}

bool DeviceService::sendTerminalDiscovery(std::uint16_t seq) {
    // Noted before the request leaves, so that no answer can arrive ahead of it.
    noteDiscoveryRequest(seq);
    return send(wire::TerminalDiscoveryAll{seq});
}

bool DeviceService::sendTerminalDiscovery(std::uint16_t seq, const char* serial) {
    if (!usableSerial(serial))
        return false;
    noteDiscoveryRequest(seq);
    return send(wire::TerminalDiscoveryOne{seq, wire::makeSerial(textcore::serialString(serial))});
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
    if (index >= wire::kPhoneBookBlocks)
        return false;
    wire::PhoneBookBlock block;
    block.index = index;
    std::copy(data.begin(), data.end(), block.data.begin());
    if (!consoleLink_)
        return send(block);
    // With keys per device a block is sealed for each handset in turn: one the console has not
    // heard gets none, as it would get no write.
    if (!worker_.running())
        return false;
    const std::vector<std::uint8_t> plain = wire::encode(block);
    bool sent = false;
    for (const TerminalCfg& handset : terminals(kHandsetIdMin, kHandsetIdMax))
        sent = sendBytes(consoleLink_->sealFor(textcore::serialView(handset.Serial), plain)) || sent;
    return sent;
}

void DeviceService::forgetAllBs() {
    std::lock_guard lock(bsMutex_);
    bs_.forgetAll();
}

bool DeviceService::findBs(const char* serial, BsCfg& out) const {
    if (!usableSerial(serial))
        return false;
    const Clock::time_point t = now();
    std::lock_guard lock(bsMutex_);
    const std::optional<BsCfg> found = bs_.find(textcore::serialString(serial), t);
    if (found)
        out = *found;
    return found.has_value();
}

std::size_t DeviceService::onlineBsCount() const {
    const Clock::time_point t = now();
    std::lock_guard lock(bsMutex_);
    return bs_.onlineCount(t);
}

void DeviceService::forgetAllTerminals() {
    const Clock::time_point t = now();
    std::lock_guard lock(terminalsMutex_);
    terminals_.forgetAll(t);
}

void DeviceService::forgetTerminal(const char* serial) {
    if (!usableSerial(serial))
        return;
    std::lock_guard lock(terminalsMutex_);
    terminals_.forget(textcore::serialView(serial));
}

bool DeviceService::findTerminal(const char* serial, TerminalCfg& out) const {
    if (!usableSerial(serial))
        return false;
    std::lock_guard lock(terminalsMutex_);
    const std::optional<TerminalCfg> found = terminals_.find(textcore::serialView(serial));
    if (found)
        out = *found;
    return found.has_value();
}

std::vector<TerminalCfg> DeviceService::terminals(std::uint32_t minId, std::uint32_t maxId) const {
    std::lock_guard lock(terminalsMutex_);
    return terminals_.list(minId, maxId);
}

std::size_t DeviceService::terminalCount(std::uint32_t minId, std::uint32_t maxId) const {
    std::lock_guard lock(terminalsMutex_);
    return terminals_.count(minId, maxId);
}

ServiceStats DeviceService::stats() const {
    std::lock_guard lock(statsMutex_);
    return stats_;
}

} // namespace qelvo::svc
