// The wire codec: round trips, byte order, the CRC, and the datagrams it must refuse.

#include "device/service/wire/Crc16.h"
#include "device/service/wire/Protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <random>
#include <string>

using namespace qelvo::wire;

namespace {

// 3 + 23 + 1 = 27 characters, which with the NUL fill the 28-byte serial field exactly.
const std::string kSerial27 = "HS-" + std::string(23, '0') + "1";

// The fields hold different values, so that two of them swapped by the codec would not compare
// equal. The reserved words are set as well, because they must survive the trip like the rest.
BsCfg sampleBs() {
    BsCfg c{};
    c.Version = 0x01020304;
    c.Reserved4 = 0xDEADBEEF;
    c.Channel = 77;
    c.Reserved12 = 0x11223344;
    c.CommPassword = 999999999;
    c.AreaPassword = 10;
    c.IpAddress = inet_addr("192.168.1.10");
    c.SubnetMask = inet_addr("255.255.255.0");
    c.Gateway = inet_addr("192.168.1.1");
    c.ServerAddress = inet_addr("10.0.0.2");
    c.Reserved40 = 0xCAFEF00D;
    c.Proxy1 = inet_addr("1.2.3.4");
    c.Proxy2 = inet_addr("5.6.7.8");
    c.Proxy3 = inet_addr("9.10.11.12");
    return c;
}

TerminalCfg sampleTerminal() {
    TerminalCfg c{};
    c.Reserved0 = 0xA5A5A5A5;
    std::memcpy(c.Serial, kSerial27.data(), 27); // the longest serial: 27 characters and the NUL
    c.Id = 1234;
    c.CommPassword = 123456789;
    c.RoamMode = 1;
    c.Channel = 111;
    // Runs down from 200 to 195, so that a list copied in the wrong order or shifted by one is
    // noticed.
    for (int i = 0; i < 6; ++i)
        c.RoamList[i] = static_cast<std::uint8_t>(200 - i);
    for (int i = 0; i < 20; ++i) {
        // Counts down from 4095, 0x0FFF, whose two bytes differ and so reveal a wrong byte order.
        c.PriorityTables[i] = static_cast<std::uint16_t>(4095 - i);
        c.SecondaryTables[i] = static_cast<std::uint16_t>(0x0100 + i);
    }
    std::memcpy(c.UserName, "\xd5\xc5\xce\xb0\xc0\xee\xc3\xf7\xc7\xbf\x41", 11); // 11 bytes + NUL
    c.PhoneBookCrc[0] = 0x29B1;
    c.PhoneBookCrc[3] = 0xFFFF;
    return c;
}

// One message of each kind, shared by the round-trip test and the mutation test. A new kind has to
// be added here to be covered by both.
std::vector<Message> everyMessage() {
    PhoneBookBlock block;
    block.index = 3;
    for (std::size_t i = 0; i < block.data.size(); ++i)
        block.data[i] = static_cast<std::uint8_t>(i * 7);
    return {BsDiscovery{},
            BsReport{makeSerial("BS-1"), sampleBs()},
            BsWrite{makeSerial("BS-2"), sampleBs()},
            TerminalDiscoveryAll{65535},
            TerminalDiscoveryOne{7, makeSerial(kSerial27)},
            TerminalReport{42, sampleTerminal()},
            TerminalWrite{sampleTerminal()},
            block};
}

// Writes the eight header bytes by hand, without encode(), so that the tests do not check the
// encoder against itself. The length goes low byte first: 84 becomes 0x54, 0x00.
std::vector<std::uint8_t> header(std::uint8_t type, std::uint16_t length) {
    return {0x51,
            0x4C,
            0x56,
            0x4F,
            kVersion,
            type,
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
}

} // namespace

TEST(Codec, EveryMessageRoundTrips) {
    for (const Message& m : everyMessage()) {
        const std::vector<std::uint8_t> bytes = encode(m);
        Message back;
        ASSERT_EQ(decode(bytes, back), DecodeError::None) << toString(typeOf(m));
        EXPECT_EQ(back, m) << toString(typeOf(m));
        EXPECT_LE(bytes.size(), kMaxDatagramSize);
    }
}

TEST(Codec, HeaderAndWordsAreLittleEndianAndAddressesGoAsTheyLieInMemory) {
    const std::vector<std::uint8_t> bytes = encode(BsReport{makeSerial("S"), sampleBs()});
    // 8 bytes of header, 28 of serial and 56 of BsCfg make 92. The length field says 84 because it
    // counts the payload alone.
    ASSERT_EQ(bytes.size(), kHeaderSize + 28 + 56);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8), header(2, 84));
    const std::uint8_t* cfg = bytes.data() + kHeaderSize + 28;
    // 0x01020304 with its lowest byte first.
    const std::uint8_t version[] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(cfg + 0, version, 4), 0);
    const std::uint8_t ip[] = {192, 168, 1, 10}; // first octet first, whatever the host
    EXPECT_EQ(std::memcmp(cfg + 24, ip, 4), 0);
    const std::uint8_t channel[] = {77, 0, 0, 0};
    EXPECT_EQ(std::memcmp(cfg + 8, channel, 4), 0);
}

