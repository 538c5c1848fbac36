#include "venue/PhoneBookBlock.h"
#include "tests/support/FakeKvDevice.h"
#include "venue/DownloadSequence.h"

#include <gtest/gtest.h>

#include <string>

using qelvo::PackProblem;
using qelvo::PhoneBookBlock;
using qelvo::PhoneBookEntry;

namespace {

std::string text(const PhoneBookBlock& block) {
    return std::string(block.bytes, block.textLength());
}

// The block must be its text, then nothing but zeros to byte 159.
void expectBlock(const PhoneBookBlock& block, const std::string& expected) {
    ASSERT_LE(expected.size(), 159u);
    EXPECT_EQ(text(block), expected);
    for (std::size_t i = expected.size(); i < sizeof block.bytes; ++i)
        ASSERT_EQ(block.bytes[i], '\0') << "byte " << i;
}

std::vector<PhoneBookEntry> numbered(int count, const QByteArray& name = "N") {
    std::vector<PhoneBookEntry> entries;
    for (int i = 1; i <= count; ++i)
        entries.push_back({i, name + QByteArray::number(i)});
    return entries;
}

std::string lines(int from, int to, const std::string& name = "N") {
    std::string out;
    for (int i = from; i <= to; ++i)
        out += std::to_string(i) + ":" + name + std::to_string(i) + "\n";
    return out;
}

} // namespace

TEST(PhoneBookBlock, ExamplesGiveTheExactBytes) {
    auto two = qelvo::packPhoneBook({{5, "A1"}, {12, "B"}});
    ASSERT_FALSE(two.problem);
    const std::string expected("\x35\x3A\x41\x31\x0A\x31\x32\x3A\x42\x0A", 10);
    expectBlock(two.blocks[0], expected);
    for (int k = 1; k < 4; ++k)
        expectBlock(two.blocks[k], "");

    auto one = qelvo::packPhoneBook({{7, "Q"}});
    ASSERT_FALSE(one.problem);
    expectBlock(one.blocks[0], std::string("\x37\x3A\x51\x0A", 4));
    for (int k = 1; k < 4; ++k)
        expectBlock(one.blocks[k], "");
}

TEST(PhoneBookBlock, TenEntriesToABlockInDatabaseOrder) {
    struct Case {
        int entries;
        std::string block[4];
    };
    const Case cases[] = {
        {10, {lines(1, 10), "", "", ""}},
        {11, {lines(1, 10), lines(11, 11), "", ""}},
        {40, {lines(1, 10), lines(11, 20), lines(21, 30), lines(31, 40)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        auto packed = qelvo::packPhoneBook(numbered(c.entries));
        ASSERT_FALSE(packed.problem);
        for (int k = 0; k < 4; ++k)
            expectBlock(packed.blocks[k], c.block[k]);
    }

    // The database's order is kept, not the IDs' order.
    auto unsorted = qelvo::packPhoneBook({{30, "Z"}, {4, "Y"}});
    expectBlock(unsorted.blocks[0], "30:Z\n4:Y\n");
    // Names are device bytes, copied as they are.
    auto gbk = qelvo::packPhoneBook({{9, QByteArray("\xD5\xC5\xC8\xFD")}});
    expectBlock(gbk.blocks[0], "9:\xD5\xC5\xC8\xFD\n");
    // A name ends at its first NUL: one that starts with it leaves "7:", and the next line stays.
    auto nul = qelvo::packPhoneBook({{7, QByteArray("\0hidden", 7)}, {8, "B"}});
    expectBlock(nul.blocks[0], "7:\n8:B\n");
}

TEST(PhoneBookBlock, ABookThatCannotBeSentWholeIsRefused) {
    // 41 entries: the 41st would be dropped.
    auto tooMany = qelvo::packPhoneBook(numbered(41));
    ASSERT_TRUE(tooMany.problem);
    EXPECT_EQ(tooMany.problem->kind, PackProblem::Kind::TooManyEntries);
    EXPECT_EQ(tooMany.problem->entryNumber, 41);
    EXPECT_EQ(tooMany.problem->entry, (PhoneBookEntry{41, "N41"}));

    // Ten three-digit IDs with 11-byte names need 160 bytes of text; the tenth does not fit.
    std::vector<PhoneBookEntry> wide;
    for (int i = 0; i < 10; ++i)
        wide.push_back({900 + i, "Table-Elev" + QByteArray::number(i)});
    auto overflow = qelvo::packPhoneBook(wide);
    ASSERT_TRUE(overflow.problem);
    EXPECT_EQ(overflow.problem->kind, PackProblem::Kind::LineTooLong);
    EXPECT_EQ(overflow.problem->entryNumber, 10);
    EXPECT_EQ(overflow.problem->entry.id, 909);

    // One byte less, exactly 159 bytes of text, fits with its NUL as byte 159.
    wide.back().name.chop(1);
    auto exact = qelvo::packPhoneBook(wide);
    ASSERT_FALSE(exact.problem);
    EXPECT_EQ(exact.blocks[0].textLength(), 159u);

    // The refusal names the entry, so the operator knows which name to shorten.
    const QString message = qelvo::DownloadSequence::refusalTextFor(*overflow.problem);
    EXPECT_TRUE(message.contains(QStringLiteral("第10条"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("909")));
    EXPECT_TRUE(message.contains(QStringLiteral("Table-Elev9")));
    EXPECT_TRUE(qelvo::DownloadSequence::refusalTextFor(*tooMany.problem).contains(QStringLiteral("第41条")));
}

TEST(PhoneBookBlock, CrcCoversEachBlocksTextOnly) {
    qelvo::test::FakeKvDevice device;
    auto packed = qelvo::packPhoneBook(numbered(11));
    const auto crcs = qelvo::blockCrcs(device, packed.blocks);
    const std::string first = lines(1, 10);
    const std::string second = lines(11, 11);
    EXPECT_EQ(crcs[0], qelvo::test::crc16CcittFalse(reinterpret_cast<const unsigned char*>(first.data()),
                                                    static_cast<int>(first.size())));
    EXPECT_EQ(crcs[1], qelvo::test::crc16CcittFalse(reinterpret_cast<const unsigned char*>(second.data()),
                                                    static_cast<int>(second.size())));
    // Empty blocks are the CRC of zero bytes, not of the 160 zeros sent.
    EXPECT_EQ(crcs[2], qelvo::test::crc16CcittFalse(nullptr, 0));
    EXPECT_EQ(crcs[3], crcs[2]);
    EXPECT_NE(crcs[0], crcs[1]);
}
