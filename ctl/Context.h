#pragma once

#include "ctl/CommandLine.h"
#include "ctl/Output.h"
#include "ctl/Survey.h"
#include "device/ports/LibraryPorts.h"

#include <QJsonValue>
#include <QTextStream>

namespace qelvo::ctl {

/** What a command runs with: the ports, its command line, the two streams, the venue as heard. */
struct Context {
    ports::LibraryPorts& ports; ///< every port over the libraries
    const CommandLine& line;
    QTextStream& out;
    QTextStream& err;
    Survey* survey = nullptr; ///< set for the commands that need the venue

    bool json() const { return line.isSet(Option::Json); }
    /** The table for people, or the document for programs. */
    void print(const Table& table, const QJsonValue& document) const;
    /** A line of progress for people (nothing under --json). */
    void note(const QString& text) const;
    /** "qelvoctl: why" on stderr; returns code. */
    int fail(int code, const QString& why) const;
};

/** Why the command line's own input is refused before anything is sent; empty when it is not. */
QString precheck(const CommandLine& line);

// The commands, each returning the process's exit code.
int listCommand(Context& c);
int journalCommand(Context& c);
int phonebookExport(Context& c);
int phonebookImport(Context& c);
int phonebookDownload(Context& c);
int setCommand(Context& c);
int planList(Context& c);
int planShow(Context& c);
int planApply(Context& c);
int planImport(Context& c);
int planExport(Context& c);
int snapshotSave(Context& c);
int snapshotList(Context& c);
int snapshotDiff(Context& c);
int snapshotExport(Context& c);
int snapshotImport(Context& c);

} // namespace qelvo::ctl
