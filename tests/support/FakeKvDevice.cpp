/*
 * Answers the C-style device, phone book, journal and roster calls from memory. Calls that reach
 * log land in one ordered list, while the journal has lists of its own and a few reads leave no
 * trace. Phone book changes pass through change, which decides whether they fail, and an update
 * group restores the book when one of its changes failed. A read of the book starts with
 * dbGetPhoneBookFirst and goes on with dbGetPhoneBookNext until a nonzero return. Failure switches
 * and counters set by the test decide what breaks and when.
 */
#include "tests/support/FakeKvDevice.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace qelvo::test {

namespace {
// The length is bounded because a serial may fill its array with no closing NUL. A null serial
// becomes an empty one, so callers need no check of their own.
QByteArray serialOf(const char* serial) {
    return serial ? QByteArray(serial, strnlen(serial, HW_SERIAL_SIZE)) : QByteArray();
}
} // namespace

void FakeKvDevice::log(const QString& line) {
    // The line is added before onCall runs, so the hook finds the call already in calls. Look-ups
    // log first and search afterwards, so a hook can still change what they find.
    calls << line;
    if (onCall)
        onCall(line);
}

int FakeKvDevice::count(const QString& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const QString& c) {
        // The added space keeps numbers apart: "downloadPhoneBook 1" counts that exact line but
        // not "downloadPhoneBook 12", while "downloadPhoneBook" alone counts both.
        return c == prefix || c.startsWith(prefix + u' ');
    }));
}

int FakeKvDevice::bsDiscovery() {
    log("bsDiscovery");
    return 0;
}

int FakeKvDevice::deleteAllOnlineBs() {
    log("deleteAllOnlineBs");
    return 0;
}

// Returns 1 when the serial is in onlineBs and 0 when not. A null cfg only asks whether it is
// there.
int FakeKvDevice::findOnlineBsCfg(const char* serial, BsCfg* cfg) {
    log("findOnlineBsCfg " + QString::fromLatin1(serialOf(serial)));
    auto it = onlineBs.find(serialOf(serial));
    if (it == onlineBs.end())
        return 0;
    if (cfg)
        *cfg = it->second;
    return 1;
}

int FakeKvDevice::bsSetConfig(const char* serial, BsCfg* cfg) {
    log("bsSetConfig " + QString::fromLatin1(serialOf(serial)));
    // A null cfg is logged but leaves no write. The result comes from the test either way, so a
    // refused write is still recorded.
    if (cfg)
        bsWrites.emplace_back(serialOf(serial), *cfg);
    return bsSetConfigResult;
}

int FakeKvDevice::linkStatus(KvSrvLinkStatus* status) {
    if (!status)
        return 1;
    *status = link;
    return 0;
}

int FakeKvDevice::allTerminalConfigDiscovery(uint16_t seq) {
    // Stored before the log line, so onCall can already read the sequence number.
    discoverySeqs.push_back(seq);
    log("allTerminalConfigDiscovery " + QString::number(seq));
    return 0;
}

int FakeKvDevice::terminalConfigDiscovery(uint16_t seq, const char* serial) {
    discoverySeqs.push_back(seq);
    log("terminalConfigDiscovery " + QString::fromLatin1(serialOf(serial)));
    return 0;
}

int FakeKvDevice::deleteAllOnlineTerminal() {
    log("deleteAllOnlineTerminal");
    return 0;
}

// Only the call is recorded. onlineTerminals stays as the test filled it, so a later look-up still
// finds the terminal.
int FakeKvDevice::deleteOnlineTerminal(const char* serial) {
    log("deleteOnlineTerminal " + QString::fromLatin1(serialOf(serial)));
    return 0;
}

int FakeKvDevice::findOnlineTerminalCfg(const char* serial, TerminalCfg* cfg) {
    log("findOnlineTerminalCfg " + QString::fromLatin1(serialOf(serial)));
    auto it = onlineTerminals.find(serialOf(serial));
    if (it == onlineTerminals.end())
        return 0;
    if (cfg)
        *cfg = it->second;
    return 1;
}

int FakeKvDevice::terminalSetConfig(TerminalCfg* cfg) {
    log("terminalSetConfig " + QString::fromLatin1(serialOf(cfg ? cfg->Serial : nullptr)));
    if (!cfg)
        return 0;
    // Kept even for a terminal that is not online; only the update of onlineTerminals below
    // depends on that.
    terminalWrites.push_back(*cfg);
    if (auto it = onlineTerminals.find(serialOf(cfg->Serial));
        terminalsTakeWrites && it != onlineTerminals.end()) {
        TerminalCfg taken = *cfg;
        // The CRCs stay those of the stored record: a configuration write does not change which
        // phone book the terminal holds.
        std::memcpy(taken.PhoneBookCrc, it->second.PhoneBookCrc, sizeof taken.PhoneBookCrc);
        it->second = taken;
    }
    return 0;
}

