// The service library's C functions over the process-wide Library.

#include "device/api/KvService.h"
#include "device/service/Library.h"
#include "device/text/TextCore.h"

#include <algorithm>
#include <cstring>
#include <ctime>

using qelvo::svc::Library;

// The C constants and the C++ values cross this interface as bare numbers, without a translation
// table. These checks stop the build when one side is renumbered alone.
static_assert(DB_PHONE_BOOK_BUSY == qelvo::svc::kPhoneBookBusy);
static_assert(DB_PHONE_BOOK_READ_ONLY == qelvo::svc::kPhoneBookReadOnly);
static_assert(DB_PHONE_BOOK_DAMAGED == qelvo::svc::kPhoneBookDamaged);
static_assert(KV_JOURNAL_UNWRITABLE == static_cast<int>(qelvo::svc::JournalProblem::Kind::Unwritable) &&
              KV_JOURNAL_FOREIGN_TABLE == static_cast<int>(qelvo::svc::JournalProblem::Kind::ForeignTable) &&
              KV_JOURNAL_FILE_DAMAGED == static_cast<int>(qelvo::svc::JournalProblem::Kind::FileDamaged) &&
              KV_JOURNAL_UNDO_KEY == static_cast<int>(qelvo::svc::JournalProblem::Kind::UndoKey));

static_assert(KV_UNDO_BASE_STATION == static_cast<int>(qelvo::svc::UndoForm::BaseStation) &&
              KV_UNDO_TERMINAL == static_cast<int>(qelvo::svc::UndoForm::Terminal) &&
              KV_UNDO_PHONEBOOK == static_cast<int>(qelvo::svc::UndoForm::PhoneBook));
static_assert(KV_UNDO_NOT_RECORDED == static_cast<int>(qelvo::svc::UndoProblem::NotRecorded) &&
              KV_UNDO_BEFORE_UNKNOWN == static_cast<int>(qelvo::svc::UndoProblem::BeforeUnknown) &&
              KV_UNDO_SEAL_UNAVAILABLE == static_cast<int>(qelvo::svc::UndoProblem::SealUnavailable) &&
              KV_UNDO_DAMAGED == static_cast<int>(qelvo::svc::UndoProblem::Damaged) &&
              KV_UNDO_PASSWORDS_NOT_KEPT == static_cast<int>(qelvo::svc::UndoProblem::PasswordsNotKept) &&
              KV_UNDO_UNAUTHENTICATED == static_cast<int>(qelvo::svc::UndoProblem::Unauthenticated) &&
              KV_UNDO_ALTERED == static_cast<int>(qelvo::svc::UndoProblem::Altered));

using qelvo::textcore::copyBounded;

namespace {

std::string localTimeNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // The reentrant form fills the local tm, so threads making entries at the same time do not
    // share a buffer.
    localtime_r(&t, &tm);
    char text[32] = {};
    // The result has 19 characters, so it fits the 32-byte buffer with its terminating NUL.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// A caller's NUL-terminated text, read no further than limit bytes.
std::string boundedText(const char* text, std::size_t limit) {
    return text ? std::string(text, strnlen(text, limit)) : std::string();
}

// The most one device's record may hold in KvSrvRosterWrite; a larger one is refused, while a name
// beyond the next limit is cut.
constexpr std::size_t kMaxRecordBytes = 4096;
constexpr std::size_t kMaxNameBytes = 256;

// The one entry of a run of writes to many devices, of action.
int addRunEntry(int action, const char* changes, const char* outcome) {
    if (!changes || !outcome)
        return 1;
    // Not the recorder's: a batch correlates nothing on the wire, it only ties entries together.
    const qelvo::svc::JournalEntry entry{0, localTimeNow(), action, {}, 0, changes, outcome, {}};
    // The journal answers with the new entry's ID, and 0 means it was not stored; the C side gets
    // the reverse, 0 for success.
    return Library::instance().journal().add(entry) != 0 ? 0 : 1;
}

} // namespace

