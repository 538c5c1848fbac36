// The service library's snapshot functions over the process-wide Library.

#include "device/api/KvServiceSnapshots.h"
#include "device/service/Library.h"
#include "device/text/TextCore.h"

#include <cstring>
#include <ctime>

using qelvo::svc::Library;
using qelvo::svc::SnapshotStore;

// Carries snapshots between a C interface and the store kept by the one process-wide Library.
// Incoming structs and text are copied into owned C++ values before the store sees them; outgoing
// rows are lent to a visitor as pointers into local copies. Store results go back unchanged as the
// int return value, so the codes compared here must agree. The first use of the store also builds
// the Library's journal parts, because the store takes their seal.
static_assert(KV_SNAPSHOT_NOT_FOUND == SnapshotStore::NotFound &&
              KV_SNAPSHOT_BAD_NAME == SnapshotStore::BadName &&
              KV_SNAPSHOT_NAME_TAKEN == SnapshotStore::NameTaken &&
              KV_SNAPSHOT_NO_KEY == SnapshotStore::NoKey && KV_SNAPSHOT_ALTERED == SnapshotStore::Altered &&
              DB_PHONE_BOOK_BUSY == SnapshotStore::Busy);
// Text is cut by the C limits but judged by the store's. Were a C limit the smaller one, an
// overlong name could be cut to a length the store accepts.
static_assert(KV_SNAPSHOT_NAME_MAX_BYTES == qelvo::svc::kSnapshotNameMaxBytes &&
              KV_SNAPSHOT_OPERATOR_MAX_BYTES == qelvo::svc::kSnapshotOperatorMaxBytes &&
              KV_SNAPSHOTS_KEPT == qelvo::svc::kSnapshotsKept);
// Device kinds cross in both directions as plain numbers with no mapping, so both sides must
// number them alike.
static_assert(KV_ROSTER_BASE_STATION == qelvo::svc::kSnapshotBaseStation &&
              KV_ROSTER_TERMINAL == qelvo::svc::kSnapshotTerminal);

namespace {

// A caller's NUL-terminated text, read no further than one byte past limit, so that longer text is
// refused by the store's own rule rather than cut.
std::string boundedText(const char* text, std::size_t limit) {
    // With a limit of 4, "abcdefgh" yields "abcde": five bytes, enough to be seen as too long.
    // Null becomes an empty string.
    return text ? std::string(text, strnlen(text, limit + 1)) : std::string();
}

// Unlike boundedText, this cuts silently: a 300-byte name keeps its first 256 bytes. Null becomes
// an empty string.
std::string deviceBytes(const char* text) {
    return text ? std::string(text, strnlen(text, 256)) : std::string();
}

qelvo::svc::PlanHandsetRow handsetRow(const KvPlanHandset& h) {
    qelvo::svc::PlanHandsetRow r;
    r.serial = h.Serial ? std::string(h.Serial, strnlen(h.Serial, HW_SERIAL_MAX_CHARS)) : std::string();
    r.deviceId = h.DeviceId;
    // The byte counts come from the C arrays, so the row's arrays must be at least that large;
    // KvSrvSnapshotLoad copies back by the same sizes.
    std::memcpy(r.priority.data(), h.PriorityTables, sizeof h.PriorityTables);
    std::memcpy(r.secondary.data(), h.SecondaryTables, sizeof h.SecondaryTables);
    return r;
}

} // namespace

