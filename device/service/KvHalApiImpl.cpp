// The hardware access library's C functions over the process-wide service. Before
// KvSrvInitialize has succeeded nothing is online and every request fails.

#include "device/api/KvHalApi.h"
#include "device/service/Library.h"
#include "device/service/wire/Crc16.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kFailed = -1;

// Null until the library has a service, so callers test it before use.
qelvo::svc::DeviceService* service() {
    return qelvo::svc::Library::instance().service();
}

// Turns a bool into the C convention of 0 for success and -1 for failure. The find functions below
// do not use it: they return 1 for found and 0 for not found.
int sent(bool ok) {
    return ok ? 0 : kFailed;
}

// Fills cfgs with the online terminals whose IDs lie in the given range and returns how many were
// copied, not how many are online: with 5 online and a capacity of 3 the result is 3. A null cfgs
// is accepted only with capacity 0. Without a service the list is empty, so all slots are zeroed
// and the result is 0.
int copyTerminals(TerminalCfg* cfgs, int capacity, std::uint32_t minId, std::uint32_t maxId) {
    if (capacity < 0 || (!cfgs && capacity > 0))
        return kFailed;
    qelvo::svc::DeviceService* s = service();
    const std::vector<TerminalCfg> online = s ? s->terminals(minId, maxId) : std::vector<TerminalCfg>{};
    const std::size_t n = std::min(online.size(), static_cast<std::size_t>(capacity));
    std::copy_n(online.begin(), n, cfgs);
    // Slots the table could not fill are zeroed, so a caller never reads stale memory as a record.
    std::fill(cfgs + n, cfgs + capacity, TerminalCfg{});
    return static_cast<int>(n);
}

} // namespace

extern "C" {

int KvHalBsDiscovery(void) {
    auto* s = service();
    return sent(s && s->sendBsDiscovery());
}

// Succeeds without a service too, since there is then nothing to forget.
int KvHalDeleteAllOnlineBs(void) {
    if (auto* s = service())
        s->forgetAllBs();
    return 0;
}

int KvHalFindOnlineBsCfg(const char* serial, BsCfg* cfg) {
    auto* s = service();
    if (!s || !serial || !cfg)
        return 0;
    // Looked up into a local record, so the caller's cfg stays untouched when the serial is not
    // found.
    BsCfg found{};
    if (!s->findBs(serial, found))
        return 0;
    *cfg = found;
    return 1;
}

int KvHalBsSetConfig(const char* serial, BsCfg* cfg) {
    auto* s = service();
    if (!serial || !cfg)
        return kFailed;
    // Asked before the lookup and the send, so a write that is held back neither leaves nor
    // reaches the journalling call below.
    if (!qelvo::svc::Library::instance().writeMayLeave(KV_JOURNAL_BS_WRITE, serial, 0))
        return kFailed;
    // The held record must be read before the write goes out, as the journal compares it with the
    // new one. An unknown station is passed as null, not as a zeroed record, which would look like
    // real former values.
    BsCfg before{};
    const bool known = s && s->findBs(serial, before);
    return sent(qelvo::svc::Library::instance().writes().bsWrite(
        std::string(serial, strnlen(serial, HW_SERIAL_MAX_CHARS)), known ? &before : nullptr, *cfg,
        [&] { return s && s->sendBsWrite(serial, *cfg); }));
}

int KvHalAllTerminalConfigDiscovery(uint16_t seq) {
    auto* s = service();
    return sent(s && s->sendTerminalDiscovery(seq));
}

int KvHalTerminalConfigDiscovery(uint16_t seq, const char* serial) {
    auto* s = service();
    return sent(s && serial && s->sendTerminalDiscovery(seq, serial));
}

int KvHalDeleteAllOnlineTerminal(void) {
    if (auto* s = service())
        s->forgetAllTerminals();
    return 0;
}

int KvHalDeleteOnlineTerminal(const char* serial) {
    if (!serial)
        return kFailed;
    if (auto* s = service()) {
        // The journal shows what a write changed, and the write comes after this forgetting.
        TerminalCfg known{};
        if (s->findTerminal(serial, known))
            qelvo::svc::Library::instance().writes().rememberTerminal(known);
        // Must follow the lookup above: once forgotten, the terminal's former record can no longer
        // be found here.
        s->forgetTerminal(serial);
    }
    return 0;
}

int KvHalFindOnlineTerminalCfg(const char* serial, TerminalCfg* cfg) {
    auto* s = service();
    if (!s || !serial || !cfg)
        return 0;
    TerminalCfg found{};
    if (!s->findTerminal(serial, found))
        return 0;
    *cfg = found;
    return 1;
}

int KvHalTerminalSetConfig(TerminalCfg* cfg) {
    auto* s = service();
    if (!cfg)
        return kFailed;
    if (!qelvo::svc::Library::instance().writeMayLeave(KV_JOURNAL_TERMINAL_WRITE, cfg->Serial,
                                                       static_cast<int>(cfg->Id)))
        return kFailed;
    TerminalCfg before{};
    // After KvHalDeleteOnlineTerminal the service no longer knows the terminal, so null is passed;
    // the record remembered there can stand in for it.
    const bool known = s && s->findTerminal(cfg->Serial, before);
    return sent(qelvo::svc::Library::instance().writes().terminalWrite(
        known ? &before : nullptr, *cfg, [&] { return s && s->sendTerminalWrite(*cfg); }));
}

int KvHalFindAllDesktop(TerminalCfg* cfgs, int capacity) {
    return copyTerminals(cfgs, capacity, qelvo::svc::kDesktopIdMin, qelvo::svc::kDesktopIdMax);
}

int KvHalHeadsetOnlineCount(void) {
    auto* s = service();
    return s ? static_cast<int>(s->terminalCount(qelvo::svc::kHandsetIdMin, qelvo::svc::kHandsetIdMax)) : 0;
}

int KvHalFindAllHeadset(TerminalCfg* cfgs, int count) {
    return copyTerminals(cfgs, count, qelvo::svc::kHandsetIdMin, qelvo::svc::kHandsetIdMax);
}

int KvHalDownnloadPhoneBook(const char* block, int index, int length) {
    auto* s = service();
    // The service is tested here because the sending lambda below uses s without a test of its
    // own. The range of index also lets it be narrowed to 16 bits there.
    if (!s || !block || index < 0 || index >= qelvo::wire::kPhoneBookBlocks || length < 0 ||
        length > static_cast<int>(qelvo::wire::kPhoneBookBlockSize))
        return kFailed;
    if (!qelvo::svc::Library::instance().writeMayLeave(KV_JOURNAL_DOWNLOAD, nullptr, index))
        return kFailed;
    // A shorter block goes out padded with zeros: handsets always hold 160 bytes.
    std::array<std::uint8_t, qelvo::wire::kPhoneBookBlockSize> data{};
    // The length was limited to the block size above, so this cannot run past data. A block of 100
    // bytes leaves the last 60 at zero.
    std::memcpy(data.data(), block, static_cast<std::size_t>(length));
    return sent(qelvo::svc::Library::instance().writes().phoneBookBlock(
        index, [&] { return s->sendPhoneBookBlock(static_cast<std::uint16_t>(index), data); }));
}

int CRC16(const unsigned char* data, int length) {
    // A null pointer is allowed with length 0, which gives the checksum of no bytes. A 16-bit
    // checksum is never negative, so -1 cannot be mistaken for one.
    if (length < 0 || (!data && length > 0))
        return kFailed;
    return qelvo::wire::crc16(std::span<const std::uint8_t>(data, static_cast<std::size_t>(length)));
}

} // extern "C"
