/*
 * Finds where text can be cut without halving a character. charsetKind turns a name into a
 * splitting rule, and cutLength applies it from the first byte on. The walk cannot start in the
 * middle, because the second byte of a GBK pair can look like a lead byte.
 */
#include "device/text/TextCut.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace qelvo::textcore {

namespace {

// Makes spellings compare equal: both utf-8 and UTF_8 become UTF8. The unsigned char cast is
// needed because toupper is undefined for negative values.
std::string normalised(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_')
            continue;
        out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

// Bytes of the character that starts at text[i]; 0 when it does not fit in what is left.
std::size_t charLength(std::string_view text, std::size_t i, CharsetKind kind) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const std::size_t left = text.size() - i;
    const unsigned char lead = byte(i);
    std::size_t length = 1;
    switch (kind) {
    case CharsetKind::SingleByte:
        break;
    case CharsetKind::Gbk:
        length = (lead >= 0x81 && lead <= 0xFE) ? 2 : 1;
        break;
    case CharsetKind::Gb18030:
        if (lead >= 0x81 && lead <= 0xFE)
            length = (left >= 2 && byte(i + 1) >= 0x30 && byte(i + 1) <= 0x39) ? 4 : 2;
        break;
    case CharsetKind::Utf8:
        // A stray continuation byte, 0x80 to 0xBF, counts as one byte, so malformed text still
        // moves the walk forward.
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        break;
    }
    return length <= left ? length : 0;
}

} // namespace

CharsetKind charsetKind(std::string_view name) {
    const std::string n = normalised(name);
    // Big5 and the Korean sets split like GBK: a lead byte 0x81..0xFE and one more byte.
    if (n == "GBK" || n == "GB2312" || n == "CP936" || n == "EUCCN" || n == "MS936" || n == "BIG5" ||
        n == "BIG5HKSCS" || n == "CP950" || n == "EUCKR" || n == "CP949" || n == "UHC")
        return CharsetKind::Gbk;
    if (n == "GB18030")
        return CharsetKind::Gb18030;
    if (n == "UTF8")
        return CharsetKind::Utf8;
    return CharsetKind::SingleByte;
}

std::size_t cutLength(std::string_view text, std::size_t maxBytes, CharsetKind kind) {
    if (text.size() <= maxBytes)
        return text.size();
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = charLength(text, end, kind);
        // For the GBK bytes D6 D0 B9 FA and maxBytes 3, the first pair sets end to 2 and the
        // second would reach 4, so 2 is returned.
        if (length == 0 || end + length > maxBytes)
            break;
        end += length;
    }
    return end;
}

} // namespace qelvo::textcore
