#pragma once

// The rows of a table that a file with damaged pages still gives: what the roster's read and the
// rebuild of a damaged file both take, so that a bad page costs only the rows it held.

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace qelvo::svc {

struct ReachableRows {
    std::vector<std::int64_t> rowids; ///< ascending
    std::string damage;               ///< SQLite's reason when part of the table could not be read
};

/**
 * Walks table's rowids from both ends; between the places where the walks stopped, each rowid is
 * looked up on its own (at most kMaxRowProbes of them), which reaches the sound pages that lie
 * between damaged ones.
 */
ReachableRows reachableRows(sqlite3* db, const std::string& table);

/** name as an SQL identifier, in double quotes. */
std::string quotedIdentifier(const std::string& name);

/** Look-ups between the walks' ends: a damaged roster or phone book needs a few thousand. */
inline constexpr std::int64_t kMaxRowProbes = std::int64_t{1} << 18;

} // namespace qelvo::svc
