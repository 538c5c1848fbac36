#pragma once

#include "venue/PhoneBookEntries.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qelvo {
namespace ports {
class DeviceLink;
}

inline constexpr int PhoneBookBlockSize = 160;
inline constexpr int PhoneBookBlockCount = 4;
inline constexpr int EntriesPerBlock = 10;
/** The text of a block leaves room for its terminating NUL. */
inline constexpr int PhoneBookBlockTextMax = PhoneBookBlockSize - 1;
inline constexpr int PhoneBookDownloadMaxEntries = PhoneBookBlockCount * EntriesPerBlock;

/** One download block: "%d:%s\n" lines, then a NUL, then zeros to the end. Sent whole. */
struct PhoneBookBlock {
    char bytes[PhoneBookBlockSize] = {};

    /** Bytes of text before the first NUL. */
    std::size_t textLength() const;
};
static_assert(sizeof(PhoneBookBlock) == PhoneBookBlockSize);

using PhoneBookBlocks = std::array<PhoneBookBlock, PhoneBookBlockCount>;

/** Why a phone book could not be packed; entry is the first one that is left out. */
struct PackProblem {
    enum class Kind {
        TooManyEntries, ///< more entries than the four blocks hold
        LineTooLong,    ///< the entry's line does not fit in what is left of its block's text
    };
    Kind kind;
    int entryNumber; ///< 1-based position in the database's order
    PhoneBookEntry entry;
};

struct PackResult {
    PhoneBookBlocks blocks{};
    std::optional<PackProblem> problem;
};

/** The line of one entry, exactly as "%d:%s\n" formats it. */
QByteArray phoneBookLine(const PhoneBookEntry& entry);

/**
 * Packs entries into the four blocks, ten to a block in the given order. A phone book that cannot be
 * packed whole is reported instead of being sent without some of its entries: a handset that lacks
 * them would otherwise still report the CRCs of what was sent and pass the verification.
 */
PackResult packPhoneBook(const std::vector<PhoneBookEntry>& entries);

/** The CRC16 of each block's text (up to its NUL), as the device library computes it. */
std::array<uint16_t, PhoneBookBlockCount> blockCrcs(ports::DeviceLink& link, const PhoneBookBlocks& blocks);

/** The CRCs of the blocks of the latest download, shared by the whole process and outliving dialogs. */
std::array<uint16_t, PhoneBookBlockCount>& blockCrc();

} // namespace qelvo
