/*
 * Turns phone-book entries into fixed-size text blocks and gets a CRC for each block through the
 * device link. Packing stops at the first entry that does not fit, so the blocks are complete only
 * when problem is empty.
 */
#include "venue/PhoneBookBlock.h"

#include "device/ports/DeviceLink.h"

#include <cstring>

namespace qelvo {

std::size_t PhoneBookBlock::textLength() const {
    return strnlen(bytes, sizeof bytes);
}

QByteArray phoneBookLine(const PhoneBookEntry& entry) {
    // The name ends at its first NUL, as "%s" would read it.
    const qsizetype nul = entry.name.indexOf('\0');
    return QByteArray::number(entry.id) + ':' + (nul < 0 ? entry.name : entry.name.left(nul)) + '\n';
}

PackResult packPhoneBook(const std::vector<PhoneBookEntry>& entries) {
    PackResult result;
    std::array<std::size_t, PhoneBookBlockCount> used{};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        if (i >= static_cast<std::size_t>(PhoneBookDownloadMaxEntries)) {
            result.problem = PackProblem{PackProblem::Kind::TooManyEntries, number, entries[i]};
            return result;
        }
        // The index alone picks the block: entry 11 (i = 10) opens block 1 even if block 0 has
        // room left.
        const std::size_t block = i / EntriesPerBlock;
        const QByteArray line = phoneBookLine(entries[i]);
        const auto length = static_cast<std::size_t>(line.size());
        // With 150 bytes used, a 9-byte line fills the text to 159 and fits; a 10-byte line is
        // refused, which keeps the last byte zero as the NUL.
        if (used[block] + length > static_cast<std::size_t>(PhoneBookBlockTextMax)) {
            result.problem = PackProblem{PackProblem::Kind::LineTooLong, number, entries[i]};
            return result;
        }
        std::memcpy(result.blocks[block].bytes + used[block], line.constData(), length);
        used[block] += length;
    }
    return result;
}

std::array<uint16_t, PhoneBookBlockCount> blockCrcs(ports::DeviceLink& link, const PhoneBookBlocks& blocks) {
    std::array<uint16_t, PhoneBookBlockCount> crcs{};
    for (int k = 0; k < PhoneBookBlockCount; ++k) {
        const PhoneBookBlock& block = blocks[static_cast<std::size_t>(k)];
        crcs[static_cast<std::size_t>(k)] = static_cast<uint16_t>(
            link.blockCrc(QByteArray(block.bytes, static_cast<qsizetype>(block.textLength()))));
    }
    return crcs;
}

// Returns the table itself, so a caller's write is seen by later callers; it holds zeros until
// then.
std::array<uint16_t, PhoneBookBlockCount>& blockCrc() {
    static std::array<uint16_t, PhoneBookBlockCount> table{};
    return table;
}

} // namespace qelvo
