#pragma once

// The datagram codec shared by the device service and the simulator: bytes in, a message or an
// error out. It owns no socket and no state, so every rule here can be tested on plain buffers.

#include "device/api/records.h"
#include "device/service/wire/RecordOps.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace qelvo::wire {

inline constexpr std::uint32_t kMagic = 0x4F564C51; // "QLVO" as it lies on the wire
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 8;
/** Anything larger is dropped before decoding; the largest message is far below this. */
inline constexpr std::size_t kMaxDatagramSize = 512;
inline constexpr std::size_t kPhoneBookBlockSize = 160;
inline constexpr int kPhoneBookBlocks = 4;

/** Message types on the wire. Only append to the end: devices in the field know these numbers. */
enum class MessageType : std::uint8_t {
    BsDiscovery = 1,
    BsReport = 2,
    BsWrite = 3,
    TerminalDiscoveryAll = 4,
    TerminalDiscoveryOne = 5,
    TerminalReport = 6,
    TerminalWrite = 7,
    PhoneBookBlock = 8,
};

using Serial = std::array<char, HW_SERIAL_SIZE>;

/** A serial buffer from text: cut to 27 characters, zero-filled. */
Serial makeSerial(std::string_view text);
/** The text of a serial buffer up to its NUL (at most 28 bytes are read). */
std::string_view serialText(const Serial& serial);

struct BsDiscovery {
    bool operator==(const BsDiscovery&) const = default;
};
struct BsReport {
    Serial serial{};
    BsCfg cfg{};
    bool operator==(const BsReport&) const = default;
};
struct BsWrite {
    Serial serial{};
    BsCfg cfg{};
    bool operator==(const BsWrite&) const = default;
};
struct TerminalDiscoveryAll {
    std::uint16_t seq = 0;
    bool operator==(const TerminalDiscoveryAll&) const = default;
};
struct TerminalDiscoveryOne {
    std::uint16_t seq = 0;
    Serial serial{};
    bool operator==(const TerminalDiscoveryOne&) const = default;
};
struct TerminalReport {
    std::uint16_t seq = 0; // the discovery it answers; 0 when unsolicited
    TerminalCfg cfg{};
    bool operator==(const TerminalReport&) const = default;
};
struct TerminalWrite {
    TerminalCfg cfg{};
    bool operator==(const TerminalWrite&) const = default;
};
struct PhoneBookBlock {
    std::uint16_t index = 0; // 0..3
    std::array<std::uint8_t, kPhoneBookBlockSize> data{};
    bool operator==(const PhoneBookBlock&) const = default;
};

using Message = std::variant<BsDiscovery, BsReport, BsWrite, TerminalDiscoveryAll, TerminalDiscoveryOne,
                             TerminalReport, TerminalWrite, PhoneBookBlock>;

/** Why a datagram was dropped. Counted by the receivers; never delivered. */
enum class DecodeError : std::uint8_t {
    None = 0,
    Oversized, // longer than kMaxDatagramSize
    Truncated, // shorter than the header
    BadMagic,
    BadVersion,
    UnknownType,
    BadLength,   // the length field or the datagram's size does not fit the type
    BadSerial,   // empty, or no NUL inside its 28 bytes
    BadUserName, // no NUL inside the 12-byte user name
    BadBlockIndex,
};
inline constexpr std::size_t kDecodeErrorCount = 10;

std::string_view toString(DecodeError error);
std::string_view toString(MessageType type);
MessageType typeOf(const Message& message);

/** The datagram for a message. Encoding never fails; decode(encode(m)) == m for valid messages. */
std::vector<std::uint8_t> encode(const Message& message);

/** Decodes one whole datagram strictly; out is written only on success. */
DecodeError decode(std::span<const std::uint8_t> datagram, Message& out);
/**
 * decode() reading every record field by field, as it does on a host whose memory holds the
 * records otherwise than the wire; where the two agree, decode() copies each record in one go. The
 * tests run this read on every host, so that the one other hosts use is not left untried.
 */
DecodeError decodeFieldByField(std::span<const std::uint8_t> datagram, Message& out);
/**
 * decode() reading every record field by field, as it does on a host whose memory holds the
 * records otherwise than the wire; where both agree, decode() copies each record in one go. Tests
 * run this read on every host, so that the one other hosts use is not left untried.
 */
DecodeError decodeFieldByField(std::span<const std::uint8_t> datagram, Message& out);

} // namespace qelvo::wire
