#pragma once

// A roster and its supervisor as the tests drive them: on a clock the test moves tick by tick, over
// a fake device, with the alerts recorded.

#include "tests/support/FakeKvDevice.h"
#include "venue/Roster.h"
#include "venue/Supervisor.h"

#include <QStringList>

#include <memory>

namespace qelvo::test {

struct RecordingNotifier final : venue::Notifier {
    QStringList notices;
    void notify(const QString& title, const QString& text) override { notices << title + ": " + text; }
};

/** A roster and its supervisor on a clock the test moves. */
struct Rig {
    explicit Rig(FakeKvDevice& device, int interval = 60) {
        venue::Supervisor::Options o;
        o.supervisionIntervalS = interval;
        o.nowMs = [this] { return now; };
        o.operatorBusy = [this] { return busy; };
        roster = std::make_unique<venue::Roster>(device, [this] { return 1'800'000'000 + now / 1000; });
        supervisor = std::make_unique<venue::Supervisor>(*roster, device, &notifier, o);
    }
    void advance(qint64 ms) {
        for (qint64 step = 0; step < ms; step += venue::Supervisor::TickMs) {
            now += venue::Supervisor::TickMs;
            supervisor->tick();
        }
        roster->publish();
    }
    venue::DeviceState state(int kind, const QByteArray& serial) const {
        return roster->devices()[std::size_t(roster->indexOf(kind, serial))].state;
    }
    qint64 now = 0;
    bool busy = false;
    RecordingNotifier notifier;
    std::unique_ptr<venue::Roster> roster;
    std::unique_ptr<venue::Supervisor> supervisor;
};

/** The checks of the terminals the supervisor has sent. */
inline int discoveries(const FakeKvDevice& device) {
    return device.count(QStringLiteral("allTerminalConfigDiscovery"));
}

} // namespace qelvo::test
