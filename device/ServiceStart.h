#pragma once

#include "device/api/KvService.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace qelvo::startup {

/** What starting the device service came to. */
struct ServiceStartResult {
    bool running = false;
    std::vector<KvSrvStartProblem> problems; ///< each setting the service could not use, in order
    /** The operator's account of the problems (serviceProblemText); empty when there are none. */
    QString text;
};

/** Starts the device service before any other library call, and settles the names' character set. */
ServiceStartResult startService();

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

} // namespace qelvo::startup
