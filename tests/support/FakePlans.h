#pragma once

#include "device/ports/PlanPort.h"

#include <map>
#include <vector>

namespace qelvo::test {

/** Shift plans in memory, by name; savedAt is what the test sets it to (0 unless told). */
class FakePlans : public ports::PlanPort {
public:
    std::map<QString, std::vector<ports::PlanHandset>> plans;
    qint64 savedAt = 0;

    ports::Status savePlan(const QString& name, const std::vector<ports::PlanHandset>& handsets) override;
    ports::Result<std::vector<ports::PlanName>> listPlans() override;
    ports::Result<std::vector<ports::PlanHandset>> loadPlan(const QString& name) override;
    ports::Status deletePlan(const QString& name) override;
};

} // namespace qelvo::test
