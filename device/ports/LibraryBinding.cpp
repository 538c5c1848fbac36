/*
 * Passes its arguments unchanged to a free function of the device libraries or, for the two gone
 * calls, of the report relay, and hands back what that returns. Nothing is checked, converted or
 * remembered here, so an order of calls that a library needs is for the caller to keep. PortsOver
 * is that caller: it builds the buffers, C strings and visitor contexts that pass through, reads
 * the return codes and asks the error calls for their text. Two LibraryBinding objects would reach
 * the same library state, since neither holds any of its own.
 */
#include "device/ports/LibraryBinding.h"

#include "device/ReportRelay.h"
#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"

namespace qelvo::ports {

int LibraryBinding::bsDiscovery() {
    return KvHalBsDiscovery();
}
int LibraryBinding::deleteAllOnlineBs() {
    return KvHalDeleteAllOnlineBs();
}
// PortsOver reads 0 from this lookup as no such base station and anything else as found, the
// reverse of the calls whose 0 means success. A success check on this result would turn a hit into
// a failure.
int LibraryBinding::findOnlineBsCfg(const char* serial, BsCfg* cfg) {
    return KvHalFindOnlineBsCfg(serial, cfg);
}
int LibraryBinding::bsSetConfig(const char* serial, BsCfg* cfg) {
    return KvHalBsSetConfig(serial, cfg);
}
int LibraryBinding::allTerminalConfigDiscovery(uint16_t seq) {
    return KvHalAllTerminalConfigDiscovery(seq);
}
int LibraryBinding::terminalConfigDiscovery(uint16_t seq, const char* serial) {
    return KvHalTerminalConfigDiscovery(seq, serial);
}
int LibraryBinding::deleteAllOnlineTerminal() {
    return KvHalDeleteAllOnlineTerminal();
}
int LibraryBinding::deleteOnlineTerminal(const char* serial) {
    return KvHalDeleteOnlineTerminal(serial);
}
// The rule of findOnlineBsCfg holds here too: PortsOver uses cfg only when the result is not 0.
int LibraryBinding::findOnlineTerminalCfg(const char* serial, TerminalCfg* cfg) {
    return KvHalFindOnlineTerminalCfg(serial, cfg);
}
int LibraryBinding::terminalSetConfig(TerminalCfg* cfg) {
    return KvHalTerminalSetConfig(cfg);
}
// capacity is the number of records cfgs has room for. The result is the number filled in, which
// PortsOver still clamps to 0..capacity before it trusts it as a size.
int LibraryBinding::findAllDesktop(TerminalCfg* cfgs, int capacity) {
    return KvHalFindAllDesktop(cfgs, capacity);
}
int LibraryBinding::headsetOnlineCount() {
    return KvHalHeadsetOnlineCount();
}
// count is the room in cfgs, taken from headsetOnlineCount just before. Headsets can come or go
// between the two calls, so the result, not count, tells how many records are in use.
int LibraryBinding::findAllHeadset(TerminalCfg* cfgs, int count) {
    return KvHalFindAllHeadset(cfgs, count);
}
// The doubled n belongs to the library's own function name and has to stay for this to compile.
// length is the size of the block in bytes.
int LibraryBinding::downloadPhoneBook(const char* block, int index, int length) {
    return KvHalDownnloadPhoneBook(block, index, length);
}
int LibraryBinding::crc16(const unsigned char* data, int length) {
    return CRC16(data, length);
}
// The callback is a plain function pointer with no context argument, so it cannot lead back to an
// object. PortsOver therefore installs the relay's free functions here.
int LibraryBinding::setBsReportCallback(int (*callback)(const char*, const BsCfg*)) {
    return KvSrvSetCbProcBsReportInfo(callback);
}
int LibraryBinding::setTerminalReportCallback(int (*callback)(const TerminalCfg*)) {
    return KvSrvSetCbProcTerminalReportCfgInfo(callback);
}
int LibraryBinding::setReportBatchCallback(int (*callback)(int)) {
    return KvSrvSetCbProcReportBatch(callback);
}
int LibraryBinding::dbInsertPhoneBook(int id, const char* name) {
    return DbInsertPhoneBook(id, name);
}
int LibraryBinding::dbDeletePhoneBook(int id) {
    return DbDeletePhoneBook(id);
}
int LibraryBinding::dbDeleteAllPhoneBook() {
    return DbDeleteAllPhoneBook();
}
// Starts a walk through the book, which dbGetPhoneBookNext continues while the result is 0. No
// size is passed for name, so the caller's buffer must be large enough by itself; PortsOver gives
// 100 bytes.
int LibraryBinding::dbGetPhoneBookFirst(int reserved, int* id, char* name) {
    return DbGetPhoneBookFirst(reserved, id, name);
}
// Takes no position, so the place in the book is kept behind the call and dbGetPhoneBookFirst has
// to come before it.
int LibraryBinding::dbGetPhoneBookNext(int* id, char* name) {
    return DbGetPhoneBookNext(id, name);
}
int LibraryBinding::dbPhoneBookStatus(char* path, int size) {
    return DbPhoneBookStatus(path, size);
}
int LibraryBinding::dbBeginPhoneBookUpdate() {
    return DbBeginPhoneBookUpdate();
}
int LibraryBinding::dbEndPhoneBookUpdate() {
    return DbEndPhoneBookUpdate();
}
// Takes no error code, so PortsOver asks right after the call in question, before another book
// call can change the answer.
int LibraryBinding::dbGetPhoneBookError(char* text, int size) {
    return DbGetPhoneBookError(text, size);
}
int LibraryBinding::linkStatus(KvSrvLinkStatus* status) {
    return KvSrvGetLinkStatus(status);
}
// The one call here without a result: a caller cannot learn from it whether the action was begun.
void LibraryBinding::journalBeginAction(int action) {
    KvSrvJournalBeginAction(action);
}
int LibraryBinding::journalEndAction() {
    return KvSrvJournalEndAction();
}
int LibraryBinding::journalSetOutcome(int action, const char* serial, const char* outcome) {
    return KvSrvJournalSetOutcome(action, serial, outcome);
}
int LibraryBinding::journalRead(KvJournalVisitor visit, void* context) {
    return KvSrvJournalRead(visit, context);
}
int LibraryBinding::journalReadPage(const KvJournalQuery* query, KvJournalVisitor visit, void* context) {
    return KvSrvJournalReadPage(query, visit, context);
}
int LibraryBinding::journalCount(const KvJournalQuery* query, long long* count) {
    return KvSrvJournalCount(query, count);
}
int LibraryBinding::dbRebuildPhoneBook(char* keptPath, int size) {
    return DbRebuildPhoneBook(keptPath, size);
}
int LibraryBinding::journalGetProblem(int* kind, char* detail, int size) {
    return KvSrvJournalGetProblem(kind, detail, size);
}
int LibraryBinding::journalAddBatch(const char* changes, const char* outcome) {
    return KvSrvJournalAddBatch(changes, outcome);
}
int LibraryBinding::journalAddMove(const char* changes, const char* outcome) {
    return KvSrvJournalAddMove(changes, outcome);
}
int LibraryBinding::journalGetUndo(long long entryId, KvJournalUndoVisitor visit, void* context) {
    return KvSrvJournalGetUndo(entryId, visit, context);
}
// Goes to the relay in this process and not to a library. The relay:: qualifier is needed, as the
// bare name would find this member and call itself for ever.
int LibraryBinding::bsGone(const char* serial) {
    return relay::bsGone(serial);
}
int LibraryBinding::terminalGone(const char* serial) {
    return relay::terminalGone(serial);
}
int LibraryBinding::rosterWrite(const KvRosterDevice* devices, int count) {
    return KvSrvRosterWrite(devices, count);
}
int LibraryBinding::rosterDelete(int kind, const char* serial) {
    return KvSrvRosterDelete(kind, serial);
}
int LibraryBinding::rosterRead(KvRosterVisitor visit, void* context) {
    return KvSrvRosterRead(visit, context);
}
int LibraryBinding::rosterError(char* text, int size) {
    return KvSrvRosterGetError(text, size);
}
int LibraryBinding::journalNote(int action, const char* serial, int deviceId, const char* text) {
    return KvSrvJournalNote(action, serial, deviceId, text);
}
int LibraryBinding::serviceHealth(KvSrvHealth* health) {
    return KvSrvGetHealth(health);
}
int LibraryBinding::planSave(const char* name, const KvPlanHandset* handsets, int count) {
    return KvSrvPlanSave(name, handsets, count);
}
int LibraryBinding::planList(KvPlanNameVisitor visit, void* context) {
    return KvSrvPlanList(visit, context);
}
int LibraryBinding::planLoad(const char* name, KvPlanHandsetVisitor visit, void* context) {
    return KvSrvPlanLoad(name, visit, context);
}
int LibraryBinding::planDelete(const char* name) {
    return KvSrvPlanDelete(name);
}
int LibraryBinding::planError(char* text, int size) {
    return KvSrvPlanGetError(text, size);
}
int LibraryBinding::snapshotTake(const char* name, const char* operatorName, long long* id) {
    return KvSrvSnapshotTake(name, operatorName, id);
}
int LibraryBinding::snapshotStore(const KvSnapshotContent* content, long long* id) {
    return KvSrvSnapshotStore(content, id);
}
int LibraryBinding::snapshotList(KvSnapshotInfoVisitor visit, void* context) {
    return KvSrvSnapshotList(visit, context);
}
int LibraryBinding::snapshotLoad(long long id, KvSnapshotContentVisitor visit, void* context) {
    return KvSrvSnapshotLoad(id, visit, context);
}
int LibraryBinding::snapshotDelete(long long id) {
    return KvSrvSnapshotDelete(id);
}
int LibraryBinding::snapshotError(char* text, int size) {
    return KvSrvSnapshotGetError(text, size);
}

} // namespace qelvo::ports
