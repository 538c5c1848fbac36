/*
 * Checks that the phone book survives a trip through a CSV file and that a bad file changes
 * nothing. Entries are set as raw bytes in the fake device's map, exported by PhoneBook, read back
 * and planned, and the plan is then imported into the same fake. Results are compared as stored
 * bytes, because the text read from them can hide a changed code. The device charset is shared by
 * the whole process, so the test that changes it has to put GBK back for the tests after it.
 */
#include "device/TextRules.h"
#include "phonebook/PhoneBook.h"
#include "tests/support/FakeKvDevice.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace qelvo;

namespace {

// Lets a test spell a name as a UTF-8 literal and still compare it with the bytes the device
// stores.
QByteArray gbk(const char* utf8) {
    return text::toDevice(QString::fromUtf8(utf8));
}

// GoogleTest builds a new fixture for each test, so the folder, the fake and the file counter
// start afresh each time.
class PhoneBookCsvTest : public ::testing::Test {
protected:
    // The counter gives each call its own name, so a test can write several files. The QFile
    // closes on return, which flushes the bytes before the caller opens the path.
    QString write(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("in%1.csv").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Counts deletes as well as inserts: a replaced entry that was put back would leave the map
    // looking untouched.
    int dbWrites() const { return device.count("dbInsertPhoneBook") + device.count("dbDeletePhoneBook"); }
    // The import as the window runs it, its preview answered "导入" in the encoding it opens on.
    PhoneBookImportResult importPhoneBook(const QString& path) {
        const PhoneBookImportSource source = book.readImport(path);
        // A file or a book that could not be read ends here, before a plan exists, with 0 entries
        // imported.
        if (!source.refusal.isEmpty())
            return {false, 0, source.refusal};
        // The plan is made against the book as it was read together with the file, and the import
        // gets that same plan, as it does after the preview.
        return book.import(openingPlan(source.bytes, source.current), nullptr);
    }
    std::map<int, QByteArray> exportAndImportIntoAnEmptyBook() {
        const QString path = dir.filePath(QStringLiteral("out%1.csv").arg(++files));
        QString error;
        EXPECT_TRUE(book.exportTo(path, &error)) << error.toStdString();
        // With the map emptied, whatever it holds afterwards can only have come from the file.
        device.phoneBook.clear();
        const PhoneBookImportResult result = importPhoneBook(path);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return device.phoneBook;
    }

    QTemporaryDir dir;
    int files = 0;
    test::FakeKvDevice device;
    // Built from device, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    PhoneBook book{device};
};

TEST_F(PhoneBookCsvTest, ExportThenImportGivesBackTheSameGbkBook) {
    // The IDs have gaps, so a trip that numbered entries by position would fail, and the last name
    // starts with a sign that a spreadsheet takes for a formula.
    device.phoneBook = {{5, gbk("张三")}, {7, "Ada"}, {12, gbk("前台收银员")}, {30, gbk("=厨房")}};
    const std::map<int, QByteArray> original = device.phoneBook;
    const QString path = dir.filePath("book.csv");
    QString error;
    ASSERT_TRUE(book.exportTo(path, &error)) << error.toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The formula name is written with an apostrophe in front. The import below must take that
    // apostrophe off again, or entry 30 comes back one byte longer.
    EXPECT_EQ(
        QString::fromUtf8(file.readAll()),
        QString::fromUtf8("\xEF\xBB\xBFID,用户名\r\n5,张三\r\n7,Ada\r\n12,前台收银员\r\n30,'=厨房\r\n"));

    device.phoneBook.clear();
    const PhoneBookImportResult result = importPhoneBook(path);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.imported, 4);
    EXPECT_EQ(device.phoneBook, original);
}

TEST_F(PhoneBookCsvTest, GbkFileReplacesItsIdsAndKeepsTheOthers) {
    device.phoneBook = {{3, gbk("老王")}, {5, "old"}};
    // ID 5 is in the book with another name and is replaced, 8 is new, and 3 is not in the file
    // and stays: hence 1 added, 1 replaced and 0 unchanged in the message.
    const QString path = write(gbk("ID,用户名\r\n5,张三\r\n8,李四\r\n"));
    const PhoneBookImportResult result = importPhoneBook(path);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.message, QString::fromUtf8("已导入通讯录：新增 1 条，替换 1 条，0 条不变。"));
    EXPECT_EQ(device.phoneBook,
              (std::map<int, QByteArray>{{3, gbk("老王")}, {5, gbk("张三")}, {8, gbk("李四")}}));
}

