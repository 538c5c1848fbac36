// kvsim: plays a venue's base stations, desktop units and handsets on a loopback UDP port.
// Control lines are read from stdin and answered on stdout (see docs/simulator.md).

#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/VenueKey.h"
#include "sim/Simulator.h"
#include "sim/Venue.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace qelvo;

// The signal handler does nothing but set this flag, because a handler may safely write little
// more than a volatile sig_atomic_t. The loop in main tests it on each pass, and its poll waits at
// most 200 ms, so a signal is noticed soon even when stdin is silent.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}

// Printed on stdout for --help and on stderr after a usage error. The limits and defaults in the
// text are written by hand, so a change to a kMax constant, an integer() range or a default has to
// be made here too.
const char* const kUsage = R"(Usage: kvsim [options]
Options:
  --listen 127.0.0.1:PORT   address to listen on (loopback only; default 127.0.0.1:47810; port 0 picks one)
  --port PORT               same as --listen 127.0.0.1:PORT
  --console 127.0.0.1:PORT  where base stations announce while no console has been heard
  --base-stations N         generated venue: N base stations (default 0, at most 999)
  --desktops N              ... N desktop units, IDs 1..N (at most 999)
  --handsets N              ... N handsets, IDs 1000.. (at most 2001)
  --channel N               channel of the generated devices (default 60)
  --password N              communication password of the generated devices (default 123456)
  --venue FILE              the venue from a JSON file instead of the counts
  --charset NAME            the devices' character set for user names (default GBK)
  --loss P                  drop each datagram with probability P, both directions (default 0)
  --seed S                  seed of the loss and jitter draws (default: random)
  --delay-ms N              answer after N ms (default 0)
  --jitter-ms N             plus a random 0..N ms (default 0)
  --restart-ms N            a written base station is silent this long (default 3000)
  --announce-ms N           base-station announcement period (default 1000)
  --console-window-ms N     announce to every console heard within N ms, at most 8 (default 60000)
  --quit-on-eof             exit when stdin closes (otherwise only on quit or a signal)
  --radio                   terminals are reached only through a base station on their channel and password
  --venue-key FILE          every device holds this venue key (32 bytes, mode 0600) and speaks version 3
  --new-key FILE            make a new venue key in FILE (mode 0600, never overwritten) and exit
  --wire-version 3|4        with a venue key: 3 (default) every device speaks with the venue key;
                            4 each device speaks with its own key, derived from the venue key
                            and its serial, and takes requests to all only signed by the console
  --console-key FILE        version 4: the console's public signing key (the .pub file, 32 bytes)
  --new-signing-key FILE    make a new console signing key in FILE and its public key in
                            FILE.pub (mode 0600, never overwritten) and exit
  --version                 show the version and exit
  -h, --help                show this text and exit
Control lines on stdin: list | stats | offline SERIAL | online SERIAL | add terminal|base_station JSON |
  change SERIAL JSON | loss P [SERIAL] | delay MS | quit
)";

// Exit code 2 stands for a wrong command line or venue; failures with key files or at start give
// 1. It ends through std::exit and throws nothing, so the catch in main does not see it, and
// callers may go on after their check as if it had passed.
[[noreturn]] void usageError(const std::string& why) {
    std::fprintf(stderr, "kvsim: %s\n%s", why.c_str(), kUsage);
    std::exit(2);
}

// Takes the text only if stoll used it up entirely: "12x" stops at used = 2 against a size of 3
// and is refused. Both bounds are inclusive, and the callers rely on them when they cast the
// result to a narrower type.
long long integer(const std::string& flag, const std::string& text, long long min, long long max) {
    std::size_t used = 0;
    long long n = 0;
    try {
        n = std::stoll(text, &used);
    } catch (...) {
        used = 0;
    }
    // Text that is no number, or one too large for long long, arrives here with used = 0. An empty
    // text also has size 0, so the comparison alone would let it pass; hence its own test.
    if (used != text.size() || text.empty() || n < min || n > max)
        usageError(flag + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return n;
}

// Works like integer() but needs no test for an empty text: stod throws, p keeps its starting
// value of -1 and the range check refuses it.
double probability(const std::string& flag, const std::string& text) {
    std::size_t used = 0;
    double p = -1;
    try {
        p = std::stod(text, &used);
    } catch (...) {
        used = 0;
    }
    // The range is written as a negated "inside" test on purpose. stod reads "nan" as a number,
    // and every comparison with NaN is false, so "p < 0 || p > 1" would accept it.
    if (used != text.size() || !(p >= 0.0 && p <= 1.0))
        usageError(flag + " needs a probability from 0 to 1");
    return p;
}

wire::Endpoint endpoint(const std::string& flag, const std::string& text) {
    std::string error;
    const auto ep = wire::parseEndpoint(text, true, &error);
    if (!ep)
        usageError(flag + " " + error);
    return *ep;
}

// Flushes once after the whole answer. Stdout to a pipe is buffered in blocks, so without the
// flush a program driving kvsim could wait for an answer still held here.
void printLines(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        std::cout << l << '\n';
    std::cout.flush();
}

} // namespace

