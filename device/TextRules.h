#pragma once

#include "device/api/records.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

/*
 * How values cross between the screen (QString) and the devices (8-bit text in the device
 * character set, fixed-size buffers, network-order addresses).
 */
namespace qelvo::text {

/** The device character set used for every conversion: GBK until start-up sets the service's. */
QByteArray deviceCharset();
/** Overrides the device character set (an iconv name). Returns false, changing nothing, if unknown. */
bool setDeviceCharset(const QByteArray& name);

/** Device text (up to the first NUL or maxBytes) to the screen. Invalid bytes become U+FFFD. */
QString fromDevice(const char* bytes, std::size_t maxBytes);
inline QString fromDevice(const QByteArray& bytes) {
    return fromDevice(bytes.constData(), bytes.size());
}

/** Whether every byte of bytes is text in the device character set (fromDevice replaces none). */
bool isDeviceText(const QByteArray& bytes);

/**
 * A serial as the lists show it: the device text, with every byte that is not text in the device
 * character set shown as a hex escape ("\xFF"), so that serials that differ in such bytes look
 * different too. Rows are matched on the bytes, never on this text.
 */
QString serialToScreen(const char* bytes, std::size_t maxBytes);
inline QString serialToScreen(const QByteArray& bytes) {
    return serialToScreen(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

/**
 * The characters of text that the device character set can hold, in order; the others (an emoji in
 * GBK, half of a surrogate pair) are left out. What a field takes from the operator.
 */
QString deviceHoldable(const QString& text);

/** Screen text in the device character set; characters it cannot hold become '?'. */
QByteArray toDevice(const QString& text);

/**
 * Bounded "%s" copy of screen text into a device buffer of dstSize bytes: never writes past it,
 * always NUL-terminates, cuts at a character boundary, zero-fills the rest. Returns the text bytes.
 */
std::size_t copyToDevice(char* dst, std::size_t dstSize, const QString& text);

/** The same bounded copy for 8-bit device text (NUL-terminated, read up to srcMax bytes). */
std::size_t copyDeviceText(char* dst, std::size_t dstSize, const char* src, std::size_t srcMax);

/** A serial read back from a list cell: at most 27 characters, into a 28-byte buffer. */
void serialFromCell(const QString& cellText, char (&serial)[HW_SERIAL_SIZE]);

/**
 * The lenient decimal parse of list cells and coloured fields: optional leading blanks and sign,
 * then the leading digits; 0 for empty or non-numeric text; clamped to the int range.
 */
int parseLenient(const QString& text);

/**
 * The strict parse of a form field bound to an integer: optional blanks around an optionally
 * signed decimal number. A number too large for an int is still a number: it is clamped to INT_MIN
 * or INT_MAX, which lie outside every field's range. False for anything else, empty text included.
 */
bool parseStrict(const QString& text, int* value);

/** Dotted text of an address held in network order (as inet_ntoa shows it). */
QString ipv4ToText(uint32_t networkOrder);
/** Network order <-> host order (ntohl / htonl). */
uint32_t ipv4ToHost(uint32_t networkOrder);
uint32_t ipv4ToNetwork(uint32_t hostOrder);

} // namespace qelvo::text