TEST(Codec, TerminalRecordKeepsItsLayoutOnTheWire) {
    const TerminalCfg c = sampleTerminal();
    const std::vector<std::uint8_t> bytes = encode(TerminalWrite{c});
    ASSERT_EQ(bytes.size(), kHeaderSize + 148);
    // The offsets below are those inside the record, since a TerminalWrite has nothing between the
    // header and the record.
    const std::uint8_t* p = bytes.data() + kHeaderSize;
    EXPECT_EQ(std::memcmp(p + 4, c.Serial, 28), 0);
    // 1234 is 0x04D2, so 0xD2 lies at offset 32 and 0x04 at 33.
    EXPECT_EQ(p[32], 1234 & 0xFF);
    EXPECT_EQ(p[33], 1234 >> 8);
    EXPECT_EQ(p[41], 111);
    EXPECT_EQ(p[48], 4095 & 0xFF);
    EXPECT_EQ(p[49], 4095 >> 8);
    EXPECT_EQ(std::memcmp(p + 128, c.UserName, 12), 0);
    EXPECT_EQ(p[140], 0xB1);
    EXPECT_EQ(p[141], 0x29);
}

TEST(Crc16, IsCcittFalse) {
    const std::string check = "123456789";
    EXPECT_EQ(crc16(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0x29B1);
    // With no input the result is the starting value.
    EXPECT_EQ(crc16({}), 0xFFFF);
    const std::uint8_t block[] = {0x37, 0x3A, 0x51, 0x0A}; // "7:Q\n"
    // Leaving out the last byte must change the result: the newline that ends an entry counts too.
    EXPECT_NE(crc16(block), crc16(std::span(block, 3)));
}

struct Malformed {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DecodeError expected;
};

// Most entries take a valid datagram and spoil one thing in it, so that the expected reason is the
// one the decoder meets. Where two things are wrong, the entry also fixes which check comes first.
std::vector<Malformed> malformedTable() {
    std::vector<Malformed> t;
    const auto valid = [](const Message& m) { return encode(m); };
    // Takes the vector by value, so the shared valid datagrams stay intact for the next entries;
    // at() throws if an offset lies outside the datagram.
    auto with = [](std::vector<std::uint8_t> b, std::size_t at, std::uint8_t v) {
        b.at(at) = v;
        return b;
    };
    const auto bsReport = valid(BsReport{makeSerial("BS-1"), sampleBs()});
    const auto tReport = valid(TerminalReport{1, sampleTerminal()});
    const auto block = valid(PhoneBookBlock{});

    t.push_back({"empty", {}, DecodeError::Truncated});
    // One byte less than a header, so not even the fixed fields can be read.
    t.push_back({"seven bytes", std::vector<std::uint8_t>(bsReport.begin(), bsReport.begin() + 7),
                 DecodeError::Truncated});
    t.push_back({"wrong magic", with(bsReport, 0, 0x52), DecodeError::BadMagic});
    t.push_back({"wrong version", with(bsReport, 4, 2), DecodeError::BadVersion});
    t.push_back({"type 0", with(bsReport, 5, 0), DecodeError::UnknownType});
    // A bare header with length 0 agrees with its own size, which leaves the type as the reason to
    // refuse it.
    t.push_back({"type 9", header(9, 0), DecodeError::UnknownType});
    t.push_back({"type 255", header(255, 0), DecodeError::UnknownType});
    // The true payload length is 84; 85 and 83 miss it by one on either side.
    t.push_back({"length field too long", with(bsReport, 6, 85), DecodeError::BadLength});
    t.push_back({"length field too short", with(bsReport, 6, 83), DecodeError::BadLength});
    t.push_back({"datagram cut short", std::vector<std::uint8_t>(bsReport.begin(), bsReport.end() - 1),
                 DecodeError::BadLength});
    {
        auto longer = bsReport;
        longer.push_back(0);
        t.push_back({"trailing byte", longer, DecodeError::BadLength});
    }
    {
        auto b = header(2, 85); // length field agrees with the datagram, not with the type
        b.resize(8 + 85);
        t.push_back({"consistent but wrong length for the type", b, DecodeError::BadLength});
    }
    t.push_back({"discovery with a payload",
                 [] {
                     auto b = header(1, 1);
                     b.push_back(0);
                     return b;
                 }(),
                 DecodeError::BadLength});
    {
        auto b = bsReport;
        std::memset(b.data() + 8, 'A', 28); // 28 characters, no NUL
        t.push_back({"serial without NUL", b, DecodeError::BadSerial});
    }
    t.push_back({"empty serial", with(bsReport, 8, 0), DecodeError::BadSerial});
    {
        auto b = tReport;
        // The serial starts after 8 bytes of header, 2 of sequence number and the record's first 4
        // bytes, at offset 14.
        std::memset(b.data() + 8 + 2 + 4, 'Z', 28);
        t.push_back({"terminal serial without NUL", b, DecodeError::BadSerial});
    }
    {
        auto b = tReport;
        // The user name lies at offset 128 of the record; overwriting its 12 bytes removes the
        // NUL.
        std::memset(b.data() + 8 + 2 + 128, 'N', 12);
        t.push_back({"user name without NUL", b, DecodeError::BadUserName});
    }
    {
        auto b = valid(TerminalDiscoveryOne{1, makeSerial("X")});
        std::memset(b.data() + 10, 'X', 28);
        t.push_back({"one-terminal discovery, serial without NUL", b, DecodeError::BadSerial});
    }
    t.push_back({"block index 4", with(block, 8, 4), DecodeError::BadBlockIndex});
    // The index takes two bytes, low byte first. Here it reads 256 with a low byte of 0, which a
    // decoder looking at one byte would take for block 0.
    t.push_back({"block index 256", with(block, 9, 1), DecodeError::BadBlockIndex});
    t.push_back({"block index 0xFFFF", with(with(block, 8, 0xFF), 9, 0xFF), DecodeError::BadBlockIndex});
    {
        auto b = header(2, kMaxDatagramSize - 8); // the largest datagram is read, and refused for its type
        b.resize(kMaxDatagramSize);
        t.push_back({"largest size", b, DecodeError::BadLength});
    }
    // The zeros have no valid magic either, so the expected answer requires the size to be checked
    // before the content.
    t.push_back({"oversized", std::vector<std::uint8_t>(kMaxDatagramSize + 1, 0), DecodeError::Oversized});
    return t;
}

TEST(Codec, MalformedDatagramsAreRefusedWithTheirReason) {
    for (const Malformed& m : malformedTable()) {
        // Holds a recognisable message beforehand, so that a decoder writing to its output before
        // it refuses the datagram is caught.
        Message out = TerminalDiscoveryAll{1234};
        EXPECT_EQ(decode(m.bytes, out), m.expected) << m.name << " gave " << toString(decode(m.bytes, out));
        EXPECT_EQ(out, Message(TerminalDiscoveryAll{1234})) << m.name << ": out was written";
    }
}

// Where memory holds a record as the wire does, decode() copies it; elsewhere it reads it field by
// field. That read runs here too, on the round trips, the malformed table and mutated copies of
// every message, and must come to what decode() comes to on each.
TEST(Codec, TheFieldByFieldReadAgreesWithDecode) {
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (const Message& m : everyMessage()) {
        datagrams.push_back(encode(m));
        Message back;
        ASSERT_EQ(decodeFieldByField(datagrams.back(), back), DecodeError::None) << toString(typeOf(m));
        EXPECT_EQ(back, m) << toString(typeOf(m));
    }
    for (const Malformed& m : malformedTable())
        datagrams.push_back(m.bytes);
    std::mt19937 rng(20261222);
    for (const Message& m : everyMessage()) {
        const std::vector<std::uint8_t> valid = encode(m);
        for (int round = 0; round < 500 && valid.size() > kHeaderSize; ++round) {
            std::vector<std::uint8_t> b = valid; // one bit flipped in the body
            b[kHeaderSize + rng() % (b.size() - kHeaderSize)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            datagrams.push_back(std::move(b));
        }
    }
    for (const std::vector<std::uint8_t>& b : datagrams) {
        Message copied, read;
        const DecodeError error = decode(b, copied);
        ASSERT_EQ(decodeFieldByField(b, read), error);
        if (error == DecodeError::None) {
            EXPECT_EQ(read, copied) << toString(typeOf(copied));
        }
    }
}

TEST(Codec, MutatedDatagramsNeverDecodeToSomethingThatEncodesDifferently) {
    // A replay of random corruptions of every valid message: whatever the decoder accepts must be
    // exactly what the bytes say, and nothing crashes (the fuzzer digs deeper when it is built).
    std::mt19937 rng(20261221);
    int accepted = 0;
    for (const Message& m : everyMessage()) {
        const std::vector<std::uint8_t> valid = encode(m);
        for (int round = 0; round < 3000; ++round) {
            std::vector<std::uint8_t> b = valid;
            // One to four single-bit flips. Two may hit the same bit and cancel out, in which case
            // the datagram is still valid and must decode as such.
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f)
                b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            // About one round in eight also changes the size, to anything from 0 bytes to one more
            // than before; an added byte is 0.
            if (rng() % 8 == 0)
                b.resize(rng() % (b.size() + 2));
            Message out;
            if (decode(b, out) == DecodeError::None) {
                ++accepted;
                // Encoding again must give the same bytes, so a decoder that dropped, corrected or
                // normalised something it accepted would fail here.
                EXPECT_EQ(encode(out), b);
            }
        }
    }
    // Without an accepted datagram the comparison above would never have run, and the test would
    // pass without checking anything.
    EXPECT_GT(accepted, 0); // flips inside record bodies are valid data
}
