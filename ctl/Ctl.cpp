#include "ctl/Ctl.h"

#include "ctl/CommandLine.h"
#include "ctl/Context.h"
#include "ctl/Hearing.h"
#include "device/ServiceStart.h"
#include "device/ports/LibraryPorts.h"
#include "version.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <map>

namespace qelvo::ctl {

namespace {

// Problems the service starts with all the same and that leave the devices reachable as set.
bool harmless(const KvSrvStartProblem& problem) {
    return problem.reason == KV_SRV_UNKNOWN_CHARSET || problem.reason == KV_SRV_CHARSET_NOT_ASCII;
}

const std::map<QString, std::function<int(Context&)>>& runners() {
    static const std::map<QString, std::function<int(Context&)>> table = {
        {"status", statusCommand},
        {"check", checkCommand},
        {"watch", watchCommand},
        {"list", listCommand},
        {"journal", journalCommand},
        {"phonebook export", phonebookExport},
        {"phonebook import", phonebookImport},
        {"phonebook download", phonebookDownload},
        {"set", setCommand},
        {"plan list", planList},
        {"plan show", planShow},
        {"plan apply", planApply},
        {"plan import", planImport},
        {"plan export", planExport},
        {"snapshot save", snapshotSave},
        {"snapshot list", snapshotList},
        {"snapshot diff", snapshotDiff},
        {"snapshot export", snapshotExport},
        {"snapshot import", snapshotImport},
        {"snapshot restore", snapshotRestore},
    };
    return table;
}

} // namespace

void Context::print(const Table& table, const QJsonValue& document) const {
    if (json())
        out << QJsonDocument(document.isArray() ? QJsonDocument(document.toArray())
                                                : QJsonDocument(document.toObject()))
                   .toJson(QJsonDocument::Compact)
            << '\n';
    else
        out << renderTable(table);
    out.flush();
}

void Context::note(const QString& text) const {
    if (json())
        return;
    out << text << '\n';
    out.flush();
}

int Context::fail(int code, const QString& why) const {
    err << "qelvoctl: " << why << '\n';
    err.flush();
    return code;
}

int run(const QStringList& words, QTextStream& out, QTextStream& err) {
    const CommandLine line = parseCommandLine(words);
    if (line.help) {
        out << helpText();
        return ExitOk;
    }
    if (line.version) {
        out << "qelvoctl " << QELVO_VERSION << '\n';
        return ExitOk;
    }
    // A monitoring system reads one line on stdout and takes any trouble of the check itself,
    // a bad threshold included, for UNKNOWN.
    const bool plugin = line.command && line.command->name == QLatin1String("check");
    const auto unknown = [&](int code, const QString& why) {
        if (!plugin)
            return code;
        out << "QELVO UNKNOWN - " << why.simplified() << '\n' << Qt::flush;
        return int(ExitService);
    };
    if (!line.error.isEmpty()) {
        err << "qelvoctl: " << line.error << "\nTry 'qelvoctl --help' for more information.\n";
        return unknown(ExitUsage, line.error);
    }
    // Bad input is refused before the service starts, so that nothing at all is sent.
    if (const QString refused = precheck(line); !refused.isEmpty()) {
        err << "qelvoctl: " << refused << '\n';
        return ExitUsage;
    }

    // Nothing is heard or sent for these: the service stays down.
    if (line.command->needs == Needs::Settings)
        return keysExport(line, out, err);

    const startup::ServiceStartResult started = startup::startService();
    bool usable = started.running;
    for (const KvSrvStartProblem& problem : started.problems)
        usable = usable && harmless(problem);
    if (!started.text.isEmpty())
        err << started.text << '\n';
    if (!usable)
        return unknown(ExitService, started.text.isEmpty()
                                        ? QCoreApplication::translate("qelvo::watch", "设备服务未运行")
                                        : started.text);

    installPinSource(line);
    ports::LibraryPorts library;
    Context context{library, line, out, err};
    const ports::BookState book = library.bookState();
    if (book.usable != ports::Failure::None) {
        const QString why = tr("通讯录数据库 %1 无法使用（%2）").arg(book.path, library.bookError());
        return unknown(context.fail(ExitService, why), why);
    }

    if (line.command->needs == Needs::Database)
        return runners().at(line.command->name)(context);

    // The console's roster cache: what it kept, then every report the relay carries from now on.
    venue::Roster roster(library);
    QObject::connect(&roster, &venue::Roster::rosterFailed, [&err](const QString& why) {
        err << "qelvoctl: " << tr("设备名册未能保存：%1").arg(why) << '\n' << Qt::flush;
    });
    if (QString why; !roster.loadRoster(&why))
        err << "qelvoctl: "
            << QCoreApplication::translate("qelvo::watch", "设备名册无法完整读取：%1").arg(why) << '\n';
    roster.setBook(venue::bookForChecks(library.bookEntries().value));
    roster.listenToRelay();
    library.relayBaseStationReports();
    library.relayTerminalReports();
    context.roster = &roster;
    if (line.command->needs == Needs::Venue) {
        hearVenue(roster, library,
                  line.isSet(Option::Wait) ? line.value(Option::Wait).toInt() : DefaultWaitMs,
                  line.command->settleMs);
        // Another console holding the file keeps the roster for its own next write.
        roster.flush();
    }
    return runners().at(line.command->name)(context);
}

} // namespace qelvo::ctl
