#pragma once

#include "device/text/TextCut.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/*
 * Text as every layer handles it, without Qt: character-set conversion, the serial field, dotted
 * addresses and bounded copies into C buffers. The console's QString rules (TextRules) sit on top.
 */
namespace qelvo::textcore {

/** What a conversion does with a byte sequence the source character set cannot read. */
struct OnBadInput {
    enum class Kind {
        Stop,      // end there: what came before, and complete == false
        Replace,   // each bad byte becomes `replacement` (empty: the byte is skipped)
        HexEscape, // each bad byte becomes "\xNN", upper-case hex
    };
    Kind kind = Kind::Stop;
    std::string_view replacement;

    static constexpr OnBadInput stop() { return {Kind::Stop, {}}; }
    static constexpr OnBadInput replace(std::string_view with) { return {Kind::Replace, with}; }
    static constexpr OnBadInput skip() { return {Kind::Replace, {}}; }
    static constexpr OnBadInput hexEscape() { return {Kind::HexEscape, {}}; }
};

struct Converted {
    std::string text;
    bool opened = true;       // false: iconv does not know one of the two character sets; text is empty
    bool complete = true;     // false: a bad sequence stopped it (OnBadInput::stop())
    std::size_t consumed = 0; // input bytes converted (all of them unless stopped)
};

/**
 * Text from one character set to another (iconv names). The policy acts on bytes of the input, as
 * reading device text needs; a character the target cannot hold counts as bad input too. Each
 * thread keeps the converters it opened, since opening one costs far more than converting a name.
 */
Converted convert(std::string_view text, const char* from, const char* to, OnBadInput onBad);

/** Whether iconv can convert between UTF-8 and this character set. False for an empty name. */
bool charsetKnown(const std::string& name);

/** Whether every 7-bit byte stands for the same ASCII character in the set, both ways. */
bool asciiCompatible(const std::string& name);

/**
 * The text of a fixed serial field: the bytes before the first NUL, at most 27 of them (the 28th byte
 * of a field is its terminator, whatever it holds).
 */
std::string_view serialView(const char* field);
inline std::string serialString(const char* field) {
    return std::string(serialView(field));
}

/** Dotted text ("192.168.1.10") of an address held in network order. */
std::string ipv4Text(std::uint32_t networkOrder);

/**
 * Copies text into a C buffer of dstSize bytes: all of it when it fits before the terminator,
 * otherwise the longest prefix that ends on a character boundary of kind; always NUL-terminated,
 * nothing written past the terminator. Returns the text bytes written. Nothing for dstSize 0.
 */
std::size_t copyBounded(char* dst, std::size_t dstSize, std::string_view text,
                        CharsetKind kind = CharsetKind::Utf8);

} // namespace qelvo::textcore
