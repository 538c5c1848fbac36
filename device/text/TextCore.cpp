/*
 * Converts text between character sets with iconv and moves text in and out of fixed-size fields.
 * convert does the main work on a converter borrowed from the thread's cache, and the two charset
 * checks probe names through the same cache. A converter can carry shift state from one call to
 * the next, so it is reset when borrowed and flushed when the text ends.
 */
#include "device/text/TextCore.h"

#include "device/api/records.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qelvo::textcore {

namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

// A burst of reports converts thousands of serials and names: each thread keeps the converters it
// opened, one per pair of character sets, and resets one before every use.
class Converters {
public:
    ~Converters() {
        for (const Entry& entry : m_entries)
            iconv_close(entry.cd);
    }
    iconv_t get(std::string_view from, std::string_view to) {
        for (const Entry& entry : m_entries)
            if (entry.from == from && entry.to == to) {
                // Null arguments put the converter back in its initial state, dropping whatever a
                // conversion that stopped midway left behind.
                iconv(entry.cd, nullptr, nullptr, nullptr, nullptr);
                return entry.cd;
            }
        const std::string fromName(from);
        const std::string toName(to);
        iconv_t cd = iconv_open(toName.c_str(), fromName.c_str());
        if (cd == NoConverter)
            return cd;
        // The converter opened first goes first, however recently it was used. Entry has no
        // destructor that closes cd, so it is closed by hand before the erase. A handle from get
        // is therefore good only until a later get on the same thread.
        if (m_entries.size() >= MaxEntries) {
            iconv_close(m_entries.front().cd);
            m_entries.erase(m_entries.begin());
        }
        m_entries.push_back({fromName, toName, cd});
        return cd;
    }

private:
    static constexpr std::size_t MaxEntries = 8;
    struct Entry {
        std::string from;
        std::string to;
        iconv_t cd;
    };
    std::vector<Entry> m_entries;
};

thread_local Converters t_converters;

void appendHex(std::string& out, unsigned char byte) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += Digits[byte >> 4];
    out += Digits[byte & 0x0F];
}

} // namespace

Converted convert(std::string_view text, const char* from, const char* to, OnBadInput onBad) {
    Converted result;
    iconv_t cd = t_converters.get(from, to);
    if (cd == NoConverter) {
        result.opened = false;
        result.complete = false;
        return result;
    }
    char buffer[256];
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        // iconv advances in and out even when it fails, so the output before a bad sequence is
        // kept by appending first. E2BIG only means the buffer is full, and the loop goes on with
        // an empty one.
        const std::size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        result.text.append(buffer, static_cast<std::size_t>(out - buffer));
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // A sequence the source cannot read, or one cut off by the end of the text.
        if (onBad.kind == OnBadInput::Kind::Stop) {
            result.complete = false;
            break;
        }
        if (onBad.kind == OnBadInput::Kind::HexEscape)
            appendHex(result.text, static_cast<unsigned char>(*in));
        else
            result.text += onBad.replacement;
        // Only one byte is passed over, and reading resumes at the next. With HexEscape, the UTF-8
        // input FF 41 gives \xFF followed by A.
        ++in;
        --inLeft;
    }
    // After a stop inLeft still includes the bad sequence, so consumed is the offset of its first
    // byte.
    result.consumed = text.size() - inLeft;
    // A character set with shift states ends back in its initial one.
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
        result.complete = false;
    result.text.append(buffer, static_cast<std::size_t>(out - buffer));
    return result;
}

bool charsetKnown(const std::string& name) {
    // An empty name would make iconv take the locale's character set.
    return !name.empty() && t_converters.get("UTF-8", name) != NoConverter;
}

bool asciiCompatible(const std::string& name) {
    if (!charsetKnown(name))
        return false;
    std::string ascii;
    // NUL is left out, which gives 127 bytes to compare. UTF-16 fails the test because it needs at
    // least two bytes for each of them.
    for (int c = 1; c < 0x80; ++c)
        ascii.push_back(static_cast<char>(c));
    const auto same = [&ascii](const Converted& converted) {
        return converted.complete && converted.text == ascii;
    };
    return same(convert(ascii, "UTF-8", name.c_str(), OnBadInput::stop())) &&
           same(convert(ascii, name.c_str(), "UTF-8", OnBadInput::stop()));
}

std::string_view serialView(const char* field) {
    if (!field)
        return {};
    // The view points into the caller's field and must not outlive it.
    return std::string_view(field, strnlen(field, HW_SERIAL_MAX_CHARS));
}

std::string ipv4Text(std::uint32_t networkOrder) {
    unsigned char octets[4];
    // Network order puts the first octet at the lowest address, so copying the bytes gives dotted
    // order on any host without a swap: C0 A8 01 0A becomes 192.168.1.10.
    std::memcpy(octets, &networkOrder, sizeof octets);
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(octets[i]);
    }
    return text;
}

std::size_t copyBounded(char* dst, std::size_t dstSize, std::string_view text, CharsetKind kind) {
    if (!dst || dstSize == 0)
        return 0;
    // One byte is held back for the terminator. Four bytes of UTF-8 holding two 2-byte characters,
    // copied into a buffer of 4, are cut to 2 bytes because the second character would need all 4.
    const std::size_t n = cutLength(text, dstSize - 1, kind);
    if (n > 0)
        std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
    return n;
}

} // namespace qelvo::textcore
