#include "Csv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qelvo;

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

QList<QStringList> fields(const csv::ReadResult& r) {
    QList<QStringList> out;
    for (const csv::Record& record : r.records)
        out.append(record.fields);
    return out;
}

TEST(Csv, WritesUtf8WithMarkCrlfAndQuotesOnlyWhereNeeded) {
    const QByteArray bytes = csv::encode({{"ID", QString::fromUtf8("用户名")},
                                          {"7", "a,b"},
                                          {"8", "say \"hi\""},
                                          {"9", "two\nlines"},
                                          {"10", ""}});
    EXPECT_EQ(bytes, Bom + QByteArray("ID,\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D\r\n"
                                      "7,\"a,b\"\r\n"
                                      "8,\"say \"\"hi\"\"\"\r\n"
                                      "9,\"two\nlines\"\r\n"
                                      "10,\r\n"));
}

TEST(Csv, RoundTripsAwkwardCells) {
    const QList<QStringList> rows = {
        {"", "", ""},
        {QString::fromUtf8("张三"), "\"", ",\r\n,"},
        {"=1+1", "-5", "@x", "+", "'=kept'", "''=x", "'plain"},
        {" spaced ", "tab\there"},
        {"a\rb", "c"},
    };
    const csv::ReadResult read = csv::decode(csv::encode(rows));
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(fields(read), rows);
}

TEST(Csv, FormulaCellsAreShownAsTextBySpreadsheets) {
    const QByteArray bytes = csv::encode({{"=HYPERLINK(\"x\")", "+1", "-1", "@SUM(A1)", "12", "a=b"}});
    EXPECT_EQ(bytes, Bom + "\"'=HYPERLINK(\"\"x\"\")\",'+1,'-1,'@SUM(A1),12,a=b\r\n");
}

TEST(Csv, ReadsLineEndsMarksAndBlankLines) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<QStringList> rows = {{"1", "a"}, {"2", "b"}};
    } cases[] = {
        {"crlf with mark", Bom + "1,a\r\n2,b\r\n"},
        {"lf without mark", "1,a\n2,b"},
        {"lone cr", "1,a\r2,b\r"},
        {"blank lines", "\r\n1,a\r\n\r\n\n2,b\r\n\r\n"},
        // A quote inside an unquoted field is a character like any other, and opens nothing.
        {"quote inside a field", "a,b\"c,d", {{"a", "b\"c", "d"}}},
        {"one stray quote", "1,5\" screen\r\n2,b\r\n", {{"1", "5\" screen"}, {"2", "b"}}},
    };
    for (const Case& c : cases) {
        const csv::ReadResult read = csv::decode(c.bytes);
        ASSERT_TRUE(read.ok) << c.name;
        EXPECT_EQ(fields(read), c.rows) << c.name;
        EXPECT_EQ(read.encoding, csv::Encoding::Utf8) << c.name;
    }
}

TEST(Csv, RecordsKnowTheLineTheyStartOn) {
    const csv::ReadResult read = csv::decode("h1,h2\r\n\r\n1,\"two\r\nlines\"\r\n3,c\r\n");
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.records.size(), 3);
    EXPECT_EQ(read.records[0].line, 1);
    EXPECT_EQ(read.records[1].line, 3);
    EXPECT_EQ(read.records[1].fields.at(1), "two\r\nlines");
    EXPECT_EQ(read.records[2].line, 5);
}

TEST(Csv, FallsBackToGbkWhenTheFileIsNotUtf8) {
    // "张三" and "前台" in GBK.
    const csv::ReadResult read = csv::decode("5,\xD5\xC5\xC8\xFD\r\n6,\xC7\xB0\xCC\xA8\r\n");
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.encoding, csv::Encoding::Gbk);
    EXPECT_EQ(fields(read),
              (QList<QStringList>{{"5", QString::fromUtf8("张三")}, {"6", QString::fromUtf8("前台")}}));
}

TEST(Csv, RefusesBrokenFilesNamingTheLine) {
    struct Case {
        QByteArray bytes;
        int line;
    } cases[] = {
        {"1,a\r\n2,\"open\r\n3,c\r\n", 2},
        {"1,a\r\n2,\"closed\"x\r\n", 2},
        {"1,\xFF\xFF\r\n", 0}, // neither UTF-8 nor GBK
    };
    for (const Case& c : cases) {
        const csv::ReadResult read = csv::decode(c.bytes);
        EXPECT_FALSE(read.ok) << c.bytes.toStdString();
        EXPECT_EQ(read.errorLine, c.line) << c.bytes.toStdString();
        EXPECT_FALSE(read.error.isEmpty());
    }
}

TEST(Csv, FilesRoundTripAndAnUnwritablePathSaysWhy) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    QString error;
    ASSERT_TRUE(csv::writeFile(path, {{"1", QString::fromUtf8("张三")}}, &error));
    EXPECT_EQ(fields(csv::readFile(path)), (QList<QStringList>{{"1", QString::fromUtf8("张三")}}));

    EXPECT_FALSE(csv::writeFile(dir.filePath("missing/out.csv"), {{"1"}}, &error));
    EXPECT_FALSE(error.isEmpty());
    const csv::ReadResult missing = csv::readFile(dir.filePath("missing.csv"));
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.isEmpty());
}

} // namespace