extern "C" {

int KvSrvInitialize(void) {
    return Library::instance().initialize();
}

int KvSrvSetCbProcBsReportInfo(KvBsReportCallback callback) {
    Library::instance().setBsCallback(callback);
    return 0;
}

int KvSrvSetCbProcTerminalReportCfgInfo(KvTerminalReportCallback callback) {
    Library::instance().setTerminalCallback(callback);
    return 0;
}

int KvSrvSetCbProcReportBatch(KvReportBatchCallback callback) {
    Library::instance().setReportBatchCallback(callback);
    return 0;
}

// Every change of the book is journalled with it, and waits for the PIN when one is set.
int DbInsertPhoneBook(int id, const char* name) {
    // The gate is asked for each entry, also between DbBeginPhoneBookUpdate and
    // DbEndPhoneBookUpdate, which do not ask it themselves. A refused change returns 1 without
    // touching the book or its journalling.
    if (!Library::instance().writeMayLeave(KV_JOURNAL_PHONEBOOK_EDIT, nullptr, id))
        return 1;
    return Library::instance().journalledBook().insert(id, name);
}
int DbDeletePhoneBook(int id) {
    if (!Library::instance().writeMayLeave(KV_JOURNAL_PHONEBOOK_DELETE, nullptr, id))
        return 1;
    return Library::instance().journalledBook().remove(id);
}
int DbDeleteAllPhoneBook(void) {
    // Has an action code of its own, so the gate and the journal can tell emptying the book from
    // deleting one entry. No single ID applies, hence the 0.
    if (!Library::instance().writeMayLeave(KV_JOURNAL_PHONEBOOK_DELETE_ALL, nullptr, 0))
        return 1;
    return Library::instance().journalledBook().removeAll();
}
// Starts a walk that DbGetPhoneBookNext continues. The first argument has no effect. Reading goes
// straight to the book and not through the journalling wrapper, because nothing changes.
int DbGetPhoneBookFirst(int, int* id, char* name) {
    return Library::instance().phoneBook().first(id, name);
}
int DbGetPhoneBookNext(int* id, char* name) {
    return Library::instance().phoneBook().next(id, name);
}

// Goes through the journalling wrapper and not straight to the book, so that a failing group can
// mark the open action as failed.
int DbBeginPhoneBookUpdate(void) {
    return Library::instance().journalledBook().beginUpdate();
}
int DbEndPhoneBookUpdate(void) {
    return Library::instance().journalledBook().endUpdate();
}
int DbGetPhoneBookError(char* text, int size) {
    if (!text || size <= 0)
        return 1;
    copyBounded(text, static_cast<std::size_t>(size), Library::instance().phoneBook().lastError());
    return 0;
}

int KvSrvGetCharset(char* name, int size) {
    if (!name || size <= 0)
        return 1;
    const std::string charset = Library::instance().charset();
    // A charset name is refused rather than cut, because part of a name would be no charset or a
    // different one. The buffer needs room for the NUL as well: "GBK" takes a size of 4, and with
    // 3 the caller gets an empty string and 1.
    if (charset.size() >= static_cast<std::size_t>(size)) {
        name[0] = '\0';
        return 1;
    }
    std::memcpy(name, charset.c_str(), charset.size() + 1);
    return 0;
}

// Callers walk the problems by counting index up from 0 until the result is 1, which marks the end
// of the list as well as a bad argument.
int KvSrvGetStartProblem(int index, KvSrvStartProblem* problem) {
    const std::vector<qelvo::svc::SettingProblem> problems = Library::instance().startProblems();
    if (!problem || index < 0 || static_cast<std::size_t>(index) >= problems.size())
        return 1;
    const qelvo::svc::SettingProblem& p = problems[static_cast<std::size_t>(index)];
    *problem = {};
    using Reason = qelvo::svc::SettingProblem::Reason;
    // The enums are handed over with plain casts below, so every value must equal its C
    // counterpart; these checks hold the two lists together.
    static_assert(static_cast<int>(Reason::BadAddress) == KV_SRV_BAD_ADDRESS &&
                  static_cast<int>(Reason::BindFailed) == KV_SRV_BIND_FAILED &&
                  static_cast<int>(Reason::UnknownCharset) == KV_SRV_UNKNOWN_CHARSET &&
                  static_cast<int>(Reason::CharsetNotAscii) == KV_SRV_CHARSET_NOT_ASCII &&
                  static_cast<int>(Reason::VenueKeyRefused) == KV_SRV_VENUE_KEY_REFUSED &&
                  static_cast<int>(Reason::ConfigFileRefused) == KV_SRV_CONFIG_FILE_REFUSED);
    using KeyError = qelvo::wire::KeyFileError;
    static_assert(static_cast<int>(KeyError::Missing) == KV_SRV_KEY_MISSING &&
                  static_cast<int>(KeyError::Unreadable) == KV_SRV_KEY_UNREADABLE &&
                  static_cast<int>(KeyError::NotOwner) == KV_SRV_KEY_NOT_OWNER &&
                  static_cast<int>(KeyError::OpenToOthers) == KV_SRV_KEY_OPEN_TO_OTHERS &&
                  static_cast<int>(KeyError::WrongSize) == KV_SRV_KEY_WRONG_SIZE &&
                  static_cast<int>(KeyError::NoPlace) == KV_SRV_KEY_NO_PLACE);
    using qelvo::files::FileError;
    using qelvo::files::FileKind;
    static_assert(static_cast<int>(FileError::Missing) == KV_SRV_FILE_MISSING &&
                  static_cast<int>(FileError::CannotOpen) == KV_SRV_FILE_CANNOT_OPEN &&
                  static_cast<int>(FileError::NotRegular) == KV_SRV_FILE_NOT_REGULAR &&
                  static_cast<int>(FileError::TooLarge) == KV_SRV_FILE_TOO_LARGE &&
                  static_cast<int>(FileError::ReadFailed) == KV_SRV_FILE_READ_FAILED);
    static_assert(static_cast<int>(FileKind::Other) == KV_SRV_FILE_IS_OTHER &&
                  static_cast<int>(FileKind::Folder) == KV_SRV_FILE_IS_FOLDER &&
                  static_cast<int>(FileKind::Fifo) == KV_SRV_FILE_IS_FIFO &&
                  static_cast<int>(FileKind::Device) == KV_SRV_FILE_IS_DEVICE &&
                  static_cast<int>(FileKind::Socket) == KV_SRV_FILE_IS_SOCKET);
    problem->reason = static_cast<int>(p.reason);
    problem->keyError = p.keyError;
    problem->fileError = static_cast<int>(p.file.error);
    problem->fileKind = static_cast<int>(p.file.kind);
    // Only a failed bind carries its system error in the problem itself; for the other reasons the
    // one from reading the file is passed on.
    problem->sysError = p.reason == Reason::BindFailed ? p.sysError : p.file.sysError;
    copyBounded(problem->key, sizeof problem->key, p.key);
    copyBounded(problem->source, sizeof problem->source, p.source);
    copyBounded(problem->value, sizeof problem->value, p.value);
    // A file that could not be read brings no words: its link's target or the limit it passed.
    const std::string detail = p.file.error == FileError::Missing    ? p.file.linkTarget
                               : p.file.error == FileError::TooLarge ? std::to_string(p.file.limit)
                                                                     : p.detail;
    // A missing file gives its link's target, a file that is too large gives the limit in decimal
    // digits, and everything else gives the problem's own text. A detail longer than the field is
    // cut.
    copyBounded(problem->detail, sizeof problem->detail, detail);
    return 0;
}

int KvSrvGetLinkStatus(KvSrvLinkStatus* status) {
    if (!status)
        return 1;
    *status = {};
    const qelvo::svc::DeviceService* service = Library::instance().service();
    // No service is not an error: the caller gets a zeroed status, so Running is 0, together with
    // a result of 0.
    if (!service)
        return 0;
    using qelvo::wire::AuthError;
    using qelvo::wire::DecodeError;
    // One snapshot feeds all counters below, so they belong to the same moment even while
    // datagrams keep arriving.
    const qelvo::svc::ServiceStats stats = service->stats();
    const auto refused = [&](AuthError e) { return stats.refused[static_cast<std::size_t>(e)]; };
    status->Running = service->running() ? 1 : 0;
    status->Received = stats.received;
    status->Delivered = stats.delivered;
    status->RefusedKey = refused(AuthError::BadMac);
    status->RefusedUnkeyed = refused(AuthError::Unkeyed);
    status->RefusedReplayed = refused(AuthError::Replayed);
    status->BadVersion = stats.malformed[static_cast<std::size_t>(DecodeError::BadVersion)];
    // Adds up the decoding errors that have no field of their own. BadVersion is left out because
    // it is reported separately, and None because it is no error. With BadVersion at 2 and two
    // other errors at 3 and 1, Malformed becomes 4. The sum relies on the status having been
    // zeroed first.
    for (std::size_t i = 0; i < stats.malformed.size(); ++i)
        if (i != static_cast<std::size_t>(DecodeError::BadVersion) &&
            i != static_cast<std::size_t>(DecodeError::None))
            status->Malformed += stats.malformed[i];
    status->LastSendError = service->lastSendError();
    return 0;
}

int DbPhoneBookStatus(char* path, int size) {
    qelvo::svc::PhoneBookDb& db = Library::instance().phoneBook();
    const int status = db.status();
    // The path is given only with a status other than 0; otherwise the buffer becomes an empty
    // string, so no old text stays in it. Callers who want just the status may pass null.
    if (path && size > 0)
        copyBounded(path, static_cast<std::size_t>(size), status != 0 ? db.path() : std::string());
    return status;
}

int DbRebuildPhoneBook(char* keptPath, int size) {
    std::string kept;
    const int rc = Library::instance().phoneBook().rebuild(&kept);
    // The kept file's path is handed out only after a successful rebuild; on failure the buffer is
    // emptied and the result code is all there is.
    if (keptPath && size > 0)
        copyBounded(keptPath, static_cast<std::size_t>(size), rc == 0 ? kept : std::string());
    return rc;
}

// Opens the bracket that KvSrvJournalEndAction closes: the book changes made between the two
// become one journal entry of this action, where each would otherwise get its own.
void KvSrvJournalBeginAction(int action) {
    Library::instance().journalledBook().beginAction(action);
}

int KvSrvJournalEndAction(void) {
    return Library::instance().journalledBook().endAction();
}

int KvSrvJournalSetOutcome(int action, const char* serial, const char* outcome) {
    // A null serial becomes an empty key, for actions that do not concern one device. Reading
    // stops at HW_SERIAL_MAX_CHARS, so a serial that fills its field without a NUL is handled too.
    const std::string key =
        serial ? std::string(serial, strnlen(serial, HW_SERIAL_MAX_CHARS)) : std::string();
    return Library::instance().writes().setOutcome(action, key, outcome);
}

// Hands out one problem per call, the journal's before the undo seal's, and returns 1 when there
// is none. A null kind is turned away first, so that no problem is taken and then lost.
int KvSrvJournalGetProblem(int* kind, char* detail, int size) {
    if (!kind)
        return 1;
    Library& library = Library::instance();
    // Works only with a journal and a seal that already exist, and passes over each when it is
    // null.
    qelvo::svc::Journal* journal = library.existingJournal();
    std::optional<qelvo::svc::JournalProblem> problem = journal ? journal->takeProblem() : std::nullopt;
    if (!problem) {
        // The seal is asked only when the journal had nothing to tell, so its problem stays for a
        // later call otherwise. It is put into the journal's problem type, so one path below
        // serves both.
        qelvo::svc::UndoSeal* seal = library.existingUndoSeal();
        if (std::optional<std::string> why = seal ? seal->takeProblem() : std::nullopt)
            problem = qelvo::svc::JournalProblem{qelvo::svc::JournalProblem::Kind::UndoKey, std::move(*why)};
    }
    if (!problem)
        return 1;
    *kind = static_cast<int>(problem->kind);
    // The text is optional: a caller who passes no buffer still learns the kind.
    if (detail && size > 0)
        copyBounded(detail, static_cast<std::size_t>(size), problem->detail);
    return 0;
}

int KvSrvJournalAddBatch(const char* changes, const char* outcome) {
    return addRunEntry(KV_JOURNAL_BATCH, changes, outcome);
}

int KvSrvJournalAddMove(const char* changes, const char* outcome) {
    return addRunEntry(KV_JOURNAL_VENUE_MOVE, changes, outcome);
}

int KvSrvJournalRead(KvJournalVisitor visit, void* context) {
    if (!visit)
        return 1;
    const bool read = Library::instance().journal().read([&](const qelvo::svc::JournalEntry& e) {
        // The C entry borrows the strings of e, so its pointers hold only during the visit; a
        // visitor that wants to keep a text must copy it.
        const KvJournalEntry entry{e.id,       e.time.c_str(),    e.action,          e.serial.c_str(),
                                   e.deviceId, e.changes.c_str(), e.outcome.c_str(), e.operatorName.c_str()};
        // The visitor's 0 means carry on and becomes true for the journal; any other value becomes
        // false.
        return visit(&entry, context) == 0;
    });
    return read ? 0 : 1;
}

namespace {

// Turns the C query into the journal's own, so that reading a page and counting treat the same
// query alike. Negative limits become 0, a null text becomes an empty one, and a null or empty
// action list leaves actions empty. The texts and actions are copied, so the caller's memory is
// not needed afterwards.
qelvo::svc::JournalQuery journalQuery(const KvJournalQuery& query) {
    qelvo::svc::JournalQuery q;
    q.beforeId = query.BeforeId;
    q.limit = query.Limit > 0 ? query.Limit : 0;
    q.text = query.Text ? query.Text : "";
    if (query.Actions && query.ActionCount > 0)
        q.actions.assign(query.Actions, query.Actions + query.ActionCount);
    q.changesCut = query.ChangesCut > 0 ? query.ChangesCut : 0;
    return q;
}

} // namespace

int KvSrvJournalReadPage(const KvJournalQuery* query, KvJournalVisitor visit, void* context) {
    if (!query || !visit)
        return 1;
    const bool read =
        Library::instance().journal().readPage(journalQuery(*query), [&](const qelvo::svc::JournalEntry& e) {
            const KvJournalEntry entry{
                e.id,       e.time.c_str(),    e.action,          e.serial.c_str(),
                e.deviceId, e.changes.c_str(), e.outcome.c_str(), e.operatorName.c_str()};
            return visit(&entry, context) == 0;
        });
    return read ? 0 : 1;
}

int KvSrvJournalCount(const KvJournalQuery* query, long long* count) {
    if (!query || !count)
        return 1;
    // An empty result means the count failed, which is not the same as counting 0 entries. In that
    // case the caller's count is left unchanged.
    const std::optional<std::int64_t> counted = Library::instance().journal().count(journalQuery(*query));
    if (!counted)
        return 1;
    *count = *counted;
    return 0;
}

// Returns 1 only for a missing visitor or a journal that could not be read. Otherwise the visitor
// is called exactly once and the result is 0, even when there is nothing to undo, so the visitor
// must look at Problem before it uses any record. What it is handed is valid only until it
// returns.
int KvSrvJournalGetUndo(long long entryId, KvJournalUndoVisitor visit, void* context) {
    using namespace qelvo::svc;
    if (!visit)
        return 1;
    Library& library = Library::instance();
    // Tells a failed read from an entry without undo data, as both come back without a value.
    bool read = false;
    const std::optional<UndoData> data = library.journal().undo(entryId, &read);
    if (!read)
        return 1;
    KvJournalUndo undo{};
    undo.EntryId = entryId;
    // Detail is never null, so a visitor can print it without a test.
    undo.Detail = "";
    if (!data) {
        undo.Problem = KV_UNDO_NOT_RECORDED;
        visit(&undo, context);
        return 0;
    }
    // Set before the checks, so the visitor learns what kind of entry it is even when the data is
    // then refused.
    undo.Form = static_cast<int>(data->form);
    // Only a record the console stored itself, unchanged, is handed on.
    UndoData row = *data;
    // Declared out here because undo.Detail points into it while the visitor runs.
    std::string detail;
    // Must come before any decoding: when the check finds a problem, the visitor gets the reason
    // and none of the row's contents.
    if (const UndoProblem trust = checkUndo(entryId, row, library.undoSeal(), &detail);
        trust != UndoProblem::None) {
        undo.Problem = static_cast<int>(trust);
        undo.Detail = detail.c_str();
        visit(&undo, context);
        return 0;
    }
    if (row.form == UndoForm::PhoneBook) {
        // For the phone book the before field holds the whole list of changes, with the old and
        // the new state of each entry, so the after field is not read here.
        const std::optional<std::vector<BookChange>> changes = decodeBookChanges(row.before);
        // Outlives the branch below because the visitor reads it through undo.BookChanges. Its
        // name pointers lead into changes, which also lives until the visit is over.
        std::vector<KvJournalBookChange> out;
        if (!changes) {
            // A list that cannot be decoded is still reported through the visitor, with no changes
            // and a count of 0.
            undo.Problem = KV_UNDO_DAMAGED;
        } else {
            // A state has two parts: the flag says whether it is known, and a null name says there
            // is none. Known with a null name therefore differs from not known, and a visitor must
            // test the flag first.
            for (const BookChange& c : *changes)
                out.push_back({c.id, c.before.known ? 1 : 0, c.before.name ? c.before.name->c_str() : nullptr,
                               c.after.known ? 1 : 0, c.after.name ? c.after.name->c_str() : nullptr});
            undo.BookChanges = out.data();
            undo.BookChangeCount = static_cast<int>(out.size());
        }
        visit(&undo, context);
        return 0;
    }
    // Device records are opened with the seal, which can fail even though the check above passed,
    // so this step brings a problem and a detail of its own.
    DeviceUndo opened = openDeviceUndo(row, library.undoSeal());
    undo.Problem = static_cast<int>(opened.problem);
    undo.Detail = opened.detail.c_str();
    // The records are filled in only after a clean opening; otherwise they keep their initial zero
    // state.
    if (opened.problem == UndoProblem::None) {
        undo.BsBefore = opened.bsBefore;
        undo.BsAfter = opened.bsAfter;
        undo.TerminalBefore = opened.terminalBefore;
        undo.TerminalAfter = opened.terminalAfter;
    }
    visit(&undo, context);
    // The passwords do not outlive the visit here.
    explicit_bzero(&undo, sizeof undo);
    // The opened records are a second place holding these values, so clearing undo alone would not
    // be enough. This comes after the visit because undo.Detail points into opened.
    forget(opened);
    return 0;
}

} // extern "C"

