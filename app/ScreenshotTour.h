#pragma once

#include <QString>

class CQelvoDlg;

/**
 * For the demo's --screenshot mode: once the venue has had time to report, shows each tab in turn,
 * saves a PNG of the window per tab into dir, and closes the window.
 */
void startScreenshotTour(CQelvoDlg& window, const QString& dir);
