/*
 * Carries plans between PlanEntry vectors and the plan calls of KvDevice, which take plain
 * structs, UTF-8 names and callbacks. Names are trimmed before they reach the device, so saving,
 * loading and deleting agree on the same key. Reading calls fill the caller's vector through the
 * callback's context pointer. The return code of each device call goes through outcome(), which
 * turns it into a PlanStoreResult with a text for the operator.
 */
#include "venue/ui/ServicePlanStore.h"

#include "device/KvDevice.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace qelvo::venue {

namespace {

// what opens the message and says which action failed. The reason is asked of the same device, so
// this is to follow the failed call directly.
PlanStoreResult outcome(KvDevice& device, int rc, const QString& what) {
    PlanStoreResult r;
    r.ok = rc == 0;
    r.notFound = rc == KV_PLAN_NOT_FOUND;
    if (r.ok)
        return r;
    if (r.notFound) {
        r.error = QCoreApplication::translate("qelvo::plan", "%1：没有这个名称的计划。").arg(what);
    } else if (rc == KV_PLAN_BAD_NAME) {
        // planNameProblem({}) always fails and so yields the naming rule. Both texts go into one
        // arg() call, so a "%2" typed in a plan name is not taken for a placeholder.
        r.error = QCoreApplication::translate("qelvo::plan", "%1：%2").arg(what, planNameProblem({}));
    } else {
        // Zeroed so that it reads as an empty text if nothing is written, which selects the "不可用"
        // message below.
        char why[512] = {};
        device.planError(why, sizeof why);
        const QString reason = QString::fromUtf8(why);
        if (rc == PhoneBookBusy)
            r.error =
                QCoreApplication::translate("qelvo::plan", "%1：另一个程序正在使用通讯录数据库，请稍后再试。")
                    .arg(what);
        else
            r.error = reason.isEmpty()
                          ? QCoreApplication::translate("qelvo::plan", "%1：通讯录数据库不可用。").arg(what)
                          : QCoreApplication::translate("qelvo::plan", "%1：通讯录数据库出错（%2）。")
                                .arg(what, reason);
    }
    return r;
}

} // namespace

QString planNameProblem(const QString& name) {
    const QString trimmed = name.trimmed();
    const bool control = std::any_of(trimmed.begin(), trimmed.end(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    // size() counts UTF-16 units, so an emoji outside the basic plane uses two of the 16. Sixteen
    // units make at most 48 bytes of UTF-8.
    if (trimmed.isEmpty() || trimmed.size() > PlanNameMaxChars || control ||
        trimmed.toUtf8().size() > KV_PLAN_NAME_MAX_BYTES)
        return QCoreApplication::translate("qelvo::plan", "计划名称须为 1 到 %1 个字符，不含控制字符。")
            .arg(PlanNameMaxChars);
    return {};
}

// Earlier contents are dropped even when the call fails. savedAt is taken as seconds since the
// epoch.
PlanStoreResult listPlans(KvDevice& device, std::vector<StoredPlan>& plans) {
    plans.clear();
    const int rc = device.planList(
        [](const char* name, long long savedAt, int handsets, void* context) {
            static_cast<std::vector<StoredPlan>*>(context)->push_back(
                {QString::fromUtf8(name), QDateTime::fromSecsSinceEpoch(savedAt), handsets});
            return 0;
        },
        &plans);
    return outcome(device, rc, QCoreApplication::translate("qelvo::plan", "无法读取计划列表"));
}

PlanStoreResult savePlan(KvDevice& device, const QString& name, const std::vector<PlanEntry>& entries) {
    const QString what = QCoreApplication::translate("qelvo::plan", "无法保存计划“%1”").arg(name.trimmed());
    if (const QString problem = planNameProblem(name); !problem.isEmpty())
        return {false, false, QCoreApplication::translate("qelvo::plan", "%1：%2").arg(what, problem)};
    // Serial points into the entries' own byte arrays, so entries must stay unchanged until
    // planSave returns.
    std::vector<KvPlanHandset> rows(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        rows[i].Serial = entries[i].serial.constData();
        // An ID above 2147483647 travels as a negative int; the cast in loadPlan brings it back.
        rows[i].DeviceId = static_cast<int>(entries[i].id);
        std::memcpy(rows[i].PriorityTables, entries[i].lists[0].data(), sizeof rows[i].PriorityTables);
        std::memcpy(rows[i].SecondaryTables, entries[i].lists[1].data(), sizeof rows[i].SecondaryTables);
    }
    const QByteArray utf8 = name.trimmed().toUtf8();
    return outcome(device, device.planSave(utf8.constData(), rows.data(), static_cast<int>(rows.size())),
                   what);
}

// A bad name is not caught here but reported by the store's code through outcome().
PlanStoreResult loadPlan(KvDevice& device, const QString& name, std::vector<PlanEntry>& entries) {
    entries.clear();
    const QByteArray utf8 = name.trimmed().toUtf8();
    const int rc = device.planLoad(
        utf8.constData(),
        [](const KvPlanHandset* h, void* context) {
            PlanEntry e;
            // Copies the text up to its terminator, so the entry does not depend on h after the
            // callback.
            e.serial = QByteArray(h->Serial);
            e.id = static_cast<uint32_t>(h->DeviceId);
            std::memcpy(e.lists[0].data(), h->PriorityTables, sizeof h->PriorityTables);
            std::memcpy(e.lists[1].data(), h->SecondaryTables, sizeof h->SecondaryTables);
            static_cast<std::vector<PlanEntry>*>(context)->push_back(e);
            return 0;
        },
        &entries);
    return outcome(device, rc,
                   QCoreApplication::translate("qelvo::plan", "无法载入计划“%1”").arg(name.trimmed()));
}

PlanStoreResult deletePlan(KvDevice& device, const QString& name) {
    const QByteArray utf8 = name.trimmed().toUtf8();
    return outcome(device, device.planDelete(utf8.constData()),
                   QCoreApplication::translate("qelvo::plan", "无法删除计划“%1”").arg(name.trimmed()));
}

} // namespace qelvo::venue
