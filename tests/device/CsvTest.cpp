/*
 * Pins down the bytes csv::encode() writes and the variety of input csv::decode() accepts, then
 * the file calls. Written text is UTF-8 with a mark and CRLF ends, while reading also takes GBK,
 * other line ends and missing marks. guessEncoding() is checked on its own and also beside
 * decode(), which can be given an encoding outright. A failed decode is judged by its line number
 * and a fragment of its message.
 */
#include "device/Csv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qelvo;

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

// Keeps the cells and drops the line numbers, so a result can be compared with plain rows.
QList<QStringList> fields(const csv::ReadResult& r) {
    QList<QStringList> out;
    for (const csv::Record& record : r.records)
        out.append(record.fields);
    return out;
}

TEST(Csv, WritesUtf8WithMarkCrlfAndQuotesOnlyWhereNeeded) {
    // A comma, a quote or a line break in a cell brings on the quotes, and inner quotes are
    // doubled. The line break inside the cell stays a bare LF although records end in CRLF.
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
    // encode() puts an apostrophe before =1+1 and decode() must take it off again, yet '=kept' has
    // to keep the one it came with. The row of three empty cells must not be lost as a blank line.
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
    // Only a leading =, +, - or @ gets the apostrophe, so a=b stays as it is. In the first cell it
    // goes inside the quotes.
    const QByteArray bytes = csv::encode({{"=HYPERLINK(\"x\")", "+1", "-1", "@SUM(A1)", "12", "a=b"}});
    EXPECT_EQ(bytes, Bom + "\"'=HYPERLINK(\"\"x\"\")\",'+1,'-1,'@SUM(A1),12,a=b\r\n");
}

TEST(Csv, ReadsLineEndsMarksAndBlankLines) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // Used by the line-end cases, which differ in bytes but must all read as these two rows.
        // The quote cases bring their own.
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
        EXPECT_EQ(csv::guessEncoding(c.bytes), csv::Encoding::Utf8) << c.name;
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
    const QByteArray bytes("5,\xD5\xC5\xC8\xFD\r\n6,\xC7\xB0\xCC\xA8\r\n");
    // D5 opens a two-byte UTF-8 sequence that C5 cannot continue, so the bytes are not UTF-8.
    EXPECT_EQ(csv::guessEncoding(bytes), csv::Encoding::Gbk);
    const csv::ReadResult read = csv::decode(bytes);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(fields(read),
              (QList<QStringList>{{"5", QString::fromUtf8("张三")}, {"6", QString::fromUtf8("前台")}}));
}

TEST(Csv, TheMarkDecidesAndWithoutItValidUtf8IsTheGuess) {
    // "梅路" in GBK is valid UTF-8 ("÷·"): only the reader can tell, so it is a guess.
    EXPECT_EQ(csv::guessEncoding("5,\xC3\xB7\xC2\xB7\r\n"), csv::Encoding::Utf8);
    // E9 would need continuation bytes after it and finds an e. The literal is split there because
    // \xE9e would be read as one longer hex escape.
    EXPECT_EQ(csv::guessEncoding("5,Ren\xE9"
                                 "e\r\n"),
              csv::Encoding::Gbk);
    // The same bytes behind a mark count as UTF-8, since the mark outranks what follows it.
    EXPECT_EQ(csv::guessEncoding(Bom + "5,Ren\xE9"
                                       "e\r\n"),
              csv::Encoding::Utf8);
    // A given encoding overrides the guess, so the bytes guessed as UTF-8 above now read as GBK.
    const csv::ReadResult gbk = csv::decode("5,\xC3\xB7\xC2\xB7\r\n", csv::Encoding::Gbk);
    ASSERT_TRUE(gbk.ok);
    EXPECT_EQ(gbk.records.at(0).fields.at(1), QString::fromUtf8("梅路"));
}

TEST(Csv, RefusesBrokenFilesNamingTheLine) {
    struct Case {
        QByteArray bytes;
        csv::Encoding encoding;
        int line;
        const char* reason;
    } cases[] = {
        {"1,a\r\n2,\"open\r\n3,c\r\n", csv::Encoding::Utf8, 2, "引号没有结束"},
        {"1,a\r\n2,\"closed\"x\r\n", csv::Encoding::Utf8, 2, "引号之后"},
        {"1,\xFF\xFF\r\n", csv::Encoding::Gbk, 1, "不是 GBK 编码"},
        {Bom + "1,a\r\n2,b\n3,Ren\xE9"
               "e\r\n",
         csv::Encoding::Utf8, 3, "不是 UTF-8 编码"},
        {"1,a\r2,\xE5\xBC\r\n", csv::Encoding::Utf8, 2, "不是 UTF-8 编码"}, // cut short
        {QByteArray("1\0002,a\r\n", 7), csv::Encoding::Utf8, 1, "NUL"},
        {QByteArray("1,a\r\n2,\"b\r\nc\0\"\r\n", 16), csv::Encoding::Gbk, 3, "NUL"},
    };
    for (const Case& c : cases) {
        const csv::ReadResult read = csv::decode(c.bytes, c.encoding);
        EXPECT_FALSE(read.ok) << c.bytes.toStdString();
        EXPECT_EQ(read.errorLine, c.line) << c.bytes.toStdString();
        EXPECT_TRUE(read.error.contains(QString::fromUtf8(c.reason))) << read.error.toStdString();
    }
}

TEST(Csv, FilesRoundTripAndAnUnwritablePathSaysWhy) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    QString error;
    ASSERT_TRUE(csv::writeFile(path, {{"1", QString::fromUtf8("张三")}}, &error));
    QByteArray bytes;
    ASSERT_TRUE(csv::readFile(path, 100, &bytes, &error));
    EXPECT_EQ(fields(csv::decode(bytes)), (QList<QStringList>{{"1", QString::fromUtf8("张三")}}));
    // One byte less than was just read must be refused outright, not cut to fit.
    EXPECT_FALSE(csv::readFile(path, bytes.size() - 1, &bytes, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8("文件超过"))) << error.toStdString();

    // The folder does not exist in the new temporary directory, and writeFile() is expected to
    // fail rather than create it.
    EXPECT_FALSE(csv::writeFile(dir.filePath("missing/out.csv"), {{"1"}}, &error));
    EXPECT_FALSE(error.isEmpty());
    // Emptied so that the last check sees a message from readFile(), not the one writeFile() left.
    error.clear();
    EXPECT_FALSE(csv::readFile(dir.filePath("missing.csv"), 100, &bytes, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
