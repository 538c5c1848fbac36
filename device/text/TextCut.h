#pragma once

#include <cstddef>
#include <string_view>

namespace qelvo::textcore {

/** How device text of a character set splits into characters, for cutting it without halving one. */
enum class CharsetKind {
    SingleByte, // every byte a character (Latin-1, ASCII, ...)
    Gbk,        // a lead byte 0x81..0xFE takes two bytes (GBK, GB2312, CP936, BIG5, EUC-KR)
    Gb18030,    // as GBK, plus four-byte sequences: lead, 0x30..0x39, lead, 0x30..0x39
    Utf8,
};

/** The kind of a charset name as a setting gives it ("GBK", "gb18030", "UTF-8", ...). */
CharsetKind charsetKind(std::string_view name);

/**
 * How many bytes of text to keep so that at most maxBytes remain: all of a text that fits (kept as
 * given), otherwise the longest prefix that ends on a character boundary.
 */
std::size_t cutLength(std::string_view text, std::size_t maxBytes, CharsetKind kind);

} // namespace qelvo::textcore

// The service cuts phone-book names with these under its own names.
namespace qelvo::svc {
using textcore::CharsetKind;
using textcore::charsetKind;
using textcore::cutLength;
} // namespace qelvo::svc
