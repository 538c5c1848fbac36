#pragma once

#include <QStringList>
#include <QTextStream>

namespace qelvo::ctl {

/**
 * One run of qelvoctl over the words after its name: parses them, starts the device service as the
 * console does, hears the venue when the command needs it and runs the command. Needs an
 * application object; returns the exit code.
 */
int run(const QStringList& words, QTextStream& out, QTextStream& err);

} // namespace qelvo::ctl
