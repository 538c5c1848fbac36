// The commands over the venue as heard: the device lists, writes, plans applied to the handsets.

#include "ctl/Context.h"
#include "device/Csv.h"
#include "device/TextRules.h"
#include "device/Translated.h"
#include "device/api/InstallationRanges.h"
#include "venue/BulkFields.h"
#include "venue/ServicePlan.h"
#include "venue/ServicePlanStore.h"
#include "venue/WriteEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <optional>

namespace qelvo::ctl {

namespace {

using venue::BulkChange;
using venue::BulkField;
using venue::DeviceKind;
using venue::kindText;
using venue::KnownDevice;

int idOf(const KnownDevice& d) {
    return d.kind == DeviceKind::BaseStation ? 0 : static_cast<int>(d.terminal.Id);
}

std::optional<DeviceKind> kindNamed(const QString& word) {
    if (word == QLatin1String("bs"))
        return DeviceKind::BaseStation;
    if (word == QLatin1String("desktops"))
        return DeviceKind::Desktop;
    if (word == QLatin1String("handsets"))
        return DeviceKind::Handset;
    return std::nullopt;
}

QString timeText(qint64 seconds) {
    return seconds == 0
               ? QString()
               : QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Field names as kvsim's list spells them.
const std::pair<const char*, BulkField> FieldNames[] = {
    {"channel", BulkField::Channel},
    {"comm_password", BulkField::CommPassword},
    {"roam_mode", BulkField::RoamMode},
    {"roam_list", BulkField::RoamList},
    {"priority_tables", BulkField::PriorityTables},
    {"secondary_tables", BulkField::SecondaryTables},
    {"user_name", BulkField::UserName},
    {"id", BulkField::Id},
    {"subnet_mask", BulkField::SubnetMask},
    {"gateway", BulkField::Gateway},
    {"server", BulkField::ServerAddress},
    {"proxy1", BulkField::Proxy1},
    {"proxy2", BulkField::Proxy2},
    {"proxy3", BulkField::Proxy3},
};

QLatin1String fieldKey(BulkField field) {
    const auto named = std::find_if(std::begin(FieldNames), std::end(FieldNames),
                                    [field](const auto& f) { return f.second == field; });
    return QLatin1String(named->first);
}

std::optional<uint32_t> dottedAddress(const QString& text) {
    const QStringList octets = text.trimmed().split(u'.');
    if (octets.size() != 4)
        return std::nullopt;
    uint32_t host = 0;
    for (const QString& octet : octets) {
        bool ok = false;
        const uint value = octet.toUInt(&ok);
        if (!ok || value > 255)
            return std::nullopt;
        host = (host << 8) | value;
    }
    return text::ipv4ToNetwork(host);
}

venue::Parsed parseValue(BulkField field, const QString& text) {
    venue::Parsed parsed;
    switch (field) {
    case BulkField::Channel:
        return venue::parseChannel(text);
    case BulkField::CommPassword:
        return venue::parsePassword(text);
    case BulkField::RoamList:
        return venue::parseRoamList(text);
    case BulkField::RoamMode:
        if (text == QLatin1String("0") || text == QLatin1String("off") || text == QLatin1String("1") ||
            text == QLatin1String("on")) {
            parsed.value = venue::BulkValue{};
            parsed.value->number = text == QLatin1String("1") || text == QLatin1String("on") ? 1 : 0;
        } else {
            parsed.error = QStringLiteral("roam_mode takes 0, 1, off or on, not '%1'").arg(text);
        }
        return parsed;
    case BulkField::PriorityTables:
    case BulkField::SecondaryTables: {
        QStringList words = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
        const bool serveAll = words.removeAll(QStringLiteral("all")) > 0;
        return venue::parseServedTables(words.join(u','), serveAll, field);
    }
    case BulkField::UserName: {
        const QByteArray bytes = text::toDevice(text);
        if (bytes.size() >= static_cast<qsizetype>(sizeof(TerminalCfg::UserName)) ||
            text::fromDevice(bytes) != text) {
            parsed.error = QStringLiteral("user_name '%1' does not fit the device's %2 bytes")
                               .arg(text)
                               .arg(sizeof(TerminalCfg::UserName) - 1);
            return parsed;
        }
        parsed.value = venue::BulkValue{};
        parsed.value->name = bytes;
        return parsed;
    }
    case BulkField::Id: {
        // The kind's own range is checked against the device chosen.
        bool ok = false;
        const int id = text.trimmed().toInt(&ok);
        if (!ok || id < ranges::DesktopIdMin || id > ranges::HandsetIdMax) {
            parsed.error = QStringLiteral("id takes a terminal ID from %1 to %2, not '%3'")
                               .arg(ranges::DesktopIdMin)
                               .arg(ranges::HandsetIdMax)
                               .arg(text);
            return parsed;
        }
        parsed.value = venue::BulkValue{};
        parsed.value->number = static_cast<uint32_t>(id);
        return parsed;
    }
    default:
        if (const std::optional<uint32_t> address = dottedAddress(text)) {
            parsed.value = venue::BulkValue{};
            parsed.value->number = *address;
        } else {
            parsed.error = QStringLiteral("not an address a.b.c.d: '%1'").arg(text);
        }
        return parsed;
    }
}

// "1000-1011,5" as a set of IDs; nullopt when a part is not a number or a range.
std::optional<QSet<int>> idSet(const QString& text) {
    QSet<int> ids;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(u'-');
        bool okFrom = false, okTo = false;
        const int from = ends.first().trimmed().toInt(&okFrom);
        const int to = ends.size() == 2 ? ends.last().trimmed().toInt(&okTo) : from;
        if (!okFrom || (ends.size() == 2 && !okTo) || ends.size() > 2 || to < from || to - from > 10000)
            return std::nullopt;
        for (int id = from; id <= to; ++id)
            ids.insert(id);
    }
    if (ids.isEmpty())
        return std::nullopt;
    return ids;
}

} // namespace

std::vector<KnownDevice> selectDevices(const Context& c, QString* error) {
    const CommandLine& line = c.line;
    if (!line.isSet(Option::Serial) && !line.isSet(Option::Id) && !line.isSet(Option::Kind)) {
        *error = QStringLiteral("'%1' needs --serial, --id or --kind").arg(line.command->name);
        return {};
    }
    std::optional<DeviceKind> kind;
    if (line.isSet(Option::Kind) && !(kind = kindNamed(line.value(Option::Kind)))) {
        *error =
            QStringLiteral("--kind takes bs, desktops or handsets, not '%1'").arg(line.value(Option::Kind));
        return {};
    }
    std::optional<QSet<int>> ids;
    if (line.isSet(Option::Id) && !(ids = idSet(line.value(Option::Id)))) {
        *error = QStringLiteral("--id takes IDs and ranges like 1000-1011,5, not '%1'")
                     .arg(line.value(Option::Id));
        return {};
    }
    const QStringList serials = line.value(Option::Serial).split(u',', Qt::SkipEmptyParts);
    std::vector<KnownDevice> picked;
    for (const SeenDevice& seen : seenDevices(*c.roster)) {
        const KnownDevice& d = seen.device;
        if ((kind && d.kind != *kind) ||
            (ids && (d.kind == DeviceKind::BaseStation || !ids->contains(idOf(d)))) ||
            (line.isSet(Option::Serial) && !serials.contains(QString::fromUtf8(d.serial))))
            continue;
        if (!seen.recordKnown) {
            *error = QStringLiteral("%1 has no settings known yet: it has not been heard")
                         .arg(venue::deviceText(d));
            return {};
        }
        picked.push_back(d);
    }
    if (picked.empty())
        *error = QStringLiteral("no known device matches the selection");
    return picked;
}

namespace {

/**
 * Why terminal may not take id, as its settings dialog would refuse it: out of its kind's range,
 * or held by another terminal the venue knows. Empty when it may.
 */
QString idRefusal(const Context& c, const KnownDevice& terminal, int id) {
    const bool handset = terminal.kind == DeviceKind::Handset;
    if (handset ? !ranges::isHandsetId(id) : !ranges::isDesktopId(id))
        return handset ? QCoreApplication::translate("qelvo::undo", "手持机的 ID 须为 %1 到 %2 之间的整数。")
                             .arg(ranges::HandsetIdMin)
                             .arg(ranges::HandsetIdMax)
                       : QCoreApplication::translate("qelvo::undo", "桌面机的 ID 须为 %1 到 %2 之间的整数。")
                             .arg(ranges::DesktopIdMin)
                             .arg(ranges::DesktopIdMax);
    for (const SeenDevice& seen : seenDevices(*c.roster)) {
        const KnownDevice& d = seen.device;
        if (d.kind == DeviceKind::BaseStation || d.serial == terminal.serial || idOf(d) != id)
            continue;
        const QString serial = QString::fromUtf8(d.serial);
        const QString name = venue::nameOf(d);
        const QString holder =
            name.isEmpty()
                ? QCoreApplication::translate("qelvo::TerminalFields", "%1 ", "a terminal without a name")
                      .arg(serial)
                : QCoreApplication::translate("qelvo::TerminalFields", "%1（%2）").arg(serial, name);
        return QCoreApplication::translate("qelvo::TerminalFields", "ID %1 已被终端 %2使用，请换一个 ID。")
            .arg(QString::number(id), holder);
    }
    return {};
}

/**
 * Runs a run of writes (the engine, a restore) on its own timer, printing each verdict as it
 * comes; start starts it.
 */
template <class Run> int runVerdicts(Context& c, Run& engine, const std::function<bool()>& start) {
    engine.setAsk([&c](const QString& question) {
        if (c.line.isSet(Option::Yes))
            return true;
        c.fail(ExitUsage, QString(question).replace(u'\n', u' ') + QStringLiteral(" (--yes answers yes)"));
        return false;
    });
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(engine.options().periodMs);
    QObject::connect(&timer, &QTimer::timeout, &engine, &Run::tick);
    QObject::connect(&engine, &Run::finished, &loop, &QEventLoop::quit);
    const auto verdictCells = [&engine](int i) {
        const venue::DeviceResult& r = engine.result(i);
        return QStringList{venue::deviceText(engine.target(i)),
                           i18n::translated("qelvo::venue", venue::verdictText(r.verdict)),
                           r.reason == venue::Reason::None
                               ? QString()
                               : i18n::translated("qelvo::venue", venue::reasonText(r.reason))};
    };
    QObject::connect(&engine, &Run::deviceFinished, &loop, [&](int i) {
        if (!c.json())
            c.out << verdictCells(i).join(QStringLiteral("  ")).trimmed() << '\n' << Qt::flush;
    });
    if (!start())
        return engine.refusalText().isEmpty() ? int(ExitUsage) : pinRefused(c, engine.refusalText());
    timer.start();
    loop.exec();

    QJsonArray devices;
    bool allConfirmed = true;
    for (int i = 0; i < engine.count(); ++i) {
        const venue::DeviceResult& r = engine.result(i);
        allConfirmed = allConfirmed && r.verdict == venue::Verdict::Succeeded;
        static const char* const VerdictKeys[] = {"waiting", "running",   "succeeded",
                                                  "failed",  "cancelled", "sent"};
        static const char* const ReasonKeys[] = {"", "no_answer", "not_applied", "not_sent"};
        devices.append(QJsonObject{{"serial", QString::fromUtf8(engine.target(i).serial)},
                                   {"id", idOf(engine.target(i))},
                                   {"verdict", VerdictKeys[static_cast<int>(r.verdict)]},
                                   {"reason", ReasonKeys[static_cast<int>(r.reason)]},
                                   {"attempts", r.attempts}});
    }
    if (c.json())
        c.out << QJsonDocument(QJsonObject{{"devices", devices},
                                           {"succeeded", engine.countOf(venue::Verdict::Succeeded)},
                                           {"failed", engine.countOf(venue::Verdict::Failed)},
                                           {"sent", engine.countOf(venue::Verdict::Sent)}})
                     .toJson(QJsonDocument::Compact)
              << '\n'
              << Qt::flush;
    else
        c.note(venue::runSummaryText(engine));
    return allConfirmed ? ExitOk : ExitDevices;
}

/** Runs the engine over targets, printing each verdict as it comes. */
int runWrites(Context& c, std::vector<venue::WriteTarget> targets, const QString& description) {
    venue::WriteEngine engine(c.ports);
    return runVerdicts(c, engine, [&] { return engine.start(std::move(targets), description); });
}

/** The preview of a run: each device's change of each field, "old -> new". */
void printPreview(Context& c, const std::vector<KnownDevice>& selection,
                  const venue::DeviceChanges& changes) {
    Table table{{QCoreApplication::translate("qelvo::bulk", "设备"),
                 QCoreApplication::translate("qelvo::bulk", "字段"),
                 QCoreApplication::translate("qelvo::bulk", "原值 -> 新值")},
                {}};
    QJsonArray rows;
    for (size_t i = 0; i < selection.size(); ++i)
        for (const BulkChange& change : changes[i]) {
            const QString text = venue::changeText(selection[i], change);
            table.rows << QStringList{venue::deviceText(selection[i]), venue::fieldName(change.field), text};
            rows.append(QJsonObject{{"serial", QString::fromUtf8(selection[i].serial)},
                                    {"id", idOf(selection[i])},
                                    {"field", fieldKey(change.field)},
                                    {"change", text}});
        }
    c.print(table, QJsonObject{{"preview", rows}});
}

/** The plan over the handsets the run knows, the desktop units' IDs as its tables. */
venue::ServicePlan venuePlan(const Context& c) {
    std::vector<KnownDevice> handsets;
    std::vector<int> desktops;
    for (const SeenDevice& seen : seenDevices(*c.roster)) {
        if (seen.device.kind == DeviceKind::Handset && seen.recordKnown)
            handsets.push_back(seen.device);
        else if (seen.device.kind == DeviceKind::Desktop)
            desktops.push_back(idOf(seen.device));
    }
    return venue::ServicePlan(std::move(handsets), std::move(desktops));
}

} // namespace

namespace {

/** A column's title as the overview window names it. */
QString overviewTitle(const char* title) {
    return QCoreApplication::translate("qelvo::overview", title);
}

/** The roster as stored: every device the console keeps, with when it was first and last heard. */
int listStoredRoster(Context& c) {
    const ports::Result<std::vector<ports::RosterDevice>> read = c.ports.readRoster();
    Table table{{overviewTitle("类型"), overviewTitle("序列号"), overviewTitle("ID"), overviewTitle("名称"),
                 overviewTitle("信道"), tr("首次通信"), overviewTitle("最后通信")},
                {}};
    std::vector<KnownDevice> stored;
    for (const ports::RosterDevice& row : read.value)
        stored.push_back(venue::knownDevice(row));
    std::sort(stored.begin(), stored.end(), [](const KnownDevice& a, const KnownDevice& b) {
        return std::pair(static_cast<int>(a.kind), a.serial) < std::pair(static_cast<int>(b.kind), b.serial);
    });
    QJsonArray array;
    for (const KnownDevice& d : stored) {
        const bool station = d.kind == DeviceKind::BaseStation;
        const QString name = station ? QString() : venue::nameOf(d);
        table.rows << QStringList{kindText(d.kind),
                                  QString::fromUtf8(d.serial),
                                  station ? QString() : QString::number(idOf(d)),
                                  name,
                                  d.hasRecord ? QString::number(venue::channelOf(d)) : QString(),
                                  timeText(d.firstHeard),
                                  timeText(d.lastHeard)};
        QJsonObject o{{"kind", kindKey(d.kind)},
                      {"serial", QString::fromUtf8(d.serial)},
                      {"first_heard", timeText(d.firstHeard)},
                      {"last_heard", timeText(d.lastHeard)}};
        if (!station) {
            o["id"] = idOf(d);
            o["user_name"] = name;
        }
        if (d.hasRecord)
            o["channel"] = venue::channelOf(d);
        array.append(o);
    }
    c.print(table, array);
    if (!read.ok())
        return c.fail(
            ExitService,
            QCoreApplication::translate("qelvo::watch", "设备名册无法完整读取：%1").arg(read.status.detail));
    return ExitOk;
}

} // namespace

int listCommand(Context& c) {
    const QString what = c.line.arguments.value(0);
    if (what == QLatin1String("roster"))
        return listStoredRoster(c);
    std::optional<DeviceKind> kind;
    if (!what.isEmpty() && !(kind = kindNamed(what)))
        return c.fail(ExitUsage,
                      QStringLiteral("'list' takes bs, desktops, handsets or roster, not '%1'").arg(what));
    Table table{{overviewTitle("类型"), overviewTitle("序列号"), overviewTitle("ID"), overviewTitle("名称"),
                 overviewTitle("信道"), overviewTitle("状态"), overviewTitle("最后通信")},
                {}};
    QJsonArray array;
    for (const SeenDevice& seen : seenDevices(*c.roster)) {
        const KnownDevice& d = seen.device;
        if (kind && d.kind != *kind)
            continue;
        const bool station = d.kind == DeviceKind::BaseStation;
        const QString name =
            station ? QString() : text::fromDevice(d.terminal.UserName, sizeof d.terminal.UserName);
        const int channel = station ? static_cast<int>(d.bs.Channel) : static_cast<int>(d.terminal.Channel);
        table.rows << QStringList{kindText(d.kind),
                                  QString::fromUtf8(d.serial),
                                  station ? QString() : QString::number(idOf(d)),
                                  name,
                                  seen.recordKnown ? QString::number(channel) : QString(),
                                  seen.online ? tr("在线") : tr("离线"),
                                  timeText(d.lastHeard)};
        QJsonObject o{{"kind", kindKey(d.kind)},
                      {"serial", QString::fromUtf8(d.serial)},
                      {"online", seen.online},
                      {"first_heard", timeText(d.firstHeard)},
                      {"last_heard", timeText(d.lastHeard)}};
        if (!station) {
            o["id"] = idOf(d);
            o["user_name"] = name;
        }
        if (seen.recordKnown)
            o["channel"] = channel;
        array.append(o);
    }
    c.print(table, array);
    return ExitOk;
}

QString selectorProblem(const CommandLine& line);

QString parseChanges(const CommandLine& line, std::vector<BulkChange>* changes) {
    for (const QString& assignment : line.arguments) {
        const qsizetype equals = assignment.indexOf(u'=');
        if (equals <= 0)
            return QStringLiteral("'%1' is not FIELD=VALUE").arg(assignment);
        const QString name = assignment.left(equals);
        const auto named = std::find_if(std::begin(FieldNames), std::end(FieldNames),
                                        [&](const auto& f) { return name == QLatin1String(f.first); });
        if (named == std::end(FieldNames))
            return QStringLiteral("unknown field '%1'").arg(name);
        const venue::Parsed parsed = parseValue(named->second, assignment.mid(equals + 1));
        if (!parsed.value)
            return QStringLiteral("%1: %2").arg(name, QString(parsed.error).replace(u'\n', u' '));
        changes->push_back({named->second, *parsed.value});
    }
    if (!line.isSet(Option::Serial) && !line.isSet(Option::Id) && !line.isSet(Option::Kind))
        return QStringLiteral("'set' needs --serial, --id or --kind");
    return selectorProblem(line);
}

// Why --kind or --id cannot select anything, before anything is heard; empty when they can.
QString selectorProblem(const CommandLine& line) {
    if (line.isSet(Option::Kind) && !kindNamed(line.value(Option::Kind)))
        return QStringLiteral("--kind takes bs, desktops or handsets, not '%1'")
            .arg(line.value(Option::Kind));
    if (line.isSet(Option::Id) && !idSet(line.value(Option::Id)))
        return QStringLiteral("--id takes IDs and ranges like 1000-1011,5, not '%1'")
            .arg(line.value(Option::Id));
    return {};
}

QString precheck(const CommandLine& line) {
    if (line.command->name == QLatin1String("set")) {
        std::vector<BulkChange> changes;
        return parseChanges(line, &changes);
    }
    if (line.command->name == QLatin1String("snapshot restore"))
        return selectorProblem(line);
    const QString what = line.arguments.value(0);
    if (line.command->name == QLatin1String("list") && !what.isEmpty() && what != QLatin1String("roster") &&
        !kindNamed(what))
        return QStringLiteral("'list' takes bs, desktops, handsets or roster, not '%1'").arg(what);
    return {};
}

int setCommand(Context& c) {
    std::vector<BulkChange> changes;
    if (const QString error = parseChanges(c.line, &changes); !error.isEmpty())
        return c.fail(ExitUsage, error);
    QString error;
    const std::vector<KnownDevice> selection = selectDevices(c, &error);
    if (selection.empty())
        return c.fail(ExitUsage, error);
    const std::vector<BulkField> shared = venue::sharedFields(selection);
    for (const BulkChange& change : changes) {
        const bool oneTerminal = selection.size() == 1 && selection[0].kind != DeviceKind::BaseStation;
        const bool ownField = change.field == BulkField::UserName || change.field == BulkField::Id;
        const bool applies =
            ownField ? oneTerminal : std::find(shared.begin(), shared.end(), change.field) != shared.end();
        if (!applies)
            return c.fail(ExitUsage,
                          QStringLiteral("field '%1' is not one every selected device has%2")
                              .arg(fieldKey(change.field),
                                   ownField
                                       ? QStringLiteral(" (%1: one terminal)").arg(fieldKey(change.field))
                                       : QString()));
        if (change.field == BulkField::Id)
            if (const QString refused = idRefusal(c, selection[0], static_cast<int>(change.value.number));
                !refused.isEmpty())
                return c.fail(ExitUsage, refused);
    }
    if (c.line.isSet(Option::DryRun)) {
        printPreview(c, selection, venue::DeviceChanges(selection.size(), changes));
        return ExitOk;
    }
    return runWrites(c, venue::targetsFor(selection, changes), venue::describeChanges(changes));
}

int runRestore(Context& c, venue::RestorePlan plan) {
    venue::RestoreRun run(c.ports);
    const int code = runVerdicts(c, run, [&] { return run.start(std::move(plan)); });
    // The stores' failures are the operator's to know whatever became of the devices.
    if (!run.bookFailure().isEmpty())
        return c.fail(ExitService, QString(run.bookFailure()).replace(u'\n', u' '));
    if (!run.planFailure().isEmpty())
        return c.fail(ExitService, run.planFailure());
    return code;
}

int planApply(Context& c) {
    const QString name = c.line.arguments[0];
    std::vector<venue::PlanEntry> entries;
    const venue::PlanStoreResult loaded = venue::loadPlan(c.ports, name, entries);
    if (!loaded.ok)
        return c.fail(loaded.notFound ? ExitUsage : ExitService, loaded.error);
    venue::ServicePlan plan = venuePlan(c);
    std::vector<venue::PlanEntry> missing;
    const QString refused = plan.takeEntries(entries, &missing);
    if (!refused.isEmpty())
        return c.fail(ExitUsage, refused);
    for (const venue::PlanEntry& m : missing)
        c.err << "qelvoctl: " << tr("手持机 %1 不在场所中，跳过").arg(QString::fromUtf8(m.serial)) << '\n';
    venue::DeviceChanges changes;
    const std::vector<KnownDevice> selection = plan.changedHandsets(changes);
    if (selection.empty()) {
        c.note(QCoreApplication::translate("qelvo::plan",
                                           "每台手持机的服务桌台列表都已与此安排相同，无需写入。"));
        return ExitOk;
    }
    const std::vector<int> unserved = plan.unservedTables();
    if (!unserved.empty() && !c.line.isSet(Option::Yes) && !c.line.isSet(Option::DryRun))
        return c.fail(ExitUsage, QString(QCoreApplication::translate(
                                             "qelvo::plan", "此安排下有 %1 个桌台无人服务：%2\n仍要应用吗？")
                                             .arg(unserved.size())
                                             .arg(venue::tablesRangeText(unserved)))
                                         .replace(u'\n', u' ') +
                                     QStringLiteral(" (--yes answers yes)"));
    if (c.line.isSet(Option::DryRun)) {
        printPreview(c, selection, changes);
        return ExitOk;
    }
    return runWrites(c, venue::targetsFor(selection, changes),
                     QCoreApplication::translate("qelvo::plan", "服务安排：%1").arg(name));
}

int planImport(Context& c) {
    const QString path = c.line.arguments[0];
    const QString name = c.line.arguments.value(1, QFileInfo(path).completeBaseName()).trimmed();
    if (const QString problem = venue::planNameProblem(name); !problem.isEmpty())
        return c.fail(ExitUsage, problem);
    QByteArray bytes;
    QString readError;
    if (!csv::readFile(path, venue::PlanFileMaxBytes, &bytes, &readError))
        return c.fail(ExitUsage, readError);
    const csv::ReadResult read = csv::decode(bytes);
    venue::ServicePlan plan = venuePlan(c);
    QString error;
    const std::optional<std::vector<venue::PlanEntry>> entries = plan.readCsv(read, nullptr, &error);
    if (!entries)
        return c.fail(ExitUsage,
                      QCoreApplication::translate("qelvo::plan", "无法导入服务安排：%1").arg(error));
    c.note(tr("%1 台手持机的服务桌台列表").arg(entries->size()));
    if (c.line.isSet(Option::DryRun))
        return ExitOk;
    const venue::PlanStoreResult saved = venue::savePlan(c.ports, name, *entries);
    if (!saved.ok)
        return c.fail(ExitService, saved.error);
    c.note(tr("已保存为服务安排“%1”").arg(name));
    return ExitOk;
}

int planExport(Context& c) {
    std::vector<venue::PlanEntry> entries;
    const venue::PlanStoreResult loaded = venue::loadPlan(c.ports, c.line.arguments[0], entries);
    if (!loaded.ok)
        return c.fail(loaded.notFound ? ExitUsage : ExitService, loaded.error);
    venue::ServicePlan plan = venuePlan(c);
    std::vector<venue::PlanEntry> missing;
    if (const QString refused = plan.takeEntries(entries, &missing); !refused.isEmpty())
        return c.fail(ExitUsage, refused);
    QString error;
    if (!csv::writeFile(c.line.arguments[1], plan.csvRows(), &error))
        return c.fail(ExitDevices, error);
    c.note(tr("服务安排已导出到 %1").arg(c.line.arguments[1]));
    return ExitOk;
}

} // namespace qelvo::ctl
