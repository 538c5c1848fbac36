// The service library's plan functions over the process-wide Library.

#include "device/api/KvServicePlans.h"
#include "device/service/Library.h"
#include "device/text/TextCore.h"

#include <cstring>
#include <ctime>

using qelvo::svc::Library;
using qelvo::svc::PlanStore;

// The plan functions return the store's results as they are, so these numbers must match the C
// header's.
static_assert(KV_PLAN_NOT_FOUND == PlanStore::NotFound && KV_PLAN_BAD_NAME == PlanStore::BadName &&
              DB_PHONE_BOOK_BUSY == PlanStore::Busy);
// The caller's arrays are copied with memcpy by their own size, so both sides must have the same
// number of list entries.
static_assert(KV_PLAN_NAME_MAX_BYTES == qelvo::svc::kPlanNameMaxBytes &&
              KV_PLAN_MAX_HANDSETS == qelvo::svc::kPlanMaxHandsets &&
              TERMINAL_TABLE_LIST_SIZE == qelvo::svc::kPlanListEntries);

namespace {

// A caller's NUL-terminated text, read no further than limit bytes; longer text is refused by the
// store's own rule.
std::string boundedText(const char* text, std::size_t limit) {
    return text ? std::string(text, strnlen(text, limit)) : std::string();
}

// The extra byte keeps a name that is too long recognisable: one that is 5 bytes over is cut to 1
// byte over and still refused, instead of being saved or deleted under a shortened name.
std::string planName(const char* name) {
    return boundedText(name, KV_PLAN_NAME_MAX_BYTES + 1);
}

} // namespace

extern "C" {

// All rows are built first, so one handset without a serial returns 1 with the store unchanged. A
// count of 0 is passed on as a plan without handsets.
int KvSrvPlanSave(const char* name, const KvPlanHandset* handsets, int count) {
    if (!name || count < 0 || count > KV_PLAN_MAX_HANDSETS || (count > 0 && !handsets))
        return 1;
    std::vector<qelvo::svc::PlanHandsetRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const KvPlanHandset& h = handsets[i];
        if (!h.Serial || !h.Serial[0])
            return 1;
        qelvo::svc::PlanHandsetRow& r = rows.emplace_back();
        r.serial = boundedText(h.Serial, HW_SERIAL_MAX_CHARS);
        r.deviceId = h.DeviceId;
        std::memcpy(r.priority.data(), h.PriorityTables, sizeof h.PriorityTables);
        std::memcpy(r.secondary.data(), h.SecondaryTables, sizeof h.SecondaryTables);
    }
    // The save time is taken here in whole seconds; KvSrvPlanList hands a plan's time back as
    // saved.
    return Library::instance().plans().save(planName(name), rows, static_cast<long long>(std::time(nullptr)));
}

// A visitor that stops the walk with a non-zero value has not failed, so the result is still 0.
int KvSrvPlanList(KvPlanNameVisitor visit, void* context) {
    if (!visit)
        return 1;
    std::vector<qelvo::svc::PlanSummary> plans;
    const PlanStore::Result result = Library::instance().plans().list(plans);
    if (result != PlanStore::Done)
        return result;
    // The visitor runs without the book's lock held.
    for (const qelvo::svc::PlanSummary& p : plans)
        if (visit(p.name.c_str(), p.saved, p.handsets, context) != 0)
            break;
    return 0;
}

// The rows are loaded completely before the first visit, so a failed load never shows the visitor
// part of a plan.
int KvSrvPlanLoad(const char* name, KvPlanHandsetVisitor visit, void* context) {
    if (!name || !visit)
        return 1;
    std::vector<qelvo::svc::PlanHandsetRow> rows;
    const PlanStore::Result result = Library::instance().plans().load(planName(name), rows);
    if (result != PlanStore::Done)
        return result;
    for (const qelvo::svc::PlanHandsetRow& r : rows) {
        KvPlanHandset h{};
        // Points into rows, so the serial is valid only during the visit and must be copied to be
        // kept.
        h.Serial = r.serial.c_str();
        h.DeviceId = r.deviceId;
        std::memcpy(h.PriorityTables, r.priority.data(), sizeof h.PriorityTables);
        std::memcpy(h.SecondaryTables, r.secondary.data(), sizeof h.SecondaryTables);
        if (visit(&h, context) != 0)
            break;
    }
    return 0;
}

int KvSrvPlanDelete(const char* name) {
    if (!name)
        return 1;
    // Uses the same name rule as saving, so an overlong name can't hit a plan whose name is its
    // beginning.
    return Library::instance().plans().remove(planName(name));
}

int KvSrvPlanGetError(char* text, int size) {
    if (!text || size <= 0)
        return 1;
    qelvo::textcore::copyBounded(text, static_cast<std::size_t>(size),
                                 Library::instance().plans().lastError());
    return 0;
}

} // extern "C"
