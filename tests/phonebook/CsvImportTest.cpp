#include "FakeKvDevice.h"
#include "PhoneBookCsv.h"
#include "TextRules.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qelvo;

namespace {

QByteArray gbk(const char* utf8) {
    return text::toDevice(QString::fromUtf8(utf8));
}

class PhoneBookCsvTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("in%1.csv").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    int dbWrites() const { return device.count("dbInsertPhoneBook") + device.count("dbDeletePhoneBook"); }

    QTemporaryDir dir;
    int files = 0;
    test::FakeKvDevice device;
};

TEST_F(PhoneBookCsvTest, ExportThenImportGivesBackTheSameGbkBook) {
    device.phoneBook = {{5, gbk("张三")}, {7, "Ada"}, {12, gbk("前台收银员")}, {30, gbk("=厨房")}};
    const std::map<int, QByteArray> original = device.phoneBook;
    const QString path = dir.filePath("book.csv");
    QString error;
    ASSERT_TRUE(exportPhoneBook(device, path, &error)) << error.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        QString::fromUtf8(file.readAll()),
        QString::fromUtf8("\xEF\xBB\xBFID,用户名\r\n5,张三\r\n7,Ada\r\n12,前台收银员\r\n30,'=厨房\r\n"));

    device.phoneBook.clear();
    const PhoneBookImportResult result = importPhoneBook(device, path, nullptr);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.imported, 4);
    EXPECT_EQ(device.phoneBook, original);
}

TEST_F(PhoneBookCsvTest, GbkFileReplacesItsIdsAndKeepsTheOthers) {
    device.phoneBook = {{3, gbk("老王")}, {5, "old"}};
    const QString path = write(gbk("ID,用户名\r\n5,张三\r\n8,李四\r\n"));
    const PhoneBookImportResult result = importPhoneBook(device, path, nullptr);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QString::fromUtf8("已导入 2 条通讯录。"));
    EXPECT_EQ(device.phoneBook,
              (std::map<int, QByteArray>{{3, gbk("老王")}, {5, gbk("张三")}, {8, gbk("李四")}}));
}

TEST_F(PhoneBookCsvTest, ABadLineRefusesTheWholeFileAndNamesIt) {
    QByteArray fortyOne;
    for (int id = 1; id <= 41; ++id)
        fortyOne += QByteArray::number(id) + ",n\r\n";
    const struct Case {
        QByteArray bytes;
        int line;
        const char* reason;
    } cases[] = {
        {"1,a\r\n0,b\r\n", 2, "ID“0”不是 1 到 999 之间的整数"},
        {"1,a\r\n1000,b\r\n", 2, "ID“1000”不是"},
        {"1,a\r\nabc,b\r\n", 2, "ID“abc”不是"},
        {"1,a\r\n2.5,b\r\n", 2, "ID“2.5”不是"},
        {"ID,用户名\r\n1,a\r\n\r\n1,b\r\n", 4, "ID 1 与第 2 行重复"},
        {"1,一二三四五六七八九十\r\n", 1, "超过 19 字节"},
        {"1,\xF0\x9F\x98\x80\r\n", 1, "无法表示的字符"},
        {"1,\"a\nb\"\r\n", 1, "控制字符"},
        {"1\r\n", 1, "缺少用户名"},
        {"1,a,b\r\n", 1, "只能有 ID 和用户名两列"},
        {fortyOne, 40, "超过 40 条"},
        {"1,a\r\n2,\"open\r\n", 2, "引号没有结束"},
    };
    for (const Case& c : cases) {
        device.phoneBook = {{900, "keep"}};
        device.calls.clear();
        const PhoneBookImportResult result = importPhoneBook(device, write(c.bytes), nullptr);
        const std::string label = c.bytes.left(40).toStdString();
        EXPECT_FALSE(result.ok) << label;
        EXPECT_TRUE(result.message.contains(QStringLiteral("第 %1 行").arg(c.line)))
            << result.message.toStdString();
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.reason))) << result.message.toStdString();
        EXPECT_EQ(device.phoneBook, (std::map<int, QByteArray>{{900, "keep"}})) << label;
        EXPECT_EQ(dbWrites(), 0) << label;
    }
}

TEST_F(PhoneBookCsvTest, TheMergeCountsTheEntriesAlreadyThere) {
    for (int id = 1; id <= 39; ++id)
        device.phoneBook[id] = "n";
    // Replacing existing IDs adds nothing; the second new ID is the 41st entry.
    const PhoneBookImportResult result = importPhoneBook(device, write("1,x\r\n100,y\r\n101,z\r\n"), nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.contains(QString::fromUtf8("第 3 行：导入后通讯录将超过 40 条")))
        << result.message.toStdString();
    EXPECT_EQ(dbWrites(), 0);
}

TEST_F(PhoneBookCsvTest, FilesThatAreNoPhoneBookAreRefusedWhole) {
    EXPECT_TRUE(importPhoneBook(device, write("ID,用户名\r\n"), nullptr)
                    .message.contains(QString::fromUtf8("没有通讯录条目")));
    EXPECT_FALSE(importPhoneBook(device, dir.filePath("missing.csv"), nullptr).ok);
    EXPECT_FALSE(importPhoneBook(device, write(QByteArray(PhoneBookCsvMaxBytes + 1, 'x')), nullptr).ok);
    device.phoneBookBroken = true;
    EXPECT_TRUE(
        importPhoneBook(device, write("1,a\r\n"), nullptr).message.contains(QString::fromUtf8("数据库")));
    EXPECT_EQ(dbWrites(), 0);
}

} // namespace
