// An import pointed at something that is no file: refused at once, naming the file and why, and
// the book untouched. A FIFO without a writer must not hang the window; a link to /dev/zero must not
// fill the memory.

#include "phonebook/PhoneBook.h"
#include "tests/support/FakeKvDevice.h"
#include "venue/PhoneBookCsv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qelvo;

namespace {

TEST(PhoneBookImportFile, WhatIsNoRegularFileWithinTheLimitIsRefusedNamingTheFile) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath("zero.csv");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString folder = dir.filePath("folder.csv");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString large = dir.filePath("large.csv");
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(PhoneBookCsvMaxBytes, '\n') + "1,x\r\n");
    }
    const struct {
        const char* what;
        QString path;
        const char* reason;
    } cases[] = {
        {"a FIFO without a writer", fifo, "命名管道"},
        {"a link to /dev/zero", zero, "设备文件"},
        {"a folder", folder, "文件夹"},
        {"larger than the limit", large, "文件超过 1 MiB"},
    };
    for (const auto& c : cases) {
        test::FakeKvDevice device;
        device.phoneBook = {{5, "keep"}};
        PhoneBook book(device);
        const PhoneBookImportSource source = book.readImport(c.path);
        EXPECT_TRUE(source.bytes.isEmpty()) << c.what;
        EXPECT_TRUE(source.refusal.contains(c.path)) << c.what << ": " << source.refusal.toStdString();
        EXPECT_TRUE(source.refusal.contains(QString::fromUtf8(c.reason)))
            << c.what << ": " << source.refusal.toStdString();
        EXPECT_EQ(device.count("dbInsertPhoneBook") + device.count("dbDeletePhoneBook"), 0) << c.what;
        EXPECT_EQ(device.phoneBook, (std::map<int, QByteArray>{{5, "keep"}})) << c.what;
    }
}

} // namespace
