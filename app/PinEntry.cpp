/*
 * Sets or removes the write PIN from the command line. setWritePin() gets the PIN from readPin(),
 * hands it to the service, prints the outcome and returns 0 or 1 as the exit status.
 */
#include "app/PinEntry.h"

#include "device/PinInput.h"
#include "device/api/KvService.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qelvo::app {

using pin::askOnTerminal;
using pin::readLine;

// A descriptor of 0 or more is read once, without a repeat. why may be null.
std::optional<std::string> readPin(int fd, std::string* why) {
    if (fd >= 0) {
        std::optional<std::string> pin = readLine(fd);
        if (!pin && why)
            *why = "nothing could be read from the file descriptor";
        return pin;
    }
    // Opening the terminal itself lets the question work even when standard input is redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        if (why)
            *why = "there is no terminal to ask on; give the PIN with --pin-fd";
        return std::nullopt;
    }
    std::optional<std::string> first = askOnTerminal(tty, "New write PIN (empty: none): ");
    // The repeat is asked for only if the first entry could be read.
    std::optional<std::string> second = first ? askOnTerminal(tty, "The same again: ") : std::nullopt;
    ::close(tty);
    if (!first || !second || *first != *second) {
        if (why)
            *why = "the two PINs differ";
        return std::nullopt;
    }
    return first;
}

int setWritePin(int fd) {
    std::string why;
    std::optional<std::string> pin = readPin(fd, &why);
    if (!pin) {
        std::fprintf(stderr, "qelvo: %s\n", why.c_str());
        return 1;
    }
    char error[256] = {};
    const bool off = pin->empty();
    // A non-zero result means failure, explained in error; the buffer starts zeroed, so it prints
    // as empty if nothing was written.
    const int failed = KvSrvSetWritePin(pin->c_str(), error, sizeof error);
    std::fill(pin->begin(), pin->end(), '\0');
    if (failed) {
        std::fprintf(stderr, "qelvo: the write PIN could not be set: %s\n", error);
        return 1;
    }
    std::puts(off ? "qelvo: the write PIN is off" : "qelvo: the write PIN is set");
    return 0;
}

} // namespace qelvo::app
