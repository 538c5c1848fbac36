#pragma once

#include "device/DiscoverySeq.h"
#include "device/api/KvService.h"
#include "device/api/KvServicePlans.h"
#include "device/api/records.h"

#include <cstdint>

namespace qelvo {

// Phone-book results besides 0 and 1 (DB_PHONE_BOOK_BUSY, _READ_ONLY and _DAMAGED of KvService.h).
inline constexpr int PhoneBookBusy = 2;
inline constexpr int PhoneBookReadOnly = 3;
inline constexpr int PhoneBookDamaged = 4;

/**
 * The pages' view of the two device libraries, one method per library call, plus the two
 * removal requests of the report relay. Pages and dialogs receive it by reference when they are
 * built; the console hands them KvLibraryDevice, tests a recording double.
 */
class KvDevice {
public:
    virtual ~KvDevice() = default;

    // Hardware access library.
    virtual int bsDiscovery() = 0;
    virtual int deleteAllOnlineBs() = 0;
    virtual int findOnlineBsCfg(const char* serial, BsCfg* cfg) = 0;
    virtual int bsSetConfig(const char* serial, BsCfg* cfg) = 0;
    virtual int allTerminalConfigDiscovery(uint16_t seq) = 0;
    virtual int terminalConfigDiscovery(uint16_t seq, const char* serial) = 0;
    virtual int deleteAllOnlineTerminal() = 0;
    virtual int deleteOnlineTerminal(const char* serial) = 0;
    virtual int findOnlineTerminalCfg(const char* serial, TerminalCfg* cfg) = 0;
    virtual int terminalSetConfig(TerminalCfg* cfg) = 0;
    virtual int findAllDesktop(TerminalCfg* cfgs, int capacity) = 0;
    virtual int headsetOnlineCount() = 0;
    virtual int findAllHeadset(TerminalCfg* cfgs, int count) = 0;
    virtual int downloadPhoneBook(const char* block, int index, int length) = 0;
    virtual int crc16(const unsigned char* data, int length) = 0;

    // Service library.
    virtual int setBsReportCallback(int (*callback)(const char* serial, const BsCfg* cfg)) = 0;
    virtual int setTerminalReportCallback(int (*callback)(const TerminalCfg* cfg)) = 0;
    virtual int dbInsertPhoneBook(int id, const char* name) = 0;
    virtual int dbDeletePhoneBook(int id) = 0;
    virtual int dbDeleteAllPhoneBook() = 0;
    virtual int dbGetPhoneBookFirst(int reserved, int* id, char* name) = 0;
    virtual int dbGetPhoneBookNext(int* id, char* name) = 0;
    virtual int dbPhoneBookStatus(char* path, int size) = 0;
    virtual int dbBeginPhoneBookUpdate() = 0;
    virtual int dbEndPhoneBookUpdate() = 0;
    virtual int dbGetPhoneBookError(char* text, int size) = 0;
    virtual int linkStatus(KvSrvLinkStatus* status) = 0;
    // Journal of writes (KvJournalAction values).
    virtual void journalBeginAction(int action) = 0;
    virtual int journalEndAction() = 0;
    virtual int journalSetOutcome(int action, const char* serial, const char* outcome) = 0;
    virtual int journalRead(KvJournalVisitor visit, void* context) = 0;
    // A double that has neither a damaged file nor a journal problem keeps these.
    virtual int dbRebuildPhoneBook(char* keptPath, int size) {
        if (keptPath && size > 0)
            keptPath[0] = '\0';
        return 1;
    }
    virtual int journalGetProblem(int* kind, char* detail, int size) {
        (void)kind;
        (void)detail;
        (void)size;
        return 1;
    }
    /** The one entry of a run of writes to many devices; a double without a journal keeps none. */
    virtual int journalAddBatch(const char* /*changes*/, const char* /*outcome*/) { return 1; }
    /** The same for a stage of a venue move (KV_JOURNAL_VENUE_MOVE). */
    virtual int journalAddMove(const char* /*changes*/, const char* /*outcome*/) { return 1; }
    /** What undoing a journal entry needs (KvSrvJournalGetUndo); a double without a journal has none. */
    virtual int journalGetUndo(long long /*entryId*/, KvJournalUndoVisitor /*visit*/, void* /*context*/) {
        return 1;
    }

    // Report relay: ask a list page to drop a device's row (nothing is posted for an empty serial).
    virtual int bsGone(const char* serial) = 0;
    virtual int terminalGone(const char* serial) = 0;

    // The roster of every device heard, a journal note, the service's health. A double that keeps
    // none of them fails these calls.
    virtual int rosterWrite(const KvRosterDevice* /*devices*/, int /*count*/) { return 1; }
    virtual int rosterDelete(int /*kind*/, const char* /*serial*/) { return 1; }
    virtual int rosterRead(KvRosterVisitor /*visit*/, void* /*context*/) { return 1; }
    virtual int rosterError(char* text, int size) {
        if (text && size > 0)
            text[0] = '\0';
        return 0;
    }
    virtual int journalNote(int /*action*/, const char* /*serial*/, int /*deviceId*/, const char* /*text*/) {
        return 1;
    }
    virtual int serviceHealth(KvSrvHealth* /*health*/) { return 1; }

    // Shift plans of the served tables (KvServicePlans.h); a double without a database fails them.
    virtual int planSave(const char* /*name*/, const KvPlanHandset* /*handsets*/, int /*count*/) { return 1; }
    virtual int planList(KvPlanNameVisitor /*visit*/, void* /*context*/) { return 1; }
    virtual int planLoad(const char* /*name*/, KvPlanHandsetVisitor /*visit*/, void* /*context*/) {
        return 1;
    }
    virtual int planDelete(const char* /*name*/) { return 1; }
    virtual int planError(char* text, int size) {
        if (text && size > 0)
            text[0] = '\0';
        return 0;
    }
};

/** KvDevice over the real libraries and the process-wide report relay. */
class KvLibraryDevice : public KvDevice {
public:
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
    int setBsReportCallback(int (*callback)(const char* serial, const BsCfg* cfg)) override;
    int setTerminalReportCallback(int (*callback)(const TerminalCfg* cfg)) override;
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
    int dbRebuildPhoneBook(char* keptPath, int size) override;
    int journalGetProblem(int* kind, char* detail, int size) override;
    int journalAddBatch(const char* changes, const char* outcome) override;
    int journalAddMove(const char* changes, const char* outcome) override;
    int journalGetUndo(long long entryId, KvJournalUndoVisitor visit, void* context) override;
    int bsGone(const char* serial) override;
    int terminalGone(const char* serial) override;
    int rosterWrite(const KvRosterDevice* devices, int count) override;
    int rosterDelete(int kind, const char* serial) override;
    int rosterRead(KvRosterVisitor visit, void* context) override;
    int rosterError(char* text, int size) override;
    int journalNote(int action, const char* serial, int deviceId, const char* text) override;
    int serviceHealth(KvSrvHealth* health) override;
    int planSave(const char* name, const KvPlanHandset* handsets, int count) override;
    int planList(KvPlanNameVisitor visit, void* context) override;
    int planLoad(const char* name, KvPlanHandsetVisitor visit, void* context) override;
    int planDelete(const char* name) override;
    int planError(char* text, int size) override;
};

} // namespace qelvo
