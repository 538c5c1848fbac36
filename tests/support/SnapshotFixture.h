#pragma once

#include "device/TextRules.h"
#include "tests/support/FakeKvDevice.h"

namespace qelvo::test {

/**
 * A snapshot "Friday" and a venue now (roster, book, plans) that differs from it in each way a
 * comparison tells: base station BS-1 on another channel and password, desktop unit DU-1 (ID 12)
 * swapped for DU-9 on another channel, DU-2 (ID 14) gone, DU-3 (ID 20) new, handset HS-1 as it
 * was, book entry 5 renamed and 6 new, plan "Lunch" with a second handset. Returns the snapshot's id.
 */
inline qint64 fillSnapshotFixture(FakeKvDevice& device) {
    const auto record = [](const auto& cfg) {
        return QByteArray(reinterpret_cast<const char*>(&cfg), sizeof cfg);
    };
    const auto terminal = [&](const QByteArray& serial, int id, const QString& name, int channel) {
        const TerminalCfg cfg = makeTerminal(serial, static_cast<uint32_t>(id), text::toDevice(name),
                                             static_cast<uint8_t>(channel));
        return ports::RosterDevice{KV_ROSTER_TERMINAL, serial, id, text::toDevice(name), record(cfg), 0, 0};
    };
    const auto bs = [&](int channel, uint32_t password) {
        return ports::RosterDevice{KV_ROSTER_BASE_STATION,
                                   "BS-1",
                                   0,
                                   {},
                                   record(makeBs(static_cast<uint32_t>(channel), password)),
                                   0,
                                   0};
    };
    const ports::PlanHandset first{"HS-1", 1001, {12}, {}};
    const ports::PlanHandset second{"HS-2", 1002, {14}, {}};

    ports::Snapshot friday;
    friday.info.name = QStringLiteral("Friday");
    friday.info.operatorName = QStringLiteral("kasse");
    friday.info.takenAt = 1767225600;
    friday.devices = {bs(60, 123456), terminal("DU-1", 12, QStringLiteral("一号桌"), 60),
                      terminal("DU-2", 14, QStringLiteral("二号桌"), 60),
                      terminal("HS-1", 1001, QStringLiteral("张三"), 60)};
    friday.book = {{5, text::toDevice(QStringLiteral("张三"))}};
    friday.plans = {{QStringLiteral("Lunch"), 1767225000, {first}}};
    const qint64 id = device.storeSnapshot(friday).value;

    device.writeRoster({bs(70, 654321), terminal("DU-9", 12, QStringLiteral("一号桌"), 61),
                        terminal("DU-3", 20, QStringLiteral("三号桌"), 60),
                        terminal("HS-1", 1001, QStringLiteral("张三"), 60)});
    device.phoneBook = {{5, text::toDevice(QStringLiteral("李四"))},
                        {6, text::toDevice(QStringLiteral("王五"))}};
    device.plans = {{QStringLiteral("Lunch"), {first, second}}};
    return id;
}

} // namespace qelvo::test
