// The journal and what feeds it, on a scratch phone-book database per test.

#include "Journal.h"
#include "JournalRecorder.h"
#include "KvService.h"
#include "PhoneBookDb.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <arpa/inet.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qelvo::svc;
using namespace std::chrono_literals;

namespace {

const std::string Zhang = "\xD5\xC5\xC8\xFD"; // 张三 in GBK
const std::string Li = "\xC0\xEE\xCB\xC4";    // 李四

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-journal-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/phonebook.sqlite";
    }
    void TearDown() override { fs::remove_all(dir_); }

    JournalRecorder::Options options() {
        JournalRecorder::Options o;
        o.now = [this] { return now_; };
        o.localTime = [] { return std::string("2026-12-21 12:00:00"); };
        o.watchThread = false;
        return o;
    }
    static std::vector<JournalEntry> entries(Journal& journal) {
        std::vector<JournalEntry> all;
        journal.read([&](const JournalEntry& e) {
            all.push_back(e);
            return true;
        });
        return all;
    }
    void sql(const char* statement) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    std::string dir_;
    std::string path_;
    Clock::time_point now_ = Clock::time_point(1000s);
};

TEST_F(JournalTest, AnOldBookGetsItsTableInPlaceAndEntriesComeNewestFirst) {
    {
        PhoneBookDb old(path_, CharsetKind::Gbk);
        ASSERT_EQ(old.insert(5, Zhang.c_str()), 0);
    }
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book);
    JournalRecorder recorder(journal, book, options());
    recorder.insert(6, "Ada");
    recorder.remove(6);

    const auto all = entries(journal);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].action, KV_JOURNAL_PHONEBOOK_DELETE);
    EXPECT_EQ(all[1].action, KV_JOURNAL_PHONEBOOK_ADD);
    EXPECT_GT(all[0].id, all[1].id);
    EXPECT_EQ(all[1].time, "2026-12-21 12:00:00");
    int id = 0;
    char name[20] = {};
    ASSERT_EQ(book.first(&id, name), 0);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(std::string(name), Zhang);
}

TEST_F(JournalTest, KeepsOnlyTheNewestEntriesBeyondItsLimit) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book, 5);
    for (int i = 1; i <= 8; ++i)
        ASSERT_NE(journal.add({0, "t", KV_JOURNAL_DOWNLOAD, "", 0, std::to_string(i), ""}), 0);
    std::vector<std::string> kept;
    for (const JournalEntry& e : entries(journal))
        kept.push_back(e.changes);
    EXPECT_EQ(kept, (std::vector<std::string>{"8", "7", "6", "5", "4"}));
}

TEST_F(JournalTest, AFailedJournalWriteLetsTheActionThroughAndIsReportedOnce) {
    sql("CREATE TABLE journal (something_else TEXT)");
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book);
    std::vector<std::string> reports;
    journal.setFailureReporter([&](const std::string& why) { reports.push_back(why); });
    JournalRecorder recorder(journal, book, options());

    EXPECT_EQ(recorder.insert(7, "Q"), 0);
    EXPECT_EQ(recorder.insert(8, "R"), 0);
    EXPECT_EQ(recorder.remove(7), 0);
    int id = 0;
    char name[20] = {};
    ASSERT_EQ(book.first(&id, name), 0);
    EXPECT_EQ(id, 8);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("add"), std::string::npos);
}

TEST_F(JournalTest, PhoneBookActionsSayWhatChanged) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book);
    JournalRecorder recorder(journal, book, options());
    recorder.insert(5, Zhang.c_str());
    recorder.insert(9, "Bo");

    // An edit is a bracketed delete and insert in one group: one entry.
    recorder.beginAction(KV_JOURNAL_PHONEBOOK_EDIT);
    recorder.beginUpdate();
    recorder.remove(5);
    recorder.insert(5, Li.c_str());
    recorder.endUpdate();
    recorder.endAction();
    recorder.beginAction(KV_JOURNAL_PHONEBOOK_AUTO_ADD);
    recorder.remove(9);
    recorder.insert(9, "Bo");
    recorder.insert(12, "Cy");
    recorder.endAction();
    recorder.removeAll();

    const auto all = entries(journal);
    ASSERT_EQ(all.size(), 5u);
    const struct {
        int action;
        int deviceId;
        const char* changes;
    } expected[] = {
        {KV_JOURNAL_PHONEBOOK_DELETE_ALL, 0,
         "ID 5: 李四 -> (已删除)\nID 9: Bo -> (已删除)\nID 12: Cy -> (已删除)"},
        {KV_JOURNAL_PHONEBOOK_AUTO_ADD, 0, "ID 12: (无) -> Cy"},
        {KV_JOURNAL_PHONEBOOK_EDIT, 5, "ID 5: 张三 -> 李四"},
        {KV_JOURNAL_PHONEBOOK_ADD, 9, "ID 9: (无) -> Bo"},
        {KV_JOURNAL_PHONEBOOK_ADD, 5, "ID 5: (无) -> 张三"},
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].action, expected[i].action) << i;
        EXPECT_EQ(all[i].deviceId, expected[i].deviceId) << i;
        EXPECT_EQ(all[i].changes, expected[i].changes) << i;
        EXPECT_EQ(all[i].outcome, kSaved) << i;
    }
}

