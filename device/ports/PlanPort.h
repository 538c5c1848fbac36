#pragma once

#include "device/api/KvServicePlans.h"
#include "device/ports/PortResult.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace qelvo::ports {

/** One handset of a stored plan: its two served-table lists packed as TerminalCfg holds them. */
struct PlanHandset {
    QByteArray serial;
    int deviceId = 0;
    std::array<unsigned short, TERMINAL_TABLE_LIST_SIZE> priority{};
    std::array<unsigned short, TERMINAL_TABLE_LIST_SIZE> secondary{};
};

/** A stored plan as listed. */
struct PlanName {
    QString name;
    qint64 savedAt = 0; ///< seconds since the epoch
    int handsets = 0;
};

/** The shift plans of the handsets' served tables, kept by name. Absent: no plan of that name. */
class PlanPort {
public:
    virtual ~PlanPort() = default;

    virtual Status savePlan(const QString& name, const std::vector<PlanHandset>& handsets) = 0;
    virtual Result<std::vector<PlanName>> listPlans() = 0;
    virtual Result<std::vector<PlanHandset>> loadPlan(const QString& name) = 0;
    virtual Status deletePlan(const QString& name) = 0;
};

} // namespace qelvo::ports
