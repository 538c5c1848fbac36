// Roster rows as the venue floor takes them: the kind, the record only when the row keeps a whole
// one, the ID and the times heard; and the rows it writes back.

#include "venue/KnownDevice.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace qelvo;
using namespace qelvo::venue;

namespace {

template <typename Record> QByteArray bytesOf(const Record& record) {
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof record);
}

TerminalCfg terminal(uint32_t id, uint8_t channel) {
    TerminalCfg cfg{};
    qstrncpy(cfg.Serial, "T-1", sizeof cfg.Serial);
    cfg.Id = id;
    cfg.Channel = channel;
    return cfg;
}

BsCfg station(uint32_t channel) {
    BsCfg cfg{};
    cfg.Channel = channel;
    return cfg;
}

struct Case {
    const char* name;
    ports::RosterDevice row;
    DeviceKind kind;
    bool keeps; ///< the row's record is taken whole
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class RosterRowTest : public ::testing::TestWithParam<Case> {};

const Case cases[] = {
    {"station",
     {KV_ROSTER_BASE_STATION, "BS-1", 0, {}, bytesOf(station(70)), 10, 20},
     DeviceKind::BaseStation,
     true},
    {"lastDesktopId",
     {KV_ROSTER_TERMINAL, "T-1", 999, "A", bytesOf(terminal(999, 61)), 10, 20},
     DeviceKind::Desktop,
     true},
    {"firstHandsetId",
     {KV_ROSTER_TERMINAL, "T-1", 1000, "A", bytesOf(terminal(1000, 62)), 10, 20},
     DeviceKind::Handset,
     true},
    // A record of the other kind, or cut short, is not taken for this one's.
    {"stationWithTerminalRecord",
     {KV_ROSTER_BASE_STATION, "BS-1", 0, {}, bytesOf(terminal(5, 63)), 10, 20},
     DeviceKind::BaseStation,
     false},
    {"terminalRecordCutShort",
     {KV_ROSTER_TERMINAL, "T-1", 1200, "A", bytesOf(terminal(1200, 64)).left(40), 10, 20},
     DeviceKind::Handset,
     false},
    {"noRecord", {KV_ROSTER_TERMINAL, "T-1", 7, "A", {}, 10, 20}, DeviceKind::Desktop, false},
};

TEST_P(RosterRowTest, KindRecordAndTimes) {
    const Case& c = GetParam();
    EXPECT_EQ(keepsRecord(c.row), c.keeps);
    const KnownDevice d = knownDevice(c.row);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.serial, c.row.serial);
    EXPECT_EQ(d.firstHeard, 10);
    EXPECT_EQ(d.lastHeard, 20);
    const bool station = d.kind == DeviceKind::BaseStation;
    const QByteArray taken = station ? bytesOf(d.bs) : bytesOf(d.terminal);
    const QByteArray other = station ? bytesOf(d.terminal) : bytesOf(d.bs);
    EXPECT_EQ(taken, c.keeps ? c.row.record : QByteArray(taken.size(), '\0'));
    EXPECT_EQ(other, QByteArray(other.size(), '\0'));
    EXPECT_EQ(d.hasRecord, c.keeps);
    EXPECT_EQ(d.id, station ? 0 : c.row.deviceId);
}

// Written back, a row keeps what was read: the record only when it was whole, the ID without one.
TEST_P(RosterRowTest, BackToTheRoster) {
    const Case& c = GetParam();
    const ports::RosterDevice back = rosterRow(knownDevice(c.row));
    EXPECT_EQ(back.kind, c.row.kind);
    EXPECT_EQ(back.serial, c.row.serial);
    EXPECT_EQ(back.deviceId, c.kind == DeviceKind::BaseStation ? 0 : c.row.deviceId);
    EXPECT_EQ(back.record, c.keeps ? c.row.record : QByteArray());
    EXPECT_EQ(back.firstHeard, c.row.firstHeard);
    EXPECT_EQ(back.lastHeard, c.row.lastHeard);
}

INSTANTIATE_TEST_SUITE_P(Rows, RosterRowTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
