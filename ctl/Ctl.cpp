#include "ctl/Ctl.h"

#include "ctl/CommandLine.h"
#include "ctl/Context.h"
#include "ctl/Survey.h"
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
    if (!line.error.isEmpty()) {
        err << "qelvoctl: " << line.error << "\nTry 'qelvoctl --help' for more information.\n";
        return ExitUsage;
    }
    // Bad input is refused before the service starts, so that nothing at all is sent.
    if (const QString refused = precheck(line); !refused.isEmpty()) {
        err << "qelvoctl: " << refused << '\n';
        return ExitUsage;
    }

    const startup::ServiceStartResult started = startup::startService();
    bool usable = started.running;
    for (const KvSrvStartProblem& problem : started.problems)
        usable = usable && harmless(problem);
    if (!started.text.isEmpty())
        err << started.text << '\n';
    if (!usable)
        return ExitService;

    ports::LibraryPorts library;
    Context context{library, line, out, err};
    const ports::BookState book = library.bookState();
    if (book.usable != ports::Failure::None)
        return context.fail(ExitService,
                            QCoreApplication::translate("qelvoctl", "通讯录数据库 %1 无法使用（%2）")
                                .arg(book.path, library.bookError()));

    Survey survey(library);
    if (line.command->needs == Needs::Venue) {
        survey.hear(line.isSet(Option::Wait) ? line.value(Option::Wait).toInt() : DefaultWaitMs);
        const ports::Status stored = survey.storeRoster();
        // Another console holding the file keeps the roster for its own next write.
        if (!stored && stored.failure != ports::Failure::Busy)
            err << "qelvoctl: "
                << QCoreApplication::translate("qelvoctl", "设备名册未能保存：%1").arg(stored.detail) << '\n';
        context.survey = &survey;
    }
    return runners().at(line.command->name)(context);
}

} // namespace qelvo::ctl
