// A device write and its journal entry through the C functions the dialogs call: the entry is
// stored before the datagram leaves, and a write the journal cannot take still goes, told as
// unrecorded. The device is a socket of the test's own on loopback, so that what left, and when,
// is seen exactly; the C functions keep process-wide state, so this is a process of its own.

#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"
#include "device/service/wire/Protocol.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

using namespace qelvo;
using namespace std::chrono_literals;

namespace {

std::string g_dir;
int g_device = -1; // where the service sends every request

std::string dbPath() {
    return g_dir + "/pb/phonebook.sqlite";
}

class DeviceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-write-order-XXXXXX";
        g_dir = mkdtemp(tmpl);
        g_device = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(g_device, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(g_device, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        socklen_t size = sizeof at;
        ASSERT_EQ(::getsockname(g_device, reinterpret_cast<sockaddr*>(&at), &size), 0);
        setenv("KVSERVICE_DEVICE_ADDR", ("127.0.0.1:" + std::to_string(ntohs(at.sin_port))).c_str(), 1);
        setenv("KVSERVICE_DB", dbPath().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_dir + "/config").c_str(), 1);
        ASSERT_EQ(KvSrvInitialize(), 0);
        // The journal's tables are made by a first entry, with the file free.
        ASSERT_EQ(KvSrvJournalNote(KV_JOURNAL_DEVICE_STATE, "", 0, "start"), 0);
    }
    void TearDown() override {
        ::close(g_device);
        std::filesystem::remove_all(g_dir);
    }
};

[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

/** Whether a datagram of type reached the device within timeout; requests of other types are passed over. */
bool arrives(wire::MessageType type, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{g_device, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return false;
        std::uint8_t bytes[wire::kMaxDatagramSize];
        const ssize_t n = ::recv(g_device, bytes, sizeof bytes, 0);
        wire::Message message;
        if (n > 0 && wire::decode({bytes, static_cast<std::size_t>(n)}, message) == wire::DecodeError::None &&
            wire::typeOf(message) == type)
            return true;
    }
}

/** The journal's entries of action, read as another program reads the file. */
int entriesOf(int action) {
    sqlite3* db = nullptr;
    int n = -1;
    sqlite3_stmt* count = nullptr;
    if (sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM journal WHERE action = ?1", -1, &count, nullptr) ==
            SQLITE_OK) {
        sqlite3_bind_int(count, 1, action);
        if (sqlite3_step(count) == SQLITE_ROW)
            n = sqlite3_column_int(count, 0);
    }
    sqlite3_finalize(count);
    sqlite3_close(db);
    return n;
}

/** Another program holding the file's write lock until it lets go. */
class OtherProgram {
public:
    OtherProgram() {
        sqlite3_open(dbPath().c_str(), &db_);
        held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherProgram() {
        letGo();
        sqlite3_close(db_);
    }
    bool holds() const { return held_; }
    void letGo() {
        if (held_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        held_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

struct Write {
    const char* what;
    int action;
    wire::MessageType type;
    std::function<int()> call; // each call writes something new: a new entry, never a copy of the last
};

/** The download before has its verdict: the next block 0 begins another, with an entry of its own. */
void endDownload() {
    KvSrvJournalSetOutcome(KV_JOURNAL_DOWNLOAD, "", "0 成功 / 0 失败");
}

const Write kWrites[] = {
    {"terminal", KV_JOURNAL_TERMINAL_WRITE, wire::MessageType::TerminalWrite,
     [] {
         static std::uint32_t channel = 55;
         TerminalCfg cfg{};
         std::strcpy(cfg.Serial, "HS-1");
         cfg.Id = 1001;
         cfg.Channel = ++channel;
         return KvHalTerminalSetConfig(&cfg);
     }},
    {"base station", KV_JOURNAL_BS_WRITE, wire::MessageType::BsWrite,
     [] {
         BsCfg cfg{};
         cfg.Channel = 61;
         return KvHalBsSetConfig("BS-1", &cfg);
     }},
    {"download", KV_JOURNAL_DOWNLOAD, wire::MessageType::PhoneBookBlock,
     [] {
         const char block[wire::kPhoneBookBlockSize] = {};
         return KvHalDownnloadPhoneBook(block, 0, sizeof block);
     }},
};

} // namespace

TEST(WriteOrder, AWriteLeavesOnlyOnceItsEntryIsStored) {
    for (const Write& w : kWrites) {
        SCOPED_TRACE(w.what);
        // The file free: the entry, then the datagram.
        const int before = entriesOf(w.action);
        endDownload();
        EXPECT_EQ(w.call(), 0);
        EXPECT_TRUE(arrives(w.type, 5s));
        EXPECT_EQ(entriesOf(w.action), before + 1);

        // Another program holds the file a moment, well inside the journal's wait: nothing leaves
        // while the entry waits, and when the datagram arrives its entry is there.
        endDownload();
        OtherProgram other;
        ASSERT_TRUE(other.holds());
        auto written = std::async(std::launch::async, w.call);
        const bool early = arrives(w.type, 300ms);
        int atArrival = early ? entriesOf(w.action) : -1;
        EXPECT_FALSE(early) << "the write left while its entry waited for the file";
        other.letGo();
        if (!early && arrives(w.type, 5s))
            atArrival = entriesOf(w.action);
        EXPECT_EQ(atArrival, before + 2) << "entries when the write arrived";
        EXPECT_EQ(written.get(), 0);
        EXPECT_EQ(entriesOf(w.action), before + 2);
    }
}

// The dialogs need their write to go: held past the journal's wait, it goes unrecorded, and the
// operator has been told before it left (once, as every problem of the journal is).
TEST(WriteOrder, AWriteTheJournalCannotTakeGoesToldAsUnrecorded) {
    bool first = true;
    for (const Write& w : kWrites) {
        SCOPED_TRACE(w.what);
        const int before = entriesOf(w.action);
        endDownload();
        OtherProgram other;
        ASSERT_TRUE(other.holds());
        auto written = std::async(std::launch::async, w.call);
        ASSERT_TRUE(arrives(w.type, 10s));
        if (first) {
            int kind = 0;
            char detail[256] = {};
            EXPECT_EQ(KvSrvJournalGetProblem(&kind, detail, sizeof detail), 0) << "not told when it left";
            EXPECT_EQ(kind, KV_JOURNAL_UNWRITABLE);
            EXPECT_NE(std::strstr(detail, "locked"), nullptr) << detail;
            first = false;
        }
        EXPECT_EQ(written.get(), 0);
        EXPECT_EQ(entriesOf(w.action), before);
    }
}
