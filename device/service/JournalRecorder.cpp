/*
 * Turns writes to base stations, terminals and the phone book into journal rows that say what
 * changed and, later, how it went. Describe functions compare the settings before and after and
 * yield one line per difference; the recorder stores that text and keeps the row's id open until
 * an outcome arrives. For a base station the outcome is a later report or the end of a waiting
 * window, which a watcher thread can time. Phone-book edits collect in one pending action and
 * become a single row when it finishes. The entry points take mutex_; helpers such as touch and
 * finishBookAction count on it being held already.
 */
#include "JournalRecorder.h"

#include "KvService.h"
#include "PhoneBookDb.h"

#include <sqlite3.h>

#include <arpa/inet.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace qelvo::svc {

namespace {

// The length is capped because a serial that fills its whole field may have no terminating zero. A
// null serial becomes the empty string.
std::string serialText(const char* serial) {
    return serial ? std::string(serial, strnlen(serial, HW_SERIAL_MAX_CHARS)) : std::string();
}

std::string dotted(std::uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = networkOrder;
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

class Lines {
public:
    // Without a known earlier state nothing can be called unchanged, so the field is listed with
    // "?": "频道: ? -> 5". With one, 3 to 5 gives "频道: 3 -> 5", and 5 to 5 gives no line.
    void field(const char* name, const std::string& before, const std::string& after, bool known) {
        if (known && before == after)
            return;
        add(std::string(name) + ": " + (known ? before : "?") + " -> " + after);
    }
    // Notes only that the password changed, so neither value reaches the journal. With the earlier
    // state unknown it is noted as changed too.
    void password(const char* name, std::uint32_t before, std::uint32_t after, bool known) {
        if (!known || before != after)
            add(std::string(name) + ": " + kPasswordChanged);
    }
    // The break goes in front of each line but the first, so the text never ends in an empty line.
    void add(const std::string& line) {
        if (!text_.empty())
            text_ += '\n';
        text_ += line;
    }
    std::string text() const { return text_.empty() ? "无改动" : text_; }

private:
    std::string text_;
};

// With trimZeros, zeros at the end count as unused places while those in between stay: {5,0,7,0}
// gives "5,0,7", and all zeros give "-". Without it all N values are shown, zeros included.
template <typename T, std::size_t N> std::string list(const T (&values)[N], bool trimZeros) {
    std::size_t n = N;
    while (trimZeros && n > 0 && values[n - 1] == 0)
        --n;
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text.empty() ? "-" : text;
}

} // namespace

std::string describeBsChanges(const BsCfg* before, const BsCfg& after) {
    // The default object only gives the calls below something to read when before is null; known
    // then keeps its values out of the text.
    const BsCfg old = before ? *before : BsCfg{};
    const bool known = before != nullptr;
    Lines lines;
    lines.field("频道", std::to_string(old.Channel), std::to_string(after.Channel), known);
    lines.password("通讯密码", old.CommPassword, after.CommPassword, known);
    lines.password("区域密码", old.AreaPassword, after.AreaPassword, known);
    const struct {
        const char* name;
        std::uint32_t BsCfg::*field;
    } addresses[] = {
        {"IP地址", &BsCfg::IpAddress},         {"子网掩码", &BsCfg::SubnetMask},
        {"网关地址", &BsCfg::Gateway},         {"代理服务器1", &BsCfg::Proxy1},
        {"代理服务器2", &BsCfg::Proxy2},       {"代理服务器3", &BsCfg::Proxy3},
        {"服务器地址", &BsCfg::ServerAddress},
    };
    for (const auto& a : addresses)
        lines.field(a.name, dotted(old.*a.field), dotted(after.*a.field), known);
    return lines.text();
}

std::string describeTerminalChanges(const TerminalCfg* before, const TerminalCfg& after,
                                    const std::function<std::string(std::string_view)>& toUtf8) {
    const TerminalCfg old = before ? *before : TerminalCfg{};
    const bool known = before != nullptr;
    // The name is in the device's character set and may fill its array without a terminator, hence
    // the bounded length and the conversion before it joins the UTF-8 text.
    const auto name = [&](const TerminalCfg& cfg) {
        return toUtf8(std::string_view(cfg.UserName, strnlen(cfg.UserName, sizeof cfg.UserName)));
    };
    Lines lines;
    lines.field("ID", std::to_string(old.Id), std::to_string(after.Id), known);
    lines.field("用户名", name(old), name(after), known);
    lines.field("频道", std::to_string(old.Channel), std::to_string(after.Channel), known);
    lines.password("通讯密码", old.CommPassword, after.CommPassword, known);
    lines.field("漫游模式", old.RoamMode ? "开" : "关", after.RoamMode ? "开" : "关", known);
    lines.field("漫游列表", list(old.RoamList, false), list(after.RoamList, false), known);
    lines.field("优先服务桌台列表", list(old.PriorityTables, true), list(after.PriorityTables, true), known);
    lines.field("次优服务桌台列表", list(old.SecondaryTables, true), list(after.SecondaryTables, true),
                known);
    return lines.text();
}

// The journal is not copyable and is used by reference, so it must outlive the recorder, whose
// watcher may write to it until the destructor has joined the thread.
JournalRecorder::JournalRecorder(Journal& journal, PhoneBookDb& book, Options options)
    : journal_(journal), book_(book), options_(std::move(options)) {}

JournalRecorder::~JournalRecorder() {
    {
        // Set under the lock so the watcher cannot miss it between testing stopping_ and going to
        // sleep. The lock must be released again before the join, as the watcher needs it to leave
        // its wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
}

Clock::time_point JournalRecorder::now() const {
    return options_.now ? options_.now() : Clock::now();
}

std::string JournalRecorder::localTime() const {
    if (options_.localTime)
        return options_.localTime();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Converts from the configured character set piece by piece. If iconv does not know that set, the
// bytes are returned unconverted.
std::string JournalRecorder::utf8(std::string_view deviceText) const {
    iconv_t cd = iconv_open("UTF-8", options_.charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(deviceText);
    std::string out;
    char* in = const_cast<char*>(deviceText.data());
    std::size_t inLeft = deviceText.size();
    while (inLeft > 0) {
        char buffer[256];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // E2BIG only means the buffer is full, and the next pass goes on from where iconv stopped.
        // Other errors, a character cut off at the end included, skip one byte, so the loop always
        // comes to an end.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte the character set does not know is shown as '?', and the rest still converted.
            out += '?';
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

std::int64_t JournalRecorder::add(int action, std::string serial, int deviceId, std::string changes,
                                  std::string outcome) {
    // The leading 0 stands in the id's place; the journal assigns the real one and returns it, or
    // 0 when the write failed.
    return journal_.add(
        {0, localTime(), action, std::move(serial), deviceId, std::move(changes), std::move(outcome)});
}

// A row for a sent write keeps an empty outcome, which bsReported or expire fills in later. One
// that was not sent gets its outcome at once and is not watched.
void JournalRecorder::bsWritten(const char* serial, const BsCfg* before, const BsCfg& after, bool sent) {
    std::lock_guard lock(mutex_);
    const std::string key = serialText(serial);
    const std::int64_t entry =
        add(KV_JOURNAL_BS_WRITE, key, 0, describeBsChanges(before, after), sent ? "" : kNotSent);
    // Entry 0 means no row was stored, so there would be nothing to give an outcome to.
    if (!sent || entry == 0)
        return;
    bsWatches_[key] = {entry, now()};
    // The thread starts with the first watch, and only if the options ask for it; otherwise
    // expire() has to be called from outside for overdue watches to be closed. Started under the
    // lock, it waits until this method returns.
    if (options_.watchThread && !watcher_.joinable())
        watcher_ = std::thread([this] { watchLoop(); });
    // Wakes a watcher that sleeps without a deadline or towards another one, so that it works out
    // the next deadline with this watch included.
    wake_.notify_all();
}

void JournalRecorder::bsReported(const char* serial) {
    std::lock_guard lock(mutex_);
    if (bsWatches_.empty())
        return;
    const auto it = bsWatches_.find(serialText(serial));
    // A report sooner than kBsRestartMinimum after the write does not count as the station's
    // return; the watch stays and a later report can still close it.
    if (it == bsWatches_.end() || now() - it->second.written < kBsRestartMinimum)
        return;
    journal_.setOutcome(it->second.entry, kBsSeenAgain);
    bsWatches_.erase(it);
}

void JournalRecorder::expire() {
    std::lock_guard lock(mutex_);
    const Clock::time_point t = now();
    for (auto it = bsWatches_.begin(); it != bsWatches_.end();) {
        // The comparison includes equality because watchLoop sleeps until exactly written +
        // kBsRestartWindow; with ">" a wake-up on that instant would close nothing.
        if (t - it->second.written >= kBsRestartWindow) {
            journal_.setOutcome(it->second.entry, kBsNotSeen);
            it = bsWatches_.erase(it);
        } else {
            ++it;
        }
    }
}

// Sleeps until the earliest deadline among the watches, or without limit when there are none. A
// notification merely starts the loop again, which tests stopping_ and recomputes the deadline.
void JournalRecorder::watchLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (bsWatches_.empty()) {
            wake_.wait(lock);
            continue;
        }
        Clock::time_point due = Clock::time_point::max();
        for (const auto& [serial, watch] : bsWatches_)
            due = std::min(due, watch.written + kBsRestartWindow);
        if (wake_.wait_until(lock, due) == std::cv_status::timeout) {
            // expire() takes mutex_ itself, so it must be free here. Watches and stopping_ may
            // change meanwhile, and the loop looks at both afresh.
            lock.unlock();
            expire();
            lock.lock();
        }
    }
}

// Keeps the configuration by serial, for terminalWritten to use as the earlier state when its
// caller has none.
void JournalRecorder::rememberTerminal(const TerminalCfg& cfg) {
    std::lock_guard lock(mutex_);
    // A handful is enough: only a terminal that is being written is looked up again.
    if (remembered_.size() >= 256)
        remembered_.clear();
    remembered_[serialText(cfg.Serial)] = cfg;
}

void JournalRecorder::terminalWritten(const TerminalCfg* before, const TerminalCfg& after) {
    std::lock_guard lock(mutex_);
    const std::string key = serialText(after.Serial);
    const Clock::time_point t = now();
    const auto open = openTerminals_.find(key);
    // The same configuration sent again, byte for byte, within kTerminalWriteJoin belongs to the
    // open row. Each repeat moves last forward, so a chain of repeats stays one row however long
    // it runs, as long as no single gap reaches the limit.
    if (open != openTerminals_.end() && std::memcmp(&open->second.written, &after, sizeof after) == 0 &&
        t - open->second.last < kTerminalWriteJoin) {
        open->second.last = t;
        return;
    }
    if (!before) {
        // The pointer leads into remembered_, which stays untouched while the lock is held, so it
        // is valid until the description is made.
        const auto known = remembered_.find(key);
        if (known != remembered_.end())
            before = &known->second;
    }
    const std::int64_t entry =
        add(KV_JOURNAL_TERMINAL_WRITE, key, static_cast<int>(after.Id),
            describeTerminalChanges(before, after, [this](std::string_view s) { return utf8(s); }));
    // Rows idle for more than a minute are dropped from the open ones, which keeps the map small;
    // an outcome arriving after that finds no entry.
    for (auto it = openTerminals_.begin(); it != openTerminals_.end();)
        it = t - it->second.last > std::chrono::minutes(1) ? openTerminals_.erase(it) : std::next(it);
    if (entry != 0)
        openTerminals_[key] = {entry, after, t};
}

void JournalRecorder::phoneBookBlockSent(int index) {
    std::lock_guard lock(mutex_);
    const Clock::time_point t = now();
    // Only block 0 can begin a row, and not while a download is open whose last block is recent,
    // so a repeated first block does not count as a second download. Every block renews
    // lastBlock_, so the gap between blocks matters, not the total time.
    if (index == 0 && (!openDownload_ || t - lastBlock_ > kDownloadJoin)) {
        int count = 0;
        book_.withConnection([&](sqlite3* db) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM phonebook", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                count = sqlite3_column_int(stmt, 0);
            // Runs on the failure path too: stmt is then null, which sqlite3_finalize accepts, and
            // count stays 0.
            sqlite3_finalize(stmt);
            return true;
        });
        const std::int64_t entry =
            add(KV_JOURNAL_DOWNLOAD, {}, 0, "通讯录: " + std::to_string(count) + " 条");
        // Cleared before the new id is looked at, so that after a failed write a later outcome
        // cannot land on the previous download.
        openDownload_.reset();
        if (entry != 0)
            openDownload_ = entry;
    }
    lastBlock_ = t;
}

// Returns 0 when an open row was found for the outcome, and 1 when there was none or outcome is
// null. The row is closed with it, so the next write or first block starts a new one.
int JournalRecorder::setOutcome(int action, const char* serial, const char* outcome) {
    if (!outcome)
        return 1;
    std::lock_guard lock(mutex_);
    if (action == KV_JOURNAL_TERMINAL_WRITE) {
        const auto open = openTerminals_.find(serialText(serial));
        if (open == openTerminals_.end())
            return 1;
        journal_.setOutcome(open->second.entry, outcome);
        openTerminals_.erase(open);
        return 0;
    }
    if (action == KV_JOURNAL_DOWNLOAD && openDownload_) {
        journal_.setOutcome(*openDownload_, outcome);
        openDownload_.reset();
        return 0;
    }
    return 1;
}

// The name comes back as raw bytes in the device's character set; nullopt means no row was read,
// which differs from a row with an empty name.
std::optional<std::string> JournalRecorder::storedName(int id) {
    std::optional<std::string> name;
    book_.withConnection([&](sqlite3* db) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM phonebook WHERE id = ?1", -1, &stmt, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_int64(stmt, 1, id);
            if (sqlite3_step(stmt) == SQLITE_ROW) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
                // SQLite gives a null pointer for an empty blob, and std::string must not be built
                // from null, hence the "" in its place.
                name =
                    std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
            }
        }
        sqlite3_finalize(stmt);
        return true;
    });
    return name;
}

