#include "device/service/stores/ReachableRows.h"

#include "device/service/stores/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace qelvo::svc {

using namespace sql;

namespace {

// Collects the rowids a walk in one direction reaches; the reason it stopped short, if it did.
std::optional<std::string> walk(sqlite3* db, const std::string& table, const char* order,
                                std::vector<std::int64_t>& rowids) {
    Statement select =
        prepare(db, ("SELECT rowid FROM " + quotedIdentifier(table) + " ORDER BY rowid " + order).c_str());
    if (!select)
        return std::string(sqlite3_errmsg(db));
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW)
        rowids.push_back(sqlite3_column_int64(select.get(), 0));
    if (rc == SQLITE_DONE)
        return std::nullopt;
    return std::string(sqlite3_errmsg(db));
}

} // namespace

std::string quotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (const char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

ReachableRows reachableRows(sqlite3* db, const std::string& table) {
    ReachableRows rows;
    std::vector<std::int64_t> up, down;
    const std::optional<std::string> upStopped = walk(db, table, "ASC", up);
    if (!upStopped) {
        rows.rowids = std::move(up);
        return rows;
    }
    const std::optional<std::string> downStopped = walk(db, table, "DESC", down);
    if (!downStopped) { // the first walk met something passing; the second read it all
        rows.rowids = std::move(down);
        std::reverse(rows.rowids.begin(), rows.rowids.end());
        return rows;
    }
    rows.damage = *upStopped;

    // Between the walks' ends lie the damaged pages and any sound ones between them. A table whose
    // last page is damaged gives no upper end: the look-ups go on for as many as are allowed.
    const std::int64_t low = up.empty() ? 0 : up.back();
    const std::int64_t high = down.empty() ? low + kMaxRowProbes + 1 : down.back();
    std::vector<std::int64_t> between;
    Statement probe = prepare(db, ("SELECT 1 FROM " + quotedIdentifier(table) + " WHERE rowid = ?1").c_str());
    const auto look = [&](std::int64_t rowid) {
        sqlite3_bind_int64(probe.get(), 1, rowid);
        if (sqlite3_step(probe.get()) == SQLITE_ROW)
            between.push_back(rowid);
        sqlite3_reset(probe.get());
    };
    if (probe && high - low - 1 <= kMaxRowProbes) {
        for (std::int64_t rowid = low + 1; rowid < high; ++rowid)
            look(rowid);
    } else if (probe) {
        // Too wide to look at whole: the rowids next to either end, where rows lie most densely.
        for (std::int64_t rowid = low + 1; rowid <= low + kMaxRowProbes / 2; ++rowid)
            look(rowid);
        for (std::int64_t rowid = high - kMaxRowProbes / 2; rowid < high; ++rowid)
            look(rowid);
    }
    rows.rowids = std::move(up);
    rows.rowids.insert(rows.rowids.end(), between.begin(), between.end());
    rows.rowids.insert(rows.rowids.end(), down.rbegin(), down.rend());
    std::sort(rows.rowids.begin(), rows.rowids.end());
    rows.rowids.erase(std::unique(rows.rowids.begin(), rows.rowids.end()), rows.rowids.end());
    return rows;
}

} // namespace qelvo::svc
