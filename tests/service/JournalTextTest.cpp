// What a journal entry says, as a table of records and changes against the text they make.

#include "device/service/stores/JournalText.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qelvo::svc;

namespace {

const std::string Zhang = "\xD5\xC5\xC8\xFD"; // 张三 in GBK
const std::string Li = "\xC0\xEE\xCB\xC4";    // 李四

// Fields not set here stay zero, so an unset address reads as 0.0.0.0. The area password is 3 in
// each record built here, so it counts as changed only where a case alters it or has no record
// before.
BsCfg bs(std::uint32_t channel, std::uint32_t password, const char* ip) {
    BsCfg cfg{};
    cfg.Channel = channel;
    cfg.CommPassword = password;
    cfg.AreaPassword = 3;
    inet_pton(AF_INET, ip, &cfg.IpAddress);
    return cfg;
}

TEST(JournalText, BaseStationChanges) {
    const BsCfg old = bs(60, 111, "192.168.1.10");
    BsCfg gateway = old;
    inet_pton(AF_INET, "192.168.1.1", &gateway.Gateway);
    BsCfg area = old;
    area.AreaPassword = 4;
    const struct {
        const char* what;
        // Null stands for an unknown earlier record: each field is then listed with ? on its left,
        // even one that is zero now, and both passwords count as changed.
        const BsCfg* before;
        BsCfg after;
        const char* text;
    } cases[] = {
        {"nothing changed", &old, old, "无改动"},
        {"channel, password, address", &old, bs(61, 222, "192.168.1.11"),
         "频道: 60 -> 61\n通讯密码: 已修改\nIP地址: 192.168.1.10 -> 192.168.1.11"},
        {"one address of seven", &old, gateway, "网关地址: 0.0.0.0 -> 192.168.1.1"},
        {"area password only", &old, area, "区域密码: 已修改"},
        {"no record before", nullptr, old,
         "频道: ? -> 60\n通讯密码: 已修改\n区域密码: 已修改\nIP地址: ? -> 192.168.1.10\n子网掩码: ? -> "
         "0.0.0.0\n"
         "网关地址: ? -> 0.0.0.0\n代理服务器1: ? -> 0.0.0.0\n代理服务器2: ? -> 0.0.0.0\n代理服务器3: ? -> "
         "0.0.0.0\n服务器地址: ? -> 0.0.0.0"},
    };
    for (const auto& c : cases) {
        const std::string text = describeBsChanges(c.before, c.after);
        EXPECT_EQ(text, c.text) << c.what;
        // 222 is the new password of the second case, so this catches an expected text that itself
        // spells out the password. No address or channel in the table contains those digits.
        EXPECT_EQ(text.find("222"), std::string::npos) << c.what << ": a password value";
    }
}

TEST(JournalText, TerminalChangesShowNamesInUtf8AndListsWithoutTrailingZeros) {
    const DeviceTextDecoder gbk("GBK");
    TerminalCfg old{};
    old.Id = 1001;
    old.Channel = 60;
    std::memcpy(old.UserName, Zhang.data(), Zhang.size());
    TerminalCfg renamed = old;
    // The name is copied without a terminator, so the field is cleared first; a shorter name would
    // otherwise keep the tail of the old one.
    std::memset(renamed.UserName, 0, sizeof renamed.UserName);
    std::memcpy(renamed.UserName, Li.data(), Li.size());
    TerminalCfg served = old;
    served.PriorityTables[0] = 4;
    served.PriorityTables[1] = 9;
    served.RoamMode = 1;
    TerminalCfg bad = old;
    // Decoding goes on after the bad byte: FF gives ?, C5 C8 now pair up as 湃, and FD is left
    // without a second byte and gives ?, hence ?湃?.
    bad.UserName[0] = '\xFF'; // not a GBK lead byte
    TerminalCfg unnamed = old;
    std::memset(unnamed.UserName, 0, sizeof unnamed.UserName);
    const struct {
        const char* what;
        const TerminalCfg* before;
        TerminalCfg after;
        const char* text;
    } cases[] = {
        {"renamed", &old, renamed, "用户名: 张三 -> 李四"},
        {"served tables and roaming", &old, served, "漫游模式: 关 -> 开\n优先服务桌台列表: - -> 4,9"},
        {"a byte the charset does not know", &old, bad, "用户名: 张三 -> ?湃?"},
        // An empty name reads as an empty list does, and as the console's previews show both.
        {"name cleared", &old, unnamed, "用户名: 张三 -> -"},
        {"name given", &unnamed, old, "用户名: - -> 张三"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeTerminalChanges(c.before, c.after, std::ref(gbk)), c.text) << c.what;
}

TEST(JournalText, BookChangesAndDownloads) {
    const DeviceTextDecoder gbk("GBK");
    using Side = BookChange::Side;
    // True with no name means the book was read and lacks the ID, shown as (无) or (已删除); false
    // means it could not be read, shown as ?.
    const Side none{true, std::nullopt};
    const Side unknown{false, std::nullopt};
    const struct {
        const char* what;
        // Equal known sides, as for ID 7, make no line, and a list of only such changes reads 无改动.
        // Two unknown sides are equal too but still get their line.
        std::vector<BookChange> changes;
        const char* text;
    } cases[] = {
        {"added", {{5, none, {true, Zhang}}}, "ID 5: (无) -> 张三"},
        {"edited, deleted, untouched",
         {{5, {true, Zhang}, {true, Li}}, {6, {true, "Bo"}, none}, {7, {true, "Cy"}, {true, "Cy"}}},
         "ID 5: 张三 -> 李四\nID 6: Bo -> (已删除)"},
        {"nothing changed", {{7, {true, "Cy"}, {true, "Cy"}}}, "无改动"},
        {"the book could not be read", {{8, unknown, unknown}}, "ID 8: ? -> ?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeBookChanges(c.changes, std::ref(gbk)), c.text) << c.what;
    EXPECT_EQ(describeDownload(12), "通讯录: 12 条");
    EXPECT_EQ(describeDownload(std::nullopt), "通讯录: ? 条");
}

} // namespace