TEST_F(JournalTest, AGroupThatIsNotStoredIsJournalledAsFailed) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book);
    JournalRecorder recorder(journal, book, options());
    recorder.beginAction(KV_JOURNAL_PHONEBOOK_IMPORT);
    recorder.beginUpdate();
    recorder.insert(5, "A");
    recorder.insert(6, nullptr); // refused by the book: the whole group rolls back
    recorder.endUpdate();
    recorder.endAction();
    const auto all = entries(journal);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].outcome, kSaveFailed);
    int id = 0;
    char name[20] = {};
    EXPECT_NE(book.first(&id, name), 0);
}

BsCfg bs(std::uint32_t channel, std::uint32_t password, const char* ip) {
    BsCfg cfg{};
    cfg.Channel = channel;
    cfg.CommPassword = password;
    cfg.AreaPassword = 3;
    inet_pton(AF_INET, ip, &cfg.IpAddress);
    return cfg;
}

TEST_F(JournalTest, ABaseStationWriteWaitsThirtySecondsToBeSeenAgain) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book);
    JournalRecorder recorder(journal, book, options());
    const BsCfg before = bs(60, 111, "192.168.1.10");
    const BsCfg after = bs(61, 222, "192.168.1.11");
    recorder.bsWritten("BS-A", &before, after, true);
    recorder.bsWritten("BS-B", &before, before, true);
    recorder.bsWritten("BS-C", nullptr, after, false);

    now_ += 500ms;
    recorder.bsReported("BS-A"); // on its way before the restart: does not count
    now_ += 1s;
    recorder.bsReported("BS-A");
    now_ += 28s;
    recorder.expire();
    EXPECT_EQ(entries(journal)[1].outcome, ""); // BS-B: 29.5 s
    now_ += 1s;
    recorder.expire();

    const auto all = entries(journal);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].serial, "BS-A");
    EXPECT_EQ(all[2].changes, "频道: 60 -> 61\n通讯密码: 已修改\nIP地址: 192.168.1.10 -> 192.168.1.11");
    EXPECT_EQ(all[2].outcome, kBsSeenAgain);
    EXPECT_EQ(all[1].changes, "无改动");
    EXPECT_EQ(all[1].outcome, kBsNotSeen);
    EXPECT_EQ(all[0].outcome, kNotSent);
    EXPECT_NE(all[0].changes.find("频道: ? -> 61"), std::string::npos);
    // No password value is ever written down.
    for (const JournalEntry& e : all)
        EXPECT_EQ(e.changes.find("222"), std::string::npos);
}

TEST_F(JournalTest, TheFourCopiesOfATerminalWriteAreOneEntryWithTheVerdict) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book);
    JournalRecorder recorder(journal, book, options());
    TerminalCfg before{};
    std::strcpy(before.Serial, "HS-1");
    before.Id = 1001;
    before.Channel = 60;
    before.CommPassword = 123456;
    std::memcpy(before.UserName, Zhang.data(), Zhang.size());
    TerminalCfg after = before;
    after.Channel = 70;
    after.CommPassword = 654321;
    std::memcpy(after.UserName, Li.data(), Li.size());
    after.PriorityTables[0] = 4;
    after.PriorityTables[1] = 9;

    recorder.rememberTerminal(before); // forgotten before the writes
    for (int copy = 0; copy < 4; ++copy) {
        recorder.terminalWritten(nullptr, after);
        now_ += 400ms;
    }
    EXPECT_EQ(recorder.setOutcome(KV_JOURNAL_TERMINAL_WRITE, "HS-1", "设置失败。"), 0);
    EXPECT_NE(recorder.setOutcome(KV_JOURNAL_TERMINAL_WRITE, "HS-1", "设置成功。"), 0); // closed already
    recorder.terminalWritten(nullptr, after); // a new apply sequence: a new entry

    const auto all = entries(journal);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].serial, "HS-1");
    EXPECT_EQ(all[1].deviceId, 1001);
    EXPECT_EQ(all[1].changes,
              "用户名: 张三 -> 李四\n频道: 60 -> 70\n通讯密码: 已修改\n优先服务桌台列表: - -> 4,9");
    EXPECT_EQ(all[1].outcome, "设置失败。");
    EXPECT_EQ(all[0].outcome, "");
}

TEST_F(JournalTest, ADownloadIsOneEntryWithItsHandsetVerdicts) {
    PhoneBookDb book(path_, CharsetKind::Gbk);
    Journal journal(book);
    JournalRecorder recorder(journal, book, options());
    recorder.insert(5, "A");
    recorder.insert(6, "B");
    for (int tick = 0; tick < 16; ++tick) {
        recorder.phoneBookBlockSent(tick / 4);
        now_ += 200ms;
    }
    EXPECT_EQ(recorder.setOutcome(KV_JOURNAL_DOWNLOAD, nullptr, "2 成功 / 1 失败，失败 ID：1002"), 0);
    const auto all = entries(journal);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].action, KV_JOURNAL_DOWNLOAD);
    EXPECT_EQ(all[0].changes, "通讯录: 2 条");
    EXPECT_EQ(all[0].outcome, "2 成功 / 1 失败，失败 ID：1002");
}

} // namespace
