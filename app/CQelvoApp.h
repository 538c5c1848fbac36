#pragma once

#include <optional>

class QApplication;

/** The application object: prepares the platform, starts the device service, runs the main window. */
class CQelvoApp final {
public:
    /** The whole run; returns the process's exit code once the main window has closed. */
    int run(int& argc, char** argv);

    /**
     * Answers --help and --version (-h, -v) on stdout and returns 0; an unknown option or an
     * argument is an error on stderr (2), and so is a command line without a display to open the
     * window on (1). Returns nothing when the console can run; the toolkit's own options
     * (-platform, -style ...) are taken.
     */
    static std::optional<int> answerCommandLine(int argc, char** argv);

    /** What the window needs of the application: its desktop name, resources, translations, icon. */
    static void prepare(QApplication& app);
};
