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

std::string keyOf(const char* serial) {
    return std::string(serial, strnlen(serial, HW_SERIAL_MAX_CHARS));
}

bool usableSerial(const char* serial) {
    return serial != nullptr && serial[0] != '\0';
}

} // namespace

std::uint64_t ServiceStats::droppedTotal() const {
    std::uint64_t total = foreign;
    for (std::uint64_t n : malformed)
        total += n;
    return total;
}

SenderFilter::SenderFilter(const wire::Endpoint& device) {
    const std::uint32_t host = ntohl(device.address);
    // A broadcast is answered by every device from its own address: take the subnets it reaches.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
                continue;
            const auto addr = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
            const auto mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
            const bool directed =
                (i->ifa_flags & IFF_BROADCAST) && (addr | ~mask) == host && mask != 0xFFFFFFFF;
            if (device.isLimitedBroadcast() || directed) {
                nets_.push_back({addr & mask, mask});
                broadcast_ = true;
            }
        }
        freeifaddrs(list);
    }
    if (device.isLimitedBroadcast())
        broadcast_ = true;
    if (!broadcast_)
        nets_.push_back({host, 0xFFFFFFFF});
}

bool SenderFilter::accepts(std::uint32_t address) const {
    const std::uint32_t host = ntohl(address);
    return std::any_of(nets_.begin(), nets_.end(),
                       [host](const Net& n) { return (host & n.mask) == n.address; });
}

DeviceService::DeviceService(ServiceOptions options)
    : options_(std::move(options)), filter_(options_.device) {}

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
    wire::UdpSocketOptions socket;
    if (options_.local)
        socket.local = *options_.local;
    else
        socket.local.address = options_.device.isLoopback() ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY);
    socket.receiveBufferBytes = options_.receiveBufferBytes;
    socket.forceReceiveBuffer = true;
    socket.broadcast = filter_.broadcast();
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

void DeviceService::drainSocket() {
    std::array<std::uint8_t, wire::kMaxDatagramSize> buffer;
    // A sender that never pauses must not keep the thread here once stop() has asked it to end.
    while (worker_.running()) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC makes the result the datagram's real size, so an oversized one is recognised.
        const ssize_t n = ::recvfrom(worker_.socket(), buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: drained; anything else: try again on the next wake-up
        }
        const auto size = static_cast<std::size_t>(n);
        if (size > buffer.size()) {
            std::lock_guard lock(statsMutex_);
            ++stats_.received;
            ++stats_.malformed[static_cast<std::size_t>(wire::DecodeError::Oversized)];
            continue;
        }
        handleDatagram(std::span(buffer.data(), size), wire::Endpoint::fromSockaddr(from));
    }
}

void DeviceService::handleDatagram(std::span<const std::uint8_t> datagram, const wire::Endpoint& from) {
    {
        std::lock_guard lock(statsMutex_);
        ++stats_.received;
        if (!filter_.accepts(from.address)) {
            ++stats_.foreign;
            return;
        }
    }
    wire::Message message;
    const wire::DecodeError error = wire::decode(datagram, message);
    if (error != wire::DecodeError::None) {
        std::lock_guard lock(statsMutex_);
        ++stats_.malformed[static_cast<std::size_t>(error)];
        return;
    }

    if (const auto* report = std::get_if<wire::BsReport>(&message)) {
        const std::string key(wire::serialText(report->serial));
        {
            std::lock_guard lock(tablesMutex_);
            if (bs_.size() >= kMaxBaseStations && !bs_.count(key))
                return countOverflow();
            bs_[key] = BsEntry{report->cfg, now()};
        }
        BsReportFn callback;
        {
            std::lock_guard lock(callbackMutex_);
            callback = bsCallback_;
        }
        {
            std::lock_guard lock(statsMutex_);
            ++stats_.delivered;
        }
        if (callback)
            callback(key.c_str(), report->cfg);
    } else if (const auto* report = std::get_if<wire::TerminalReport>(&message)) {
        {
            const std::string key = keyOf(report->cfg.Serial);
            std::lock_guard lock(tablesMutex_);
            if (terminals_.size() >= kMaxTerminals && !terminals_.count(key))
                return countOverflow();
            terminals_[key] = report->cfg;
        }
        TerminalReportFn callback;
        {
            std::lock_guard lock(callbackMutex_);
            callback = terminalCallback_;
        }
        {
            std::lock_guard lock(statsMutex_);
            ++stats_.delivered;
        }
        if (callback)
            callback(report->cfg);
    } else {
        std::lock_guard lock(statsMutex_);
        ++stats_.ignored;
    }
}

