/*
 * Reads a PIN line from a descriptor or a terminal and wipes it when asked.
 */
#include "device/PinInput.h"

#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace qelvo::pin {

std::optional<std::string> readLine(int fd) {
    std::string line;
    char c = 0;
    ssize_t n = 0;
    // Reading single bytes leaves input after the newline for the next reader; bytes past 256 are
    // consumed but dropped.
    while ((n = ::read(fd, &c, 1)) == 1 && c != '\n')
        if (line.size() < 256)
            line.push_back(c);
    if (n < 0 || (n == 0 && line.empty()))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> askOnTerminal(int tty, const char* prompt) {
    termios before{};
    const bool terminal = ::tcgetattr(tty, &before) == 0;
    if (terminal) {
        termios quiet = before;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!::write(tty, prompt, std::strlen(prompt));
    std::optional<std::string> line = readLine(tty);
    // Runs even when readLine gave nothing, or the terminal would stay without echo.
    if (terminal)
        ::tcsetattr(tty, TCSAFLUSH, &before);
    (void)!::write(tty, "\n", 1);
    return line;
}

void wipe(std::string& pin) {
    // volatile keeps the compiler from dropping writes to bytes that clear() then discards.
    volatile char* p = pin.data();
    for (std::size_t i = 0; i < pin.size(); ++i)
        p[i] = 0;
    pin.clear();
}

} // namespace qelvo::pin