// Collects the rows first, so the statement is finished before the caller changes the table.
std::vector<std::pair<int, std::string>> JournalRecorder::storedEntries() {
    std::vector<std::pair<int, std::string>> entries;
    book_.withConnection([&](sqlite3* db) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id, name FROM phonebook ORDER BY id", -1, &stmt, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
                entries.emplace_back(
                    sqlite3_column_int(stmt, 0),
                    std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1))));
            }
        }
        sqlite3_finalize(stmt);
        return true;
    });
    return entries;
}

int JournalRecorder::beginAction(int action) {
    std::lock_guard lock(mutex_);
    // An action still pending is written out first, so its changes are not lost or mixed into the
    // new one.
    if (bookAction_)
        finishBookAction();
    bookAction_ = BookAction{action};
    return 0;
}

int JournalRecorder::endAction() {
    std::lock_guard lock(mutex_);
    if (!bookAction_)
        return 1;
    finishBookAction();
    return 0;
}

// Needs a pending action. Only the first touch of an ID sets its earlier name: "A" to "B" and then
// "B" to "C" in one action is journalled as "A -> C".
void JournalRecorder::touch(int id, const std::optional<std::string>& before) {
    BookAction& action = *bookAction_;
    if (action.changes.find(id) == action.changes.end()) {
        action.order.push_back(id);
        action.changes[id].before = before;
    }
}

