// Venue snapshots at venue scale: 3000 devices in the roster (8 base stations, 992 desktop units,
// 2000 handsets), a full phone book (999 entries) and two shift plans of the 2000 handsets, through
// the ports over the real libraries on a scratch phone book.
//   - save: one "qelvoctl snapshot save" of the venue (roster, book, plans read, stored, trimmed);
//   - diff: a snapshot against the venue as the console knows it, 40 devices changed, loaded,
//     compared and written as text;
//   - size: the database's pages in use after the first snapshot and after each further one of
//     the unchanged venue.
//   build-release/bench/snapshot_bench   (QELVO_BENCH_REPS=N)

#include "bench/Harness.h"
#include "device/ports/LibraryPorts.h"
#include "venue/SnapshotDiff.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

using namespace qelvo;
using bench::Clock;

namespace {

// Fills a scratch database through the ports with a synthetic venue, then times snapshot saves and
// comparisons and measures how far the database grows. The order of steps matters: the roster,
// book and plans go in before the first size reading, the repeated saves run while the venue is
// unchanged, and only then is the roster rewritten with changes for the diff. The result is also
// the exit code, 0 when the goals are met and 1 when they are not or a checked step fails.
constexpr int kBaseStations = 8;
constexpr int kDesktops = 992;
constexpr int kHandsets = 2000;

// Copies the record's memory as it stands, so Record must be a plain struct without pointers to
// owned data. The array holds its own copy and outlives r.
template <typename Record> QByteArray bytesOf(const Record& r) {
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r);
}

// Deterministic: two calls differ only in the Channel of the first `changed` terminals, so a diff
// between them has a known count. Base stations are the same in every call.
std::vector<ports::RosterDevice> venueDevices(int changed) {
    std::vector<ports::RosterDevice> devices;
    for (int i = 0; i < kBaseStations; ++i) {
        BsCfg c{};
        c.Channel = 60;
        c.CommPassword = 123456;
        // Only the top byte varies, from 0x0A for i = 0 to 0x11 for i = 7, which gives each
        // station its own value.
        c.IpAddress = static_cast<uint32_t>(0x0A00A8C0 + (i << 24));
        devices.push_back(
            {KV_ROSTER_BASE_STATION, QByteArray("BS-") + QByteArray::number(i), 0, {}, bytesOf(c), 1, 2});
    }
    for (int i = 0; i < kDesktops + kHandsets; ++i) {
        TerminalCfg c{};
        const QByteArray serial = QByteArray("T-") + QByteArray::number(100000 + i);
        // The copy brings no terminator; c{} has zeroed the bytes after the serial's eight
        // characters.
        std::memcpy(c.Serial, serial.constData(), static_cast<std::size_t>(serial.size()));
        // Desktops get 1 to 992 and handsets 1000 to 2999: i = 991 gives 992, i = 992 gives 1000.
        // The plans in main rely on this numbering.
        c.Id = static_cast<uint32_t>(i < kDesktops ? i + 1 : 1000 + i - kDesktops);
        c.Channel = static_cast<uint8_t>(i < changed ? 61 : 60);
        c.CommPassword = 123456;
        // Wraps within 1 to 999, the IDs of the phone book: i = 998 gives 999, i = 999 gives 1
        // again.
        c.PriorityTables[0] = static_cast<uint16_t>(i % 999 + 1);
        std::snprintf(c.UserName, sizeof c.UserName, "U%d", i);
        devices.push_back({KV_ROSTER_TERMINAL, serial, static_cast<int>(c.Id), c.UserName, bytesOf(c), 1, 2});
    }
    return devices;
}

