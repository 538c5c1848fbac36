// Writes one valid datagram of every message type into a directory, plain, sealed with the
// fuzzer's venue key, and in version 4 as each end would send it: the fuzzers' starting corpus.

#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/KeyedLink.h"
#include "device/service/wire/Protocol.h"
#include "fuzz/FuzzKey.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// Each of the eight messages is written in four forms, so a run leaves seed-1 to seed-32:
// BsDiscovery is 1 to 4, BsReport 5 to 8, and so on in the order of the array. The names depend
// only on that order, so a second run into the same directory replaces the files.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    using namespace qelvo::wire;
    std::filesystem::create_directories(argv[1]);
    TerminalCfg t{};
    std::snprintf(t.Serial, sizeof t.Serial, "HS-1");
    t.Id = 1000;
    std::snprintf(t.UserName, sizeof t.UserName, "name");
    PhoneBookBlock block;
    block.index = 2;
    block.data[0] = '1';
    const Message messages[] = {BsDiscovery{},
                                BsReport{makeSerial("BS-1"), BsCfg{}},
                                BsWrite{makeSerial("BS-1"), BsCfg{}},
                                TerminalDiscoveryAll{1},
                                TerminalDiscoveryOne{2, makeSerial("HS-1")},
                                TerminalReport{3, t},
                                TerminalWrite{t},
                                block};
    int n = 0;
    const auto write = [&](const std::vector<std::uint8_t>& bytes) {
        std::ofstream(std::string(argv[1]) + "/seed-" + std::to_string(++n), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    std::uint64_t counter = 0;
    ConsoleLink console(fuzzVenueKey(), fuzzSigningSeed(), kFuzzSeedConsole, 1);
    DeviceEnd device("HS-1", deriveDeviceKey(fuzzVenueKey(), "HS-1"), publicKeyOf(fuzzSigningSeed()),
                     kFuzzSeedSender, 1);
    for (const Message& m : messages) {
        write(encode(m));
        // The counter goes from 1 to 8, one for each message, because a receiver refuses a sealed
        // datagram it has already taken as a replay.
        write(seal(fuzzVenueKey(), kFuzzSeedSender, ++counter, encode(m)));
        // The device seals all eight, though by the checks in device_link_fuzzer the console takes
        // only a report that names HS-1: here the TerminalReport. The others lead into the
        // refusals.
        write(device.seal(encode(m)));
        // Byte 5 of an encoded datagram is its message type.
        write(toEveryDevice(static_cast<MessageType>(encode(m)[5])) ? console.seal(encode(m))
                                                                    : console.sealFor("HS-1", encode(m)));
    }
    return 0;
}
