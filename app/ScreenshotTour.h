#pragma once

#include <QString>

class CQelvoDlg;

/**
 * For the demo's --screenshot mode: once the venue has had time to report and the terminals have
 * been refreshed, saves into dir a PNG of the window per tab, then of an open base-station dialog,
 * an open handset dialog and the phone-book download once its verdicts are listed (an empty book is
 * filled from the desktop units first), and closes the window. With QELVO_SCREENSHOT_TOUR=overview
 * it refreshes, waits for the checks to find the devices the demo took offline, and saves the main
 * window with its status line and the overview filtered to "只看离线".
 */
void startScreenshotTour(CQelvoDlg& window, const QString& dir);
