#include "device/TextRules.h"

#include "device/text/TextCore.h"

#include <QList>

#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace qelvo::text {

namespace {

constexpr const char* DefaultCharset = "GBK";

// Guards the two values below, which change together: a new name read with the old flag could send
// bytes down the ASCII shortcut in a set where they mean something else.
std::mutex g_charsetMutex;
QByteArray g_charset;
bool g_charsetAsciiCompatible = true;

// True for an empty run as well, so empty text takes the shortcut in decode without a conversion.
bool isAscii(const char* bytes, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    return true;
}

// One screen character (as UTF-8) in the device character set; empty when the set cannot hold it.
QByteArray encodeCharacter(const QByteArray& charset, const QString& character) {
    const QByteArray utf8 = character.toUtf8();
    const textcore::Converted encoded =
        textcore::convert(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), "UTF-8",
                          charset.constData(), textcore::OnBadInput::stop());
    // Stopping at bad input makes complete false for a character the set lacks; the empty result
    // is how callers recognise it.
    if (!encoded.complete)
        return {};
    return QByteArray(encoded.text.data(), static_cast<qsizetype>(encoded.text.size()));
}

// The character set in force, and whether its 7-bit bytes are ASCII.
QByteArray currentCharset(bool* ascii) {
    std::lock_guard lock(g_charsetMutex);
    // Until start-up hands over the service's character set; the console never picks one of its own,
    // so the two cannot disagree.
    if (g_charset.isEmpty()) {
        g_charset = DefaultCharset;
        g_charsetAsciiCompatible = true;
    }
    if (ascii)
        *ascii = g_charsetAsciiCompatible;
    return g_charset;
}

// The text split into whole characters (a surrogate pair stays together).
QList<QString> characters(const QString& text) {
    QList<QString> result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A pair takes two UTF-16 units, so the second is skipped here: a letter followed by an
        // emoji has size 3 and gives two entries. An unpaired half becomes an entry of its own.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            result.append(text.mid(i, 2));
            ++i;
        } else {
            result.append(QString(text.at(i)));
        }
    }
    return result;
}

} // namespace

QByteArray deviceCharset() {
    return currentCharset(nullptr);
}

bool setDeviceCharset(const QByteArray& name) {
    const std::string charset = name.toStdString();
    if (!textcore::charsetKnown(charset))
        return false;
    // Both checks on the name run before the lock is taken, so readers wait only for the two
    // assignments.
    const bool ascii = textcore::asciiCompatible(charset);
    std::lock_guard lock(g_charsetMutex);
    g_charset = name;
    g_charsetAsciiCompatible = ascii;
    return true;
}

namespace {

// Device text to the screen. Each byte that does not convert is shown as onBad makes it and
// skipped, so that a device's bad byte cannot hide the rest.
QString decode(const char* bytes, std::size_t len, textcore::OnBadInput onBad) {
    bool ascii = false;
    const QByteArray charset = currentCharset(&ascii);
    // Serials and most names are plain ASCII, which such a character set leaves as it is.
    if (ascii && isAscii(bytes, len))
        return QString::fromLatin1(bytes, static_cast<qsizetype>(len));
    const textcore::Converted utf8 =
        textcore::convert(std::string_view(bytes, len), charset.constData(), "UTF-8", onBad);
    return QString::fromUtf8(utf8.text.data(), static_cast<qsizetype>(utf8.text.size()));
}

} // namespace

QString fromDevice(const char* bytes, std::size_t maxBytes) {
    if (!bytes)
        return {};
    // strnlen keeps the read within maxBytes when a full buffer has no terminator. The replacement
    // is given in UTF-8 because it goes into the UTF-8 output.
    return decode(bytes, strnlen(bytes, maxBytes), textcore::OnBadInput::replace("\xEF\xBF\xBD"));
}

