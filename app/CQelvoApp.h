#pragma once

#include "app/CQelvoDlg.h"

#include <memory>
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

    /** What the window needs of the application: its desktop name, resources, translations. */
    static void prepare(QApplication& app);

    /**
     * The main window over ports as the console opens it, not yet shown. What its first frame
     * does not need waits until the window has been painted once: the device service's start, the
     * window icon (its SVG engine is a plugin of its own), then the start-up problems in their
     * "提示" boxes and the phone book's.
     */
    static std::unique_ptr<CQelvoDlg> openWindow(CQelvoDlg::Needs ports);
};
