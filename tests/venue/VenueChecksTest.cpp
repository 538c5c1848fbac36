// The consistency checks over a table of small venues.

#include "venue/VenueChecks.h"

#include "device/TextRules.h"
#include "venue/ServedTables.h"

#include <gtest/gtest.h>

#include <string>

using namespace qelvo::venue;

namespace {

using Device = KnownDevice;

// The default channel 60 and password 123456 are the values desk() and hs() give their terminals,
// so a venue built from defaults has no mismatch and a case spells out only what it wants to
// differ.
Device bs(const char* serial, int channel = 60, quint32 password = 123456) {
    Device d;
    d.kind = DeviceKind::BaseStation;
    d.serial = serial;
    d.bs.Channel = static_cast<uint32_t>(channel);
    d.bs.CommPassword = password;
    d.online = true;
    return d;
}

// The serial and the ID are each set twice, on the device and inside its terminal record, and the
// two must agree. qstrncpy cuts a long serial to the field and still ends it with a zero byte. The
// channel is narrowed to eight bits, so pass no more than 255.
Device terminal(DeviceKind kind, const char* serial, int id, int channel) {
    Device d;
    d.kind = kind;
    d.serial = serial;
    d.id = id;
    qstrncpy(d.terminal.Serial, serial, sizeof d.terminal.Serial);
    d.terminal.Id = static_cast<uint32_t>(id);
    d.terminal.Channel = static_cast<uint8_t>(channel);
    d.terminal.CommPassword = 123456;
    d.online = true;
    return d;
}

// Takes the device by value and returns the changed copy, so it can wrap any of the builders
// without touching the caller's device.
Device named(Device d, const char* name) {
    qelvo::text::copyToDevice(d.terminal.UserName, sizeof d.terminal.UserName, QString::fromUtf8(name));
    return d;
}

// The name comes before the channel, so a desk on another channel must pass an empty name first,
// as in desk("D1", 1, "", 70).
Device desk(const char* serial, int id, const char* name = "", int channel = 60) {
    return named(terminal(DeviceKind::Desktop, serial, id, channel), name);
}

// The tables fill the first list in order; "全部服务" stands in the last slot of the second.
Device hs(const char* serial, int id, std::vector<int> tables, bool all = false, int channel = 60,
          bool online = true) {
    Device d = terminal(DeviceKind::Handset, serial, id, channel);
    d.online = online;
    // The index is not checked against the array, so a case must not list more tables than
    // PriorityTables has slots.
    for (std::size_t i = 0; i < tables.size(); ++i)
        d.terminal.PriorityTables[i] = static_cast<uint16_t>(tables[i]);
    if (all)
        d.terminal.SecondaryTables[TERMINAL_TABLE_LIST_SIZE - 1] = qelvo::SERVE_ALL_TABLES;
    return d;
}

// Flattens the problems into one string so that a case can state its whole result, order included.
// Each problem is its kind followed by its serials after colons: a duplicate of D3 and D3b, then a
// channel problem of H2, reads "duplicate:D3:D3b channel:H2".
std::string kinds(const std::vector<Problem>& problems) {
    // Indexed by the numeric value of the problem's kind, so the entries must stay in the order of
    // that enum. A kind added there needs its name at the same position here, or the later names
    // shift and the last index runs past the array.
    static const char* names[] = {"duplicate", "bs-disagree",   "channel", "password",
                                  "unserved",  "unknown-table", "book-id", "book-name",
                                  "replaced",  "no-answer",     "offline"};
    std::string out;
    for (const Problem& p : problems) {
        // The separator goes in front of every problem but the first, so an empty list gives "",
        // which is what the cases without problems expect. A problem that carries no serial leaves
        // just its kind, like "book-id" in the phoneBook case.
        out += out.empty() ? "" : " ";
        out += names[static_cast<int>(p.kind)];
        for (const QByteArray& serial : p.serials)
            out += ":" + serial.toStdString();
    }
    return out;
}

// A handset as the roster knows it: heard from first to last (seconds), with a stored record.
Device heard(const char* serial, int id, bool online, qint64 first, qint64 last, bool record = true) {
    // Serving all tables on channel 60 keeps these handsets free of table and channel problems
    // next to a default base station, so the times and the online flag decide the outcome.
    Device d = hs(serial, id, {}, true, 60, online);
    d.firstHeard = first;
    d.lastHeard = last;
    d.hasRecord = record;
    return d;
}

// Changes the kind and nothing else: ID, times and record stay as heard() set them, so a pair can
// differ in kind alone.
Device asDesktop(Device d) {
    d.kind = DeviceKind::Desktop;
    return d;
}

// The name becomes part of the gtest test name through the lambda at the end of the table, so it
// must be unique there and hold only letters, digits and underscores.
struct Case {
    const char* name;
    Venue venue;
    std::string expected;
};

class VenueChecksTest : public ::testing::TestWithParam<Case> {};

TEST_P(VenueChecksTest, FindsExactlyTheseProblems) {
    // The whole string is compared, so an extra problem or a changed order fails a case just as a
    // missing problem does.
    EXPECT_EQ(kinds(checkVenue(GetParam().venue)), GetParam().expected);
}

// Writes the terminal record only. A base station takes its password from the third argument of
// bs() instead.
Device withPassword(Device d, quint32 password) {
    d.terminal.CommPassword = password;
    return d;
}

// Each venue is its device list followed by its phone book of IDs and names. In
// duplicateOtherChannelUnserved, D3 and D3b share ID 3, H2 is on 61 against the base station's 60,
// and table 2 is on no handset's list. In phoneBook, entry 2 names someone other than D2 does,
// giving "book-name:D2", while entry 5 matches no terminal and so gives "book-id" without a
// serial.
INSTANTIATE_TEST_SUITE_P(
    Venues, VenueChecksTest,
    ::testing::Values(
        Case{"consistent", {{bs("B1"), desk("D1", 1), desk("D2", 2), hs("H1", 1000, {1, 2})}, {}}, ""},
        // The three faults of the acceptance venue and nothing else.
        Case{"duplicateOtherChannelUnserved",
             {{bs("B1"), desk("D1", 1), desk("D2", 2), desk("D3", 3), desk("D3b", 3), hs("H1", 1000, {1, 3}),
               hs("H2", 1001, {1}, false, 61)},
              {}},
             "duplicate:D3:D3b channel:H2 unserved:D2"},
        Case{"serveAllServesEveryTable",
             {{bs("B1"), desk("D1", 1), desk("D2", 2), hs("H1", 1000, {}, true)}, {}},
             ""},
        // Only an online handset serves.
        Case{"offlineHandsetServesNothing",
             {{bs("B1"), desk("D1", 1), hs("H1", 1000, {1}, false, 60, false)}, {}},
             "unserved:D1"},
        // A venue whose handsets keep no served-table lists does not use them: no table is unserved.
        Case{"noServedListsNoUnservedCheck",
             {{bs("B1"), desk("D1", 1), desk("D2", 2), hs("H1", 1000, {}), hs("H2", 1001, {}, false, 60, false)},
              {}},
             ""},
        // An offline handset's list says the venue uses them, though it serves nothing now.
        Case{"anOfflineHandsetsListCounts",
             {{bs("B1"), desk("D1", 1), desk("D2", 2), hs("H1", 1000, {}), hs("H2", 1001, {2}, false, 60, false)},
              {}},
             "unserved:D1 unserved:D2"},
        Case{"anUnconfirmedHandsetServes",
             {{bs("B1"), desk("D1", 1),
               [] {
                   Device d = hs("H1", 1000, {1}, false, 60, false);
                   // hs() has no parameter for this flag, hence the lambda called in place. The
                   // flag is all that separates this venue from offlineHandsetServesNothing, where
                   // the same offline handset leaves D1 unserved.
                   d.unconfirmed = true;
                   return d;
               }()},
              {}},
             ""},
        Case{"baseStationsDisagree",
             {{bs("B1", 60), bs("B2", 60), bs("B3", 70), desk("D1", 1, "", 60), hs("H1", 1000, {1})}, {}},
             "bs-disagree:B1:B2:B3"},
        // A tie goes to the lowest channel: the venue is on 60, so the terminal on 70 is the one that
        // differs.
        Case{"tiedBaseStationsTakeTheLowerChannel",
             {{bs("B1", 60), bs("B2", 70), bs("B3", 60), bs("B4", 70), desk("D1", 1, "", 60),
               desk("D2", 2, "", 70), hs("H1", 1000, {1, 2})},
              {}},
             "bs-disagree:B1:B2:B3:B4 channel:D2"},
        Case{"baseStationsDisagreeOnlyOnThePassword",
             {{bs("B1", 60, 123456), bs("B2", 60, 654321), desk("D1", 1), hs("H1", 1000, {1})}, {}},
             "bs-disagree:B1:B2"},
        Case{"passwordDiffers",
             {{bs("B1"), withPassword(desk("D1", 1), 9), hs("H1", 1000, {1})}, {}},
             "password:D1"},
        // Without a base station there is nothing to compare against.
        Case{"noBaseStationNoMismatch", {{desk("D1", 1, "", 70), hs("H1", 1000, {1})}, {}}, ""},
        Case{"handsetServesUnknownTable",
             {{bs("B1"), desk("D1", 1), hs("H1", 1000, {1, 7, 9})}, {}},
             "unknown-table:H1"},
        Case{"phoneBook",
             {{bs("B1"), desk("D1", 1, "张三"), desk("D2", 2, "李四"), hs("H1", 1000, {1, 2})},
              {{1, QStringLiteral("张三")}, {2, QStringLiteral("王五")}, {5, QStringLiteral("赵六")}}},
             "book-name:D2 book-id"},
        // A swapped unit is told as such, not as two terminals sharing an ID.
        Case{"replacedUnitIsNotADuplicate",
             {{bs("B1"), heard("OLD", 1003, false, 10, 100), heard("NEW", 1003, true, 200, 300)}, {}},
             "replaced:NEW"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct SwapCase {
    const char* name;
    std::vector<Device> devices;
    std::string expected; // "NEW<OLD", "+n" further offline ones, "-record" when the old has none
};

// Writes each swap in the notation of SwapCase::expected. With one more offline unit on the same
// ID the result is "NEW<OLD+1"; the extra parts are left out when there is nothing to report.
std::string swaps(const std::vector<Replacement>& found) {
    std::string out;
    for (const Replacement& r : found) {
        out += out.empty() ? "" : " ";
        out += r.serial.toStdString() + "<" + r.oldSerial.toStdString();
        if (r.otherOffline > 0)
            out += "+" + std::to_string(r.otherOffline);
        if (!r.oldHasRecord)
            out += "-record";
    }
    return out;
}

class ReplacedUnitTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(ReplacedUnitTest, FindsExactlyTheseSwaps) {
    // Calls replacedUnits() directly with an empty phone book, so the other checks cannot add to
    // the result.
    EXPECT_EQ(swaps(replacedUnits({GetParam().devices, {}})), GetParam().expected);
}

// The time cases sit on the boundary: OLD was last heard at 100, so a NEW first heard at 100 is a
// swap and one first heard at 99 is not. With two offline candidates, last heard at 50 and 100,
// the one at 100 is taken. Two online units sharing the ID give no swap at all.
INSTANTIATE_TEST_SUITE_P(
    Venues, ReplacedUnitTest,
    ::testing::Values(
        SwapCase{
            "swapped", {heard("OLD", 1003, false, 10, 100), heard("NEW", 1003, true, 200, 300)}, "NEW<OLD"},
        SwapCase{"firstHeardTheSecondTheOldFell",
                 {heard("OLD", 1003, false, 10, 100), heard("NEW", 1003, true, 100, 300)},
                 "NEW<OLD"},
        // Heard while the old one still answered: two units with one ID, not a swap.
        SwapCase{"theyAnsweredTogether",
                 {heard("OLD", 1003, false, 10, 100), heard("NEW", 1003, true, 99, 300)},
                 ""},
        SwapCase{"theOldOneAnswersAgain",
                 {heard("OLD", 1003, true, 10, 400), heard("NEW", 1003, true, 200, 300)},
                 ""},
        SwapCase{"twoOfflineTheMostRecentlyHeardIsTaken",
                 {heard("OLDER", 1003, false, 5, 50), heard("OLD", 1003, false, 10, 100),
                  heard("NEW", 1003, true, 200, 300)},
                 "NEW<OLD+1"},
        SwapCase{"anotherKindIsNoSwap",
                 {asDesktop(heard("OLD", 1003, false, 10, 100)), heard("NEW", 1003, true, 200, 300)},
                 ""},
        SwapCase{"noRecordStored",
                 {heard("OLD", 1003, false, 10, 100, false), heard("NEW", 1003, true, 200, 300)},
                 "NEW<OLD-record"},
        SwapCase{"twoNewOnesAnswering",
                 {heard("OLD", 1003, false, 10, 100), heard("NEW", 1003, true, 200, 300),
                  heard("NEW2", 1003, true, 200, 300)},
                 ""},
        SwapCase{
            "anOldOneNeverHeard", {heard("OLD", 1003, false, 0, 0), heard("NEW", 1003, true, 200, 300)}, ""},
        SwapCase{"otherIdsAlone",
                 {heard("OLD", 1003, false, 10, 100), heard("NEW", 1004, true, 200, 300),
                  heard("D", 1005, true, 200, 300)},
                 ""},
        SwapCase{"desktopsToo",
                 {asDesktop(heard("OLD", 7, false, 10, 100)), asDesktop(heard("NEW", 7, true, 200, 300))},
                 "NEW<OLD"}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

TEST(VenueChecksText, AReplacedUnitNamesTheOldDeviceBySerialAndName) {
    const Device old = named(heard("OLD-7", 1003, false, 10, 100), "王芳");
    // OLDER stands first and has no stored record, yet OLD-7 is the one named and the text says
    // nothing of missing settings. The choice follows the last time heard, not the position, and
    // the record remark concerns the chosen unit alone.
    const Venue venue{{heard("OLDER", 1003, false, 5, 50, false), old, heard("SPARE", 1003, true, 200, 300)},
                      {}};
    const std::vector<Problem> lines = replacedUnitLines(venue);
    // An assertion that ends the test, because the lines below index the first element.
    ASSERT_EQ(lines.size(), 1u);
    // The problem carries the serial of the new unit only; the old one appears just in the text.
    EXPECT_EQ(lines[0].serials, std::vector<QByteArray>{"SPARE"});
    EXPECT_EQ(lines[0].text, QStringLiteral("手持机 1003（SPARE）替换了离线的 OLD-7（王芳）；另有 1 台同 ID "
                                            "的离线设备，取了最近通信的一台"));

    // One offline unit, without a name or a record: the brackets after its serial and the remark
    // about further units drop out, and the remark about the missing settings appears.
    const Venue bare{{heard("OLD-7", 1003, false, 10, 100, false), heard("SPARE", 1003, true, 200, 300)}, {}};
    EXPECT_EQ(replacedUnitLines(bare).at(0).text,
              QStringLiteral("手持机 1003（SPARE）替换了离线的 OLD-7；旧设备没有保存的设置"));
}

TEST(VenueChecksText, SaysWhatAndWhereWithoutThePassword) {
    // H1 differs in both channel and password, and serving all tables keeps table problems away,
    // so exactly two problems are expected, the channel first.
    const Venue venue{{bs("B1", 60, 123456), withPassword(hs("H1", 1003, {}, true, 61), 777777)}, {}};
    const std::vector<Problem> problems = checkVenue(venue);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].text, QStringLiteral("手持机 1003 的信道 61 与基站的 60 不同"));
    EXPECT_EQ(problems[1].text, QStringLiteral("手持机 1003 的通讯密码与基站的不同"));
    for (const Problem& p : problems)
        EXPECT_FALSE(p.text.contains(QStringLiteral("777777")));
}

} // namespace

// Many problems of one kind make one line where the first stood, its problems below it; fewer than
// three stay lines of their own.
TEST(GroupProblems, ManyOfAKindAreOneLine) {
    // Gives 30 problems in all: one duplicate for ID 3, two channel mismatches for H2 and H3, and
    // 27 unserved tables, since the handsets list only table 3.
    std::vector<Device> devices{bs("B1"),
                                desk("D3", 3),
                                desk("D3b", 3),
                                hs("H1", 1000, {3}),
                                hs("H2", 1001, {3}, false, 61),
                                hs("H3", 1002, {3}, false, 62)};
    // IDs 101 to 127 stay clear of the shared ID 3, so the loop adds no further duplicates.
    for (int table = 1; table <= 27; ++table)
        devices.push_back(desk(("T" + std::to_string(table)).c_str(), 100 + table));
    const std::vector<Problem> problems = checkVenue({devices, {}});
    const std::vector<ProblemGroup> groups = groupProblems(problems);
    // Text and member count are joined so that one comparison covers wording, order and size. The
    // count is of problems, not devices: the duplicate concerns two devices but shows (1).
    std::vector<std::string> lines;
    for (const ProblemGroup& g : groups)
        lines.push_back(g.text.toStdString() + " (" + std::to_string(g.members.size()) + ")");
    EXPECT_EQ(lines, (std::vector<std::string>{"ID 3 重复（2 台设备） (1)",
                                               "手持机 1001 的信道 61 与基站的 60 不同 (1)",
                                               "手持机 1002 的信道 62 与基站的 60 不同 (1)",
                                               "27 张桌台没有在线的手持机服务 (27)"}));
    // The members keep the order in which the check reported them, from 101 to 127.
    EXPECT_EQ(groups.back().members.front().text.toStdString(), "桌面机 101 没有在线的手持机服务");
    EXPECT_EQ(groups.back().members.back().text.toStdString(), "桌面机 127 没有在线的手持机服务");
    // Three of a kind are one line, two are not.
    EXPECT_EQ(groupProblems(problems, 2).size(), std::size_t(3));
    // A threshold of 28 is one above the largest kind, so nothing is merged and all 30 problems
    // stay lines of their own. With 2, the channel pair merges as well, which leaves three lines.
    EXPECT_EQ(groupProblems(problems, 28).size(), problems.size());
}
