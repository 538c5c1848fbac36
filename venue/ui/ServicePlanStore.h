#pragma once

#include "venue/ui/ServicePlan.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace qelvo {
class KvDevice;
}

/*
 * The plans kept in the phone-book database, through the service library's plan calls. Each call
 * says why it failed in the operator's words.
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

PlanStoreResult listPlans(KvDevice& device, std::vector<StoredPlan>& plans);
PlanStoreResult savePlan(KvDevice& device, const QString& name, const std::vector<PlanEntry>& entries);
PlanStoreResult loadPlan(KvDevice& device, const QString& name, std::vector<PlanEntry>& entries);
PlanStoreResult deletePlan(KvDevice& device, const QString& name);

} // namespace qelvo::venue
