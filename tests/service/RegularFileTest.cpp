// Files a person can put anything in: FIFOs, devices and folders are refused without blocking, and
// the limit holds while reading.

#include "device/text/RegularFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using qelvo::files::FileError;
using qelvo::files::FileKind;

namespace {

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-regular-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::string bytes(const char* name, std::size_t size) const {
        std::ofstream(path(name), std::ios::binary) << std::string(size, 'b');
        return path(name);
    }
    std::string fifo() const {
        EXPECT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
        return path("fifo");
    }
    std::string linkTo(const char* name, const std::string& target) const {
        fs::create_symlink(target, path(name));
        return path(name);
    }
    fs::path dir_;
};

} // namespace

TEST_F(RegularFileTest, OnlyARegularFileWithinTheLimitIsRead) {
    struct Case {
        const char* name;
        std::string path;
        FileError expected;
        FileKind kind;    // what stands there instead of a regular file
        std::size_t size; // the bytes read when taken
    };
    const std::vector<Case> cases = {
        {"within the limit", bytes("ok", 99), FileError::None, FileKind::Other, 99},
        {"exactly the limit", bytes("full", 100), FileError::None, FileKind::Other, 100},
        {"empty", bytes("empty", 0), FileError::None, FileKind::Other, 0},
        {"a link to a file", linkTo("link", path("ok")), FileError::None, FileKind::Other, 99},
        {"one byte over", bytes("over", 101), FileError::TooLarge, FileKind::Other, 0},
        // Never written to: a blocking open or read would hang here.
        {"a FIFO without a writer", fifo(), FileError::NotRegular, FileKind::Fifo, 0},
        {"a link to a FIFO", linkTo("tofifo", path("fifo")), FileError::NotRegular, FileKind::Fifo, 0},
        {"a link to /dev/zero", linkTo("zero", "/dev/zero"), FileError::NotRegular, FileKind::Device, 0},
        {"a folder", dir_.string(), FileError::NotRegular, FileKind::Folder, 0},
        {"missing", path("none"), FileError::Missing, FileKind::Other, 0},
        {"a dangling link", linkTo("dangling", path("gone")), FileError::Missing, FileKind::Other, 0},
    };
    for (const Case& c : cases) {
        const qelvo::files::FileBytes read = qelvo::files::readRegularFile(c.path, 100);
        EXPECT_EQ(read.failure.error, c.expected) << c.name << ": " << qelvo::files::describe(read.failure);
        EXPECT_EQ(read.failure.kind, c.kind) << c.name;
        EXPECT_EQ(read.bytes.size(), c.size) << c.name;
    }
    // What the operator's text names besides the code: the limit, the link's target.
    EXPECT_EQ(qelvo::files::readRegularFile(path("over"), 100).failure.limit, 100u);
    EXPECT_FALSE(qelvo::files::readRegularFile(path("none"), 100).failure.danglingLink);
    const qelvo::files::FileFailure dangling = qelvo::files::readRegularFile(path("dangling"), 100).failure;
    EXPECT_TRUE(dangling.danglingLink);
    EXPECT_EQ(dangling.linkTarget, path("gone"));
}

TEST_F(RegularFileTest, AFileThatLiesAboutItsSizeIsCutAtTheLimit) {
    // /proc files report size 0 and hold more: the limit is what was read, not what stat says.
    const qelvo::files::FileBytes read = qelvo::files::readRegularFile("/proc/self/maps", 16);
    EXPECT_EQ(read.failure.error, FileError::TooLarge);
    EXPECT_TRUE(read.bytes.empty());
    const std::string big = bytes("big", 300000);
    EXPECT_EQ(qelvo::files::readRegularFile(big, 300000).bytes.size(), 300000u);
    EXPECT_EQ(qelvo::files::readRegularFile(big, 299999).failure.error, FileError::TooLarge);
}