TEST_F(PhoneBookCsvTest, ABadLineRefusesTheFileAndNamesIt) {
    const struct Case {
        // The NUL case gives its length, 12, because a plain literal would be cut at the NUL. The
        // split literal in the case after it keeps the hex escape from swallowing the letter e.
        QByteArray bytes;
        int line;
        // Only a part of the message. The length limit applies to device bytes, not characters:
        // ten Chinese characters of two GBK bytes each make 20, one more than the 19 allowed.
        const char* reason;
    } cases[] = {
        {"1,a\r\n0,b\r\n", 2, "ID“0”不是 1 到 999 之间的整数"},
        {"1,a\r\n1000,b\r\n", 2, "ID“1000”不是"},
        {"1,a\r\nabc,b\r\n", 2, "ID“abc”不是"},
        {"1,a\r\n2.5,b\r\n", 2, "ID“2.5”不是"},
        {"ID,用户名\r\n1,a\r\n\r\n1,b\r\n", 4, "ID 1 与第 2 行重复"},
        {"1,一二三四五六七八九十\r\n", 1, "超过 19 字节"},
        {"1,\xF0\x9F\x98\x80\r\n", 1, "无法表示的字符"},
        {QByteArray("1,a\r\n1\0002,b\r\n", 12), 2, "NUL"},
        {"\xEF\xBB\xBFID,用户名\r\n5,张三\r\n6,Ren\xE9"
         "e\r\n",
         3, "有不是 UTF-8 编码的字节"},
        {"1,\xFF\xFF\r\n", 1, "有不是 GBK 编码的字节"},
        {"1\r\n", 1, "缺少用户名"},
        {"1,a,b\r\n", 1, "只能有 ID 和用户名两列"},
        {"1,a\r\n2,\"open\r\n", 2, "引号没有结束"},
    };
    for (const Case& c : cases) {
        // As the file reads in the encoding it is guessed to be in.
        const PhoneBookImportPlan plan =
            planPhoneBookImport(c.bytes, csv::guessEncoding(c.bytes), {{900, "keep"}});
        // The cases share the same assertion lines, so the start of the bytes tells which one
        // failed.
        const std::string label = c.bytes.left(40).toStdString();
        EXPECT_FALSE(plan.ok) << label;
        // Good lines ahead of the bad one must not stay in the plan, or a caller could import half
        // a file.
        EXPECT_TRUE(plan.rows.empty()) << label;
        EXPECT_TRUE(plan.refusal().startsWith(QStringLiteral("第 %1 行：").arg(c.line)))
            << plan.refusal().toStdString();
        EXPECT_TRUE(plan.refusal().contains(QString::fromUtf8(c.reason))) << plan.refusal().toStdString();
    }
    // Refused in every encoding it may be read in, it is refused whole and nothing is written.
    device.phoneBook = {{900, "keep"}};
    const PhoneBookImportResult result = importPhoneBook(write("1,a\r\n1000,b\r\n"));
    EXPECT_EQ(result.message,
              QString::fromUtf8(
                  "通讯录导入失败：第 2 行：ID“1000”不是 1 到 999 之间的整数。\n通讯录没有任何改动。"));
    EXPECT_EQ(device.phoneBook, (std::map<int, QByteArray>{{900, "keep"}}));
    EXPECT_EQ(dbWrites(), 0);
}

TEST_F(PhoneBookCsvTest, EveryBookTheConsoleHoldsComesBackByteForByte) {
    // 45 entries (only the download stops at 40), names as devices send them: control bytes,
    // spreadsheet formula leads, quotes, apostrophes, an empty name, the longest name.
    for (int id = 1; id <= 40; ++id)
        device.phoneBook[id] = gbk("桌") + QByteArray::number(id);
    // The line feed and carriage return belong to the name and must not end its row when the file
    // is read.
    device.phoneBook[41] = "a\tb\nc\rd";
    device.phoneBook[42] = "\t\x01\x1F\x7F";
    // This name already starts with an apostrophe and an equals sign, which is how the export
    // writes a guarded formula name, so the import has to tell a stored apostrophe from an added
    // one.
    device.phoneBook[43] = "'=x\",\"y\r\n";
    // An empty name is still an entry. Only a line without a name column is refused, as the
    // bad-line cases show.
    device.phoneBook[44] = "";
    // Nine characters of two bytes and one digit make exactly 19 bytes, the longest name, stored
    // under the highest ID.
    device.phoneBook[999] = gbk("一二三四五六七八九") + "0";
    const std::map<int, QByteArray> original = device.phoneBook;
    EXPECT_EQ(exportAndImportIntoAnEmptyBook(), original);

    // Into the book it came from it changes nothing, and says what the download will need.
    const QString path = dir.filePath("again.csv");
    QString error;
    ASSERT_TRUE(book.exportTo(path, &error));
    const PhoneBookImportSource source = book.readImport(path);
    const PhoneBookImportPlan plan = openingPlan(source.bytes, source.current);
    ASSERT_TRUE(plan.ok) << plan.refusal().toStdString();
    // The helper has just restored the book, so all 45 rows match what is stored and none counts
    // as added or replaced.
    EXPECT_EQ(plan.unchanged, 45);
    EXPECT_EQ(plan.total, 45);
    EXPECT_TRUE(plan.summary().contains(QString::fromUtf8("导入后通讯录共 45 条；下载到手持机时最多 40 条")));
    const PhoneBookImportResult result = book.import(plan, nullptr);
    EXPECT_EQ(result.message, QString::fromUtf8("通讯录没有改动：文件中的 45 条与通讯录中的相同。\n"
                                                "通讯录现有 45 条；下载到手持机时最多 40 条。"));
    EXPECT_EQ(device.phoneBook, original);
}

