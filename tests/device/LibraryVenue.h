#pragma once

// A venue for the process-wide libraries: a simulator in this process on loopback, the service
// pointed at it and started, its phone book and settings in a scratch folder. One per test binary.

#include "device/api/KvService.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qelvo::test {

struct LibraryVenue {
    static void start(sim::VenueCounts counts) {
        char tmpl[] = "/tmp/qelvo-library-XXXXXX";
        dir = mkdtemp(tmpl);
        sim::SimOptions options;
        options.listen = wire::Endpoint{htonl(INADDR_LOOPBACK), 0};
        simulator = new sim::Simulator(options, sim::generateVenue(counts, "GBK"));
        std::string error;
        ASSERT_TRUE(simulator->start(&error)) << error;
        setenv("KVSERVICE_DEVICE_ADDR", ("127.0.0.1:" + std::to_string(simulator->port())).c_str(), 1);
        setenv("KVSERVICE_DB", (dir + "/phonebook.sqlite").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        ASSERT_EQ(KvSrvInitialize(), 0);
    }
    static void stop() {
        simulator->stop();
        delete simulator;
        std::filesystem::remove_all(dir);
    }
    static inline sim::Simulator* simulator = nullptr;
    static inline std::string dir;
};

} // namespace qelvo::test
