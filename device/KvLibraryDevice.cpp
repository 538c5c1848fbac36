/*
 * Joins the pages' device interface to the two C libraries and the report relay. Each method makes
 * one call with its arguments as given and, but for journalBeginAction, returns the result
 * untranslated, so what 0 and non-zero mean depends on the function called. The object has no
 * state of its own. KvSrvInitialize must have run before the first library call, and nothing here
 * does that.
 */
#include "device/KvDevice.h"

#include "device/ReportRelay.h"
#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"

// Phone-book results go back unconverted, so these constants must equal the library's values; if
// either drifts, the build stops before a page can misread a refusal.
static_assert(qelvo::PhoneBookBusy == DB_PHONE_BOOK_BUSY);
static_assert(qelvo::PhoneBookReadOnly == DB_PHONE_BOOK_READ_ONLY);

namespace qelvo {

int KvLibraryDevice::bsDiscovery() {
    return KvHalBsDiscovery();
}
int KvLibraryDevice::deleteAllOnlineBs() {
    return KvHalDeleteAllOnlineBs();
}
int KvLibraryDevice::findOnlineBsCfg(const char* serial, BsCfg* cfg) {
    return KvHalFindOnlineBsCfg(serial, cfg);
}
int KvLibraryDevice::bsSetConfig(const char* serial, BsCfg* cfg) {
    return KvHalBsSetConfig(serial, cfg);
}
// The caller supplies the sequence number; the shared counter in DiscoverySeq is not advanced
// here.
int KvLibraryDevice::allTerminalConfigDiscovery(uint16_t seq) {
    return KvHalAllTerminalConfigDiscovery(seq);
}
int KvLibraryDevice::terminalConfigDiscovery(uint16_t seq, const char* serial) {
    return KvHalTerminalConfigDiscovery(seq, serial);
}
int KvLibraryDevice::deleteAllOnlineTerminal() {
    return KvHalDeleteAllOnlineTerminal();
}
int KvLibraryDevice::deleteOnlineTerminal(const char* serial) {
    return KvHalDeleteOnlineTerminal(serial);
}
int KvLibraryDevice::findOnlineTerminalCfg(const char* serial, TerminalCfg* cfg) {
    return KvHalFindOnlineTerminalCfg(serial, cfg);
}
int KvLibraryDevice::terminalSetConfig(TerminalCfg* cfg) {
    return KvHalTerminalSetConfig(cfg);
}
int KvLibraryDevice::findAllDesktop(TerminalCfg* cfgs, int capacity) {
    return KvHalFindAllDesktop(cfgs, capacity);
}
int KvLibraryDevice::headsetOnlineCount() {
    return KvHalHeadsetOnlineCount();
}
int KvLibraryDevice::findAllHeadset(TerminalCfg* cfgs, int count) {
    return KvHalFindAllHeadset(cfgs, count);
}
// The doubled n is the library's own spelling and must stay for the call to resolve.
int KvLibraryDevice::downloadPhoneBook(const char* block, int index, int length) {
    return KvHalDownnloadPhoneBook(block, index, length);
}
int KvLibraryDevice::crc16(const unsigned char* data, int length) {
    return CRC16(data, length);
}
// The callback may run on a library thread, so it must not touch widgets; relay::bsReportCallback
// queues a copy for the GUI thread instead. It gets no context argument, so a capturing lambda
// cannot be passed.
int KvLibraryDevice::setBsReportCallback(int (*callback)(const char*, const BsCfg*)) {
    return KvSrvSetCbProcBsReportInfo(callback);
}
int KvLibraryDevice::setTerminalReportCallback(int (*callback)(const TerminalCfg*)) {
    return KvSrvSetCbProcTerminalReportCfgInfo(callback);
}
// The library cuts names over 19 bytes at a character boundary: ten two-byte characters, 20 bytes,
// are kept as nine, 18 bytes.
int KvLibraryDevice::dbInsertPhoneBook(int id, const char* name) {
    return DbInsertPhoneBook(id, name);
}
int KvLibraryDevice::dbDeletePhoneBook(int id) {
    return DbDeletePhoneBook(id);
}
int KvLibraryDevice::dbDeleteAllPhoneBook() {
    return DbDeleteAllPhoneBook();
}
// Starts a walk that dbGetPhoneBookNext continues until it returns non-zero; non-zero here means
// an empty book. No size is passed for name, so the caller's buffer must fit the longest stored
// name.
int KvLibraryDevice::dbGetPhoneBookFirst(int reserved, int* id, char* name) {
    return DbGetPhoneBookFirst(reserved, id, name);
}
int KvLibraryDevice::dbGetPhoneBookNext(int* id, char* name) {
    return DbGetPhoneBookNext(id, name);
}
int KvLibraryDevice::dbPhoneBookStatus(char* path, int size) {
    return DbPhoneBookStatus(path, size);
}
int KvLibraryDevice::dbBeginPhoneBookUpdate() {
    return DbBeginPhoneBookUpdate();
}
int KvLibraryDevice::dbEndPhoneBookUpdate() {
    return DbEndPhoneBookUpdate();
}
int KvLibraryDevice::dbGetPhoneBookError(char* text, int size) {
    return DbGetPhoneBookError(text, size);
}
int KvLibraryDevice::linkStatus(KvSrvLinkStatus* status) {
    return KvSrvGetLinkStatus(status);
}
void KvLibraryDevice::journalBeginAction(int action) {
    KvSrvJournalBeginAction(action);
}
int KvLibraryDevice::journalEndAction() {
    return KvSrvJournalEndAction();
}
int KvLibraryDevice::journalSetOutcome(int action, const char* serial, const char* outcome) {
    return KvSrvJournalSetOutcome(action, serial, outcome);
}
int KvLibraryDevice::journalRead(KvJournalVisitor visit, void* context) {
    return KvSrvJournalRead(visit, context);
}
// KvDevice has a default body for this call, as it has for the roster and plan calls. Removing
// such an override would still compile, and the default would answer without reaching the library.
int KvLibraryDevice::dbRebuildPhoneBook(char* keptPath, int size) {
    return DbRebuildPhoneBook(keptPath, size);
}
int KvLibraryDevice::journalGetProblem(int* kind, char* detail, int size) {
    return KvSrvJournalGetProblem(kind, detail, size);
}
int KvLibraryDevice::journalAddBatch(const char* changes, const char* outcome) {
    return KvSrvJournalAddBatch(changes, outcome);
}
int KvLibraryDevice::journalAddMove(const char* changes, const char* outcome) {
    return KvSrvJournalAddMove(changes, outcome);
}
int KvLibraryDevice::journalGetUndo(long long entryId, KvJournalUndoVisitor visit, void* context) {
    return KvSrvJournalGetUndo(entryId, visit, context);
}
// Here 1 means the request was queued, and 0 that the serial is null or empty or that nobody
// listens. The page hears of it later on the GUI thread, behind items already queued. The limit on
// pending reports does not hold it back.
int KvLibraryDevice::bsGone(const char* serial) {
    return relay::bsGone(serial);
}
int KvLibraryDevice::terminalGone(const char* serial) {
    return relay::terminalGone(serial);
}
int KvLibraryDevice::rosterWrite(const KvRosterDevice* devices, int count) {
    return KvSrvRosterWrite(devices, count);
}
int KvLibraryDevice::rosterDelete(int kind, const char* serial) {
    return KvSrvRosterDelete(kind, serial);
}
int KvLibraryDevice::rosterRead(KvRosterVisitor visit, void* context) {
    return KvSrvRosterRead(visit, context);
}
int KvLibraryDevice::rosterError(char* text, int size) {
    return KvSrvRosterGetError(text, size);
}
int KvLibraryDevice::journalNote(int action, const char* serial, int deviceId, const char* text) {
    return KvSrvJournalNote(action, serial, deviceId, text);
}
int KvLibraryDevice::serviceHealth(KvSrvHealth* health) {
    return KvSrvGetHealth(health);
}
int KvLibraryDevice::planSave(const char* name, const KvPlanHandset* handsets, int count) {
    return KvSrvPlanSave(name, handsets, count);
}
int KvLibraryDevice::planList(KvPlanNameVisitor visit, void* context) {
    return KvSrvPlanList(visit, context);
}
int KvLibraryDevice::planLoad(const char* name, KvPlanHandsetVisitor visit, void* context) {
    return KvSrvPlanLoad(name, visit, context);
}
int KvLibraryDevice::planDelete(const char* name) {
    return KvSrvPlanDelete(name);
}
// The default in KvDevice gives an empty text and 0, which would hide why a plan call failed.
int KvLibraryDevice::planError(char* text, int size) {
    return KvSrvPlanGetError(text, size);
}

} // namespace qelvo
