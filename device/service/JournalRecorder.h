#pragma once

// Turns the console's writes into journal entries: what was written to which device, each changed
// field "name: before -> after", and the outcome once it is known.

#include "DeviceService.h"
#include "Journal.h"
#include "records.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qelvo::svc {

class PhoneBookDb;

/** A written base station that reports again within this time has restarted with its settings. */
inline constexpr std::chrono::seconds kBsRestartWindow{30};
/** Reports heard this soon after the write were on their way before it: they do not count. */
inline constexpr std::chrono::milliseconds kBsRestartMinimum{1000};
/** Identical writes of one terminal this close together are the copies of one apply sequence. */
inline constexpr std::chrono::seconds kTerminalWriteJoin{10};
/** Block-0 packets this close to the previous packet belong to the same download. */
inline constexpr std::chrono::seconds kDownloadJoin{5};

// The journal's texts, shared with the tests.
inline constexpr const char* kPasswordChanged = "已修改";
inline constexpr const char* kBsSeenAgain = "基站重启后已重新连接";
inline constexpr const char* kBsNotSeen = "基站 30 秒内未重新连接";
inline constexpr const char* kNotSent = "未能发送";
inline constexpr const char* kSaved = "已保存";
inline constexpr const char* kSaveFailed = "数据库写入失败";

class JournalRecorder {
public:
    struct Options {
        std::string charset = "GBK";            ///< of the names the devices and the book hold
        std::function<Clock::time_point()> now; ///< unset: the steady clock
        std::function<std::string()> localTime; ///< unset: the local time, to the second
        bool watchThread = true;                ///< a thread gives the 30 s outcomes; tests call expire()
    };

    JournalRecorder(Journal& journal, PhoneBookDb& book, Options options);
    ~JournalRecorder();
    JournalRecorder(const JournalRecorder&) = delete;
    JournalRecorder& operator=(const JournalRecorder&) = delete;

    // Base stations: before is the record the service held, null when it held none.
    void bsWritten(const char* serial, const BsCfg* before, const BsCfg& after, bool sent);
    void bsReported(const char* serial);
    /** Gives every base station whose restart window is over without a report its outcome. */
    void expire();

    // Terminals: the record of a terminal about to be forgotten stands in for "before" later.
    void rememberTerminal(const TerminalCfg& cfg);
    void terminalWritten(const TerminalCfg* before, const TerminalCfg& after);

    void phoneBookBlockSent(int index);

    /** The outcome of the open entry of action (for a terminal write: of that serial). 0 when found. */
    int setOutcome(int action, const char* serial, const char* outcome);

    // The phone book: the calls between begin and end make one entry of that action; a call outside
    // makes an entry of its own. Each does the book's call and returns its result.
    int beginAction(int action);
    int endAction();
    int insert(int id, const char* name);
    /** The book's groups: a group that fails makes the bracketed action's outcome a failure. */
    int beginUpdate();
    int endUpdate();
    int remove(int id);
    int removeAll();

private:
    struct BsWatch {
        std::int64_t entry;
        Clock::time_point written;
    };
    struct OpenTerminal {
        std::int64_t entry;
        TerminalCfg written;
        Clock::time_point last;
    };
    struct BookChange {
        std::optional<std::string> before; // device bytes; none: no entry
        std::optional<std::string> after;
    };
    struct BookAction {
        explicit BookAction(int kind) : action(kind) {}
        int action = 0;
        bool failed = false;
        std::vector<int> order; // IDs in the order first touched
        std::map<int, BookChange> changes;
    };

    Clock::time_point now() const;
    std::string localTime() const;
    std::string utf8(std::string_view deviceText) const;
    std::int64_t add(int action, std::string serial, int deviceId, std::string changes,
                     std::string outcome = {});
    std::optional<std::string> storedName(int id);
    std::vector<std::pair<int, std::string>> storedEntries();
    void touch(int id, const std::optional<std::string>& before);
    void finishBookAction();
    void watchLoop();

    Journal& journal_;
    PhoneBookDb& book_;
    Options options_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watcher_;
    std::map<std::string, BsWatch> bsWatches_;
    std::map<std::string, TerminalCfg> remembered_;
    std::map<std::string, OpenTerminal> openTerminals_;
    std::optional<std::int64_t> openDownload_;
    Clock::time_point lastBlock_{};
    std::optional<BookAction> bookAction_;
};

/** The lines "name: before -> after" of the fields that differ; passwords never show their value. */
std::string describeBsChanges(const BsCfg* before, const BsCfg& after);
std::string describeTerminalChanges(const TerminalCfg* before, const TerminalCfg& after,
                                    const std::function<std::string(std::string_view)>& toUtf8);

} // namespace qelvo::svc