bool isDeviceText(const QByteArray& bytes) {
    // Bytes after the first NUL are not examined, which matches what fromDevice would show.
    const std::size_t len = strnlen(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bool ascii = false;
    const QByteArray charset = currentCharset(&ascii);
    if (ascii && isAscii(bytes.constData(), len))
        return true;
    const textcore::Converted utf8 = textcore::convert(
        std::string_view(bytes.constData(), len), charset.constData(), "UTF-8", textcore::OnBadInput::stop());
    return utf8.opened && utf8.complete;
}

QString serialToScreen(const char* bytes, std::size_t maxBytes) {
    if (!bytes)
        return {};
    return decode(bytes, strnlen(bytes, maxBytes), textcore::OnBadInput::hexEscape());
}

QString deviceHoldable(const QString& text) {
    bool ascii = false;
    const QByteArray charset = currentCharset(&ascii);
    QString result;
    result.reserve(text.size());
    for (const QString& character : characters(text)) {
        if (ascii && character.size() == 1 && character.at(0).unicode() < 0x80) {
            result += character;
            continue;
        }
        // Half of a surrogate pair is no character at all, whatever the character set.
        if (character.size() == 1 && character.at(0).isSurrogate())
            continue;
        if (!encodeCharacter(charset, character).isEmpty())
            result += character;
    }
    return result;
}

// Takes the set once, so the whole text is encoded in the same one even if the setting changes
// meanwhile.
QByteArray toDevice(const QString& text) {
    const QByteArray charset = deviceCharset();
    QByteArray result;
    for (const QString& character : characters(text)) {
        const QByteArray encoded = encodeCharacter(charset, character);
        result += encoded.isEmpty() ? QByteArray("?") : encoded;
    }
    return result;
}

namespace {

// Appends the encoded characters of text while they fit, whole.
std::size_t fillBounded(char* dst, std::size_t dstSize, const QString& text) {
    if (!dst || dstSize == 0)
        return 0;
    // Clearing the whole buffer first supplies the terminator and leaves no stale bytes after the
    // text.
    std::memset(dst, 0, dstSize);
    std::size_t used = 0;
    const QByteArray charset = deviceCharset();
    for (const QString& character : characters(text)) {
        QByteArray encoded = encodeCharacter(charset, character);
        if (encoded.isEmpty())
            encoded = "?";
        // One byte stays reserved for the NUL. With dstSize 5 and two-byte characters, two fill 4
        // bytes and a third would need 6, so it is left out whole. The loop ends there rather than
        // trying later, shorter characters, so the result is a prefix of the text.
        if (used + static_cast<std::size_t>(encoded.size()) > dstSize - 1)
            break;
        std::memcpy(dst + used, encoded.constData(), static_cast<std::size_t>(encoded.size()));
        used += static_cast<std::size_t>(encoded.size());
    }
    return used;
}

} // namespace

std::size_t copyToDevice(char* dst, std::size_t dstSize, const QString& text) {
    return fillBounded(dst, dstSize, text);
}

std::size_t copyDeviceText(char* dst, std::size_t dstSize, const char* src, std::size_t srcMax) {
    if (!dst || dstSize == 0)
        return 0;
    const std::size_t len = src ? strnlen(src, srcMax) : 0;
    if (len < dstSize) {
        // Fits whole: copy the bytes as they are, valid in the character set or not.
        std::memset(dst, 0, dstSize);
        if (len > 0) // src may be null, which memcpy must not be given even for no bytes
            std::memcpy(dst, src, len);
        return len;
    }
    return fillBounded(dst, dstSize, fromDevice(src, len));
}

// left counts UTF-16 units while the buffer counts bytes, so copyToDevice still applies the byte
// limit: 27 two-byte characters are cut to 13.
void serialFromCell(const QString& cellText, char (&serial)[HW_SERIAL_SIZE]) {
    copyToDevice(serial, HW_SERIAL_SIZE, cellText.left(HW_SERIAL_MAX_CHARS));
}

int parseLenient(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Capping at INT_MAX + 1 keeps the next multiplication within long long however many
        // digits follow, yet leaves room for INT_MIN: "-2147483648" reaches 2147483648 and negates
        // exactly, while the same digits without the sign end as INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
        ++p;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// On false, *value is left untouched; value may be null when only the form of the text matters.
bool parseStrict(const QString& text, int* value) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        // A sign counts only in first place, so "5-" and "+-5" are refused.
        const bool sign = i == 0 && (c == u'+' || c == u'-');
        if (!sign && !(c >= u'0' && c <= u'9'))
            return false;
    }
    const bool negative = trimmed.at(0) == u'-';
    const qsizetype firstDigit = (negative || trimmed.at(0) == u'+') ? 1 : 0;
    // A sign with no digit after it passes the loop above and is refused here.
    if (firstDigit == trimmed.size())
        return false;
    long long parsed = 0;
    for (qsizetype i = firstDigit; i < trimmed.size(); ++i) {
        parsed = parsed * 10 + (trimmed.at(i).unicode() - u'0');
        if (parsed > static_cast<long long>(INT_MAX) + 1)
            parsed = static_cast<long long>(INT_MAX) + 1; // stays beyond either bound
    }
    if (negative)
        parsed = -parsed;
    if (value)
        *value = static_cast<int>(std::clamp<long long>(parsed, INT_MIN, INT_MAX));
    return true;
}

QString ipv4ToText(uint32_t networkOrder) {
    return QString::fromStdString(textcore::ipv4Text(networkOrder));
}

// Host order makes addresses comparable as numbers: the bytes 1, 2, 3, 4 become 0x01020304.
uint32_t ipv4ToHost(uint32_t networkOrder) {
    return ntohl(networkOrder);
}
uint32_t ipv4ToNetwork(uint32_t hostOrder) {
    return htonl(hostOrder);
}

} // namespace qelvo::text
