#pragma once

#include "device/ports/DeviceLink.h"
#include "tests/support/CallLog.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace qelvo::test {

/** A link that runs and has refused nothing. */
inline KvSrvLinkStatus runningLink() {
    KvSrvLinkStatus link{};
    link.Running = 1;
    return link;
}

/**
 * The devices on a link in memory: look-ups answer from the tables the test fills in, writes are
 * kept (and taken by an online terminal, as a device does), and every call is logged under the
 * library's name for it ("findOnlineBsCfg SERIAL", "terminalSetConfig SERIAL", "terminalGone SERIAL").
 */
class FakeLink : public virtual CallLog, public ports::DeviceLink {
public:
    // What the "devices" hold. Keys are serial texts.
    std::map<QByteArray, BsCfg> onlineBs;
    std::map<QByteArray, TerminalCfg> onlineTerminals;
    /** An online terminal takes a write (all but its phone-book CRCs), as a device does. */
    bool terminalsTakeWrites = true;
    std::vector<TerminalCfg> desktops; // what onlineDesktops returns
    std::vector<TerminalCfg> headsets; // what onlineHeadsets returns
    // The link as linkCounts reports it, the service as serviceState does, and what a base
    // station's write answers (0: it went out).
    KvSrvLinkStatus link = runningLink();
    KvSrvHealth health{1, 0, 60};
    bool serviceUp = true; // false: serviceState says nothing, as before the service starts
    int bsSetConfigResult = 0;

    // What the console sent.
    std::vector<std::pair<QByteArray, BsCfg>> bsWrites;
    std::vector<TerminalCfg> terminalWrites;
    std::vector<std::pair<int, QByteArray>> blocks; // (index, 160 bytes)
    std::vector<uint16_t> discoverySeqs;

    // Where the reports go once the console routed them to the relay (the relay's callbacks).
    int (*bsCallback)(const char*, const BsCfg*) = nullptr;
    int (*terminalCallback)(const TerminalCfg*) = nullptr;

    void relayBaseStationReports() override;
    void relayTerminalReports() override;
    ports::Status discoverBaseStations() override;
    void forgetBaseStations() override;
    std::optional<BsCfg> baseStation(const QByteArray& serial) override;
    ports::Status writeBaseStation(const QByteArray& serial, const BsCfg& cfg) override;
    ports::Status discoverTerminals(std::uint16_t seq) override;
    ports::Status askTerminal(std::uint16_t seq, const QByteArray& serial) override;
    void forgetTerminals() override;
    void forgetTerminal(const QByteArray& serial) override;
    std::optional<TerminalCfg> terminal(const QByteArray& serial) override;
    ports::Status writeTerminal(const TerminalCfg& cfg) override;
    std::vector<TerminalCfg> onlineDesktops(int most) override;
    std::vector<TerminalCfg> onlineHeadsets() override;
    ports::Status downloadBlock(const QByteArray& block, int index) override;
    int blockCrc(const QByteArray& data) override;
    void dropBaseStationRow(const QByteArray& serial) override;
    void dropTerminalRow(const QByteArray& serial) override;
    // Writes are never shut here: the PIN's gate is the libraries', tested over them.
    ports::Status openWrites() override { return {}; }
    KvSrvLinkStatus linkCounts() override { return link; }
    std::optional<KvSrvHealth> serviceState() override {
        return serviceUp ? std::optional<KvSrvHealth>(health) : std::nullopt;
    }
};

/** A serial as the library takes it: up to its first NUL, at most HW_SERIAL_MAX_CHARS bytes. */
QByteArray librarySerial(const QByteArray& serial);

/** CRC-16/CCITT-FALSE, the CRC the devices use. */
uint16_t crc16CcittFalse(const unsigned char* data, int length);

/** A terminal record with the given fields, the rest zero. */
TerminalCfg makeTerminal(const QByteArray& serial, uint32_t id, const QByteArray& userName = {},
                         uint8_t channel = 60, uint32_t password = 123456);
/** A base-station record with the given fields, the rest zero. */
BsCfg makeBs(uint32_t channel, uint32_t password, const char* dottedIp = "192.168.1.10");

} // namespace qelvo::test
