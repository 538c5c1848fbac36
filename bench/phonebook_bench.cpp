// The phone-book paths over the real libraries and kvsim (40 desktop units, 2000 handsets):
//   auto-add  the page's "自动添加" of the 40 units and its reload, against the same SQLite
//             statements in one bare transaction on a database file beside it;
//   verify    the download's verification tick with 2000 handsets online (count, copy, verdicts,
//             result list), on the GUI thread; beside it, one copy of the 2000 handset records.
//   build-release/bench/phonebook_bench   (QELVO_BENCH_REPS=N)

#include "bench/Harness.h"
#include "device/ReportRelay.h"
#include "device/api/KvHalApi.h"
#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/CPhoneBookDownload.h"
#include "phonebook/PhoneBook.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"
#include "venue/DownloadSequence.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <thread>

using namespace qelvo;
using bench::Clock;

namespace {

// These counts start the simulator and are also what discoverVenue, copyHandsets and
// verificationTick expect back. The printed headings repeat 40 and 2000 as text.
constexpr int kDesktops = 40;
constexpr int kHandsets = 2000;

// Keeps the event loop turning for the given time, so that queued reports and timers are served
// while the bench waits. The 1 ms sleep leaves the processor to the other threads and to kvsim.
void pump(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Asks again, with a new sequence number each time, until both counts are exact. With 20 attempts
// of 150 ms it gives up after about 3 seconds, and main then ends before anything is measured.
bool discoverVenue(ports::DeviceLink& link) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        link.discoverTerminals(nextDiscoverySeq());
        pump(150);
        if (link.onlineDesktops(kDesktops).size() == std::size_t{kDesktops} &&
            link.onlineHeadsets().size() == std::size_t{kHandsets})
            return true;
    }
    return false;
}