int FakeKvDevice::findAllDesktop(TerminalCfg* cfgs, int capacity) {
    log("findAllDesktop");
    // Desktops beyond capacity are left out without an error, so the return value is the number of
    // records filled in.
    const int n = std::min<int>(capacity, static_cast<int>(desktops.size()));
    for (int i = 0; i < n; ++i)
        cfgs[i] = desktops[static_cast<size_t>(i)];
    return n;
}

int FakeKvDevice::headsetOnlineCount() {
    log("headsetOnlineCount");
    return static_cast<int>(headsets.size());
}

int FakeKvDevice::findAllHeadset(TerminalCfg* cfgs, int count) {
    log("findAllHeadset");
    const int n = std::min<int>(count, static_cast<int>(headsets.size()));
    for (int i = 0; i < n; ++i)
        cfgs[i] = headsets[static_cast<size_t>(i)];
    return n;
}

int FakeKvDevice::downloadPhoneBook(const char* block, int index, int length) {
    log("downloadPhoneBook " + QString::number(index));
    // Copied by length, not as text, so zero bytes inside the block are kept and the caller may
    // reuse its buffer.
    blocks.emplace_back(index, QByteArray(block, length));
    return 0;
}

int FakeKvDevice::crc16(const unsigned char* data, int length) {
    return crc16CcittFalse(data, length);
}

int FakeKvDevice::setBsReportCallback(int (*callback)(const char*, const BsCfg*)) {
    log("setBsReportCallback");
    bsCallback = callback;
    return 0;
}

int FakeKvDevice::setTerminalReportCallback(int (*callback)(const TerminalCfg*)) {
    log("setTerminalReportCallback");
    terminalCallback = callback;
    return 0;
}

// Decides the result of a change without touching phoneBook; callers alter the book only on 0.
// Changes to the whole book pass -1 as the id. Outside a group each change starts with an empty
// error text, while inside one the text stays.
int FakeKvDevice::change(int id) {
    if (m_groupDepth == 0)
        m_error.clear();
    int rc = 0;
    // A failed group refuses every later change and leaves m_error alone. If id 5 fails with
    // failReason, a following insert of id 6 also returns 1, and the text still gives the reason
    // for 5.
    if (phoneBookBroken || (m_groupDepth > 0 && m_groupFailed)) {
        rc = 1;
    } else if (phoneBookReadOnly) {
        m_error = "/tmp/qelvo-test/phonebook.sqlite is read-only: Permission denied";
        rc = PhoneBookReadOnly;
    } else if (failingIds.count(id)) {
        m_error = failReason;
        rc = 1;
    }
    if (rc != 0 && m_groupDepth > 0)
        m_groupFailed = true;
    return rc;
}

// Only the outermost begin can fail; nested ones just add a level. A failed begin leaves the depth
// at 0, so no matching end is due.
int FakeKvDevice::dbBeginPhoneBookUpdate() {
    log("dbBeginPhoneBookUpdate");
    if (m_groupDepth == 0) {
        m_error.clear();
        // With phoneBookBusyBegins at 2, two outermost begins answer busy and the third goes on to
        // the other checks.
        if (phoneBookBusyBegins > 0) {
            --phoneBookBusyBegins;
            m_error = "database is locked";
            return PhoneBookBusy;
        }
        if (const int rc = change(-1); rc != 0)
            return rc;
        // A full copy of the book, taken before any change of the group, is what a failed group
        // goes back to.
        m_groupStart = phoneBook;
        m_groupFailed = false;
    }
    ++m_groupDepth;
    return 0;
}

int FakeKvDevice::dbEndPhoneBookUpdate() {
    log("dbEndPhoneBookUpdate");
    if (m_groupDepth == 0)
        return 1;
    // An inner end reports whether the group has failed so far but restores nothing. With two
    // begins and one failed insert, the first end returns 1 at depth 1, and the second puts the
    // copy back and returns 1 as well.
    if (--m_groupDepth > 0)
        return m_groupFailed ? 1 : 0;
    const bool failed = m_groupFailed;
    if (failed)
        phoneBook = *m_groupStart;
    m_groupStart.reset();
    m_groupFailed = false;
    // Restoring the book replaces the map's nodes, so a cursor from before must not be used again.
    m_cursorValid = false;
    return failed ? 1 : 0;
}

int FakeKvDevice::dbGetPhoneBookError(char* text, int size) {
    if (!text || size <= 0)
        return 1;
    // qstrncpy cuts the text to size - 1 bytes and closes it with a NUL.
    qstrncpy(text, m_error.constData(), static_cast<size_t>(size));
    return 0;
}

