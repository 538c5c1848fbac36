// The service library's C functions over the process-wide Library.

#include "KvService.h"
#include "Library.h"

#include <algorithm>
#include <cstring>
#include <ctime>

using qelvo::svc::Library;

static_assert(DB_PHONE_BOOK_BUSY == qelvo::svc::kPhoneBookBusy);
static_assert(DB_PHONE_BOOK_READ_ONLY == qelvo::svc::kPhoneBookReadOnly);

namespace {

// Text for the caller's buffer: cut at a character boundary, always terminated.
void copyUtf8(char* dst, std::size_t size, const std::string& text) {
    const std::size_t n = qelvo::svc::cutLength(text, size - 1, qelvo::svc::CharsetKind::Utf8);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

std::string localTimeNow() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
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

// Every change of the book goes through the recorder, which journals it.
int DbInsertPhoneBook(int id, const char* name) {
    return Library::instance().recorder().insert(id, name);
}
int DbDeletePhoneBook(int id) {
    return Library::instance().recorder().remove(id);
}
int DbDeleteAllPhoneBook(void) {
    return Library::instance().recorder().removeAll();
}
int DbGetPhoneBookFirst(int, int* id, char* name) {
    return Library::instance().phoneBook().first(id, name);
}
int DbGetPhoneBookNext(int* id, char* name) {
    return Library::instance().phoneBook().next(id, name);
}

int DbBeginPhoneBookUpdate(void) {
    return Library::instance().recorder().beginUpdate();
}
int DbEndPhoneBookUpdate(void) {
    return Library::instance().recorder().endUpdate();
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
                  static_cast<int>(Reason::VenueKeyRefused) == KV_SRV_VENUE_KEY_REFUSED &&
                  static_cast<int>(Reason::ConfigFileRefused) == KV_SRV_CONFIG_FILE_REFUSED);
    problem->reason = static_cast<int>(p.reason);
    copyUtf8(problem->key, sizeof problem->key, p.key);
    copyUtf8(problem->source, sizeof problem->source, p.source);
    copyUtf8(problem->value, sizeof problem->value, p.value);
    copyUtf8(problem->detail, sizeof problem->detail, p.detail);
    return 0;
}

int KvSrvGetLinkStatus(KvSrvLinkStatus* status) {
    if (!status)
        return 1;
    *status = {};
    const qelvo::svc::DeviceService* service = Library::instance().service();
    if (!service)
        return 0;
    using qelvo::wire::AuthError;
    using qelvo::wire::DecodeError;
    const qelvo::svc::ServiceStats stats = service->stats();
    const auto refused = [&](AuthError e) { return stats.refused[static_cast<std::size_t>(e)]; };
    status->Running = service->running() ? 1 : 0;
    status->Received = stats.received;
    status->Delivered = stats.delivered;
    status->RefusedKey = refused(AuthError::BadMac);
    status->RefusedUnkeyed = refused(AuthError::Unkeyed);
    status->RefusedReplayed = refused(AuthError::Replayed);
    status->BadVersion = stats.malformed[static_cast<std::size_t>(DecodeError::BadVersion)];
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
    if (path && size > 0) {
        const std::string& text = status != 0 ? db.path() : std::string();
        const std::size_t n =
            qelvo::svc::cutLength(text, static_cast<std::size_t>(size - 1), qelvo::svc::CharsetKind::Utf8);
        std::memcpy(path, text.data(), n);
        path[n] = '\0';
    }
    return status;
}

int KvSrvJournalBeginAction(int action) {
    return Library::instance().recorder().beginAction(action);
}

int KvSrvJournalEndAction(void) {
    return Library::instance().recorder().endAction();
}

int KvSrvJournalSetOutcome(int action, const char* serial, const char* outcome) {
    return Library::instance().recorder().setOutcome(action, serial, outcome);
}

int KvSrvJournalAddBatch(const char* changes, const char* outcome) {
    if (!changes || !outcome)
        return 1;
    // Not the recorder's: a batch correlates nothing on the wire, it only ties entries together.
    const qelvo::svc::JournalEntry entry{0, localTimeNow(), KV_JOURNAL_BATCH, {}, 0, changes, outcome};
    return Library::instance().journal().add(entry) != 0 ? 0 : 1;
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
