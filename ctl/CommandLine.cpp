/*
 * Turns the words of a command line into a CommandLine holding a command, its arguments and its
 * option values, or an error text. Two tables drive both the parser and the help: one of options
 * and one of commands, so a new row shows up in both. The parser first sorts the words into
 * options and positional words, then finds the command among the positional ones, and last checks
 * options, argument count and number ranges against it. Nothing is printed or run here; the result
 * only points to the command's row.
 */
#include "ctl/CommandLine.h"

#include <algorithm>

namespace qelvo::ctl {

namespace {

// status and check stop listening once this long has brought no device they had not heard: longer
// than the terminals' second ask, so that one lost answer still counts.
constexpr int SettleMs = 700;

// One row of the option table. The name is kept without its dashes. valueName does two jobs: it
// tells the parser that a value must follow, and it stands for that value in the help.
struct OptionSpec {
    Option option;
    const char* name;
    const char* valueName; ///< nullptr: a flag
    const char* help;
};

// Every Option that a command lists or that is passed to specOf needs a row here. The order of the
// rows is the order in which the help prints them.
const OptionSpec OptionTable[] = {
    {Option::Json, "json", nullptr, "one JSON document on stdout instead of a table"},
    {Option::Wait, "wait", "MS", "how long to hear the venue before acting (default 2000)"},
    {Option::Yes, "yes", nullptr,
     "answer yes to what the console would ask (devices out of reach, tables unserved)"},
    {Option::DryRun, "dry-run", nullptr, "show what would be done; nothing is stored or sent"},
    {Option::Since, "since", "TIME", "journal entries from TIME on (YYYY-MM-DD[ HH:MM[:SS]])"},
    {Option::Device, "device", "SERIAL", "journal entries of the device SERIAL"},
    {Option::Encoding, "encoding", "ENC", "read the file as utf-8 or gbk (default: as the console guesses)"},
    {Option::Serial, "serial", "S1,S2", "the devices with these serials"},
    {Option::Id, "id", "1000-1011,5", "the terminals with these IDs"},
    {Option::Kind, "kind", "KIND", "the devices of a kind: bs, desktops or handsets"},
    {Option::WarnOffline, "warn-offline", "N", "check: WARNING from N devices not answering on (default 1)"},
    {Option::CritOffline, "crit-offline", "N",
     "check: CRITICAL from N devices not answering on (default 10)"},
    {Option::Force, "force", nullptr, "keys export: replace an existing file"},
    {Option::PinFd, "pin-fd", "N",
     "the PIN for writes as one line from file descriptor N (default: asked on the terminal)"},
    {Option::ChangedOnly, "changed", nullptr, "only the devices that differ"},
    {Option::WithSecrets, "with-secrets", nullptr, "the passwords too, sealed with a pass phrase"},
};

// Only a full name matches, without abbreviations and with letter case counting. The result is
// nullptr for an unknown name, and also for the empty name that "--=x" yields.
const OptionSpec* findOption(const QString& name) {
    for (const OptionSpec& spec : OptionTable)
        if (name == QLatin1String(spec.name))
            return &spec;
    return nullptr;
}

// The reverse of findOption, for messages and help. It dereferences the search result directly, so
// the option must have a row in OptionTable.
const OptionSpec& specOf(Option option) {
    return *std::find_if(std::begin(OptionTable), std::end(OptionTable),
                         [option](const OptionSpec& s) { return s.option == option; });
}

// The column where the options' explanations begin; a command's summary takes the same one.
constexpr int HelpColumn = 28;
// Counts the indent too, so 100 - 28 = 72 characters are left for the text of a line.
constexpr int HelpWidth = 100;

/** text as lines beginning at HelpColumn, broken between words before HelpWidth. */
QString wrapped(const QString& text) {
    const QString indent(HelpColumn, u' ');
    QString out;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the space before the word. With 67 characters on the line, a word of 4 still
        // fits (28 + 67 + 1 + 4 = 100), while one of 5 starts a new line. The test for an empty
        // line lets a word longer than 72 characters stand alone instead of putting a blank line
        // before it.
        if (!line.isEmpty() && HelpColumn + line.size() + 1 + word.size() > HelpWidth) {
            out += indent + line + u'\n';
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line is still pending when the words run out. An empty text therefore gives one
    // line of indent alone.
    return out + indent + line + u'\n';
}

// --json and --wait go with every command, so the rows of the command table do not list them, and
// the usage line of a command does not show them either.
bool takes(const CommandSpec& command, Option option) {
    if (option == Option::Json || option == Option::Wait)
        return true;
    return std::find(command.options.begin(), command.options.end(), option) != command.options.end();
}

} // namespace

// Each row gives the name, the arguments as the help shows them, the summary, the least and
// greatest number of arguments (-1: no upper limit), the options taken, what the command needs,
// and for status and check the settling time. A name of two words has exactly one space between
// them, since the parser splits it there.
const std::vector<CommandSpec>& commands() {
    using O = Option;
    // Static, so the table is built once and its rows stay where they are. parseCommandLine hands
    // out pointers to them, which would dangle if each call built a new table.
    static const std::vector<CommandSpec> table = {
        {"status",
         "",
         "the status line's counts, then the venue's problems, one per line",
         0,
         0,
         {},
         Needs::Venue,
         SettleMs},
        {"check",
         "",
         "a monitoring-plugins check: one line with performance data; exit 0 OK, 1 WARNING, "
         "2 CRITICAL (a base station or --crit-offline devices not answering), 3 UNKNOWN",
         0,
         0,
         {O::WarnOffline, O::CritOffline},
         Needs::Venue,
         SettleMs},
        {"watch",
         "",
         "supervise the venue without a window and print each device's change of state until stopped",
         0,
         0,
         {},
         Needs::Roster},
        {"list",
         "[bs|desktops|handsets|roster]",
         "the devices heard now and known before, with their state; roster: the roster as stored",
         0,
         1,
         {},
         Needs::Venue},
        {"journal",
         "",
         "the journal of the console's writes, oldest first",
         0,
         0,
         {O::Since, O::Device},
         Needs::Database},
        {"phonebook export", "FILE", "write the phone book to FILE as CSV", 1, 1, {}, Needs::Database},
        {"phonebook import",
         "FILE",
         "import FILE into the phone book: each row's effect, then the import",
         1,
         1,
         {O::Encoding, O::DryRun, O::PinFd},
         Needs::Database},
        {"phonebook download",
         "",
         "download the phone book into every handset online, a verdict each",
         0,
         0,
         {O::PinFd},
         Needs::Venue},
        {"set",
         "FIELD=VALUE...",
         "write fields to the selected devices, a confirmed verdict each (fields: channel, comm_password, "
         "roam_mode, roam_list, priority_tables, secondary_tables, user_name and id (one terminal), "
         "subnet_mask, gateway, server, proxy1, proxy2, proxy3)",
         1,
         -1,
         {O::Serial, O::Id, O::Kind, O::DryRun, O::Yes, O::PinFd},
         Needs::Venue},
        {"plan list", "", "the stored shift plans", 0, 0, {}, Needs::Database},
        {"plan show", "NAME", "the served tables of each handset in plan NAME", 1, 1, {}, Needs::Database},
        {"plan apply",
         "NAME",
         "write plan NAME into the handsets, a confirmed verdict each",
         1,
         1,
         {O::DryRun, O::Yes, O::PinFd},
         Needs::Venue},
        {"plan import",
         "FILE [NAME]",
         "store the plan file FILE as NAME (default: the file's name)",
         1,
         2,
         {O::DryRun},
         Needs::Venue},
        {"plan export", "NAME FILE", "write plan NAME to FILE as CSV", 2, 2, {}, Needs::Venue},
        {"keys export",
         "SERIAL FILE",
         "write the key file of the device SERIAL to FILE (mode 0600), for keys per device",
         2,
         2,
         {O::Force},
         Needs::Settings},
        {"snapshot save",
         "[NAME]",
         "hear the venue, then keep a snapshot of every device's settings, the phone book and the plans",
         0,
         1,
         {},
         Needs::Venue},
        {"snapshot list", "", "the stored snapshots, oldest first", 0, 0, {}, Needs::Database},
        {"snapshot diff",
         "A [B]",
         "snapshot A against B, or against the venue as the console knows it, per device and field",
         1,
         2,
         {O::ChangedOnly},
         Needs::Database},
        {"snapshot export",
         "NAME FILE",
         "write snapshot NAME to FILE as JSON, without its passwords unless --with-secrets",
         2,
         2,
         {O::WithSecrets},
         Needs::Database},
        {"snapshot import",
         "FILE",
         "store the snapshot file FILE as a new snapshot",
         1,
         1,
         {},
         Needs::Database},
        {"snapshot restore",
         "NAME",
         "put the selected devices (default: the whole snapshot, with the phone book and the plans) back "
         "as snapshot NAME holds them, a confirmed verdict each",
         1,
         1,
         {O::Serial, O::Id, O::Kind, O::DryRun, O::Yes, O::PinFd},
         Needs::Venue},
    };
    return table;
}

// Returns at the first error found up to the argument count. The caller has to look at error, help
// and version before using command, which stays unset when parsing ends early.
CommandLine parseCommandLine(const QStringList& words) {
    CommandLine line;
    QStringList positional;
    // Set by "--", after which every word is positional, so that a file name may begin with a
    // dash.
    bool optionsEnd = false;
    for (int i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        // A lone "-" counts as an argument, not as an option.
        if (optionsEnd || !word.startsWith(u'-') || word == QLatin1String("-")) {
            positional << word;
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        // Matched before the option table is searched, and the loop goes on: an unknown option
        // later on the line is still reported, even when help was asked for.
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            line.help = true;
            continue;
        }
        if (word == QLatin1String("--version") || word == QLatin1String("-v")) {
            line.version = true;
            continue;
        }
        // -h and -v, handled above, are the only short options, so any other word with a single
        // dash ends here.
        if (!word.startsWith(QLatin1String("--"))) {
            line.error = QStringLiteral("unknown option '%1'").arg(word);
            return line;
        }
        const qsizetype equals = word.indexOf(u'=');
        // In "--since=2026-12-21" the sign is at index 7, so 7 - 2 = 5 characters, "since", are
        // taken from index 2. Without a sign the length -1 takes the rest of the word. Only the
        // first sign splits, so a value may contain more of them.
        const QString name = word.mid(2, equals < 0 ? -1 : equals - 2);
        const OptionSpec* spec = findOption(name);
        if (!spec) {
            line.error = QStringLiteral("unknown option '--%1'").arg(name);
            return line;
        }
        QString value;
        if (spec->valueName) {
            if (equals >= 0) {
                value = word.mid(equals + 1);
            } else if (i + 1 < words.size()) {
                // The next word is taken as it stands, even with a dash in front, and the loop
                // skips it. "--pin-fd -1" thus reaches the range check below and gets that message
                // instead of "unknown option".
                value = words[++i];
            } else {
                line.error = QStringLiteral("option '--%1' needs a value").arg(name);
                return line;
            }
        } else if (equals >= 0) {
            line.error = QStringLiteral("option '--%1' takes no value").arg(name);
            return line;
        }
        // An option given twice keeps its last value. A flag is stored with an empty value, so its
        // presence in the map is what says it was given.
        line.values[spec->option] = value;
    }
    // Before the search for a command, so that "--help" works on its own.
    if (line.help || line.version)
        return line;
    if (positional.isEmpty()) {
        line.error = QStringLiteral("no command given");
        return line;
    }
    // The longest name that the words begin with: "phonebook import" before "phonebook".
    int taken = 0;
    for (const CommandSpec& command : commands()) {
        const QStringList name = command.name.split(u' ');
        // When fewer words were given than the name has, mid returns a shorter list and the
        // comparison fails. For "plan show Late" the name "plan show" matches with two words,
        // taken becomes 2 and "Late" is left as the argument.
        if (name.size() > taken && positional.mid(0, name.size()) == name) {
            line.command = &command;
            taken = static_cast<int>(name.size());
        }
    }
    if (!line.command) {
        // Finds out whether the first word begins a family of commands. The added space keeps
        // "key" from passing as the start of "keys export".
        const bool group = std::any_of(commands().begin(), commands().end(), [&](const CommandSpec& c) {
            return c.name.startsWith(positional.first() + u' ');
        });
        // Three cases: "plan foo" is an unknown command named with both words, "plan" alone needs
        // a command after it, and "foo" is unknown by itself.
        line.error = group && positional.size() > 1
                         ? QStringLiteral("unknown command '%1 %2'").arg(positional[0], positional[1])
                     : group ? QStringLiteral("'%1' needs a command after it").arg(positional.first())
                             : QStringLiteral("unknown command '%1'").arg(positional.first());
        return line;
    }
    line.arguments = positional.mid(taken);
    const CommandSpec& command = *line.command;
    // Possible only now: options may stand before the command, so the loop above could not yet
    // know which ones it takes.
    for (const auto& [option, value] : line.values)
        if (!takes(command, option)) {
            line.error = QStringLiteral("'%1' does not take --%2").arg(command.name, specOf(option).name);
            return line;
        }
    const int count = static_cast<int>(line.arguments.size());
    // A negative maximum means no upper limit, as "set" uses it for its list of fields.
    if (count < command.minArguments || (command.maxArguments >= 0 && count > command.maxArguments)) {
        // Too few arguments are answered with the row's own argument text, too many with the last
        // word: "plan show A B" complains of 'B'.
        line.error = count < command.minArguments
                         ? QStringLiteral("'%1' needs %2").arg(command.name, command.arguments)
                         : QStringLiteral("unexpected argument '%1'").arg(line.arguments.last());
        return line;
    }
    // From here on a bad value sets the error without returning. When several values are bad, the
    // message of the last check remains, in the order thresholds, --pin-fd, --wait.
    for (const Option threshold : {Option::WarnOffline, Option::CritOffline})
        if (line.isSet(threshold)) {
            bool ok = false;
            const int n = line.value(threshold).toInt(&ok);
            // An empty or non-numeric value leaves ok false, as does a number too large for an
            // int.
            if (!ok || n < 1 || n > 100000)
                line.error = QStringLiteral("--%1 takes a number of devices from 1 to 100000, not '%2'")
                                 .arg(specOf(threshold).name, line.value(threshold));
        }
    if (line.isSet(Option::PinFd)) {
        bool ok = false;
        const int fd = line.value(Option::PinFd).toInt(&ok);
        // Only the form of the number is checked here, not whether a descriptor with that number
        // is open.
        if (!ok || fd < 0)
            line.error = QStringLiteral("--pin-fd takes an open file descriptor's number, not '%1'")
                             .arg(line.value(Option::PinFd));
    }
    if (line.isSet(Option::Wait)) {
        bool ok = false;
        const int ms = line.value(Option::Wait).toInt(&ok);
        // 0 is accepted, and the upper bound of 600000 ms is ten minutes.
        if (!ok || ms < 0 || ms > 600000)
            line.error = QStringLiteral("--wait takes milliseconds from 0 to 600000, not '%1'")
                             .arg(line.value(Option::Wait));
    }
    return line;
}

QString helpText() {
    QString text = QStringLiteral(
        "Usage: qelvoctl [OPTIONS] COMMAND [ARGUMENTS]\n"
        "The venue's base stations, desktop units, handsets, phone book, journal and shift plans from a\n"
        "shell, with the settings, venue key and database of the console.\n\nCommands:\n");
    // The usage line is put together from the tables, as in "journal [--since TIME] [--device
    // SERIAL]", with the wrapped summary beneath it.
    for (const CommandSpec& command : commands()) {
        QString usage = command.name;
        for (const Option option : command.options) {
            const OptionSpec& spec = specOf(option);
            usage += QStringLiteral(" [--") + QLatin1String(spec.name);
            if (spec.valueName)
                usage += u' ' + QLatin1String(spec.valueName);
            usage += u']';
        }
        // For a command without arguments the joining space would be left at the end, hence the
        // trim.
        usage = (usage + u' ' + command.arguments).trimmed();
        text += QStringLiteral("  %1\n%2").arg(usage, wrapped(command.summary));
    }
    text += QStringLiteral("\nOptions:\n");
    const auto optionLine = [](const QString& names, const QString& help) {
        // Two spaces, the names padded to 28 - 4 = 24 characters and two more spaces bring the
        // explanation to HelpColumn. Longer names are not cut and would push their explanation to
        // the right; the explanations are not wrapped.
        return QStringLiteral("  %1  %2\n").arg(names.leftJustified(HelpColumn - 4), help);
    };
    for (const OptionSpec& spec : OptionTable) {
        QString names = QStringLiteral("--") + QLatin1String(spec.name);
        if (spec.valueName)
            names += u' ' + QLatin1String(spec.valueName);
        text += optionLine(names, QLatin1String(spec.help));
    }
    // The parser matches these two itself, so they have no row in OptionTable and are added by
    // hand.
    text += optionLine(QStringLiteral("-h, --help"), QStringLiteral("this help"));
    text += optionLine(QStringLiteral("-v, --version"), QStringLiteral("the version"));
    text += QStringLiteral(
        "\nExit status: 0 done, every device confirmed; 1 some device failed or is unconfirmed;\n"
        "2 usage or bad input, nothing sent; 3 the service, database or venue key cannot be used.\n");
    return text;
}

} // namespace qelvo::ctl