void JournalRecorder::finishBookAction() {
    BookAction action = std::move(*bookAction_);
    bookAction_.reset();
    Lines lines;
    for (int id : action.order) {
        const BookChange& change = action.changes[id];
        // Compares the net effect, so an ID added and removed again within the action gets no
        // line; if no ID differs, the text says there was no change.
        if (change.before == change.after)
            continue;
        const auto shown = [this](const std::optional<std::string>& name, const char* none) {
            return name ? utf8(*name) : std::string(none);
        };
        lines.add("ID " + std::to_string(id) + ": " + shown(change.before, "(无)") + " -> " +
                  shown(change.after, "(已删除)"));
    }
    // The row carries an ID only when the action touched exactly one, even if that one ended
    // unchanged; otherwise it is 0.
    const int deviceId = action.order.size() == 1 ? action.order.front() : 0;
    add(action.action, {}, deviceId, lines.text(), action.failed ? kSaveFailed : kSaved);
}

int JournalRecorder::beginUpdate() {
    std::lock_guard lock(mutex_);
    const int rc = book_.beginUpdate();
    if (bookAction_ && rc != 0)
        bookAction_->failed = true;
    return rc;
}

// A failed commit marks the action only while it is still pending, so endUpdate() has to come
// before endAction() for the row to show the failure.
int JournalRecorder::endUpdate() {
    std::lock_guard lock(mutex_);
    const int rc = book_.endUpdate();
    if (bookAction_ && rc != 0)
        bookAction_->failed = true;
    return rc;
}

