#pragma once

#include <optional>

/** The application object: prepares the platform, starts the device service, runs the main window. */
class CQelvoApp final {
public:
    /** The whole run; returns the process's exit code once the main window has closed. */
    int run(int& argc, char** argv);

    /**
     * Answers --help and --version (-h, -v) on stdout and returns the exit code; returns nothing
     * for any other command line, which then runs the console.
     */
    static std::optional<int> answerCommandLine(int argc, char** argv);
};
