#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace qelvo::ctl {

/** Exit codes, as scripts and monitoring systems read them. */
enum Exit {
    ExitOk = 0,      ///< done; every device written confirmed it
    ExitDevices = 1, ///< some device failed or did not confirm, or a file could not be written
    ExitUsage = 2,   ///< the command line or its input was refused; nothing was sent
    ExitService = 3, ///< the device service, the database or the venue key cannot be used
};

enum class Option {
    Json,
    Wait,
    Yes,
    DryRun,
    Since,
    Device,
    Encoding,
    Serial,
    Id,
    Kind,
    WarnOffline,
    CritOffline,
    Force,
    PinFd,
    ChangedOnly,
    WithSecrets
};

/**
 * What a command needs before it runs: the settings alone (nothing is started), the database
 * alone, the venue heard as well, or the roster listening to the venue, heard by the command itself.
 */
enum class Needs { Settings, Database, Venue, Roster };

/** One row of the command table: "phonebook import" takes FILE and --encoding, --dry-run. */
struct CommandSpec {
    QString name;      ///< one or two words
    QString arguments; ///< for the usage: "FILE", "[bs|desktops|handsets|roster]"
    QString summary;   ///< one line of --help
    int minArguments = 0;
    int maxArguments = 0; ///< -1: any number
    std::vector<Option> options;
    Needs needs = Needs::Venue;
    /** > 0: the hearing may end this early once the number of devices heard stops changing. */
    int settleMs = 0;
};

/** Every command, in the order --help lists them. */
const std::vector<CommandSpec>& commands();

/** What a command line asks for; error set (and nothing else to rely on) when it is refused. */
struct CommandLine {
    const CommandSpec* command = nullptr;
    QStringList arguments;
    std::map<Option, QString> values;
    bool help = false;
    bool version = false;
    QString error; ///< one line, without the program's name

    bool isSet(Option option) const { return values.count(option) != 0; }
    QString value(Option option) const {
        const auto at = values.find(option);
        return at == values.end() ? QString() : at->second;
    }
};

/** Reads the words after the program's name against the command table. */
CommandLine parseCommandLine(const QStringList& words);

/** The whole of --help. */
QString helpText();

/** The hearing time when --wait is not given, in milliseconds. */
inline constexpr int DefaultWaitMs = 2000;
/** check: this many devices not answering make a warning, and this many make it critical. */
inline constexpr int DefaultWarnOffline = 1;
inline constexpr int DefaultCritOffline = 10;

} // namespace qelvo::ctl
