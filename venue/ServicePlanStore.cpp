/*
 * Plan entries become rows for the plan port and come back from it as entries, and the status the
 * port returns becomes a result with text for the operator. Names are trimmed before they reach
 * the port, so saving, loading and deleting agree on one spelling. Only saving checks the name
 * first; loading and deleting leave an unknown name to the port. No state is kept between calls.
 */
#include "venue/ServicePlanStore.h"

#include <QCoreApplication>

#include <algorithm>

namespace qelvo::venue {

namespace {

// what opens every error text, so callers pass a whole phrase such as "无法读取计划列表". An absent plan
// also sets notFound, which lets a caller tell it from a database failure.
PlanStoreResult outcome(const ports::Status& status, const QString& what) {
    PlanStoreResult r;
    r.ok = status.ok();
    r.notFound = status.failure == ports::Failure::Absent;
    if (r.ok)
        return r;
    if (r.notFound)
        r.error = QCoreApplication::translate("qelvo::plan", "%1：没有这个名称的计划。").arg(what);
    else if (status.failure == ports::Failure::Busy)
        r.error =
            QCoreApplication::translate("qelvo::plan", "%1：另一个程序正在使用通讯录数据库，请稍后再试。")
                .arg(what);
    else
        r.error = status.detail.isEmpty()
                      ? QCoreApplication::translate("qelvo::plan", "%1：通讯录数据库不可用。").arg(what)
                      : QCoreApplication::translate("qelvo::plan", "%1：通讯录数据库出错（%2）。")
                            .arg(what, status.detail);
    return r;
}

} // namespace

QString planNameProblem(const QString& name) {
    const QString trimmed = name.trimmed();
    // Sizes count UTF-16 units, so a character outside the basic plane uses two of the 16.
    const bool control = std::any_of(trimmed.begin(), trimmed.end(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    if (trimmed.isEmpty() || trimmed.size() > PlanNameMaxChars || control ||
        trimmed.toUtf8().size() > KV_PLAN_NAME_MAX_BYTES)
        return QCoreApplication::translate("qelvo::plan", "计划名称须为 1 到 %1 个字符，不含控制字符。")
            .arg(PlanNameMaxChars);
    return {};
}

PlanStoreResult listPlans(ports::PlanPort& store, std::vector<StoredPlan>& plans) {
    // Cleared before the read, so a failed call leaves no plans of an earlier one behind.
    plans.clear();
    const ports::Result<std::vector<ports::PlanName>> listed = store.listPlans();
    for (const ports::PlanName& p : listed.value)
        plans.push_back({p.name, QDateTime::fromSecsSinceEpoch(p.savedAt), p.handsets});
    return outcome(listed.status, QCoreApplication::translate("qelvo::plan", "无法读取计划列表"));
}

PlanStoreResult savePlan(ports::PlanPort& store, const QString& name, const std::vector<PlanEntry>& entries) {
    const QString what = QCoreApplication::translate("qelvo::plan", "无法保存计划“%1”").arg(name.trimmed());
    // Both texts go in with one arg call, so a plan name holding "%2" is not taken for a
    // placeholder.
    if (const QString problem = planNameProblem(name); !problem.isEmpty())
        return {false, false, QCoreApplication::translate("qelvo::plan", "%1：%2").arg(what, problem)};
    std::vector<ports::PlanHandset> rows;
    rows.reserve(entries.size());
    // Index 0 is PlanList::Priority and 1 is Secondary. loadPlan uses the same order; changing one
    // alone would swap the lists on reload.
    for (const PlanEntry& e : entries)
        rows.push_back({e.serial, static_cast<int>(e.id), e.lists[0], e.lists[1]});
    return outcome(store.savePlan(name.trimmed(), rows), what);
}

PlanStoreResult loadPlan(ports::PlanPort& store, const QString& name, std::vector<PlanEntry>& entries) {
    entries.clear();
    const ports::Result<std::vector<ports::PlanHandset>> loaded = store.loadPlan(name.trimmed());
    for (const ports::PlanHandset& h : loaded.value)
        entries.push_back({h.serial, static_cast<uint32_t>(h.deviceId), {h.priority, h.secondary}});
    return outcome(loaded.status,
                   QCoreApplication::translate("qelvo::plan", "无法载入计划“%1”").arg(name.trimmed()));
}

PlanStoreResult deletePlan(ports::PlanPort& store, const QString& name) {
    return outcome(store.deletePlan(name.trimmed()),
                   QCoreApplication::translate("qelvo::plan", "无法删除计划“%1”").arg(name.trimmed()));
}

} // namespace qelvo::venue
