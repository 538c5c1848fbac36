#include "device/TextRules.h"
#include "device/api/records.h"
#include "device/ports/DeviceLink.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace qelvo;

namespace {

QByteArray gbk(const QString& s) {
    return text::toDevice(s);
}

TEST(Records, WireLayoutOfAddressWords) {
    // The address words hold network order: the first octet lies in the lowest byte.
    BsCfg cfg{};
    cfg.IpAddress = text::ipv4ToNetwork(0xC0A8010A);
    unsigned char bytes[sizeof cfg];
    std::memcpy(bytes, &cfg, sizeof cfg);
    EXPECT_EQ(bytes[24], 0xC0);
    EXPECT_EQ(bytes[25], 0xA8);
    EXPECT_EQ(bytes[26], 0x01);
    EXPECT_EQ(bytes[27], 0x0A);
    EXPECT_EQ(text::ipv4ToText(cfg.IpAddress), "192.168.1.10");
    EXPECT_EQ(text::ipv4ToHost(cfg.IpAddress), 0xC0A8010Au);
}

TEST(TextRules, RoundTripsThroughTheDeviceCharset) {
    struct Case {
        QString screen;
        int bytes;
    } cases[] = {
        {"Ada", 3},
        {QString::fromUtf8("张三"), 4},
        {QString::fromUtf8("前台收银员"), 10},
        {"", 0},
    };
    for (const auto& c : cases) {
        const QByteArray device = gbk(c.screen);
        EXPECT_EQ(device.size(), c.bytes) << c.screen.toStdString();
        EXPECT_EQ(text::fromDevice(device), c.screen);
    }
}

TEST(TextRules, UserNameBoundedCopyCutsAtCharacterBoundary) {
    char name[TERMINAL_USER_NAME_SIZE];
    std::memset(name, 'x', sizeof name);

    // Five Chinese characters take 10 bytes and fit the 11 text bytes whole.
    EXPECT_EQ(text::copyToDevice(name, sizeof name, QString::fromUtf8("前台收银员")), 10u);
    EXPECT_EQ(text::fromDevice(name, sizeof name), QString::fromUtf8("前台收银员"));
    EXPECT_EQ(name[10], '\0');
    EXPECT_EQ(name[11], '\0');

    // Six do not: the sixth would need bytes 10 and 11, so it is dropped whole, never halved.
    EXPECT_EQ(text::copyToDevice(name, sizeof name, QString::fromUtf8("前台收银员甲")), 10u);
    EXPECT_EQ(text::fromDevice(name, sizeof name), QString::fromUtf8("前台收银员"));

    // Mixed widths: 9 ASCII bytes, then a two-byte character that still fits, then one that does not.
    EXPECT_EQ(text::copyToDevice(name, sizeof name, QString::fromUtf8("abcdefghi张李")), 11u);
    EXPECT_EQ(text::fromDevice(name, sizeof name), QString::fromUtf8("abcdefghi张"));
}

TEST(TextRules, BoundedCopyNeverWritesPastTheBuffer) {
    char guard[40];
    std::memset(guard, 0x55, sizeof guard);
    text::copyToDevice(guard + 4, 20, QString(100, u'A'));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(guard[i], 0x55);
    for (int i = 24; i < 40; ++i)
        EXPECT_EQ(guard[i], 0x55);
    EXPECT_EQ(std::strlen(guard + 4), 19u);

    // 8-bit text longer than the buffer (a 25-byte GBK name into 20 bytes): cut at a boundary.
    const QByteArray longName = gbk(QString::fromUtf8("a前台收银员前台收银员前台")); // 1 + 24 bytes
    char out[PHONE_BOOK_NAME_SIZE];
    EXPECT_EQ(text::copyDeviceText(out, sizeof out, longName.constData(), longName.size() + 1), 19u);
    EXPECT_EQ(text::fromDevice(out, sizeof out), QString::fromUtf8("a前台收银员前台收银"));

    // Text exactly the buffer's size still leaves room for the terminating NUL.
    char exact[16];
    const char sixteen[] = "ABCDEFGHIJKLMNOP";
    EXPECT_LE(text::copyDeviceText(exact, sizeof exact, sixteen, 16), 15u);
    EXPECT_EQ(exact[15], '\0');
    EXPECT_EQ(QByteArray(exact, qstrnlen(exact, sizeof exact)), QByteArray("ABCDEFGHIJKLMNO"));
}

TEST(TextRules, SerialFromCellKeepsAtMost27Characters) {
    const QString serial27 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0";
    const QString serial30 = serial27 + "123";
    char serial[HW_SERIAL_SIZE];

    text::serialFromCell(serial27, serial);
    EXPECT_EQ(QByteArray(serial), serial27.toLatin1());
    text::serialFromCell(serial30, serial);
    EXPECT_EQ(QByteArray(serial), serial27.toLatin1());
    EXPECT_EQ(serial[27], '\0');
}

TEST(TextRules, InvalidDeviceBytesNeverCrash) {
    const char bytes[] = {'O', 'K', '\x81', '\xFF', '\xFE', 'Z', '\0'};
    const QString shown = text::fromDevice(bytes, sizeof bytes);
    EXPECT_TRUE(shown.startsWith("OK"));
    EXPECT_TRUE(shown.endsWith("Z"));
    EXPECT_TRUE(shown.contains(QChar(QChar::ReplacementCharacter)));

    // An unterminated buffer is read only up to its size.
    char unterminated[12];
    std::memset(unterminated, 'Q', sizeof unterminated);
    EXPECT_EQ(text::fromDevice(unterminated, sizeof unterminated), QString(12, u'Q'));
}

TEST(TextRules, LenientParse) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"42", 42},
        {"  7", 7},
        {"\t12", 12},
        {"\n 7", 7},
        {"12ab", 12},
        {"-5", -5},
        {"+8", 8},
        {"-", 0},
        {"0999", 999},
        {"4095", 4095},
        {"9999999999", 2147483647},
        {"-9999999999", -2147483647 - 1},
        {"１２", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::parseLenient(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(TextRules, StrictParse) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"", false, 0},
        {"  ", false, 0},
        {"55", true, 55},
        {" 55 ", true, 55},
        {"-1", true, -1},
        {"5a", false, 0},
        {"a5", false, 0},
        {"1.5", false, 0},
        {"+3", true, 3},
        {"--3", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"１２", false, 0},
        // Beyond the int range still a number, and beyond every bound.
        {"2147483647", true, INT_MAX},
        {"2147483648", true, INT_MAX},
        {"3000000000", true, INT_MAX},
        {"99999999999", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"-99999999999", true, INT_MIN},
        {"000000000000000000042", true, 42},
    };
    for (const auto& c : cases) {
        int value = 0;
        EXPECT_EQ(text::parseStrict(QString::fromUtf8(c.text), &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(TextRules, ConvertersFollowTheCharsetInForce) {
    // Each thread keeps its converters; switching the charset must switch them too, and a charset
    // whose 7-bit bytes are not ASCII gets no ASCII shortcut.
    const QByteArray gbkName = gbk(QString::fromUtf8("张三"));
    ASSERT_TRUE(text::setDeviceCharset("UTF-8"));
    EXPECT_EQ(text::fromDevice(QByteArray("\xE5\xBC\xA0")), QString::fromUtf8("张"));
    EXPECT_EQ(text::toDevice(QString::fromUtf8("张")), QByteArray("\xE5\xBC\xA0"));
    ASSERT_TRUE(text::setDeviceCharset("IBM037"));
    EXPECT_EQ(text::fromDevice(QByteArray("\xC1\xC2")), QStringLiteral("AB"));
    EXPECT_NE(text::fromDevice(QByteArray("AB")), QStringLiteral("AB"));
    ASSERT_TRUE(text::setDeviceCharset("GBK"));
    EXPECT_EQ(text::fromDevice(gbkName), QString::fromUtf8("张三"));
    EXPECT_EQ(text::fromDevice(QByteArray("SN0001")), QStringLiteral("SN0001"));
}

TEST(TextRules, UnknownCharsetIsRefused) {
    EXPECT_FALSE(text::setDeviceCharset("NO-SUCH-CHARSET"));
    EXPECT_EQ(text::deviceCharset(), "GBK");
}

} // namespace
