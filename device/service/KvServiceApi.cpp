// The service library's C functions over the process-wide Library.

#include "KvService.h"
#include "Library.h"

#include <algorithm>
#include <cstring>

using qelvo::svc::Library;

static_assert(DB_PHONE_BOOK_BUSY == qelvo::svc::kPhoneBookBusy);
static_assert(DB_PHONE_BOOK_READ_ONLY == qelvo::svc::kPhoneBookReadOnly);
static_assert(DB_PHONE_BOOK_DAMAGED == qelvo::svc::kPhoneBookDamaged);
static_assert(KV_JOURNAL_UNWRITABLE == static_cast<int>(qelvo::svc::JournalProblem::Kind::Unwritable) &&
              KV_JOURNAL_FOREIGN_TABLE == static_cast<int>(qelvo::svc::JournalProblem::Kind::ForeignTable) &&
              KV_JOURNAL_FILE_DAMAGED == static_cast<int>(qelvo::svc::JournalProblem::Kind::FileDamaged));

namespace {

// Text for the caller's buffer: cut at a character boundary, always terminated.
void copyUtf8(char* dst, std::size_t size, const std::string& text) {
    const std::size_t n = qelvo::svc::cutLength(text, size - 1, qelvo::svc::CharsetKind::Utf8);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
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

// Every change of the book is journalled with it.
int DbInsertPhoneBook(int id, const char* name) {
    return Library::instance().journalledBook().insert(id, name);
}
int DbDeletePhoneBook(int id) {
    return Library::instance().journalledBook().remove(id);
}
int DbDeleteAllPhoneBook(void) {
    return Library::instance().journalledBook().removeAll();
}
int DbGetPhoneBookFirst(int, int* id, char* name) {
    return Library::instance().phoneBook().first(id, name);
}
int DbGetPhoneBookNext(int* id, char* name) {
    return Library::instance().phoneBook().next(id, name);
}

int DbBeginPhoneBookUpdate(void) {
    return Library::instance().journalledBook().beginUpdate();
}
int DbEndPhoneBookUpdate(void) {
    return Library::instance().journalledBook().endUpdate();
}
int DbGetPhoneBookError(char* text, int size) {
    if (!text || size <= 0)
        return 1;
    const std::string why = Library::instance().phoneBook().lastError();
    const std::size_t n =
        qelvo::svc::cutLength(why, static_cast<std::size_t>(size - 1), qelvo::svc::CharsetKind::Utf8);
    std::memcpy(text, why.data(), n);
    text[n] = '\0';
    return 0;
}

int KvSrvGetCharset(char* name, int size) {
    if (!name || size <= 0)
        return 1;
    const std::string charset = Library::instance().charset();
    if (charset.size() >= static_cast<std::size_t>(size)) {
        name[0] = '\0';
        return 1;
    }
    std::memcpy(name, charset.c_str(), charset.size() + 1);
    return 0;
}

int KvSrvGetStartProblem(int index, KvSrvStartProblem* problem) {
    const std::vector<qelvo::svc::SettingProblem> problems = Library::instance().startProblems();
    if (!problem || index < 0 || static_cast<std::size_t>(index) >= problems.size())
        return 1;
    const qelvo::svc::SettingProblem& p = problems[static_cast<std::size_t>(index)];
    *problem = {};
    using Reason = qelvo::svc::SettingProblem::Reason;
    static_assert(static_cast<int>(Reason::BadAddress) == KV_SRV_BAD_ADDRESS &&
                  static_cast<int>(Reason::BindFailed) == KV_SRV_BIND_FAILED &&
                  static_cast<int>(Reason::UnknownCharset) == KV_SRV_UNKNOWN_CHARSET &&
                  static_cast<int>(Reason::CharsetNotAscii) == KV_SRV_CHARSET_NOT_ASCII &&
                  static_cast<int>(Reason::VenueKeyRefused) == KV_SRV_VENUE_KEY_REFUSED);
    using KeyError = qelvo::wire::KeyFileError;
    static_assert(static_cast<int>(KeyError::Missing) == KV_SRV_KEY_MISSING &&
                  static_cast<int>(KeyError::Unreadable) == KV_SRV_KEY_UNREADABLE &&
                  static_cast<int>(KeyError::NotOwner) == KV_SRV_KEY_NOT_OWNER &&
                  static_cast<int>(KeyError::OpenToOthers) == KV_SRV_KEY_OPEN_TO_OTHERS &&
                  static_cast<int>(KeyError::WrongSize) == KV_SRV_KEY_WRONG_SIZE);
    problem->reason = static_cast<int>(p.reason);
    problem->keyError = p.keyError;
    copyUtf8(problem->key, sizeof problem->key, p.key);
    copyUtf8(problem->source, sizeof problem->source, p.source);
    copyUtf8(problem->value, sizeof problem->value, p.value);
    copyUtf8(problem->detail, sizeof problem->detail, p.detail);
    return 0;
}

int DbPhoneBookStatus(char* path, int size) {
    qelvo::svc::PhoneBookDb& db = Library::instance().phoneBook();
    const int status = db.status();
    if (path && size > 0) {
        const std::string& text = status != 0 ? db.path() : std::string();
        const std::size_t n =
            qelvo::svc::cutLength(text, static_cast<std::size_t>(size - 1), qelvo::svc::CharsetKind::Utf8);
        std::memcpy(path, text.data(), n);
        path[n] = '\0';
    }
    return status;
}

int DbRebuildPhoneBook(char* keptPath, int size) {
    std::string kept;
    const int rc = Library::instance().phoneBook().rebuild(&kept);
    if (keptPath && size > 0)
        copyUtf8(keptPath, static_cast<std::size_t>(size), rc == 0 ? kept : std::string());
    return rc;
}

int KvSrvJournalBeginAction(int action) {
    return Library::instance().journalledBook().beginAction(action);
}

int KvSrvJournalEndAction(void) {
    return Library::instance().journalledBook().endAction();
}

int KvSrvJournalSetOutcome(int action, const char* serial, const char* outcome) {
    const std::string key =
        serial ? std::string(serial, strnlen(serial, HW_SERIAL_MAX_CHARS)) : std::string();
    return Library::instance().writes().setOutcome(action, key, outcome);
}

int KvSrvJournalGetProblem(int* kind, char* detail, int size) {
    if (!kind)
        return 1;
    qelvo::svc::Journal* journal = Library::instance().existingJournal();
    const std::optional<qelvo::svc::JournalProblem> problem = journal ? journal->takeProblem() : std::nullopt;
    if (!problem)
        return 1;
    *kind = static_cast<int>(problem->kind);
    if (detail && size > 0)
        copyUtf8(detail, static_cast<std::size_t>(size), problem->detail);
    return 0;
}

int KvSrvJournalRead(KvJournalVisitor visit, void* context) {
    if (!visit)
        return 1;
    const bool read = Library::instance().journal().read([&](const qelvo::svc::JournalEntry& e) {
        const KvJournalEntry entry{e.id,       e.time.c_str(),    e.action,         e.serial.c_str(),
                                   e.deviceId, e.changes.c_str(), e.outcome.c_str()};
        return visit(&entry, context) == 0;
    });
    return read ? 0 : 1;
}

} // extern "C"
