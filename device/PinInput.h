#pragma once

#include <optional>
#include <string>

namespace qelvo::pin {

/**
 * One line (at most 256 bytes) from fd without its newline; nullopt at once at the end of the
 * input. Where a PIN is read from: never the command line or the environment, which every user of
 * the machine can read.
 */
std::optional<std::string> readLine(int fd);

/** Asks on the terminal tty with prompt, echo off while the line is typed. */
std::optional<std::string> askOnTerminal(int tty, const char* prompt);

/** The PIN's bytes overwritten, then the string emptied. */
void wipe(std::string& pin);

} // namespace qelvo::pin