void DeviceService::countOverflow() {
    std::lock_guard lock(statsMutex_);
    ++stats_.overflow;
}

void DeviceService::setBsCallback(BsReportFn callback) {
    std::lock_guard lock(callbackMutex_);
    bsCallback_ = std::move(callback);
}

void DeviceService::setTerminalCallback(TerminalReportFn callback) {
    std::lock_guard lock(callbackMutex_);
    terminalCallback_ = std::move(callback);
}

bool DeviceService::send(const wire::Message& message) {
    if (!worker_.running())
        return false;
    const int socket = worker_.socket();
    const std::vector<std::uint8_t> bytes = wire::encode(message);
    const sockaddr_in to = options_.device.toSockaddr();
    ssize_t n =
        ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n < 0 && errno == EACCES) {
        // A broadcast address the interface list did not show (e.g. an interface that came up
        // later): the venue configured it, so allow broadcasting and try once more.
        const int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        n = ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
    }
    return n == static_cast<ssize_t>(bytes.size());
}

bool DeviceService::sendBsDiscovery() {
    return send(wire::BsDiscovery{});
}

bool DeviceService::sendBsWrite(const char* serial, const BsCfg& cfg) {
    if (!usableSerial(serial))
        return false;
    return send(wire::BsWrite{wire::makeSerial(keyOf(serial)), cfg});
}

bool DeviceService::sendTerminalDiscovery(std::uint16_t seq) {
    return send(wire::TerminalDiscoveryAll{seq});
}

bool DeviceService::sendTerminalDiscovery(std::uint16_t seq, const char* serial) {
    if (!usableSerial(serial))
        return false;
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
    if (index >= wire::kPhoneBookBlocks)
        return false;
    wire::PhoneBookBlock block;
    block.index = index;
    std::copy(data.begin(), data.end(), block.data.begin());
    return send(block);
}

void DeviceService::forgetAllBs() {
    std::lock_guard lock(tablesMutex_);
    bs_.clear();
}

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

void DeviceService::forgetAllTerminals() {
    std::lock_guard lock(tablesMutex_);
    terminals_.clear();
}

void DeviceService::forgetTerminal(const char* serial) {
    if (!usableSerial(serial))
        return;
    std::lock_guard lock(tablesMutex_);
    terminals_.erase(keyOf(serial));
}

bool DeviceService::findTerminal(const char* serial, TerminalCfg& out) const {
    if (!usableSerial(serial))
        return false;
    std::lock_guard lock(tablesMutex_);
    const auto it = terminals_.find(keyOf(serial));
    if (it == terminals_.end())
        return false;
    out = it->second;
    return true;
}

std::vector<TerminalCfg> DeviceService::terminals(std::uint32_t minId, std::uint32_t maxId) const {
    std::vector<TerminalCfg> out;
    {
        std::lock_guard lock(tablesMutex_);
        for (const auto& [serial, cfg] : terminals_) {
            if (cfg.Id >= minId && cfg.Id <= maxId)
                out.push_back(cfg);
        }
    }
    // The map walks in serial order; a stable sort keeps that order among equal IDs.
    std::stable_sort(out.begin(), out.end(),
                     [](const TerminalCfg& a, const TerminalCfg& b) { return a.Id < b.Id; });
    return out;
}

ServiceStats DeviceService::stats() const {
    std::lock_guard lock(statsMutex_);
    return stats_;
}

} // namespace qelvo::svc
