#pragma once

// What the benchmarks that rewrite many handsets' served tables share: the event loop run until
// something holds, the write engine on its own timer as "批量设置" runs it, plan n's lists, and
// which handsets kvsim says hold them afterwards.

#include "bench/Harness.h"
#include "device/api/records.h"
#include "tests/support/KvSimProcess.h"
#include "venue/WriteEngine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <cstring>
#include <functional>
#include <map>

namespace qelvo::bench {

inline void waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto start = Clock::now();
    while (!done() && millisecondsSince(start) < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

/** The engine's ticks from construction on, at the period of its options. */
struct EngineTicks {
    venue::WriteEngine& engine;
    QTimer timer;

    explicit EngineTicks(venue::WriteEngine& e) : engine(e) {
        timer.setInterval(engine.options().periodMs);
        QObject::connect(&timer, &QTimer::timeout, &engine, &venue::WriteEngine::tick);
        timer.start();
    }
    /** Runs the event loop until the engine's run has ended, or timeoutMs. */
    void waitForEnd(int timeoutMs) {
        waitUntil([this] { return !engine.isRunning(); }, timeoutMs);
    }
};

/** Plan n's served tables: priority n+1..n+5, secondary the next five. */
inline void planTables(TerminalCfg& cfg, int n) {
    std::memset(cfg.PriorityTables, 0, sizeof cfg.PriorityTables);
    std::memset(cfg.SecondaryTables, 0, sizeof cfg.SecondaryTables);
    for (int i = 0; i < 5; ++i) {
        cfg.PriorityTables[i] = static_cast<uint16_t>(n + 1 + i);
        cfg.SecondaryTables[i] = static_cast<uint16_t>(n + 6 + i);
    }
}

/** Whether each of kvsim's handsets, by serial, holds plan n's lists. */
inline std::map<QByteArray, bool> holdingPlan(test::KvSimProcess& sim, int n) {
    std::map<QByteArray, bool> holds;
    for (const QJsonObject& d : sim.list()) {
        const QJsonArray p = d.value("priority_tables").toArray();
        const QJsonArray s = d.value("secondary_tables").toArray();
        holds[d.value("serial").toString().toLatin1()] = p.at(0).toInt() == n + 1 &&
                                                         p.at(4).toInt() == n + 5 && p.at(5).toInt() == 0 &&
                                                         s.at(0).toInt() == n + 6;
    }
    return holds;
}

} // namespace qelvo::bench
