/*
 * Declares the flat set of calls that PortsOver takes as its Raw type. PortsOver finds them by
 * name at compile time, so a renamed member breaks the template or, for the optional batch
 * callback, quietly drops a feature. There are no virtual calls and no data: other behaviour comes
 * from giving PortsOver another type, not from overriding. Pointers belong to the caller, who
 * provides the output buffers and keeps inputs alive for the length of the call.
 */
#pragma once

#include "device/api/KvService.h"
#include "device/api/KvServicePlans.h"
#include "device/api/KvServiceSnapshots.h"
#include "device/api/records.h"

#include <cstdint>

namespace qelvo::ports {

/**
 * The two device libraries and the process-wide report relay, one member a call, in the shapes
 * of their C API; PortsOver turns them into the ports (LibraryPorts).
 */
struct LibraryBinding {
    int bsDiscovery();
    int deleteAllOnlineBs();
    int findOnlineBsCfg(const char* serial, BsCfg* cfg);
    int bsSetConfig(const char* serial, BsCfg* cfg);
    int allTerminalConfigDiscovery(uint16_t seq);
    int terminalConfigDiscovery(uint16_t seq, const char* serial);
    int deleteAllOnlineTerminal();
    int deleteOnlineTerminal(const char* serial);
    int findOnlineTerminalCfg(const char* serial, TerminalCfg* cfg);
    int terminalSetConfig(TerminalCfg* cfg);
    int findAllDesktop(TerminalCfg* cfgs, int capacity);
    int headsetOnlineCount();
    int findAllHeadset(TerminalCfg* cfgs, int count);
    int downloadPhoneBook(const char* block, int index, int length);
    int crc16(const unsigned char* data, int length);
    int setBsReportCallback(int (*callback)(const char* serial, const BsCfg* cfg));
    int setTerminalReportCallback(int (*callback)(const TerminalCfg* cfg));
    // PortsOver tests for this member with a requires expression and installs the batch callback
    // only if the call would compile. Renamed, or given a parameter that refuses the relay's
    // function, it would be skipped without an error.
    int setReportBatchCallback(int (*callback)(int phase));
    int dbInsertPhoneBook(int id, const char* name);
    int dbDeletePhoneBook(int id);
    int dbDeleteAllPhoneBook();
    int dbGetPhoneBookFirst(int reserved, int* id, char* name);
    int dbGetPhoneBookNext(int* id, char* name);
    int dbPhoneBookStatus(char* path, int size);
    int dbBeginPhoneBookUpdate();
    int dbEndPhoneBookUpdate();
    // PortsOver takes 0 to mean that text was filled in, and anything else to mean that there is
    // no error to tell.
    int dbGetPhoneBookError(char* text, int size);
    int linkStatus(KvSrvLinkStatus* status);
    void journalBeginAction(int action);
    int journalEndAction();
    int journalSetOutcome(int action, const char* serial, const char* outcome);
    // visit is a C function pointer and cannot capture anything; context is how PortsOver gives it
    // the vector to fill.
    int journalRead(KvJournalVisitor visit, void* context);
    int journalReadPage(const KvJournalQuery* query, KvJournalVisitor visit, void* context);
    int journalCount(const KvJournalQuery* query, long long* count);
    int dbRebuildPhoneBook(char* keptPath, int size);
    int journalGetProblem(int* kind, char* detail, int size);
    int journalAddBatch(const char* changes, const char* outcome);
    int journalAddMove(const char* changes, const char* outcome);
    int journalGetUndo(long long entryId, KvJournalUndoVisitor visit, void* context);
    int bsGone(const char* serial);
    int terminalGone(const char* serial);
    int rosterWrite(const KvRosterDevice* devices, int count);
    int rosterDelete(int kind, const char* serial);
    int rosterRead(KvRosterVisitor visit, void* context);
    // PortsOver takes the address of this member, as of planError and snapshotError, and calls it
    // with a buffer and its size. The three need matching parameters, and an overload would make
    // the address ambiguous.
    int rosterError(char* text, int size);
    int journalNote(int action, const char* serial, int deviceId, const char* text);
    int serviceHealth(KvSrvHealth* health);
    int planSave(const char* name, const KvPlanHandset* handsets, int count);
    int planList(KvPlanNameVisitor visit, void* context);
    int planLoad(const char* name, KvPlanHandsetVisitor visit, void* context);
    int planDelete(const char* name);
    int planError(char* text, int size);
    int snapshotTake(const char* name, const char* operatorName, long long* id);
    int snapshotStore(const KvSnapshotContent* content, long long* id);
    int snapshotList(KvSnapshotInfoVisitor visit, void* context);
    int snapshotLoad(long long id, KvSnapshotContentVisitor visit, void* context);
    int snapshotDelete(long long id);
    int snapshotError(char* text, int size);
};

} // namespace qelvo::ports
