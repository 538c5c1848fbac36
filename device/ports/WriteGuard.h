#pragma once

#include "device/api/KvService.h"
#include "device/ports/PortResult.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace qelvo::ports {

/** What the operator is asked the PIN with. */
struct PinRequest {
    int triesLeft = 0;        ///< wrong tries left before writes lock
    bool wrongBefore = false; ///< the PIN just given was not it
};
/** Asks the operator for the PIN; nullopt when they declined. Runs on the GUI thread. */
using PinAsker = std::function<std::optional<QString>(const PinRequest&)>;
/** Tells the operator why writes were refused when it was not their own choice (locked, a bad file). */
using RefusalNotice = std::function<void(const QString& why)>;

/** The PIN gate as the ports reach it: the library's, or a test's. */
class WriteGatePort {
public:
    virtual ~WriteGatePort() = default;
    virtual KvWriteGate state() = 0;
    /** A KV_GATE_... value. */
    virtual int unlock(const QByteArray& pin) = 0;
};

/** The process's asker (app/ fills it with a dialog, a command-line tool with a prompt). */
void setPinAsker(PinAsker asker, RefusalNotice notice = {});
/** The gate the ports consult; null puts the library's back. */
void setWriteGate(WriteGatePort* gate);

/**
 * Before a write leaves: ok at once when no PIN is set or it was given within the last 10 minutes
 * of writes; otherwise the operator is asked (again after a wrong PIN, until it fits, they
 * decline, or writes lock). Failure::Refused with the reason when writes stay shut: nothing may
 * leave then. Reading never comes here.
 */
Status openWrites();

} // namespace qelvo::ports