extern "C" {

int KvSrvWriteGateGet(KvWriteGate* gate) {
    if (!gate)
        return 1;
    // Read once, so the fields below describe one state and cannot contradict each other when
    // another thread unlocks the gate in between.
    const qelvo::svc::WriteGate::State s = Library::instance().writeGate()->state();
    *gate = KvWriteGate{};
    gate->Required = s.required;
    gate->Open = s.open;
    gate->TriesLeft = s.triesLeft;
    gate->LockedSeconds = static_cast<int>(s.lockedFor.count());
    copyBounded(gate->Problem, sizeof gate->Problem, s.problem);
    return 0;
}

// A null PIN is tried as an empty one.
int KvSrvWriteGateUnlock(const char* pin) {
    using U = qelvo::svc::WriteGate::Unlock;
    switch (Library::instance().writeGate()->unlock(pin ? pin : "")) {
    case U::Granted:
        return KV_GATE_GRANTED;
    case U::Wrong:
        return KV_GATE_WRONG;
    case U::Locked:
        return KV_GATE_LOCKED;
    case U::Unusable:
        return KV_GATE_UNUSABLE;
    }
    // Reached only by a value outside the cases above; it is reported as a wrong PIN, so an
    // unforeseen result never counts as granted.
    return KV_GATE_WRONG;
}

int KvSrvSetWritePin(const char* pin, char* error, int size) {
    std::string why;
    // The error buffer is written only on failure, so after a success it still holds what the
    // caller had in it.
    if (Library::instance().setWritePin(pin ? pin : "", &why))
        return 0;
    if (error && size > 0)
        copyBounded(error, static_cast<std::size_t>(size), why);
    return 1;
}

int KvSrvExportDeviceKey(const char* serial, const char* path, int replace, char* error, int size) {
    std::string why;
    // The full length is measured and a serial that is too long is refused, unlike in the journal
    // calls, which cut it: a shortened serial could name a different device, and the key would be
    // exported for that one.
    const std::size_t length = serial ? std::strlen(serial) : 0;
    // Stays 1 for the argument errors below; only the export itself replaces it with its own code,
    // which is then passed on.
    int rc = 1;
    if (length == 0 || length > HW_SERIAL_MAX_CHARS)
        why = "a serial has 1 to " + std::to_string(HW_SERIAL_MAX_CHARS) + " characters";
    else if (!path || !*path)
        why = "no file given";
    else if ((rc = Library::instance().exportDeviceKey(serial, path, replace != 0, &why)) == 0)
        return 0;
    if (error && size > 0)
        copyBounded(error, static_cast<std::size_t>(size), why);
    return rc;
}

// Adds an entry with free text and no outcome. Null texts become empty, and text is read no
// further than 1024 bytes.
int KvSrvJournalNote(int action, const char* serial, int deviceId, const char* text) {
    qelvo::svc::JournalEntry entry;
    entry.time = localTimeNow();
    entry.action = action;
    entry.serial = boundedText(serial, HW_SERIAL_MAX_CHARS);
    entry.deviceId = deviceId;
    entry.changes = boundedText(text, 1024);
    return Library::instance().journal().add(entry) != 0 ? 0 : 1;
}

// Checks and copies the whole list before the roster is touched, so one bad device refuses the
// batch and not even the good ones ahead of it are written. A count of 0 is valid, with or without
// a pointer, and passes on an empty batch.
int KvSrvRosterWrite(const KvRosterDevice* devices, int count) {
    if (count < 0 || (count > 0 && !devices))
        return 1;
    std::vector<qelvo::svc::RosterDevice> batch;
    batch.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const KvRosterDevice& d = devices[i];
        // Each device needs a known kind and a serial that is not empty. A record may be left out
        // with size 0, but a size without a pointer is refused.
        if ((d.Kind != KV_ROSTER_BASE_STATION && d.Kind != KV_ROSTER_TERMINAL) || !d.Serial || !d.Serial[0] ||
            d.RecordSize < 0 || static_cast<std::size_t>(d.RecordSize) > kMaxRecordBytes ||
            (d.RecordSize > 0 && !d.Record))
            return 1;
        qelvo::svc::RosterDevice& r = batch.emplace_back();
        r.kind = d.Kind;
        r.serial = boundedText(d.Serial, HW_SERIAL_MAX_CHARS);
        r.deviceId = d.DeviceId;
        r.name = boundedText(d.Name, kMaxNameBytes);
        // Copied by its given size and not as text, because a record is binary and may contain
        // zero bytes.
        if (d.RecordSize > 0)
            r.record.assign(static_cast<const char*>(d.Record), static_cast<std::size_t>(d.RecordSize));
        r.firstHeard = d.FirstHeard;
        r.lastHeard = d.LastHeard;
    }
    qelvo::svc::Roster& roster = Library::instance().roster();
    if (roster.write(batch))
        return 0;
    // A busy database gets a code of its own, so a caller can tell it from the other failures and
    // try again later.
    return roster.lastBusy() ? DB_PHONE_BOOK_BUSY : 1;
}

