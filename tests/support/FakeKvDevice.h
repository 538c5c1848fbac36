#pragma once

#include "device/KvDevice.h"
#include "device/ports/PortsOver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace qelvo::test {

/** A link that runs and has refused nothing. */
inline KvSrvLinkStatus runningLink() {
    KvSrvLinkStatus link{};
    link.Running = 1;
    return link;
}

/**
 * The in-memory devices and stores of page and dialog tests, behind every port (the ports'
 * conversions are the console's own, PortsOver). It logs every call as one line ("bsSetConfig
 * SERIAL", "terminalGone SERIAL", ...) in calls, keeps what a call stored, and answers look-ups from
 * the tables the test fills in. Hooks let a test react inside a call (e.g. to check ordering).
 */
class FakeKvDevice : public KvDevice, public ports::PortsOver<FakeKvDevice> {
public:
    FakeKvDevice() : ports::PortsOver<FakeKvDevice>(*this) {}

    // What the "devices" hold. Keys are serial texts.
    std::map<QByteArray, BsCfg> onlineBs;
    std::map<QByteArray, TerminalCfg> onlineTerminals;
    /** An online terminal takes a write (all but its phone-book CRCs), as a device does. */
    bool terminalsTakeWrites = true;
    std::map<int, QByteArray> phoneBook; // ID -> 8-bit name
    std::vector<TerminalCfg> desktops;   // what findAllDesktop returns
    std::vector<TerminalCfg> headsets;   // what headsetOnlineCount / findAllHeadset return
    bool phoneBookBroken = false;
    // Phone-book faults: a read-only book refuses every change; begins answer busy this many times
    // before one opens; a change of an ID in failingIds fails with failReason.
    bool phoneBookReadOnly = false;
    int phoneBookBusyBegins = 0;
    std::set<int> failingIds;
    int failReadAfter = -1; // entries a read delivers before it fails with failReason (-1: never)
    QByteArray failReason = "disk I/O error";
    // The link as linkStatus reports it, and what bsSetConfig answers.
    KvSrvLinkStatus link = runningLink();
    int bsSetConfigResult = 0;

    // What the console sent.
    QStringList calls;
    std::vector<std::pair<QByteArray, BsCfg>> bsWrites;
    std::vector<TerminalCfg> terminalWrites;
    std::vector<std::pair<int, QByteArray>> blocks; // (index, 160 bytes)
    std::vector<uint16_t> discoverySeqs;
    std::vector<KvJournalEntry> journal; // what journalRead visits, in this order (texts outlive it)
    QStringList journalCalls;            // the journal calls, kept out of calls

    // The roster as stored: (kind, serial) -> device; the texts and the record live in the strings.
    struct StoredDevice {
        int kind = 0;
        QByteArray serial;
        int deviceId = 0;
        QByteArray name;
        QByteArray record;
        long long firstHeard = 0, lastHeard = 0;
    };
    std::map<std::pair<int, QByteArray>, StoredDevice> roster;
    bool rosterBroken = false;    // every roster call fails with failReason
    int rosterBusyWrites = 0;     // this many writes answer busy before one is taken
    int rosterWrites = 0;         // batches written
    QStringList journalNotes;     // "SERIAL ID text" of each journalNote
    KvSrvHealth health{1, 0, 60}; // what serviceHealth reports

    int (*bsCallback)(const char*, const BsCfg*) = nullptr;
    int (*terminalCallback)(const TerminalCfg*) = nullptr;

    /** Runs after a call is logged, with the log line. */
    std::function<void(const QString& call)> onCall;

    int count(const QString& prefix) const;

    int bsDiscovery() override;
    int deleteAllOnlineBs() override;
    int findOnlineBsCfg(const char* serial, BsCfg* cfg) override;
    int bsSetConfig(const char* serial, BsCfg* cfg) override;
    int allTerminalConfigDiscovery(uint16_t seq) override;
    int terminalConfigDiscovery(uint16_t seq, const char* serial) override;
    int deleteAllOnlineTerminal() override;
    int deleteOnlineTerminal(const char* serial) override;
    int findOnlineTerminalCfg(const char* serial, TerminalCfg* cfg) override;
    int terminalSetConfig(TerminalCfg* cfg) override;
    int findAllDesktop(TerminalCfg* cfgs, int capacity) override;
    int headsetOnlineCount() override;
    int findAllHeadset(TerminalCfg* cfgs, int count) override;
    int downloadPhoneBook(const char* block, int index, int length) override;
    int crc16(const unsigned char* data, int length) override;
    int setBsReportCallback(int (*callback)(const char*, const BsCfg*)) override;
    int setTerminalReportCallback(int (*callback)(const TerminalCfg*)) override;
    int dbInsertPhoneBook(int id, const char* name) override;
    int dbDeletePhoneBook(int id) override;
    int dbDeleteAllPhoneBook() override;
    int dbGetPhoneBookFirst(int reserved, int* id, char* name) override;
    int dbGetPhoneBookNext(int* id, char* name) override;
    int dbPhoneBookStatus(char* path, int size) override;
    int dbBeginPhoneBookUpdate() override;
    int dbEndPhoneBookUpdate() override;
    int dbGetPhoneBookError(char* text, int size) override;
    int linkStatus(KvSrvLinkStatus* status) override;
    void journalBeginAction(int action) override;
    int journalEndAction() override;
    int journalSetOutcome(int action, const char* serial, const char* outcome) override;
    int journalRead(KvJournalVisitor visit, void* context) override;
    int journalAddBatch(const char* changes, const char* outcome) override;
    int journalAddMove(const char* changes, const char* outcome) override;
    int bsGone(const char* serial) override;
    int terminalGone(const char* serial) override;
    int rosterWrite(const KvRosterDevice* devices, int count) override;
    int rosterDelete(int kind, const char* serial) override;
    int rosterRead(KvRosterVisitor visit, void* context) override;
    int rosterError(char* text, int size) override;
    int journalNote(int action, const char* serial, int deviceId, const char* text) override;
    int serviceHealth(KvSrvHealth* health) override;

private:
    void log(const QString& line);
    int change(int id); // 0 when a change of that ID may go ahead
    QByteArray m_error;
    std::optional<std::map<int, QByteArray>> m_groupStart; // the book when the open group began
    int m_groupDepth = 0;
    int m_readCount = 0; // entries delivered by the read under way
    bool m_groupFailed = false;
    std::map<int, QByteArray>::const_iterator m_cursor;
    bool m_cursorValid = false;
};

/** CRC-16/CCITT-FALSE, the CRC the devices use. */
uint16_t crc16CcittFalse(const unsigned char* data, int length);

/** A terminal record with the given fields, the rest zero. */
TerminalCfg makeTerminal(const QByteArray& serial, uint32_t id, const QByteArray& userName = {},
                         uint8_t channel = 60, uint32_t password = 123456);
/** A base-station record with the given fields, the rest zero. */
BsCfg makeBs(uint32_t channel, uint32_t password, const char* dottedIp = "192.168.1.10");

} // namespace qelvo::test
