#pragma once

#include "venue/ServicePlan.h"

#include "device/ports/PlanPort.h"

#include <QDateTime>
#include <QString>

#include <vector>

/*
 * The plans kept in the phone-book database, through the plan port. Each call says why it failed in
 * the operator's words.
 */
namespace qelvo::venue {

/** A plan's name: 1 to this many characters, no control characters (the store takes 64 bytes). */
inline constexpr int PlanNameMaxChars = 16;

/** Why name cannot name a plan, or empty when it can; name is taken trimmed. */
QString planNameProblem(const QString& name);

struct StoredPlan {
    QString name;
    QDateTime saved;
    int handsets = 0;
};

struct PlanStoreResult {
    bool ok = false;
    bool notFound = false; ///< no plan of that name
    QString error;         ///< why, when !ok
};

PlanStoreResult listPlans(ports::PlanPort& store, std::vector<StoredPlan>& plans);
PlanStoreResult savePlan(ports::PlanPort& store, const QString& name, const std::vector<PlanEntry>& entries);
PlanStoreResult loadPlan(ports::PlanPort& store, const QString& name, std::vector<PlanEntry>& entries);
PlanStoreResult deletePlan(ports::PlanPort& store, const QString& name);

} // namespace qelvo::venue