extern "C" {

int KvSrvSnapshotTake(const char* name, const char* operatorName, long long* id) {
    Library& library = Library::instance();
    qelvo::svc::SnapshotSummary summary;
    summary.name = boundedText(name, KV_SNAPSHOT_NAME_MAX_BYTES);
    summary.operatorName = boundedText(operatorName, KV_SNAPSHOT_OPERATOR_MAX_BYTES);
    summary.taken = static_cast<long long>(std::time(nullptr));
    std::int64_t made = 0;
    // The roster and plans accessors may run in either order: each releases the Library's mutex
    // before it returns.
    const SnapshotStore::Result result =
        library.snapshots().take(library.roster(), library.plans(), summary, &made);
    // The id is optional, and the caller's variable stays untouched unless the store reports Done.
    if (result == SnapshotStore::Done && id)
        *id = made;
    return result;
}

// Everything is checked and copied before save is called, so a refused argument leaves the store
// as it was. The id and the counts inside Info are not read.
int KvSrvSnapshotStore(const KvSnapshotContent* content, long long* id) {
    // A null array is accepted only with a count of zero: 0 devices and null pass, 2 devices and
    // null are refused.
    if (!content || content->DeviceCount < 0 || content->BookCount < 0 || content->PlanCount < 0 ||
        (content->DeviceCount > 0 && !content->Devices) || (content->BookCount > 0 && !content->Book) ||
        (content->PlanCount > 0 && !content->Plans))
        return 1;
    qelvo::svc::SnapshotContent c;
    const KvSnapshotInfo& info = content->Info;
    c.summary.name = boundedText(info.Name, KV_SNAPSHOT_NAME_MAX_BYTES);
    c.summary.operatorName = boundedText(info.Operator, KV_SNAPSHOT_OPERATOR_MAX_BYTES);
    c.summary.taken = info.TakenAt;
    c.summary.secrets = info.Secrets != 0;
    for (int i = 0; i < content->DeviceCount; ++i) {
        const KvSnapshotDevice& d = content->Devices[i];
        if (!d.Record || d.RecordSize < 0)
            return 1;
        // The record is copied by its stated size, so zero bytes inside it survive. The check
        // above keeps a negative size from turning into a huge unsigned one.
        c.devices.push_back(
            {d.Kind, deviceBytes(d.Serial), d.DeviceId, deviceBytes(d.Name),
             std::string(static_cast<const char*>(d.Record), static_cast<std::size_t>(d.RecordSize))});
    }
    for (int i = 0; i < content->BookCount; ++i)
        c.book.emplace_back(content->Book[i].Id, deviceBytes(content->Book[i].Name));
    for (int i = 0; i < content->PlanCount; ++i) {
        const KvSnapshotPlan& p = content->Plans[i];
        if (p.HandsetCount < 0 || p.HandsetCount > KV_PLAN_MAX_HANDSETS ||
            (p.HandsetCount > 0 && !p.Handsets))
            return 1;
        // This reference holds only until the next plan is added, which may move the rows.
        qelvo::svc::SnapshotPlanRow& plan = c.plans.emplace_back();
        plan.name = boundedText(p.Name, KV_PLAN_NAME_MAX_BYTES);
        plan.saved = p.SavedAt;
        for (int k = 0; k < p.HandsetCount; ++k)
            plan.handsets.push_back(handsetRow(p.Handsets[k]));
    }
    std::int64_t made = 0;
    const SnapshotStore::Result result = Library::instance().snapshots().save(c, &made);
    if (result == SnapshotStore::Done && id)
        *id = made;
    return result;
}

int KvSrvSnapshotList(KvSnapshotInfoVisitor visit, void* context) {
    if (!visit)
        return 1;
    std::vector<qelvo::svc::SnapshotSummary> all;
    const SnapshotStore::Result result = Library::instance().snapshots().list(all);
    if (result != SnapshotStore::Done)
        return result;
    // The visitor runs without the book's lock held.
    for (const qelvo::svc::SnapshotSummary& s : all) {
        // The text pointers borrow from the local list, so a visitor must copy what it keeps.
        // Stopping early still returns 0.
        const KvSnapshotInfo info{
            s.id,      s.name.c_str(), s.taken, s.operatorName.c_str(), s.secrets ? 1 : 0,
            s.devices, s.bookEntries,  s.plans};
        if (visit(&info, context) != 0)
            break;
    }
    return 0;
}

int KvSrvSnapshotLoad(long long id, KvSnapshotContentVisitor visit, void* context) {
    if (!visit)
        return 1;
    qelvo::svc::SnapshotContent c;
    const SnapshotStore::Result result = Library::instance().snapshots().load(id, c);
    if (result != SnapshotStore::Done)
        return result;
    std::vector<KvSnapshotDevice> devices;
    devices.reserve(c.devices.size());
    for (const qelvo::svc::SnapshotDeviceRow& d : c.devices)
        devices.push_back({d.kind, d.serial.c_str(), d.deviceId, d.name.c_str(), d.record.data(),
                           static_cast<int>(d.record.size())});
    std::vector<KvSnapshotBookEntry> book;
    for (const auto& [entryId, name] : c.book)
        book.push_back({entryId, name.c_str()});
    std::vector<std::vector<KvPlanHandset>> handsets;
    std::vector<KvSnapshotPlan> plans;
    for (const qelvo::svc::SnapshotPlanRow& p : c.plans) {
        // Each plan gets an entry here, even one without handsets, so that index i means the same
        // plan in both vectors.
        std::vector<KvPlanHandset>& rows = handsets.emplace_back();
        for (const qelvo::svc::PlanHandsetRow& r : p.handsets) {
            KvPlanHandset h{r.serial.c_str(), r.deviceId, {}, {}};
            std::memcpy(h.PriorityTables, r.priority.data(), sizeof h.PriorityTables);
            std::memcpy(h.SecondaryTables, r.secondary.data(), sizeof h.SecondaryTables);
            rows.push_back(h);
        }
    }
    // Done in a second pass because adding handsets can move a row buffer; the pointers are taken
    // once all rows are in place.
    for (std::size_t i = 0; i < c.plans.size(); ++i)
        plans.push_back({c.plans[i].name.c_str(), c.plans[i].saved, handsets[i].data(),
                         static_cast<int>(handsets[i].size())});
    const qelvo::svc::SnapshotSummary& s = c.summary;
    const KvSnapshotContent content{{s.id, s.name.c_str(), s.taken, s.operatorName.c_str(), s.secrets ? 1 : 0,
                                     s.devices, s.bookEntries, s.plans},
                                    devices.data(),
                                    static_cast<int>(devices.size()),
                                    book.data(),
                                    static_cast<int>(book.size()),
                                    plans.data(),
                                    static_cast<int>(plans.size())};
    // All pointers in content end with this call, and the visitor's return value is not used.
    visit(&content, context);
    for (qelvo::svc::SnapshotDeviceRow& d : c.devices)
        std::fill(d.record.begin(), d.record.end(), '\0');
    return 0;
}

int KvSrvSnapshotDelete(long long id) {
    return Library::instance().snapshots().remove(id);
}

// Returns 0 whatever message the store holds; 1 means only that the buffer is null or has no room.
int KvSrvSnapshotGetError(char* text, int size) {
    if (!text || size <= 0)
        return 1;
    qelvo::textcore::copyBounded(text, static_cast<std::size_t>(size),
                                 Library::instance().snapshots().lastError());
    return 0;
}

} // extern "C"
