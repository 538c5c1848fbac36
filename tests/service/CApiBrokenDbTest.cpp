// A phone-book file that is not a database, seen through the C functions: every call fails,
// the file stays as it was, and the status names the file.

#include "KvService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

TEST(CApiBrokenDb, EveryCallFailsAndTheStatusNamesTheFile) {
    char tmpl[] = "/tmp/qelvo-baddb-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string path = dir + "/phonebook.sqlite";
    const std::string garbage = "this is not a database, it is a note the operator left here\n";
    std::ofstream(path) << garbage;
    setenv("KVSERVICE_DB", path.c_str(), 1);

    char shown[256] = {};
    EXPECT_NE(DbPhoneBookStatus(shown, sizeof shown), 0);
    EXPECT_EQ(std::string(shown), path);
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_NE(DbPhoneBookStatus(small, sizeof small), 0);
    EXPECT_EQ(std::string(small), path.substr(0, 7)) << "cut to the buffer, terminated";

    EXPECT_NE(DbInsertPhoneBook(1, "a"), 0);
    EXPECT_NE(DbDeletePhoneBook(1), 0);
    EXPECT_NE(DbDeleteAllPhoneBook(), 0);
    int id = 0;
    char name[20] = {};
    EXPECT_NE(DbGetPhoneBookFirst(0, &id, name), 0);
    EXPECT_NE(DbGetPhoneBookNext(&id, name), 0);

    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
    std::filesystem::remove_all(dir);
}
