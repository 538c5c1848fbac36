// qelvoctl's command line against its table, and its tables for people.

#include "ctl/CommandLine.h"
#include "ctl/Context.h"
#include "ctl/Output.h"

#include <gtest/gtest.h>

using namespace qelvo::ctl;

namespace {

// Splitting at spaces with empty parts dropped turns "" into an empty list, which is how the "no
// command given" case is reached. Quotes are not understood, so an argument with a space in it
// cannot be written this way.
CommandLine parse(const QString& line) {
    return parseCommandLine(line.split(u' ', Qt::SkipEmptyParts));
}

// A command line and the whole text of the error it must give, compared exactly rather than by a
// part of it.
struct Refused {
    const char* line;
    const char* error;
};

} // namespace

// Options may stand before the command words, between arguments or after them, and a value may
// follow '=' or come as the next word.
TEST(CommandLine, TwoWordCommandsTakeTheirArgumentsAndOptions) {
    const CommandLine line = parse("--json phonebook import book.csv --encoding=gbk --dry-run");
    // ASSERT rather than EXPECT, because a refused line must end the test before line.command is
    // dereferenced.
    ASSERT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    EXPECT_EQ(line.command->name, "phonebook import");
    EXPECT_EQ(line.arguments, QStringList{"book.csv"});
    EXPECT_EQ(line.value(Option::Encoding), "gbk");
    EXPECT_TRUE(line.isSet(Option::DryRun));
    EXPECT_TRUE(line.isSet(Option::Json));

    const CommandLine set = parse("set --id 1000-1011,5 channel=70 roam_list=1,2 --yes --wait 500");
    ASSERT_TRUE(set.error.isEmpty()) << set.error.toStdString();
    // The word after --id is its value and so is missing here, while words like channel=70 keep
    // their '=' and stay arguments in the order given.
    EXPECT_EQ(set.arguments, (QStringList{"channel=70", "roam_list=1,2"}));
    EXPECT_EQ(set.value(Option::Id), "1000-1011,5");
    EXPECT_EQ(set.value(Option::Wait), "500");
}

TEST(CommandLine, RefusalsNameWhatIsWrongInOneLine) {
    const Refused cases[] = {
        {"", "no command given"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"phonebook", "'phonebook' needs a command after it"},
        {"plan remove x", "unknown command 'plan remove'"},
        {"list --colour", "unknown option '--colour'"},
        {"journal --yes", "'journal' does not take --yes"},
        {"phonebook export", "'phonebook export' needs FILE"},
        {"plan export a b c", "unexpected argument 'c'"},
        {"list bs handsets", "unexpected argument 'handsets'"},
        {"set --id", "option '--id' needs a value"},
        {"list --json=1", "option '--json' takes no value"},
        {"list --wait soon", "--wait takes milliseconds from 0 to 600000, not 'soon'"},
        {"set", "'set' needs FIELD=VALUE..."},
        {"-x list", "unknown option '-x'"},
        {"snapshot diff", "'snapshot diff' needs A [B]"},
        {"snapshot list --with-secrets", "'snapshot list' does not take --with-secrets"},
        {"snapshot restore", "'snapshot restore' needs NAME"},
        {"snapshot restore a --kind tables", "--kind takes bs, desktops or handsets, not 'tables'"},
        {"snapshot restore a --id 5-x", "--id takes IDs and ranges like 1000-1011,5, not '5-x'"},
    };
    for (const Refused& c : cases) {
        const CommandLine line = parse(QString::fromUtf8(c.line));
        // What the words allow is then checked for what they say, still before the service starts.
        const QString error = line.error.isEmpty() ? precheck(line) : line.error;
        // The input is printed with a mismatch, since the whole table runs inside one test and the
        // error alone may not tell the case.
        EXPECT_EQ(error.toStdString(), c.error) << c.line;
        EXPECT_FALSE(error.contains(u'\n')) << c.line;
    }
}

TEST(CommandLine, HelpAndVersionNeedNoCommandAndHelpListsEveryCommand) {
    EXPECT_TRUE(parse("--help").help);
    EXPECT_TRUE(parse("-v").version);
    const QString help = helpText();
    // The two leading spaces tie the match to an indented entry, so a name that merely follows a
    // single space in running text does not count.
    for (const CommandSpec& command : commands())
        EXPECT_TRUE(help.contains("  " + command.name)) << command.name.toStdString();
}

TEST(Output, ColumnsLineUpInTerminalColumnsWithWideCharacters) {
    // Each column is as wide as its widest cell plus two spaces. "用户名" takes 6 terminal columns,
    // so the second column is 8 wide: "前台" (4) gets four spaces and "Bob" (3) gets five. A line
    // break inside a cell becomes "; ", and an empty last cell leaves no trailing spaces.
    Table table{{"ID", "用户名", "结果"},
                {{"1", "前台", "新增"}, {"1000", "Bob", "替换"}, {"7", "a\nb", ""}}};
    EXPECT_EQ(renderTable(table).toStdString(), "ID    用户名  结果\n"
                                                "1     前台    新增\n"
                                                "1000  Bob     替换\n"
                                                "7     a; b\n");
    // Two wide characters of 2 columns and one narrow one: 2 + 2 + 1.
    EXPECT_EQ(displayWidth("前台a"), 5);
}
