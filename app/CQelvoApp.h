#pragma once

/** The application object: prepares the platform, starts the device service, runs the main window. */
class CQelvoApp final {
public:
    /** The whole run; returns the process's exit code once the main window has closed. */
    int run(int& argc, char** argv);
};