// Options are only collected in the loop; whatever depends on several of them (charset, venue file
// against counts, keys against version) is settled afterwards, so their order does not matter
// there. The exceptions are --help, --version, --new-key and --new-signing-key, which act and exit
// as soon as they are reached, leaving later options unread.
int main(int argc, char** argv) {
    sim::SimOptions options;
    // The address is kept in network byte order, while --port stores its parsed number
    // unconverted.
    options.listen = wire::Endpoint{htonl(INADDR_LOOPBACK), wire::kDefaultDevicePort};
    sim::VenueCounts counts;
    // Set by the three device counts even when the value is 0, so "--desktops 0" together with
    // --venue is refused as well. --channel and --password do not set it.
    bool countsGiven = false;
    std::string venueFile;
    // A separate flag, because 0 is a valid seed and cannot mean "not given".
    bool seedGiven = false;
    bool quitOnEof = false;
    std::string venueKeyFile;
    std::string consoleKeyFile;

    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (flag == "--version") {
            std::printf("kvsim %s\n", QELVO_VERSION);
            return 0;
        }
        if (flag == "--quit-on-eof") {
            quitOnEof = true;
            continue;
        }
        if (flag == "--radio") {
            options.radio = true;
            continue;
        }
        // An option it does not know is said to be one, not taken for one that lacks its value.
        static const char* const withValue[] = {
            "--listen",      "--port",           "--console",           "--base-stations",
            "--desktops",    "--handsets",       "--channel",           "--password",
            "--venue",       "--venue-key",      "--new-key",           "--charset",
            "--loss",        "--seed",           "--delay-ms",          "--jitter-ms",
            "--restart-ms",  "--announce-ms",    "--console-window-ms", "--wire-version",
            "--console-key", "--new-signing-key"};
        // An option that takes a value must be both in this table and in the chain below: missing
        // from the table it is refused here, missing from the chain it falls to the last else.
        if (std::find(std::begin(withValue), std::end(withValue), flag) == std::end(withValue))
            usageError("unknown option " + flag);
        if (i + 1 >= argc)
            usageError(flag + " needs a value");
        // The next argument is taken whatever it looks like: "--venue --radio" names a file called
        // "--radio" and does not switch radio on.
        const std::string value = argv[++i];
        if (flag == "--listen")
            options.listen = endpoint(flag, value);
        else if (flag == "--port")
            options.listen.port = static_cast<std::uint16_t>(integer(flag, value, 0, 65535));
        else if (flag == "--console")
            options.console = endpoint(flag, value);
        else if (flag == "--base-stations")
            counts.baseStations = static_cast<int>(integer(flag, value, 0, sim::kMaxBaseStations)),
            countsGiven = true;
        else if (flag == "--desktops")
            counts.desktops = static_cast<int>(integer(flag, value, 0, sim::kMaxDesktops)),
            countsGiven = true;
        else if (flag == "--handsets")
            counts.handsets = static_cast<int>(integer(flag, value, 0, sim::kMaxHandsets)),
            countsGiven = true;
        else if (flag == "--channel")
            counts.channel = static_cast<int>(integer(flag, value, 0, 255));
        else if (flag == "--password")
            counts.password = static_cast<std::uint32_t>(integer(flag, value, 0, 0xFFFFFFFFLL));
        else if (flag == "--venue")
            venueFile = value;
        else if (flag == "--venue-key")
            venueKeyFile = value;
        else if (flag == "--console-key")
            consoleKeyFile = value;
        else if (flag == "--wire-version")
            options.keyedVersion = static_cast<std::uint8_t>(integer(flag, value, 3, 4));
        else if (flag == "--new-signing-key") {
            std::string error;
            if (!wire::writeNewSigningKeyFile(value, &error)) {
                std::fprintf(stderr, "kvsim: %s\n", error.c_str());
                return 1;
            }
            std::printf("kvsim: made a new signing key in %s and its public key in %s.pub\n", value.c_str(),
                        value.c_str());
            return 0;
        } else if (flag == "--new-key") {
            std::string error;
            if (!wire::writeNewVenueKeyFile(value, &error)) {
                std::fprintf(stderr, "kvsim: %s\n", error.c_str());
                return 1;
            }
            std::printf("kvsim: made a new venue key in %s\n", value.c_str());
            return 0;
        } else if (flag == "--charset")
            options.charset = value;
        else if (flag == "--loss")
            options.loss = probability(flag, value);
        else if (flag == "--seed")
            options.seed = static_cast<std::uint64_t>(integer(flag, value, 0, INT64_MAX)), seedGiven = true;
        else if (flag == "--delay-ms")
            options.delay = std::chrono::milliseconds(integer(flag, value, 0, 600000));
        else if (flag == "--jitter-ms")
            options.jitter = std::chrono::milliseconds(integer(flag, value, 0, 600000));
        else if (flag == "--restart-ms")
            options.restart = std::chrono::milliseconds(integer(flag, value, 0, 600000));
        else if (flag == "--announce-ms")
            options.announcePeriod = std::chrono::milliseconds(integer(flag, value, 10, 600000));
        else if (flag == "--console-window-ms")
            options.consoleWindow = std::chrono::milliseconds(integer(flag, value, 100, 3600000));
        else
            usageError("unknown option " + flag);
    }
    // Without --seed the loss and jitter draws differ from run to run; a run that has to be
    // repeated needs the option.
    if (!seedGiven)
        options.seed = std::random_device{}();

    sim::Venue venue;
    try {
        if (!venueFile.empty()) {
            if (countsGiven)
                usageError("--venue and the device counts exclude each other");
            std::ifstream in(venueFile);
            if (!in)
                usageError("cannot read " + venueFile);
            venue = sim::venueFromJson(nlohmann::json::parse(in), options.charset);
        } else {
            venue = sim::generateVenue(counts, options.charset);
        }
    } catch (const std::exception& e) {
        // Malformed JSON and a refused venue both end here. The file name is put in front only
        // when there is one: "kvsim: hall.json: reason" against "kvsim: reason".
        std::fprintf(stderr, "kvsim: %s%s%s\n", venueFile.c_str(), venueFile.empty() ? "" : ": ", e.what());
        return 2;
    }

    if (!venueKeyFile.empty()) {
        const wire::KeyFileResult key = wire::readVenueKeyFile(venueKeyFile);
        if (!key.key) {
            std::fprintf(stderr, "kvsim: venue key %s: %s\n", venueKeyFile.c_str(), key.reason.c_str());
            return 1;
        }
        options.venueKey = key.key;
    }
    // A console key that is given is read whatever the version, so an unreadable file ends the run
    // even with version 3. The lack of one is an error only when a venue key and version 4 come
    // together.
    if (!consoleKeyFile.empty()) {
        wire::ConsolePublicKey key;
        wire::KeyFileResult why;
        if (!wire::readConsolePublicKeyFile(consoleKeyFile, key, why)) {
            std::fprintf(stderr, "kvsim: console key %s: %s\n", consoleKeyFile.c_str(), why.reason.c_str());
            return 1;
        }
        options.consoleKey = key;
    } else if (options.venueKey && options.keyedVersion == wire::kDeviceKeyedVersion) {
        usageError("--wire-version 4 needs --console-key");
    }

    // The venue is moved into the simulator, so the local one must not be used after this line.
    sim::Simulator simulator(options, std::move(venue));
    std::string error;
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "kvsim: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // If the reader of stdout goes away, a write then fails instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Printed only after the start succeeded and the handlers are in place, so whoever waits for
    // this line can send datagrams or a signal at once. The port is asked of the simulator because
    // port 0 leaves the choice to the system.
    std::cout << "ready " << simulator.port() << std::endl;

    // Holds input that has no line end yet. If reads bring "lis" and then "t\nsta", "list" is run
    // and "sta" waits for the rest; an unfinished line at the end of input is never run.
    std::string pending;
    bool stdinOpen = true;
    while (!g_stop && !simulator.quitRequested()) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // Once stdin has closed, poll gets no descriptors and serves as a 200 ms sleep. Still
        // watching the closed stdin would return at once each time and keep the loop spinning.
        const int ready = ::poll(&in, stdinOpen ? 1 : 0, 200);
        if (ready <= 0 || !(in.revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input and a read error are treated alike. Unless --quit-on-eof was given, the
        // simulator runs on without control lines until a signal or a quit request.
        if (n <= 0) {
            stdinOpen = false;
            if (quitOnEof)
                break;
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            // Lets lines ending in CR LF work like those ending in LF.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            printLines(simulator.command(line));
            // Lines that came in the same read after a quit are dropped unanswered.
            if (simulator.quitRequested())
                break;
        }
    }
    // A signal, a quit and the end of input all leave the loop by this one way, so the simulator
    // is stopped in each case and the exit code is 0.
    simulator.stop();
    return 0;
}
