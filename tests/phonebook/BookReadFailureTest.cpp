/*
 * Checks that a phone book whose read breaks off is neither exported nor imported into. Each case
 * gives the fake device three entries and the number it delivers before the read fails, then calls
 * PhoneBook on top of it. The outcome is judged by the reported text, the files on disk and what
 * the device holds afterwards.
 */
#include "phonebook/PhoneBook.h"
#include "tests/support/FakeKvDevice.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qelvo;

namespace {

// A book of three entries whose read fails after delivering `GetParam()` of them.
class BookReadFailureTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        device.phoneBook = {{1, "A"}, {2, "B"}, {3, "C"}};
        device.failReadAfter = GetParam();
    }

    QTemporaryDir dir;
    test::FakeKvDevice device;
    PhoneBook book{device};
};

TEST_P(BookReadFailureTest, ExportWritesNothingAndSaysWhy) {
    const QString path = dir.filePath("book.csv");
    QString error;
    EXPECT_FALSE(book.exportTo(path, &error));
    EXPECT_EQ(error, QString::fromUtf8("通讯录读取失败，文件未写入。\n原因：disk I/O error"));
    EXPECT_FALSE(QFile::exists(path));

    // A file already there is left as it was.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("9,Z\r\n");
    old.close();
    EXPECT_FALSE(book.exportTo(path, &error));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("9,Z\r\n"));
}

TEST_P(BookReadFailureTest, ImportIsRefusedWithTheReasonAndChangesNothing) {
    const QString path = dir.filePath("in.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("4,D\r\n");
    file.close();
    const auto before = device.phoneBook;
    const PhoneBookImportSource source = book.readImport(path);
    EXPECT_EQ(source.refusal,
              QString::fromUtf8("通讯录导入失败：通讯录读取失败（disk I/O error）。\n通讯录没有任何改动。"));
    EXPECT_EQ(device.phoneBook, before);
    // Equal contents could also come from a change that was made and taken back, so the write
    // calls are counted too.
    EXPECT_EQ(device.count("dbInsertPhoneBook") + device.count("dbDeletePhoneBook"), 0);
}

// With 0 nothing arrives before the error; with 2 of 3 there is a partial book that must not pass
// for a whole one.
INSTANTIATE_TEST_SUITE_P(FirstEntryOrHalfWay, BookReadFailureTest, ::testing::Values(0, 2));

} // namespace
