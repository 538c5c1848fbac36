#pragma once

#include <optional>
#include <string>

namespace qelvo::app {

/**
 * The PIN for `qelvo --set-write-pin`: one line from the file descriptor fd, or, with fd < 0, asked
 * twice on the terminal (/dev/tty) with echo off. Never from the command line, where every user of
 * the machine could read it. nullopt, with why, when there is none or the two differ.
 */
std::optional<std::string> readPin(int fd, std::string* why);

/** Sets (an empty PIN removes) the PIN for writes from readPin's source; the exit status. */
int setWritePin(int fd);

} // namespace qelvo::app
