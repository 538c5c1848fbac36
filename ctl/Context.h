#pragma once

#include "ctl/CommandLine.h"
#include "ctl/Hearing.h"
#include "ctl/Output.h"
#include "device/ports/LibraryPorts.h"
#include "venue/SnapshotRestore.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QTextStream>

namespace qelvo::ctl {

/**
 * One of qelvoctl's own texts in the operator's language. lupdate files a bare tr() of this
 * namespace under the namespace's name, so that is the context looked up.
 */
inline QString tr(const char* text, const char* disambiguation = nullptr) {
    return QCoreApplication::translate("qelvo::ctl", text, disambiguation);
}

/** What a command runs with: the ports, its command line, the two streams, the venue as heard. */
struct Context {
    ports::LibraryPorts& ports; ///< every port over the libraries
    const CommandLine& line;
    QTextStream& out;
    QTextStream& err;
    venue::Roster* roster = nullptr; ///< set for the commands that need the venue, as heard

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
int statusCommand(Context& c);
int checkCommand(Context& c);
int watchCommand(Context& c);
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
/**
 * The PIN for writes, when one is set: from --pin-fd's descriptor (one line), else asked on the
 * terminal (echo off) when stdin is one, else not at all, so that a write from a script is refused
 * rather than left waiting.
 */
void installPinSource(const CommandLine& line);
/** The one line and the exit code of a write the PIN kept shut: nothing was sent. */
int pinRefused(Context& c, const QString& detail);

/** Runs before the service starts: it needs the settings' key files only. */
int keysExport(const CommandLine& line, QTextStream& out, QTextStream& err);

int snapshotSave(Context& c);
int snapshotList(Context& c);
int snapshotDiff(Context& c);
int snapshotExport(Context& c);
int snapshotImport(Context& c);
int snapshotRestore(Context& c);

/** The devices --serial, --id and --kind pick of the venue as heard, each with a whole record; the reason
 * when none. */
std::vector<venue::KnownDevice> selectDevices(const Context& c, QString* error);
/** Runs a restore on its own timer as `set` runs its writes: a verdict each as it comes, set's exit codes. */
int runRestore(Context& c, venue::RestorePlan plan);

} // namespace qelvo::ctl
