/*
 * Turns messages into datagrams and back: an 8-byte header (magic, version, type, payload length)
 * followed by a payload whose size is fixed by the type. encode() appends the header with a blank
 * length, lets the variant's alternative choose the payload fields, then fills the length in.
 * Decoding checks size, magic, version, type and length in that order, and only then reads the
 * payload, because the reader does no bounds checks itself. Records have two readers, a single
 * memory copy and a field-by-field read, and both must yield what the put functions wrote. Text
 * fields are checked for a NUL before a message is handed out.
 */
#include "device/service/wire/Protocol.h"

#include "device/text/TextCore.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace qelvo::wire {

namespace {

// Appends integers low byte first by shifting, so the host's byte order has no effect on the
// result.
class Writer {
public:
    void u8(std::uint8_t v) { out_.push_back(v); }
    // The low byte goes first: 0x1234 is written as 34 12. u32() builds on this, so its low half
    // goes first too.
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    // Address words already hold network order in memory: they go out as they lie.
    void raw(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    // Overwrites two bytes that are already in the buffer, low byte first; at + 1 must lie below
    // the current size, as nothing is appended here.
    void patchLength(std::size_t at, std::uint16_t v) {
        out_[at] = static_cast<std::uint8_t>(v);
        out_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // A mutable reference, so that encode() can move the finished buffer out instead of copying
    // it.
    std::vector<std::uint8_t>& bytes() { return out_; }

private:
    std::vector<std::uint8_t> out_;
};

// Reads from a buffer whose size the caller has already checked against the message type, so
// every read is in bounds by construction; the asserts are cheap insurance.
class Reader {
public:
    // Holds a view only: the bytes must outlive the reader.
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    std::uint8_t u8() { return in_[pos_++]; }
    std::uint16_t u16() {
        // The low byte is read in a statement of its own because the operands of | may be
        // evaluated in either order; two u8() calls in one expression could swap the bytes. u32()
        // does the same with its halves.
        std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (static_cast<std::uint16_t>(u8()) << 8));
    }
    std::uint32_t u32() {
        std::uint32_t lo = u16();
        return lo | (static_cast<std::uint32_t>(u16()) << 16);
    }
    void raw(void* dest, std::size_t size) {
        std::memcpy(dest, in_.data() + pos_, size);
        pos_ += size;
    }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
};

// Fourteen 4-byte fields, 14 * 4 = 56. Both wire sizes feed payloadSize(), so they must change
// together with the put and get functions.
constexpr std::size_t kBsCfgWire = 56;
constexpr std::size_t kTerminalCfgWire = 148;

// The order of these calls is the wire layout. getBsCfgFields() must follow it step by step, and
// so must the struct's own field order wherever the record is read by one copy.
void putBsCfg(Writer& w, const BsCfg& c) {
    w.u32(c.Version);
    w.u32(c.Reserved4);
    w.u32(c.Channel);
    w.u32(c.Reserved12);
    w.u32(c.CommPassword);
    w.u32(c.AreaPassword);
    // Copied as they lie, since u32() would reverse these bytes on a big-endian host.
    w.raw(&c.IpAddress, 4);
    w.raw(&c.SubnetMask, 4);
    w.raw(&c.Gateway, 4);
    w.raw(&c.ServerAddress, 4);
    w.u32(c.Reserved40);
    w.raw(&c.Proxy1, 4);
    w.raw(&c.Proxy2, 4);
    w.raw(&c.Proxy3, 4);
}

BsCfg getBsCfgFields(Reader& r) {
    BsCfg c{};
    c.Version = r.u32();
    c.Reserved4 = r.u32();
    c.Channel = r.u32();
    c.Reserved12 = r.u32();
    c.CommPassword = r.u32();
    c.AreaPassword = r.u32();
    r.raw(&c.IpAddress, 4);
    r.raw(&c.SubnetMask, 4);
    r.raw(&c.Gateway, 4);
    r.raw(&c.ServerAddress, 4);
    c.Reserved40 = r.u32();
    r.raw(&c.Proxy1, 4);
    r.raw(&c.Proxy2, 4);
    r.raw(&c.Proxy3, 4);
    return c;
}

// Character arrays go out whole, unused bytes included, so the record has the same size whatever
// its texts hold. The 16-bit tables go element by element to get their low byte first on any host.
void putTerminalCfg(Writer& w, const TerminalCfg& c) {
    w.u32(c.Reserved0);
    w.raw(c.Serial, sizeof c.Serial);
    w.u32(c.Id);
    w.u32(c.CommPassword);
    w.u8(c.RoamMode);
    w.u8(c.Channel);
    w.raw(c.RoamList, sizeof c.RoamList);
    for (std::uint16_t v : c.PriorityTables)
        w.u16(v);
    for (std::uint16_t v : c.SecondaryTables)
        w.u16(v);
    w.raw(c.UserName, sizeof c.UserName);
    for (std::uint16_t v : c.PhoneBookCrc)
        w.u16(v);
}

// Mirrors putTerminalCfg() call for call; a field added to one but not the other shifts everything
// after it.
TerminalCfg getTerminalCfgFields(Reader& r) {
    TerminalCfg c{};
    c.Reserved0 = r.u32();
    r.raw(c.Serial, sizeof c.Serial);
    c.Id = r.u32();
    c.CommPassword = r.u32();
    c.RoamMode = r.u8();
    c.Channel = r.u8();
    r.raw(c.RoamList, sizeof c.RoamList);
    for (std::uint16_t& v : c.PriorityTables)
        v = r.u16();
    for (std::uint16_t& v : c.SecondaryTables)
        v = r.u16();
    r.raw(c.UserName, sizeof c.UserName);
    for (std::uint16_t& v : c.PhoneBookCrc)
        v = r.u16();
    return c;
}

// On a little-endian host the record lies on the wire as it lies in memory: one copy reads it
// (most of what a refresh's burst costs to decode was the field-by-field read).
constexpr bool kWireIsMemory = std::endian::native == std::endian::little &&
                               sizeof(TerminalCfg) == kTerminalCfgWire &&
                               offsetof(TerminalCfg, PhoneBookCrc) == kTerminalCfgWire - 8 &&
                               sizeof(BsCfg) == kBsCfgWire && offsetof(BsCfg, Proxy3) == kBsCfgWire - 4;

// CopyRecords is settled at compile time, so the choice of reader costs nothing per record. The
// copy carries bytes straight into the struct, which makes the struct's field order part of the
// wire format.
template <bool CopyRecords> TerminalCfg getTerminalCfg(Reader& r) {
    if constexpr (CopyRecords) {
        static_assert(kWireIsMemory, "a record is copied only where memory holds it as the wire does");
        // Needs no zeroing first: the copy below overwrites all sizeof c bytes.
        TerminalCfg c;
        r.raw(&c, sizeof c);
        return c;
    } else {
        return getTerminalCfgFields(r);
    }
}

// Copies the bytes unchecked; callers run validSerial() before they put the result into a message.
Serial getSerial(Reader& r) {
    Serial s{};
    r.raw(s.data(), s.size());
    return s;
}

template <bool CopyRecords> BsCfg getBsCfg(Reader& r) {
    if constexpr (CopyRecords) {
        static_assert(kWireIsMemory, "a record is copied only where memory holds it as the wire does");
        BsCfg c;
        r.raw(&c, sizeof c);
        return c;
    } else {
        return getBsCfgFields(r);
    }
}

// The search stops at size, so text without a NUL is never read past its field. A 12-byte user
// name may thus hold 11 characters and a NUL, while 12 non-zero bytes are refused. Bytes after the
// first NUL are not looked at.
bool validText(const char* text, std::size_t size, bool allowEmpty) {
    const void* nul = std::memchr(text, '\0', size);
    return nul != nullptr && (allowEmpty || text[0] != '\0');
}

bool validSerial(const char* serial) {
    return validText(serial, HW_SERIAL_SIZE, false);
}

// The serial is checked first, so a record with both texts bad counts as BadSerial. error is left
// alone on success.
bool validTerminal(const TerminalCfg& c, DecodeError& error) {
    if (!validSerial(c.Serial)) {
        error = DecodeError::BadSerial;
        return false;
    }
    if (!validText(c.UserName, sizeof c.UserName, true)) {
        error = DecodeError::BadUserName;
        return false;
    }
    return true;
}

// The exact payload size for each type, not an upper limit. A TerminalReport has 2 + 148 = 150
// bytes, which makes a datagram of 158 with the header.
std::size_t payloadSize(MessageType type) {
    switch (type) {
    case MessageType::BsDiscovery:
        return 0;
    case MessageType::BsReport:
    case MessageType::BsWrite:
        return HW_SERIAL_SIZE + kBsCfgWire;
    case MessageType::TerminalDiscoveryAll:
        return 2;
    case MessageType::TerminalDiscoveryOne:
        return 2 + HW_SERIAL_SIZE;
    case MessageType::TerminalReport:
        return 2 + kTerminalCfgWire;
    case MessageType::TerminalWrite:
        return kTerminalCfgWire;
    case MessageType::PhoneBookBlock:
        return 2 + kPhoneBookBlockSize;
    }
    return 0;
}

// Relies on the types running from 1 without gaps: 0 and 9 are refused. A type appended to the
// enum must also become the upper bound here, or decoding rejects it.
bool knownType(std::uint8_t t) {
    return t >= 1 && t <= static_cast<std::uint8_t>(MessageType::PhoneBookBlock);
}

} // namespace

// The buffer starts zeroed and at most HW_SERIAL_MAX_CHARS bytes are copied, so the last byte
// stays NUL even when the text was cut.
Serial makeSerial(std::string_view text) {
    Serial s{};
    std::memcpy(s.data(), text.data(), std::min(text.size(), static_cast<std::size_t>(HW_SERIAL_MAX_CHARS)));
    return s;
}

// A string_view owns no text, so the serial must stay alive while the result is in use.
std::string_view serialText(const Serial& serial) {
    return textcore::serialView(serial.data());
}

std::string_view toString(DecodeError error) {
    switch (error) {
    case DecodeError::None:
        return "none";
    case DecodeError::Oversized:
        return "oversized";
    case DecodeError::Truncated:
        return "truncated";
    case DecodeError::BadMagic:
        return "bad magic";
    case DecodeError::BadVersion:
        return "bad version";
    case DecodeError::UnknownType:
        return "unknown type";
    case DecodeError::BadLength:
        return "bad length";
    case DecodeError::BadSerial:
        return "bad serial";
    case DecodeError::BadUserName:
        return "bad user name";
    case DecodeError::BadBlockIndex:
        return "bad block index";
    }
    return "?";
}

std::string_view toString(MessageType type) {
    switch (type) {
    case MessageType::BsDiscovery:
        return "BsDiscovery";
    case MessageType::BsReport:
        return "BsReport";
    case MessageType::BsWrite:
        return "BsWrite";
    case MessageType::TerminalDiscoveryAll:
        return "TerminalDiscoveryAll";
    case MessageType::TerminalDiscoveryOne:
        return "TerminalDiscoveryOne";
    case MessageType::TerminalReport:
        return "TerminalReport";
    case MessageType::TerminalWrite:
        return "TerminalWrite";
    case MessageType::PhoneBookBlock:
        return "PhoneBookBlock";
    }
    return "?";
}

// A TerminalReport sits at index 5 and so gets type 6. Reordering the variant would change the
// numbers sent.
MessageType typeOf(const Message& message) {
    // The variant's alternatives are listed in wire-type order, starting at 1.
    return static_cast<MessageType>(message.index() + 1);
}

std::vector<std::uint8_t> encode(const Message& message) {
    Writer w;
    w.u32(kMagic);
    w.u8(kVersion);
    w.u8(static_cast<std::uint8_t>(typeOf(message)));
    // Holds the place of the length, which is known only once the payload is written.
    w.u16(0);
    std::visit(
        [&w](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            // BsDiscovery matches no branch and goes out as the bare header. Each branch must
            // write its fields in the order decodeAs() reads them.
            if constexpr (std::is_same_v<T, BsReport> || std::is_same_v<T, BsWrite>) {
                w.raw(m.serial.data(), m.serial.size());
                putBsCfg(w, m.cfg);
            } else if constexpr (std::is_same_v<T, TerminalDiscoveryAll>) {
                w.u16(m.seq);
            } else if constexpr (std::is_same_v<T, TerminalDiscoveryOne>) {
                w.u16(m.seq);
                w.raw(m.serial.data(), m.serial.size());
            } else if constexpr (std::is_same_v<T, TerminalReport>) {
                w.u16(m.seq);
                putTerminalCfg(w, m.cfg);
            } else if constexpr (std::is_same_v<T, TerminalWrite>) {
                putTerminalCfg(w, m.cfg);
            } else if constexpr (std::is_same_v<T, PhoneBookBlock>) {
                w.u16(m.index);
                w.raw(m.data.data(), m.data.size());
            }
        },
        message);
    // The length counts the payload alone: a TerminalWrite of 156 bytes stores 156 - 8 = 148.
    // Offset 6 follows the magic (4), the version (1) and the type (1).
    w.patchLength(6, static_cast<std::uint16_t>(w.bytes().size() - kHeaderSize));
    return std::move(w.bytes());
}

namespace {

// One decoder, two ways of reading a record: decode() copies where it can, the tests run both.
template <bool CopyRecords> DecodeError decodeAs(std::span<const std::uint8_t> datagram, Message& out) {
    if (datagram.size() > kMaxDatagramSize)
        return DecodeError::Oversized;
    // Must come before the first read, as the reader would run past a shorter buffer.
    if (datagram.size() < kHeaderSize)
        return DecodeError::Truncated;
    Reader header(datagram);
    if (header.u32() != kMagic)
        return DecodeError::BadMagic;
    if (header.u8() != kVersion)
        return DecodeError::BadVersion;
    const std::uint8_t rawType = header.u8();
    if (!knownType(rawType))
        return DecodeError::UnknownType;
    const auto type = static_cast<MessageType>(rawType);
    const std::size_t length = header.u16();
    // The first test ties the length field to the bytes that arrived, the second ties it to the
    // type. One stray trailing byte fails the first; a consistent length that is wrong for the
    // type fails the second. Past this point every payload read below stays in bounds.
    if (length != datagram.size() - kHeaderSize || length != payloadSize(type))
        return DecodeError::BadLength;

    Reader r(datagram.subspan(kHeaderSize));
    DecodeError error = DecodeError::None;
    switch (type) {
    case MessageType::BsDiscovery:
        out = BsDiscovery{};
        return DecodeError::None;
    case MessageType::BsReport:
    case MessageType::BsWrite: {
        // Validated as a local first, so that out keeps its old value when the serial is bad.
        Serial serial = getSerial(r);
        if (!validSerial(serial.data()))
            return DecodeError::BadSerial;
        BsCfg cfg = getBsCfg<CopyRecords>(r);
        // The two types share one payload layout and differ only in the alternative stored.
        if (type == MessageType::BsReport)
            out = BsReport{serial, cfg};
        else
            out = BsWrite{serial, cfg};
        return DecodeError::None;
    }
    case MessageType::TerminalDiscoveryAll:
        out = TerminalDiscoveryAll{r.u16()};
        return DecodeError::None;
    case MessageType::TerminalDiscoveryOne: {
        const std::uint16_t seq = r.u16();
        Serial serial = getSerial(r);
        if (!validSerial(serial.data()))
            return DecodeError::BadSerial;
        out = TerminalDiscoveryOne{seq, serial};
        return DecodeError::None;
    }
    case MessageType::TerminalReport: {
        const std::uint16_t seq = r.u16();
        TerminalCfg cfg = getTerminalCfg<CopyRecords>(r);
        if (!validTerminal(cfg, error))
            return error;
        out = TerminalReport{seq, cfg};
        return DecodeError::None;
    }
    case MessageType::TerminalWrite: {
        TerminalCfg cfg = getTerminalCfg<CopyRecords>(r);
        if (!validTerminal(cfg, error))
            return error;
        out = TerminalWrite{cfg};
        return DecodeError::None;
    }
    case MessageType::PhoneBookBlock: {
        PhoneBookBlock block;
        block.index = r.u16();
        // Indexes 0 to 3 pass; 4 and above are refused before the data is copied.
        if (block.index >= kPhoneBookBlocks)
            return DecodeError::BadBlockIndex;
        r.raw(block.data.data(), block.data.size());
        out = block;
        return DecodeError::None;
    }
    }
    // knownType() has already turned away values without a case, so this only gives the function a
    // result on every path.
    return DecodeError::UnknownType;
}

} // namespace

DecodeError decode(std::span<const std::uint8_t> datagram, Message& out) {
    return decodeAs<kWireIsMemory>(datagram, out);
}

// Where kWireIsMemory is false, this runs the same instantiation as decode().
DecodeError decodeFieldByField(std::span<const std::uint8_t> datagram, Message& out) {
    return decodeAs<false>(datagram, out);
}

} // namespace qelvo::wire
