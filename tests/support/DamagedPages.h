#pragma once

// Damages a table of an SQLite file the way a failing disk does: garbage over some of the pages
// that hold its rows, the schema and the other tables left sound. Plain C++ over the file, so that
// the service's tests and the windows' tests share it.

#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qelvo::test {

struct DamagedPages {
    int pages = 0; ///< leaf pages overwritten
    int rows = 0;  ///< rows they held, lost with them
};

/**
 * Overwrites `count` leaf pages of table's b-tree, spread over its middle (neither its first nor
 * its last leaf, never page 1), with garbage. The file must be closed and checkpointed (no -wal).
 */
inline DamagedPages damageTablePages(const std::string& path, const std::string& table, int count) {
    DamagedPages damaged;
    sqlite3* db = nullptr;
    std::int64_t root = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* find = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?1", -1,
                           &find, nullptr);
        sqlite3_bind_text(find, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(find) == SQLITE_ROW)
            root = sqlite3_column_int64(find, 0);
        sqlite3_finalize(find);
    }
    sqlite3_close(db);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (root <= 1 || !file)
        return damaged;
    unsigned char header[100] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const std::int64_t pageSize = header[16] == 0 && header[17] == 1 ? 65536 : (header[16] << 8) | header[17];
    const auto page = [&](std::int64_t number) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(pageSize));
        file.seekg((number - 1) * pageSize);
        file.read(reinterpret_cast<char*>(bytes.data()), pageSize);
        return bytes;
    };
    const auto u16 = [](const std::vector<unsigned char>& b, std::size_t at) {
        return (b[at] << 8) | b[at + 1];
    };
    const auto u32 = [](const std::vector<unsigned char>& b, std::size_t at) {
        return (std::int64_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
    };

    // The table's leaves in key order, through its interior pages (type 5; leaves are type 13).
    std::vector<std::pair<std::int64_t, int>> leaves; // page, cells
    std::vector<std::int64_t> walk{root};
    while (!walk.empty()) {
        const std::int64_t number = walk.back();
        walk.pop_back();
        const std::vector<unsigned char> b = page(number);
        if (b[0] == 13) {
            leaves.emplace_back(number, u16(b, 3));
            continue;
        }
        if (b[0] != 5)
            continue;
        std::vector<std::int64_t> children;
        for (int cell = 0; cell < u16(b, 3); ++cell)
            children.push_back(
                u32(b, static_cast<std::size_t>(u16(b, 12 + 2 * static_cast<std::size_t>(cell)))));
        children.push_back(u32(b, 8)); // the right-most child
        walk.insert(walk.end(), children.rbegin(), children.rend());
    }
    if (leaves.size() < static_cast<std::size_t>(count) + 2)
        return damaged;
    const std::string garbage(static_cast<std::size_t>(pageSize), '\xA5');
    for (int i = 1; i <= count; ++i) {
        const auto& [number, cells] =
            leaves[leaves.size() * static_cast<std::size_t>(i) / static_cast<std::size_t>(count + 1)];
        file.seekp((number - 1) * pageSize);
        file.write(garbage.data(), pageSize);
        ++damaged.pages;
        damaged.rows += cells;
    }
    return damaged;
}

} // namespace qelvo::test