int FakeKvDevice::dbInsertPhoneBook(int id, const char* name) {
    log("dbInsertPhoneBook " + QString::number(id));
    if (const int rc = change(id); rc != 0)
        return rc;
    // Cut to PHONE_BOOK_NAME_SIZE - 1 bytes, so that a read, which copies the name with its NUL,
    // fits a buffer of PHONE_BOOK_NAME_SIZE. A null name is stored as an empty one.
    QByteArray stored(name ? name : "",
                      name ? static_cast<qsizetype>(strnlen(name, PHONE_BOOK_NAME_SIZE - 1)) : 0);
    phoneBook[id] = stored;
    m_cursorValid = false;
    return 0;
}

int FakeKvDevice::dbDeletePhoneBook(int id) {
    log("dbDeletePhoneBook " + QString::number(id));
    if (const int rc = change(id); rc != 0)
        return rc;
    // Erasing an id that is not in the book does nothing and still counts as success.
    phoneBook.erase(id);
    m_cursorValid = false;
    return 0;
}

int FakeKvDevice::dbDeleteAllPhoneBook() {
    log("dbDeleteAllPhoneBook");
    if (const int rc = change(-1); rc != 0)
        return rc;
    phoneBook.clear();
    m_cursorValid = false;
    return 0;
}

// Starts a read in ascending id order. An empty book and a failure both return 1; the error text
// tells them apart, being empty for the empty book.
int FakeKvDevice::dbGetPhoneBookFirst(int, int* id, char* name) {
    m_error.clear();
    m_readCount = 0;
    if (phoneBookBroken) {
        m_error = "file is not a database";
        return 1;
    }
    if (failReadAfter == 0) {
        m_error = failReason;
        return 1;
    }
    if (phoneBook.empty())
        return 1;
    m_cursor = phoneBook.begin();
    m_cursorValid = true;
    m_readCount = 1;
    *id = m_cursor->first;
    // The extra byte is the NUL that QByteArray keeps after its data.
    std::memcpy(name, m_cursor->second.constData(), static_cast<size_t>(m_cursor->second.size()) + 1);
    return 0;
}

int FakeKvDevice::dbGetPhoneBookNext(int* id, char* name) {
    // Checked before the end of the book. With failReadAfter at 2, two entries are read and the
    // third call fails, even if the book holds just two. A negative value never fails.
    if (m_cursorValid && failReadAfter >= 0 && m_readCount >= failReadAfter) {
        m_error = failReason;
        m_cursorValid = false;
        return 1;
    }
    // The order matters: the cursor is advanced only when it is valid and not at the end. A change
    // to the book invalidates it, so the read then stops as if at the end.
    if (!m_cursorValid || m_cursor == phoneBook.end() || ++m_cursor == phoneBook.end()) {
        m_cursorValid = false;
        return 1;
    }
    ++m_readCount;
    *id = m_cursor->first;
    std::memcpy(name, m_cursor->second.constData(), static_cast<size_t>(m_cursor->second.size()) + 1);
    return 0;
}

int FakeKvDevice::dbPhoneBookStatus(char* path, int size) {
    m_error.clear();
    // A usable book returns 0 and leaves path unwritten. When both switches are set, broken wins
    // over read-only.
    if (!phoneBookBroken && !phoneBookReadOnly)
        return 0;
    if (path && size > 0)
        qstrncpy(path, "/tmp/qelvo-test/phonebook.sqlite", static_cast<size_t>(size));
    if (phoneBookBroken) {
        m_error = "file is not a database";
        return 1;
    }
    m_error = "/tmp/qelvo-test/phonebook.sqlite is read-only: Permission denied";
    return PhoneBookReadOnly;
}

void FakeKvDevice::journalBeginAction(int action) {
    // Goes to journalCalls and not through log, so onCall does not run and calls does not show it.
    journalCalls << "journalBeginAction " + QString::number(action);
}

int FakeKvDevice::journalEndAction() {
    journalCalls << "journalEndAction";
    return 0;
}

int FakeKvDevice::journalSetOutcome(int action, const char* serial, const char* outcome) {
    // The serial and the outcome are filled in by one arg call, so a "%1" inside either text stays
    // as it is.
    journalCalls << QStringLiteral("journalSetOutcome %1 %2 %3")
                        .arg(action)
                        .arg(QString::fromLatin1(serialOf(serial)),
                             QString::fromUtf8(outcome ? outcome : ""));
    return 0;
}

int FakeKvDevice::journalAddBatch(const char* changes, const char* outcome) {
    // The outcome comes first in the line although it is the second parameter.
    journalCalls << QStringLiteral("journalAddBatch %1 | %2")
                        .arg(QString::fromUtf8(outcome ? outcome : ""),
                             QString::fromUtf8(changes ? changes : ""));
    return 0;
}

