/*
 * Keeps plans in a map under their names. Loading or deleting a name that is not there answers
 * Absent, while an empty store lists as a success with no rows.
 */
#include "tests/support/FakePlans.h"

namespace qelvo::test {

ports::Status FakePlans::savePlan(const QString& name, const std::vector<ports::PlanHandset>& handsets) {
    // Saving under a name in use replaces the whole plan.
    plans[name] = handsets;
    return {};
}

ports::Result<std::vector<ports::PlanName>> FakePlans::listPlans() {
    ports::Result<std::vector<ports::PlanName>> listed;
    for (const auto& [name, handsets] : plans)
        listed.value.push_back({name, savedAt, static_cast<int>(handsets.size())});
    return listed;
}

ports::Result<std::vector<ports::PlanHandset>> FakePlans::loadPlan(const QString& name) {
    const auto it = plans.find(name);
    if (it == plans.end())
        return {{}, ports::Status::fail(ports::Failure::Absent)};
    return {it->second, {}};
}

ports::Status FakePlans::deletePlan(const QString& name) {
    // erase returns how many entries went, so 0 means there was no such plan.
    if (plans.erase(name) == 0)
        return ports::Status::fail(ports::Failure::Absent);
    return {};
}

} // namespace qelvo::test