// Bytes of the database's pages in use, the -wal checkpointed into it first.
double usedBytes(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    double bytes = 0;
    // Free pages are subtracted because the file keeps them after deletions: 100 pages with 10
    // free at 4096 bytes count as 368640. If the query fails, the result stays 0.
    if (sqlite3_prepare_v2(
            db,
            "SELECT (p.page_count - f.freelist_count) * s.page_size FROM pragma_page_count() p, "
            "pragma_freelist_count() f, pragma_page_size() s",
            -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        bytes = static_cast<double>(sqlite3_column_int64(stmt, 0));
    // Must come before the close, which refuses while a statement is open; finalizing a null
    // statement does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return bytes;
}

// The return value goes unused: main writes "fail(...), 1", where the comma operator drops it and
// makes 1 the exit code.
bool fail(const char* what, const ports::Status& status) {
    std::fprintf(stderr, "snapshot_bench: %s: %s\n", what, qPrintable(status.detail));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString db = dir.filePath("phonebook.sqlite");
    // Both variables are set before the ports exist, so their first use already finds the scratch
    // directory. That directory is declared earlier and so is removed after the ports are
    // destroyed.
    qputenv("KVSERVICE_DB", db.toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    ports::LibraryPorts ports;

    if (const ports::Status s = ports.writeRoster(venueDevices(0)); !s)
        return fail("roster", s), 1;
    for (int id = 1; id <= 999; ++id)
        ports.insertEntry(id, QByteArray("Name") + QByteArray::number(id));
    std::vector<ports::PlanHandset> plan;
    for (int i = 0; i < kHandsets; ++i) {
        // Serial and ID match the roster's handsets: i = 0 is T-100992 with ID 1000, as
        // venueDevices builds it for index 992.
        ports::PlanHandset h{QByteArray("T-") + QByteArray::number(100000 + kDesktops + i), 1000 + i, {}, {}};
        h.priority[0] = static_cast<unsigned short>(i % 999 + 1);
        plan.push_back(h);
    }
    ports.savePlan(QStringLiteral("午市"), plan);
    ports.savePlan(QStringLiteral("晚市"), plan);

    // Read with the venue already stored, so the later difference is the snapshot's share alone.
    const double before = usedBytes(db);
    auto start = Clock::now();
    const ports::Result<qint64> first = ports.takeSnapshot(QStringLiteral("first"), QStringLiteral("bench"));
    const double firstMs = bench::millisecondsSince(start);
    if (!first.ok())
        return fail("first snapshot", first.status), 1;
    const double afterFirst = usedBytes(db);

    const int reps = bench::repetitions();
    std::vector<double> saves, growth, diffs;
    for (int i = 0; i < reps; ++i) {
        // Read before the clock starts, which keeps the checkpoint out of the save time.
        const double was = usedBytes(db);
        start = Clock::now();
        const ports::Result<qint64> again = ports.takeSnapshot({}, QStringLiteral("bench"));
        saves.push_back(bench::millisecondsSince(start));
        if (!again.ok())
            return fail("snapshot", again.status), 1;
        growth.push_back((usedBytes(db) - was) / 1024.0);
    }

    // 40 devices changed since the first snapshot: the comparison has something to say.
    ports.writeRoster(venueDevices(40));
    std::size_t told = 0;
    for (int i = 0; i < reps; ++i) {
        start = Clock::now();
        // Compares with the first snapshot, taken before the 40 channels changed. The timed span
        // covers loading, reading the live venue, comparing and writing the text.
        const ports::Result<ports::Snapshot> loaded = ports.loadSnapshot(first.value);
        const ports::Result<venue::VenueSide> live = venue::liveSide(ports);
        const venue::VenueDiff diff =
            venue::changedOnly(venue::diffVenues(venue::sideOf(loaded.value), live.value));
        const QString text = venue::diffText(diff);
        diffs.push_back(bench::millisecondsSince(start));
        if (!loaded.ok() || !live.ok())
            return fail("diff", loaded.ok() ? live.status : loaded.status), 1;
        told = diff.devices.size();
        (void)text;
    }

    bench::printHeader("venue snapshots, 3000 devices, 999 book entries, 2 plans of 2000 handsets");
    // A single measurement fills both values of the summary.
    bench::printRow("first save", {firstMs, firstMs}, "ms");
    bench::printRow("save of the unchanged venue", bench::summarise(saves), "ms");
    bench::printRow("diff against the venue (40 changed)", bench::summarise(diffs), "ms");
    bench::printRow("first snapshot in the database",
                    {(afterFirst - before) / 1024.0, (afterFirst - before) / 1024.0}, "KB");
    bench::printRow("each further unchanged snapshot", bench::summarise(growth), "KB");
    std::printf("devices told changed: %zu (40 expected)\n", told);
    // The units differ: the first snapshot's size is compared in bytes (2 MB is 2097152), while
    // growth was already divided into KB. The exact count of 40 also fails the run if the diff
    // misses a device or reports one too many.
    const bool met = firstMs < 200 && bench::summarise(saves).median < 200 &&
                     bench::summarise(diffs).median < 200 && afterFirst - before < 2 * 1024 * 1024 &&
                     bench::summarise(growth).median < 50 && told == 40;
    std::printf("goal (save, diff < 200 ms; first < 2 MB; further < 50 KB): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