TEST_F(PhoneBookCsvTest, BytesThatAreNoTextStopTheExportNamingTheEntries) {
    // The byte FF does not occur in GBK, so entries 5 and 9 cannot be turned into text and back.
    // Entry 3 is readable and must not be named.
    device.phoneBook = {{3, gbk("老王")}, {5, "a\xFF"}, {9, "\xFF\xFE"}};
    const QString path = dir.filePath("book.csv");
    QString error;
    EXPECT_FALSE(book.exportTo(path, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8("无法原样写入文件：ID 5、ID 9。"))) << error.toStdString();
    // A refused export leaves no file, not even a partial one that could later be imported as the
    // whole book.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(PhoneBookCsvTest, Big5CodesWithTheSameTextKeepTheirBytes) {
    ASSERT_TRUE(text::setDeviceCharset("BIG5"));
    // Used as a scope guard: the deleter puts GBK back even when an ASSERT leaves the test early.
    // It ignores its argument, but unique_ptr runs it only for a non-null pointer, hence this.
    const std::unique_ptr<void, void (*)(void*)> restore(this, [](void*) { text::setDeviceCharset("GBK"); });
    // a2cc and a451 both read as 十, f9f9 and a2a4 as ═: the text alone cannot say which was stored.
    device.phoneBook = {{1, "\xA2\xCC"}, {2, "\xF9\xF9"}, {3, "\xA4\x51"}};
    const std::map<int, QByteArray> original = device.phoneBook;
    const QString path = dir.filePath("big5.csv");
    QString error;
    ASSERT_TRUE(book.exportTo(path, &error)) << error.toStdString();
    const PhoneBookImportResult result = importPhoneBook(path);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    // Entries 1 and 3 read as the same text, so only a comparison of bytes shows whether each got
    // its own code back.
    EXPECT_EQ(device.phoneBook, original);
}

TEST_F(PhoneBookCsvTest, ThePlanSaysWhatTheImportDoes) {
    // Against the file below, 5 changes its name, 8 is the same and 12 is missing here, while 3
    // and 9 are not in the file: the two entries that the summary says are kept.
    device.phoneBook = {{3, gbk("老王")}, {5, "old"}, {8, gbk("李四")}, {9, "x"}};
    const QString path = write(gbk("5,张三\r\n8,李四\r\n12,新人\r\n"));
    const PhoneBookImportSource source = book.readImport(path);
    const PhoneBookImportPlan plan = openingPlan(source.bytes, source.current);
    ASSERT_TRUE(plan.ok);
    // The first name's bytes are not valid UTF-8 and there is no byte order mark, so the plan has
    // to open on GBK.
    EXPECT_EQ(plan.encoding, csv::Encoding::Gbk);
    EXPECT_EQ(plan.summary(),
              QString::fromUtf8("将新增 1 条，替换 1 条，1 条不变；通讯录中文件没有的 2 条保留，不删除。"));
    ASSERT_EQ(plan.rows.size(), 3u);
    EXPECT_EQ(plan.rows[0].kind, PhoneBookImportRow::Kind::Replaced);
    EXPECT_EQ(plan.rows[1].kind, PhoneBookImportRow::Kind::Unchanged);
    EXPECT_EQ(plan.rows[2].kind, PhoneBookImportRow::Kind::Added);
    EXPECT_EQ(plan.rows[2].entry, (PhoneBookEntry{12, gbk("新人")}));
    EXPECT_EQ(dbWrites(), 0); // nothing is stored before the plan is
}

TEST_F(PhoneBookCsvTest, FilesThatAreNoPhoneBookAreRefusedWhole) {
    EXPECT_TRUE(
        importPhoneBook(write("ID,用户名\r\n")).message.contains(QString::fromUtf8("没有通讯录条目")));
    EXPECT_FALSE(importPhoneBook(dir.filePath("missing.csv")).ok);
    // One byte over the limit is enough to be refused.
    EXPECT_FALSE(importPhoneBook(write(QByteArray(PhoneBookCsvMaxBytes + 1, 'x'))).ok);
    // Set last, because the fake stays broken from here on and would hide the reasons checked
    // above.
    device.phoneBookBroken = true;
    EXPECT_TRUE(importPhoneBook(write("1,a\r\n")).message.contains(QString::fromUtf8("数据库")));
    EXPECT_EQ(dbWrites(), 0);
}

} // namespace