int FakeKvDevice::journalAddMove(const char* changes, const char* outcome) {
    journalCalls << QStringLiteral("journalAddMove %1 | %2")
                        .arg(QString::fromUtf8(outcome ? outcome : ""),
                             QString::fromUtf8(changes ? changes : ""));
    return 0;
}

int FakeKvDevice::journalRead(KvJournalVisitor visit, void* context) {
    for (const KvJournalEntry& entry : journal)
        if (visit(&entry, context) != 0)
            break;
    return 0;
}

int FakeKvDevice::bsGone(const char* serial) {
    log("bsGone " + QString::fromLatin1(serialOf(serial)));
    return 0;
}

int FakeKvDevice::terminalGone(const char* serial) {
    log("terminalGone " + QString::fromLatin1(serialOf(serial)));
    return 0;
}

int FakeKvDevice::rosterWrite(const KvRosterDevice* devices, int count) {
    if (rosterBroken)
        return 1;
    // Tested after rosterBroken, so a broken roster does not use up the busy answers.
    if (rosterBusyWrites > 0) {
        --rosterBusyWrites;
        return PhoneBookBusy;
    }
    ++rosterWrites;
    for (int i = 0; i < count; ++i) {
        const KvRosterDevice& d = devices[i];
        // A device not yet known gets a fresh row here, whose firstHeard of 0 makes the next line
        // take the incoming time.
        StoredDevice& stored = roster[{d.Kind, QByteArray(d.Serial)}];
        // Read before the row is overwritten. A row heard from 100 to 200 that is written again
        // with 150 and 180 keeps 100 and 200.
        const long long first = stored.firstHeard ? stored.firstHeard : d.FirstHeard;
        stored = {d.Kind,
                  QByteArray(d.Serial),
                  d.DeviceId,
                  QByteArray(d.Name),
                  QByteArray(static_cast<const char*>(d.Record), d.RecordSize),
                  first,
                  std::max(stored.lastHeard, d.LastHeard)};
    }
    return 0;
}

int FakeKvDevice::rosterDelete(int kind, const char* serial) {
    if (rosterBroken)
        return 1;
    // Logged only when the roster works, so a refused delete leaves no line.
    log("rosterDelete " + QString::number(kind) + " " + QString::fromLatin1(serialOf(serial)));
    roster.erase({kind, QByteArray(serial)});
    return 0;
}

int FakeKvDevice::rosterRead(KvRosterVisitor visit, void* context) {
    if (rosterBroken)
        return 1;
    for (const auto& [key, d] : roster) {
        // The pointers lead into the stored row. The visitor must copy what it wants to keep and
        // must not remove the row it is shown.
        const KvRosterDevice device{d.kind,          d.serial.constData(), d.deviceId,   d.name.constData(),
                                    d.record.data(), int(d.record.size()), d.firstHeard, d.lastHeard};
        if (visit(&device, context) != 0)
            break;
    }
    return 0;
}

int FakeKvDevice::rosterError(char* text, int size) {
    if (!text || size <= 0)
        return 1;
    // Held in a local so the bytes outlive the copy below. The text is empty unless the roster is
    // broken, so a busy write gives no reason.
    const QByteArray why = rosterBroken ? failReason : QByteArray();
    qstrncpy(text, why.constData(), static_cast<size_t>(size));
    return 0;
}

int FakeKvDevice::journalNote(int, const char* serial, int deviceId, const char* text) {
    // The text is filled in last, so percent signs in it are not taken for placeholders. The
    // action number is not kept.
    journalNotes << QStringLiteral("%1 %2 %3")
                        .arg(QString::fromLatin1(serialOf(serial)))
                        .arg(deviceId)
                        .arg(QString::fromUtf8(text));
    return 0;
}

int FakeKvDevice::serviceHealth(KvSrvHealth* out) {
    if (!out)
        return 1;
    *out = health;
    return 0;
}

// Works from the top bit down, with each byte entering in the upper half of the register. No data
// gives 0xFFFF, and the single byte 0x00 gives 0xE1F0.
uint16_t crc16CcittFalse(const unsigned char* data, int length) {
    unsigned crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= static_cast<unsigned>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        // unsigned is wider than 16 bits, so the bits shifted out at the top must be cleared
        // before the next byte.
        crc &= 0xFFFF;
    }
    return static_cast<uint16_t>(crc);
}

TerminalCfg makeTerminal(const QByteArray& serial, uint32_t id, const QByteArray& userName, uint8_t channel,
                         uint32_t password) {
    TerminalCfg cfg{};
    // A serial too long for the field is cut so that a closing NUL still fits.
    qstrncpy(cfg.Serial, serial.constData(), sizeof cfg.Serial);
    cfg.Id = id;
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
