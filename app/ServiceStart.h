#pragma once

#include "device/api/KvService.h"

#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace qelvo::startup {

/**
 * Starts the device service before any other library call, makes the console convert names with
 * the character set the service uses, and returns what the operator must be told about it: empty
 * when the service runs with its settings as given, otherwise one text naming each setting that
 * could not be used, its value and why.
 */
QStringList startDeviceService();

/**
 * Makes the console convert names with the character set the service's settings name, without
 * starting it, so that what is read before the service starts reads the same.
 */
void settleDeviceCharset();

/** The operator's account of the settings the service could not use; running says whether it started. */
QString serviceProblemText(const std::vector<KvSrvStartProblem>& problems, bool running,
                           const QString& charset);

/**
 * Tells each start-up problem in its own "提示" box over the main window, in order, once it is up.
 * Every part of start-up that finds something the operator must know adds its text to the list.
 */
void tell(QWidget* window, const QStringList& problems);

} // namespace qelvo::startup