int JournalRecorder::insert(int id, const char* name) {
    std::lock_guard lock(mutex_);
    // Outside beginAction() and endAction() the call forms an action of its own and is journalled
    // before returning; inside, it only adds to the pending one.
    const bool alone = !bookAction_;
    // Read before the write, as it also decides whether a lone call counts as an edit or an
    // addition.
    const std::optional<std::string> before = storedName(id);
    if (alone)
        bookAction_ = BookAction{before ? KV_JOURNAL_PHONEBOOK_EDIT : KV_JOURNAL_PHONEBOOK_ADD};
    touch(id, before);
    const int rc = book_.insert(id, name);
    // One failure marks the whole action, and later successes do not clear it.
    bookAction_->failed |= rc != 0;
    // Read back from the table instead of taken from name, so the row shows what is stored: a
    // refused write leaves both names equal and gives no line.
    bookAction_->changes[id].after = storedName(id);
    if (alone)
        finishBookAction();
    return rc;
}

int JournalRecorder::remove(int id) {
    std::lock_guard lock(mutex_);
    const bool alone = !bookAction_;
    if (alone)
        bookAction_ = BookAction{KV_JOURNAL_PHONEBOOK_DELETE};
    touch(id, storedName(id));
    const int rc = book_.remove(id);
    bookAction_->failed |= rc != 0;
    bookAction_->changes[id].after = storedName(id);
    if (alone)
        finishBookAction();
    return rc;
}

int JournalRecorder::removeAll() {
    std::lock_guard lock(mutex_);
    const bool alone = !bookAction_;
    if (alone)
        bookAction_ = BookAction{KV_JOURNAL_PHONEBOOK_DELETE_ALL};
    // The names must be gathered before the deletion, which would leave nothing to list. Ordered
    // by ID, they also fix the order of the lines.
    const auto entries = storedEntries();
    for (const auto& [id, name] : entries)
        touch(id, name);
    const int rc = book_.removeAll();
    bookAction_->failed |= rc != 0;
    // Each ID is looked up again because a failed deletion may leave entries in place; those
    // compare equal and are not listed as deleted.
    for (const auto& [id, name] : entries)
        bookAction_->changes[id].after = storedName(id);
    if (alone)
        finishBookAction();
    return rc;
}

} // namespace qelvo::svc
