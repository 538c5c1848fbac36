// The comparison of two venue states over tables of small venues: fields, devices added, missing
// and replaced, the phone book and the plans; the same as text and JSON, passwords never shown.

#include "venue/SnapshotDiff.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>
#include <string>
#include <vector>

using namespace qelvo;
using namespace qelvo::venue;

namespace {

// Copies the object's memory as it stands, padding included, so Record has to be a plain struct
// without pointers of its own. Records that should compare equal must start from zeroed memory, as
// the builders below do with {}.
template <typename Record> QByteArray bytesOf(const Record& r) {
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
}

// Two calls differ in nothing but the channel, so a row of the table sees just the fields it
// changes itself.
BsCfg bsCfg(std::uint32_t channel = 60) {
    BsCfg c{};
    c.Channel = channel;
    c.CommPassword = 123456;
    // The lowest byte holds the first part of the address: 0xC0 is 192, 0xA8 is 168, 0x00 is 0 and
    // 0x0A is 10.
    c.IpAddress = 0x0A00A8C0; // 192.168.0.10
    return c;
}

TerminalCfg termCfg(const char* serial, std::uint32_t id, const char* name = "A") {
    TerminalCfg c{};
    // Copying at most one byte less than the field leaves its last byte zero, so term() can read
    // it back as a C string even if the text was too long.
    std::strncpy(c.Serial, serial, sizeof c.Serial - 1);
    c.Id = id;
    c.Channel = 60;
    c.CommPassword = 123456;
    std::strncpy(c.UserName, name, sizeof c.UserName - 1);
    return c;
}

// Every base station gets device ID 0 and an empty name, so two different ones always share an ID;
// the "no swap" row below depends on that.
ports::RosterDevice bs(const char* serial, const BsCfg& c) {
    return {KV_ROSTER_BASE_STATION, serial, 0, {}, bytesOf(c), 0, 0};
}

// Serial, ID and name are taken out of the record, so the roster entry and its bytes cannot
// contradict each other.
ports::RosterDevice term(const TerminalCfg& c) {
    return {KV_ROSTER_TERMINAL, c.Serial, static_cast<int>(c.Id), c.UserName, bytesOf(c), 0, 0};
}

// A device's line of the result: "changed BS-1 频道:60->70", "replaced HS-2>HS-7 用户名:A->B".
std::string lineOf(const DeviceDiff& d) {
    // Indexed by the numeric value of DeviceChange, so the order of the words must follow the
    // enum; a new enumerator needs its word at the same place.
    static const char* words[] = {"same", "changed", "added", "missing", "replaced"};
    std::string line = std::string(words[static_cast<int>(d.change)]) + ' ';
    if (d.change == DeviceChange::Replaced)
        line += d.formerSerial.toStdString() + '>';
    line += d.serial.toStdString();
    // A password field prints as a bare * without a look at before or after, so the expected lines
    // hold no password value.
    for (const FieldChange& f : d.fields)
        line += ' ' + f.field.toStdString() + ':' +
                (f.password ? std::string("*") : f.before.toStdString() + "->" + f.after.toStdString());
    return line;
}

// fromSecrets stands last with a default, so a row names it only to say that the first side's
// passwords are unknown. The second side always counts as knowing its own.
struct Case {
    const char* what;
    std::vector<ports::RosterDevice> from, to;
    std::vector<std::string> expected;
    bool fromSecrets = true;
};

TEST(SnapshotDiff, DevicesAndFields) {
    // Changes a byte that has no name in the comparison; it must still show up, under the
    // collective entry 其他字段.
    BsCfg reserved = bsCfg();
    reserved.Reserved12 = 1;
    BsCfg password = bsCfg();
    password.CommPassword = 654321;
    password.AreaPassword = 4;
    // The serial stays DU-1 while ID and name change, so the expected "changed" shows that the
    // serial pairs the devices before the ID does.
    TerminalCfg renamed = termCfg("DU-1", 12, "B");
    renamed.Id = 13;
    TerminalCfg crc = termCfg("HS-1", 1001);
    // 0x1234 is 4660 in decimal, and index 1 makes it the second of the four numbers in the
    // expected line.
    crc.PhoneBookCrc[1] = 0x1234;
    // With no table set the list reads "-", so the expected "-->5,7" is "-", then the arrow "->",
    // then "5,7".
    TerminalCfg tables = termCfg("HS-1", 1001);
    tables.PriorityTables[0] = 5;
    tables.PriorityTables[1] = 7;
    const Case cases[] = {
        {"the same venue",
         {bs("BS-1", bsCfg()), term(termCfg("DU-1", 12))},
         {bs("BS-1", bsCfg()), term(termCfg("DU-1", 12))},
         {"same BS-1", "same DU-1"}},
        {"a base station's channel",
         {bs("BS-1", bsCfg(60))},
         {bs("BS-1", bsCfg(70))},
         {"changed BS-1 频道:60->70"}},
        {"passwords say only that they changed",
         {bs("BS-1", bsCfg())},
         {bs("BS-1", password)},
         {"changed BS-1 通讯密码:* 区域密码:*"}},
        {"passwords not known on one side are not compared",
         {bs("BS-1", bsCfg())},
         {bs("BS-1", password)},
         {"same BS-1"},
         false},
        {"a terminal's ID and name",
         {term(termCfg("DU-1", 12, "A"))},
         {term(renamed)},
         {"changed DU-1 ID:12->13 用户名:A->B"}},
        {"served tables",
         {term(termCfg("HS-1", 1001))},
         {term(tables)},
         {"changed HS-1 优先服务桌台列表:-->5,7"}},
        {"what the device reports itself",
         {term(termCfg("HS-1", 1001))},
         {term(crc)},
         {"changed HS-1 通讯录校验码:0,0,0,0->0,4660,0,0"}},
        {"a byte no field names",
         {bs("BS-1", bsCfg())},
         {bs("BS-1", reserved)},
         {"changed BS-1 其他字段:原值->已改动"}},
        {"added and missing",
         {term(termCfg("DU-1", 12))},
         {term(termCfg("DU-2", 14))},
         {"missing DU-1", "added DU-2"}},
        {"a unit swapped in under the same ID",
         {term(termCfg("HS-2", 1002, "A"))},
         {term(termCfg("HS-7", 1002, "B"))},
         {"replaced HS-2>HS-7 用户名:A->B"}},
        {"a base station gone and another come is no swap",
         {bs("BS-1", bsCfg())},
         {bs("BS-2", bsCfg())},
         {"missing BS-1", "added BS-2"}},
        {"base stations first, then by ID",
         {term(termCfg("HS-9", 1009)), term(termCfg("DU-5", 5))},
         {term(termCfg("HS-9", 1009)), term(termCfg("DU-5", 5)), bs("BS-9", bsCfg())},
         {"added BS-9", "same DU-5", "same HS-9"}},
    };
    for (const Case& c : cases) {
        VenueSide from{QStringLiteral("A"), c.fromSecrets, c.from, {}, {}};
        VenueSide to{QStringLiteral("B"), true, c.to, {}, {}};
        const VenueDiff diff = diffVenues(from, to);
        std::vector<std::string> lines;
        // Unchanged devices are kept too, so comparing the whole list checks the number and order
        // of the devices as well as their fields.
        for (const DeviceDiff& d : diff.devices)
            lines.push_back(lineOf(d));
        EXPECT_EQ(lines, c.expected) << c.what;
        const VenueDiff changed = changedOnly(diff);
        for (const DeviceDiff& d : changed.devices)
            EXPECT_NE(d.change, DeviceChange::Same) << c.what;
        // The loop above passes trivially on an empty list; this line catches a changedOnly that
        // drops everything although the venues differ.
        EXPECT_EQ(diff.changed(), !changed.devices.empty()) << c.what;
    }
}

TEST(SnapshotDiff, ThePhoneBookAndThePlans) {
    // Both handsets have the same serial and ID and differ only in the first priority entry, so 晚市
    // must count as changed by its contents.
    ports::PlanHandset h{"HS-1", 1001, {}, {}};
    ports::PlanHandset moved = h;
    moved.priority[0] = 9;
    // ID 1 is the same on both sides, 2 gets another name, 3 exists only here and 4 only in the
    // other venue: three differences, expected in order of ID.
    VenueSide from{QStringLiteral("A"),
                   true,
                   {},
                   {{1, "Li"}, {2, "Wang"}, {3, "Zhao"}},
                   {{QStringLiteral("午市"), 0, {h}},
                    {QStringLiteral("晚市"), 0, {h}},
                    {QStringLiteral("夜宵"), 0, {h}}}};
    // 午市 differs only in its number, 5 against 0, and must not be listed. 早市 has no handsets, yet
    // counts as added.
    VenueSide to{QStringLiteral("B"),
                 true,
                 {},
                 {{1, "Li"}, {2, "Qian"}, {4, "Sun"}},
                 {{QStringLiteral("午市"), 5, {h}},
                  {QStringLiteral("晚市"), 0, {moved}},
                  {QStringLiteral("早市"), 0, {}}}};
    const VenueDiff diff = diffVenues(from, to);
    // Stops the test here on a wrong size, since the indexing below would run past the end.
    ASSERT_EQ(diff.book.size(), 3u);
    EXPECT_EQ(diff.book[0].id, 2);
    EXPECT_EQ(diff.book[0].before, QByteArray("Wang"));
    EXPECT_EQ(diff.book[0].after, QByteArray("Qian"));
    EXPECT_EQ(diff.book[1].id, 3);
    // A side without the entry is an empty optional, which is not the same as an entry with an
    // empty name.
    EXPECT_FALSE(diff.book[1].after.has_value());
    EXPECT_EQ(diff.book[2].id, 4);
    EXPECT_FALSE(diff.book[2].before.has_value());

    std::vector<std::pair<QString, DeviceChange>> plans;
    for (const PlanDiff& p : diff.plans)
        plans.emplace_back(p.name, p.change);
    // A plan saved again with the same handsets is the same plan.
    const std::vector<std::pair<QString, DeviceChange>> expected{
        {QStringLiteral("夜宵"), DeviceChange::Missing},
        {QStringLiteral("晚市"), DeviceChange::Changed},
        {QStringLiteral("早市"), DeviceChange::Added}};
    // The order is checked too: 夜宵 comes before 晚市 although the first venue lists it after, and
    // the plan found only in the second comes last.
    EXPECT_EQ(plans, expected);
    EXPECT_TRUE(diff.changed());
}

TEST(SnapshotDiff, TextAndJsonSayTheSameWithoutAnyPassword) {
    // Channel and password change together, so the same device has one field shown with its values
    // and one that may only be named.
    BsCfg moved = bsCfg(88);
    moved.CommPassword = 777777;
    VenueSide from{QStringLiteral("“周五”"),
                   true,
                   {bs("BS-1", bsCfg()), term(termCfg("HS-2", 1002, "A"))},
                   {{5, "Li"}},
                   {}};
    // The phone book is empty here, so Li under ID 5 is gone. HS-7 carries the ID of HS-2, which
    // makes it a replacement.
    VenueSide to{QStringLiteral("现场"), true, {bs("BS-1", moved), term(termCfg("HS-7", 1002, "B"))}, {}, {}};
    const VenueDiff diff = diffVenues(from, to);

    const QString text = diffText(diff);
    EXPECT_TRUE(text.startsWith(QStringLiteral("比较：“周五” -> 现场\n"))) << text.toStdString();
    // The pieces run across line ends, which ties the field lines to the device above them. The
    // totals follow from the input: one device changed, one replaced, one phone book entry, no
    // plans.
    for (const char* line :
         {"基站 BS-1：已改动\n  频道: 60 -> 88\n  通讯密码: 已修改\n",
          "手持机 1002 HS-2 -> HS-7：已更换\n  用户名: A -> B\n", "通讯录 ID 5: Li -> (无)\n",
          "1 台改动，0 台新增，0 台缺少，1 台更换；通讯录 1 处，服务安排 0 个。\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("777777")));
    // A venue compared with itself must say so in words.
    EXPECT_TRUE(diffText(diffVenues(from, from)).contains(QStringLiteral("没有不同。")));

    const QJsonObject json = diffJson(diff);
    EXPECT_FALSE(QJsonDocument(json).toJson().contains("777777"));
    EXPECT_FALSE(QJsonDocument(json).toJson().contains("123456"));
    EXPECT_EQ(json["from"].toString(), QStringLiteral("“周五”"));
    EXPECT_TRUE(json["changed"].toBool());
    const QJsonArray devices = json["devices"].toArray();
    ASSERT_EQ(devices.size(), 2);
    const QJsonObject base = devices[0].toObject();
    EXPECT_EQ(base["change"].toString(), QStringLiteral("changed"));
    EXPECT_EQ(base["kind"].toString(), QStringLiteral("base_station"));
    const QJsonArray fields = base["fields"].toArray();
    ASSERT_EQ(fields.size(), 2);
    // Values are JSON strings even for numbers, "60" and not 60.
    EXPECT_EQ(fields[0].toObject(), (QJsonObject{{"field", "频道"}, {"before", "60"}, {"after", "88"}}));
    // Comparing the whole object shows that there is no before or after key beside the password
    // mark.
    EXPECT_EQ(fields[1].toObject(), (QJsonObject{{"field", "通讯密码"}, {"password", true}}));
    const QJsonObject swapped = devices[1].toObject();
    EXPECT_EQ(swapped["change"].toString(), QStringLiteral("replaced"));
    EXPECT_EQ(swapped["former_serial"].toString(), QStringLiteral("HS-2"));
    EXPECT_EQ(swapped["serial"].toString(), QStringLiteral("HS-7"));
    EXPECT_EQ(swapped["id"].toInt(), 1002);
    const QJsonArray book = json["phonebook"].toArray();
    ASSERT_EQ(book.size(), 1);
    // Null tells a removed entry from one whose name is an empty text.
    EXPECT_TRUE(book[0].toObject()["after"].isNull());
}

} // namespace