int KvSrvRosterDelete(int kind, const char* serial) {
    if (!serial || !serial[0])
        return 1;
    // The serial is cut at the same limit as in KvSrvRosterWrite, so both calls arrive at the same
    // key for the same input.
    return Library::instance().roster().remove(kind, boundedText(serial, HW_SERIAL_MAX_CHARS)) ? 0 : 1;
}

int KvSrvRosterRead(KvRosterVisitor visit, void* context) {
    if (!visit)
        return 1;
    const bool read = Library::instance().roster().read([&](const qelvo::svc::RosterDevice& d) {
        // Borrows the device's strings for the length of the visit. The record is raw bytes and
        // must be read by its size, not up to a NUL.
        const KvRosterDevice device{d.kind,         d.serial.c_str(), d.deviceId,
                                    d.name.c_str(), d.record.data(),  static_cast<int>(d.record.size()),
                                    d.firstHeard,   d.lastHeard};
        return visit(&device, context) == 0;
    });
    return read ? 0 : 1;
}

int KvSrvRosterGetError(char* text, int size) {
    if (!text || size <= 0)
        return 1;
    // The text of the roster's last error, meant to be fetched after a roster call has failed; it
    // is cut when the buffer is too small.
    copyBounded(text, static_cast<std::size_t>(size), Library::instance().roster().lastError());
    return 0;
}

int KvSrvGetHealth(KvSrvHealth* health) {
    if (!health)
        return 1;
    *health = {};
    qelvo::svc::Library& library = Library::instance();
    if (qelvo::svc::DeviceService* service = library.service()) {
        health->Running = service->running() ? 1 : 0;
        const qelvo::svc::ServiceStats stats = service->stats();
        // All reasons for refusing a datagram go into one number, where KvSrvGetLinkStatus lists
        // them separately: 3 bad MACs, 2 unkeyed and 1 replayed make 6.
        for (std::uint64_t n : stats.refused)
            health->Unauthenticated += n;
    }
    // Comes from the library and not from the service, so it is filled in even while no service
    // exists and the other fields are zero.
    health->SupervisionInterval = library.supervisionInterval();
    return 0;
}

} // extern "C"