// The statements of the phone book, bare: one transaction around 40 deletes and inserts, then the
// reload's first and next reads.
class BarePhoneBook {
public:
    // The statements are prepared here, once, so that parsing the SQL does not count in autoAdd.
    explicit BarePhoneBook(const QString& path) {
        sqlite3_open(path.toUtf8().constData(), &db_);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS phonebook (id INTEGER PRIMARY KEY, name BLOB NOT NULL)",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO phonebook (id, name) VALUES (?1, ?2)", -1, &insert_,
                           nullptr);
        sqlite3_prepare_v2(db_, "DELETE FROM phonebook WHERE id = ?1", -1, &remove_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT id, name FROM phonebook ORDER BY id LIMIT 1", -1, &first_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT id, name FROM phonebook WHERE id > ?1 ORDER BY id LIMIT 1", -1,
                           &next_, nullptr);
    }
    ~BarePhoneBook() {
        // Statements go before the connection: sqlite3_close refuses to close while one is still
        // open. Finalizing a null statement does nothing.
        for (sqlite3_stmt* s : {insert_, remove_, first_, next_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    double autoAdd(const std::vector<TerminalCfg>& desktops) {
        const auto start = Clock::now();
        // Takes the write lock at once, and the single COMMIT covers all 80 statements of 40
        // units. Without the transaction each statement would commit by itself.
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const TerminalCfg& d : desktops) {
            sqlite3_bind_int(remove_, 1, static_cast<int>(d.Id));
            sqlite3_step(remove_);
            // A statement that has been stepped must be reset before it can be bound again for the
            // next unit.
            sqlite3_reset(remove_);
            sqlite3_bind_int(insert_, 1, static_cast<int>(d.Id));
            // strnlen stops at the end of the array, so a name that fills UserName without a
            // terminator is still read within bounds.
            sqlite3_bind_blob(insert_, 2, d.UserName,
                              static_cast<int>(strnlen(d.UserName, sizeof d.UserName)), SQLITE_TRANSIENT);
            sqlite3_step(insert_);
            sqlite3_reset(insert_);
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        int rows = 0;
        // Reads one row a query, each looking for the next id above the last. For 40 rows that is
        // the first read, 39 further ones that find a row and one that finds none, 41 in all. An
        // empty table ends the loop at the first step.
        sqlite3_stmt* stmt = first_;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // The id is taken before the reset, after which the statement's column values are no
            // longer valid.
            const int id = sqlite3_column_int(stmt, 0);
            ++rows;
            sqlite3_reset(stmt);
            stmt = next_;
            sqlite3_bind_int(next_, 1, id);
        }
        // The statement that ended the loop is reset as well, ready for the next call; the
        // statements live as long as the object.
        sqlite3_reset(stmt);
        // Goes to stderr, away from the figures on stdout. The time is returned all the same.
        if (rows != static_cast<int>(desktops.size()))
            std::fprintf(stderr, "bare phone book read %d rows\n", rows);
        return bench::millisecondsSince(start);
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* first_ = nullptr;
    sqlite3_stmt* next_ = nullptr;
};

// The download run with its timers held: the ticks are driven here, with time between the
// verification requests for the handsets to answer, and the last tick (the verification) timed.
double verificationTick(ports::LibraryPorts& device) {
    CPhoneBookDownload dialog(device);
    dialog.show();
    QApplication::processEvents(); // the run starts once the dialog is shown
    DownloadSequence& sequence = dialog.sequence();
    // With the timer stopped, only the loop below sends packets, one after another without the
    // usual pauses. None of this is timed.
    sequence.packetTimer()->stop();
    while (sequence.state() == DownloadSequence::State::Sending)
        sequence.packetTick();
    // Stopped before the next processEvents, so the timer cannot add a tick of its own between
    // those driven here.
    sequence.verifyTimer()->stop();
    double ms = 0;
    while (sequence.state() == DownloadSequence::State::Verifying) {
        // Read before the tick, because the tick itself moves the sequence on. Only a tick that
        // starts with the count at VerifyAt or above is kept as the result.
        const bool last = sequence.verifyTicks() >= DownloadSequence::VerifyAt;
        const auto start = Clock::now();
        sequence.verifyTick();
        QApplication::processEvents(); // the result list shows the verdicts
        if (last)
            ms = bench::millisecondsSince(start);
        else
            pump(120);
    }
    if (sequence.verdicts().size() != static_cast<std::size_t>(kHandsets))
        std::fprintf(stderr, "verification listed %zu handsets\n", sequence.verdicts().size());
    return ms;
}

// The time is taken before the count is checked and before the records are freed, so it holds the
// copy alone.
double copyHandsets(ports::DeviceLink& link) {
    const auto start = Clock::now();
    const std::vector<TerminalCfg> records = link.onlineHeadsets();
    const double ms = bench::millisecondsSince(start);
    if (records.size() != std::size_t{kHandsets})
        std::fprintf(stderr, "copied %zu handset records\n", records.size());
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    // Offscreen is only the default here: a platform set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    relay::useBatchedWakeUps(); // as the console does
    QApplication app(argc, argv);
    const int reps = bench::repetitions();
    QTemporaryDir dir;
    test::KvSimProcess sim(
        {"--desktops", QString::number(kDesktops), "--handsets", QString::number(kHandsets)});
    if (!sim.start()) {
        std::fprintf(stderr, "kvsim did not start: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    // The order matters: the simulator has to be running before the service is pointed at it, and
    // the service is pointed there before it is initialised.
    test::pointServiceAt(sim, dir);
    KvSrvInitialize();
    qelvo::ports::LibraryPorts device;
    test::PromptRecorder prompts; // "是否直接载入通讯录!" is answered Yes
    if (!discoverVenue(device)) {
        std::fprintf(stderr, "the venue did not answer whole\n");
        return 1;
    }
    // Copied once, outside the clock; each bare run writes these same records.
    const std::vector<TerminalCfg> desktops = device.onlineDesktops(kDesktops);

    PhoneBook book(device);
    CPhoneBookDlg page(device, book);
    page.resize(812, 527);
    page.initialise();
    page.show();
    QApplication::processEvents();
    // A file of its own, so that the bare statements and the service never wait for each other's
    // locks.
    BarePhoneBook bare(dir.filePath(QStringLiteral("bare.sqlite")));

    bench::Summary addRatio;
    const auto [bareAdd, pageAdd] = bench::sideBySide(
        reps, [&] { return bare.autoAdd(desktops); },
        [&] {
            const auto start = Clock::now();
            // No events are processed before the clock stops, so painting that the page leaves to
            // the event loop is not in this figure.
            page.autoAdd();
            return bench::millisecondsSince(start);
        },
        &addRatio);
    std::printf("phone book: %d desktop units, %d handsets online, %d repetitions\n", kDesktops, kHandsets,
                reps);
    bench::printHeader("auto-add of 40 units and the reload");
    bench::printRow("bare SQLite, one transaction", bareAdd, "ms");
    bench::printRow("page auto-add and reload", pageAdd, "ms");
    bench::printRatio("page / bare, paired", addRatio);

    // The copy stands beside the tick as a yardstick, without a ratio: it shows how much of the
    // tick copying the records once would take. Each verification runs a whole download, of which
    // only the last tick is returned.
    const auto [copy, verify] = bench::sideBySide(
        reps, [&] { return copyHandsets(device); }, [&] { return verificationTick(device); });
    bench::printHeader("download verification, 2000 handsets online");
    bench::printRow("one copy of the handset records", copy, "ms");
    bench::printRow("verification tick (GUI thread)", verify, "ms");
    sim.stop();
    return 0;
}
