/*
 * Plays the device link in memory. Requests are logged under the library's call names; look-ups
 * then answer from the tables of the test, and writes are appended to lists the test reads back.
 * Serials are cut to the library's form before they are logged or looked up, so a padded serial
 * and a plain one mean the same device. Forgetting a device or dropping its row is only logged and
 * leaves the tables alone. The record builders and the CRC at the end serve tests and fakes alike.
 */
#include "tests/support/FakeLink.h"

#include "device/ReportRelay.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace qelvo::test {

namespace {

QString logged(const QByteArray& serial) {
    return QString::fromLatin1(librarySerial(serial));
}

// Reads a serial out of a record's fixed array, where the bound stops the scan if no NUL closes
// it.
QByteArray recordSerial(const char* serial) {
    return QByteArray(serial, static_cast<qsizetype>(strnlen(serial, HW_SERIAL_SIZE)));
}

// Turns a library return code into a Status: 0 is success and any other number becomes Failed,
// without the number itself.
ports::Status sent(int code) {
    return code == 0 ? ports::Status{} : ports::Status::fail(ports::Failure::Failed);
}

} // namespace

void CallLog::log(const QString& line) {
    calls << line;
    // Called after the line is stored, so a hook that counts calls includes the current one.
    if (onCall)
        onCall(line);
}

int CallLog::count(const QString& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const QString& c) {
        // Matches a whole line or whole leading words: "bsGone" counts "bsGone X" but would not
        // count "bsGoneX".
        return c == prefix || c.startsWith(prefix + u' ');
    }));
}

QByteArray librarySerial(const QByteArray& serial) {
    const qsizetype end = serial.indexOf('\0');
    // The cut at the NUL comes first, then the length limit. Without a NUL, indexOf gives -1 and
    // the whole array goes on to the limit.
    return serial.left(end < 0 ? serial.size() : end).left(HW_SERIAL_MAX_CHARS);
}

void FakeLink::relayBaseStationReports() {
    log("setBsReportCallback");
    // Set after the log line, so an onCall hook still sees the old pointer.
    bsCallback = &relay::bsReportCallback;
}

void FakeLink::relayTerminalReports() {
    log("setTerminalReportCallback");
    terminalCallback = &relay::terminalReportCallback;
}

ports::Status FakeLink::discoverBaseStations() {
    log("bsDiscovery");
    return {};
}

void FakeLink::forgetBaseStations() {
    log("deleteAllOnlineBs");
}

std::optional<BsCfg> FakeLink::baseStation(const QByteArray& serial) {
    log("findOnlineBsCfg " + logged(serial));
    // Keys in onlineBs must already be in the cut form, or this search misses them.
    const auto it = onlineBs.find(librarySerial(serial));
    if (it == onlineBs.end())
        return std::nullopt;
    return it->second;
}

ports::Status FakeLink::writeBaseStation(const QByteArray& serial, const BsCfg& cfg) {
    log("bsSetConfig " + logged(serial));
    // Kept whatever bsSetConfigResult says, so a test can see the write that was refused.
    bsWrites.emplace_back(librarySerial(serial), cfg);
    return sent(bsSetConfigResult);
}

ports::Status FakeLink::discoverTerminals(std::uint16_t seq) {
    discoverySeqs.push_back(seq);
    log("allTerminalConfigDiscovery " + QString::number(seq));
    return {};
}

ports::Status FakeLink::askTerminal(std::uint16_t seq, const QByteArray& serial) {
    discoverySeqs.push_back(seq);
    // The line names only the serial; the sequence number is found in discoverySeqs.
    log("terminalConfigDiscovery " + logged(serial));
    return {};
}

void FakeLink::forgetTerminals() {
    log("deleteAllOnlineTerminal");
}

void FakeLink::forgetTerminal(const QByteArray& serial) {
    log("deleteOnlineTerminal " + logged(serial));
}

std::optional<TerminalCfg> FakeLink::terminal(const QByteArray& serial) {
    log("findOnlineTerminalCfg " + logged(serial));
    const auto it = onlineTerminals.find(librarySerial(serial));
    if (it == onlineTerminals.end())
        return std::nullopt;
    return it->second;
}

ports::Status FakeLink::writeTerminal(const TerminalCfg& cfg) {
    const QByteArray serial = recordSerial(cfg.Serial);
    log("terminalSetConfig " + QString::fromLatin1(serial));
    terminalWrites.push_back(cfg);
    // A terminal that is not online is not added by a write; the record then shows up in
    // terminalWrites alone.
    if (auto it = onlineTerminals.find(serial); terminalsTakeWrites && it != onlineTerminals.end()) {
        TerminalCfg taken = cfg;
        // Puts the terminal's own phone book CRCs back over those in the written record before it
        // is stored.
        std::memcpy(taken.PhoneBookCrc, it->second.PhoneBookCrc, sizeof taken.PhoneBookCrc);
        it->second = taken;
    }
    return {};
}

std::vector<TerminalCfg> FakeLink::onlineDesktops(int most) {
    log("findAllDesktop");
    // With three desktops, a limit of 5 gives 3 and a limit of -1 gives 0, so the end iterator
    // below stays within the vector.
    const auto n = static_cast<std::size_t>(std::clamp(most, 0, static_cast<int>(desktops.size())));
    return {desktops.begin(), desktops.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<TerminalCfg> FakeLink::onlineHeadsets() {
    log("headsetOnlineCount");
    // An empty list logs just the count; otherwise a second line follows, so tests that compare
    // calls must expect one line or two.
    if (headsets.empty())
        return {};
    log("findAllHeadset");
    return headsets;
}

ports::Status FakeLink::downloadBlock(const QByteArray& block, int index) {
    log("downloadPhoneBook " + QString::number(index));
    blocks.emplace_back(index, block);
    return {};
}

int FakeLink::blockCrc(const QByteArray& data) {
    return crc16CcittFalse(reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<int>(data.size()));
}

void FakeLink::dropBaseStationRow(const QByteArray& serial) {
    log("bsGone " + logged(serial));
}

void FakeLink::dropTerminalRow(const QByteArray& serial) {
    log("terminalGone " + logged(serial));
}

// CRC with polynomial 0x1021, start value 0xFFFF and no final inversion; the text "123456789"
// gives 0x29B1.
uint16_t crc16CcittFalse(const unsigned char* data, int length) {
    unsigned crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= static_cast<unsigned>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        crc &= 0xFFFF;
    }
    return static_cast<uint16_t>(crc);
}

TerminalCfg makeTerminal(const QByteArray& serial, uint32_t id, const QByteArray& userName, uint8_t channel,
                         uint32_t password) {
    TerminalCfg cfg{};
    qstrncpy(cfg.Serial, serial.constData(), sizeof cfg.Serial);
    cfg.Id = id;
    // A user name that fills the field loses its last bytes to make room for the NUL.
    qstrncpy(cfg.UserName, userName.constData(), sizeof cfg.UserName);
    cfg.Channel = channel;
    cfg.CommPassword = password;
    return cfg;
}

BsCfg makeBs(uint32_t channel, uint32_t password, const char* dottedIp) {
    BsCfg cfg{};
    cfg.Channel = channel;
    cfg.CommPassword = password;
    inet_pton(AF_INET, dottedIp, &cfg.IpAddress);
    return cfg;
}

} // namespace qelvo::test
