// The Qt-free text core: conversion under each policy, the serial field, dotted addresses and the
// bounded copy into C buffers.

#include "device/text/TextCore.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

using namespace qelvo::textcore;

namespace {

// Two bytes in GBK and three in UTF-8, so a row that mixes up input and output lengths fails: "a"
// plus this character consumes 3 bytes and yields 4.
const std::string Zhong = "\xD6\xD0"; // 中 in GBK
const std::string ZhongUtf8 = "\xE4\xB8\xAD";

TEST(TextCoreConvert, PoliciesOnBadInput) {
    struct Case {
        const char* what;
        std::string in;
        const char* from;
        const char* to;
        // Decides what happens at bytes that cannot be converted: stop ends the conversion there,
        // while the other policies put something or nothing in their place and go on.
        OnBadInput onBad;
        std::string text;
        // False only in the rows that stop early. A text with replaced, skipped or escaped bytes
        // still counts as complete.
        bool complete;
        // Counts input bytes, not output bytes. After a stop it is the offset of the first byte
        // left unconverted, 1 for a bad byte behind "a"; under the other policies the bad byte
        // counts too, giving 3 for the same input.
        std::size_t consumed;
    };
    // The literals are split after \xFF because "b" is itself a hex digit and would otherwise be
    // read as part of the escape.
    const Case cases[] = {
        {"GBK reads as UTF-8", "a" + Zhong, "GBK", "UTF-8", OnBadInput::stop(), "a" + ZhongUtf8, true, 3},
        {"empty text", "", "GBK", "UTF-8", OnBadInput::stop(), "", true, 0},
        {"stop at a bad byte",
         "a\xFF"
         "b",
         "GBK", "UTF-8", OnBadInput::stop(), "a", false, 1},
        {"replace a bad byte",
         "a\xFF"
         "b",
         "GBK", "UTF-8", OnBadInput::replace("?"), "a?b", true, 3},
        {"skip a bad byte",
         "a\xFF"
         "b",
         "GBK", "UTF-8", OnBadInput::skip(), "ab", true, 3},
        {"escape a bad byte",
         "a\xFF"
         "b",
         "GBK", "UTF-8", OnBadInput::hexEscape(), "a\\xFFb", true, 3},
        {"stop at a lone lead byte at the end", "ab\x81", "GBK", "UTF-8", OnBadInput::stop(), "ab", false, 2},
        {"replace a lone lead byte at the end", "ab\x81", "GBK", "UTF-8", OnBadInput::replace("\xEF\xBF\xBD"),
         "ab\xEF\xBF\xBD", true, 3},
        {"escape a lone lead byte at the end", "ab\x81", "GBK", "UTF-8", OnBadInput::hexEscape(), "ab\\x81",
         true, 3},
        {"every byte of a bad run replaced", "\xFF\xFF" + Zhong, "GBK", "UTF-8", OnBadInput::replace("?"),
         "??" + ZhongUtf8, true, 4},
        {"a character the target cannot hold stops", "a\xF0\x9F\x98\x80", "UTF-8", "GBK", OnBadInput::stop(),
         "a", false, 1},
        // The shift back to ASCII comes out even though no character follows it.
        {"a shift state ends in the initial one", "\xE6\x97\xA5", "UTF-8", "ISO-2022-JP", OnBadInput::stop(),
         "\x1B$BF|\x1B(B", true, 3},
    };
    for (const Case& c : cases) {
        const Converted out = convert(c.in, c.from, c.to, c.onBad);
        // Holds for the stopped rows as well: opened speaks of the charset pair, complete of the
        // text.
        EXPECT_TRUE(out.opened) << c.what;
        EXPECT_EQ(out.text, c.text) << c.what;
        EXPECT_EQ(out.complete, c.complete) << c.what;
        EXPECT_EQ(out.consumed, c.consumed) << c.what;
    }
}

TEST(TextCoreConvert, TextLongerThanOneBufferComesOutWhole) {
    std::string gbk;
    std::string utf8;
    for (int i = 0; i < 1000; ++i) {
        gbk += Zhong;
        utf8 += ZhongUtf8;
    }
    // The bad byte sits at offset 2000, behind 3000 bytes of output, so the policy must still
    // apply at the end of a long text.
    gbk += "\xFF";
    const Converted out = convert(gbk, "GBK", "UTF-8", OnBadInput::replace("?"));
    EXPECT_EQ(out.text, utf8 + "?");
    EXPECT_TRUE(out.complete);
}

TEST(TextCoreConvert, UnknownCharsetOpensNothing) {
    // The replace policy covers bad bytes, not a bad charset name, so even plain "abc" yields no
    // text here.
    const Converted out = convert("abc", "NO-SUCH-CHARSET", "UTF-8", OnBadInput::replace("?"));
    EXPECT_FALSE(out.opened);
    EXPECT_FALSE(out.complete);
    EXPECT_EQ(out.text, "");
}

TEST(TextCoreCharsets, KnownAndAsciiCompatible) {
    struct Case {
        const char* name;
        bool known;
        bool ascii;
    };
    // UTF-16 and UTF-32 are known but not ASCII compatible, since an ASCII letter takes two or
    // four bytes there. A name that is not known answers false to both questions.
    const Case cases[] = {
        {"GBK", true, true},     {"gb18030", true, true},   {"UTF-8", true, true}, {"ISO-8859-1", true, true},
        {"UTF-16", true, false}, {"UTF-32LE", true, false}, {"", false, false},    {"NO-SUCH", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(charsetKnown(c.name), c.known) << c.name;
        EXPECT_EQ(asciiCompatible(c.name), c.ascii) << c.name;
    }
}

TEST(TextCoreSerial, ViewEndsAtNulOrTwentySevenBytes) {
    struct Case {
        const char* what;
        std::string field; // padded with NULs to 28 bytes unless it is 28 long
        std::string view;
    };
    // The row with a NUL inside passes its length of 5, because a std::string built from the bare
    // literal would end at "AB".
    const Case cases[] = {
        {"terminated", "SIMDT00001", "SIMDT00001"},
        {"empty", "", ""},
        {"27 bytes", std::string(27, 'S'), std::string(27, 'S')},
        {"28 bytes without a NUL keep 27", std::string(28, 'S'), std::string(27, 'S')},
        {"bytes after the NUL are not the serial", std::string("AB\0CD", 5), "AB"},
    };
    for (const Case& c : cases) {
        char field[28] = {};
        // A row's field may hold at most 28 bytes, or this copy overruns the array. Exactly 28
        // overwrites every padding NUL, which gives the unterminated case.
        std::memcpy(field, c.field.data(), c.field.size());
        EXPECT_EQ(serialView(field), c.view) << c.what;
        EXPECT_EQ(serialString(field), c.view) << c.what;
    }
    EXPECT_EQ(serialView(nullptr), "");
}

TEST(TextCoreIpv4, DottedFromNetworkOrder) {
    struct Case {
        std::uint32_t hostOrder;
        const char* text;
    };
    const Case cases[] = {
        {0x7F000001, "127.0.0.1"},       {0xC0A8010A, "192.168.1.10"}, {0, "0.0.0.0"},
        {0xFFFFFFFF, "255.255.255.255"}, {0x0A000100, "10.0.1.0"},
    };
    // htonl puts the bytes in network order whatever the host's own order is. Read the wrong way
    // round, 0x7F000001 would come out as 1.0.0.127.
    for (const Case& c : cases)
        EXPECT_EQ(ipv4Text(htonl(c.hostOrder)), c.text) << c.text;
}

TEST(TextCoreCopy, BoundedAlwaysTerminatedAndCutOnABoundary) {
    const std::string e = "\xC3\xA9";       // é, two bytes
    const std::string han = "\xE4\xB8\xAD"; // 中, three bytes
    // The second and fourth bytes are 0x39, an ASCII digit, so a high bit alone does not tell
    // which bytes belong to a character.
    const std::string gb4 = "\x81\x39\xEE\x39";
    struct Case {
        const char* what;
        // The size told to copyBounded, terminator included, so at most size - 1 bytes of text are
        // kept. With 6 there is room for 5: "ab" and one three-byte character fit, and the second
        // is dropped whole. It must stay within the real 32-byte buffer.
        std::size_t size;
        std::string text;
        CharsetKind kind;
        std::string kept;
    };
    const Case cases[] = {
        {"fits", 16, "abc", CharsetKind::Utf8, "abc"},
        {"15 bytes into 16 fit", 16, std::string(15, 'x'), CharsetKind::Utf8, std::string(15, 'x')},
        {"16 bytes into 16 lose the last", 16, std::string(16, 'x'), CharsetKind::Utf8, std::string(15, 'x')},
        {"a two-byte character across the end goes", 16, std::string(14, 'x') + e, CharsetKind::Utf8,
         std::string(14, 'x')},
        {"a three-byte character across the end goes", 6, "ab" + han + han, CharsetKind::Utf8, "ab" + han},
        {"a lone lead byte at the end goes", 3, "ab\xE4", CharsetKind::Utf8, "ab"},
        {"GBK halves no character", 4, "a" + Zhong + Zhong, CharsetKind::Gbk, "a" + Zhong},
        // A four-byte GB18030 character whose second byte is the last digit, 0x39.
        {"GB18030 keeps a four-byte character whole", 6, "a" + gb4, CharsetKind::Gb18030, "a" + gb4},
        {"GB18030 drops a four-byte character whole", 5, "a" + gb4, CharsetKind::Gb18030, "a"},
        {"room for the terminator only", 1, "abc", CharsetKind::Utf8, ""},
        {"empty text", 8, "", CharsetKind::Utf8, ""},
    };
    for (const Case& c : cases) {
        // Larger than any size in the table and filled with a marker, so that a write beyond the
        // stated size shows up as a changed byte instead of overrunning the array.
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        // The result is the number of bytes kept, without the terminator, which makes it the index
        // of the NUL as well.
        const std::size_t n = copyBounded(buffer, c.size, c.text, c.kind);
        EXPECT_EQ(n, c.kept.size()) << c.what;
        EXPECT_EQ(std::string(buffer, n), c.kept) << c.what;
        EXPECT_EQ(buffer[n], '\0') << c.what;
        // Nothing past the terminator is touched, inside the buffer or beyond it.
        for (std::size_t i = n + 1; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], '#') << c.what << " byte " << i;
    }
    // With size 0 there is no room even for the terminator, so nothing may be written; a stray NUL
    // would replace the marker.
    char untouched = '#';
    EXPECT_EQ(copyBounded(&untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched, '#');
}

} // namespace
