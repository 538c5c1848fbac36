// The commands over the database: the journal, the phone book, the stored plans.

#include "ctl/Context.h"
#include "device/Csv.h"
#include "device/TextRules.h"
#include "device/Translated.h"
#include "device/api/KvService.h"
#include "venue/BookChanges.h"
#include "venue/DownloadSequence.h"
#include "venue/JournalText.h"
#include "venue/PhoneBookCsv.h"
#include "venue/ServicePlan.h"
#include "venue/ServicePlanStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace qelvo::ctl {

namespace {

// "2026-12-21", "2026-12-21 18:00", "2026-12-21 18:00:05" or with a T: the journal's own form.
std::optional<QString> journalTime(const QString& text) {
    // QDateTime::fromString wants the whole text to fit a format, so at most one kind of input
    // fits each. Whatever the input form, the result is spelled in full: "2026-12-21" becomes
    // "2026-12-21 00:00:00", which can then be compared as text with an entry's time.
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss",
                               "yyyy-MM-ddTHH:mm"}) {
        const QDateTime time = QDateTime::fromString(text.trimmed(), QLatin1String(format));
        if (time.isValid())
            return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // An unreadable time is told apart from an absent one, so that the caller can refuse it
    // instead of listing everything.
    return std::nullopt;
}

// One array element per line. Empty lines are dropped, so a text without changes gives an empty
// array, not an array with one empty string.
QJsonArray lines(const QString& text) {
    QJsonArray array;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        array.append(line);
    return array;
}

} // namespace

// Checks --since before it reads the journal, then fills a table and a JSON array side by side in
// one pass, so that both forms hold the same entries in the same order.
int journalCommand(Context& c) {
    std::optional<QString> since;
    if (c.line.isSet(Option::Since)) {
        since = journalTime(c.line.value(Option::Since));
        if (!since)
            return c.fail(ExitUsage, QStringLiteral("--since takes YYYY-MM-DD[ HH:MM[:SS]], not '%1'")
                                         .arg(c.line.value(Option::Since)));
    }
    // Kept as UTF-8 bytes because the entries' serials are bytes too. The comparison below is
    // exact: no part of a serial matches, and letter case counts.
    const QByteArray device = c.line.value(Option::Device).toUtf8();
    const ports::Result<std::vector<ports::JournalEntry>> read = c.ports.journalEntries();
    Table table{{QCoreApplication::translate("JournalModel", "时间"),
                 QCoreApplication::translate("JournalModel", "操作"),
                 QCoreApplication::translate("JournalModel", "设备"),
                 QCoreApplication::translate("JournalModel", "改动"),
                 QCoreApplication::translate("JournalModel", "结果"),
                 QCoreApplication::translate("JournalModel", "操作员")},
                {}};
    QJsonArray entries;
    // Newest first as read; a shell reads a log oldest first.
    for (auto e = read.value.rbegin(); e != read.value.rend(); ++e) {
        // Times are compared as text, which follows time order because year, month, day and clock
        // have fixed widths and leading zeros. An entry at exactly the given time is kept. For
        // --device the option's presence decides, so leaving it out filters nothing.
        if ((since && e->time < *since) || (c.line.isSet(Option::Device) && e->serial != device))
            continue;
        QString deviceText = QString::fromUtf8(e->serial);
        // ID 0 counts as no ID. Serial SIMHS00001 with ID 1000 reads "SIMHS00001 / ID 1000";
        // without a serial it reads "ID 1000".
        if (e->deviceId != 0)
            deviceText += (deviceText.isEmpty() ? QStringLiteral("ID ") : QStringLiteral(" / ID ")) +
                          QString::number(e->deviceId);
        // Entries of consoles that did not keep the operator yet, as the journal window says it.
        const QString who =
            e->operatorName.isEmpty() ? QCoreApplication::translate("JournalModel", "未知") : e->operatorName;
        table.rows << QStringList{
            e->time, venue::journalActionText(e->action), deviceText, e->changes, e->outcome, who};
        // The JSON carries the plain values beside the readable ones: the action's code as well as
        // its text, and an unknown operator as an empty string rather than the table's placeholder
        // word.
        entries.append(QJsonObject{{"id", e->id},
                                   {"time", e->time},
                                   {"action", e->action},
                                   {"action_text", venue::journalActionText(e->action)},
                                   {"serial", QString::fromUtf8(e->serial)},
                                   {"device_id", e->deviceId},
                                   {"changes", lines(e->changes)},
                                   {"outcome", e->outcome},
                                   {"operator", e->operatorName}});
    }
    // Printed before the read's status is looked at, so entries that did arrive are still shown
    // when the command then ends with an error.
    c.print(table, entries);
    if (!read.ok())
        return c.fail(ExitService, tr("操作记录读取失败：%1").arg(read.status.detail));
    return ExitOk;
}

// arguments[0] is used without a check here because the command table asks for exactly one
// argument, and parseCommandLine sets an error for any other count.
int phonebookExport(Context& c) {
    QString error;
    if (!exportBook(c.ports, c.line.arguments[0], &error))
        return c.fail(ExitDevices, error);
    c.note(tr("通讯录已导出到 %1").arg(c.line.arguments[0]));
    return ExitOk;
}

// Reads the file and the current book, plans each row's effect, stores the plan unless this is a
// dry run, and only then prints. A bad source, encoding or plan ends the command before anything
// is stored.
int phonebookImport(Context& c) {
    const PhoneBookImportSource source = readImportSource(c.ports, c.line.arguments[0]);
    // Refusal texts may span several lines; joined with spaces, they make a message of one line.
    if (!source.refusal.isEmpty())
        return c.fail(ExitUsage, QString(source.refusal).replace(u'\n', u' '));
    PhoneBookImportPlan plan;
    if (c.line.isSet(Option::Encoding)) {
        // Lower-cased, so that "GBK" and "UTF-8" are taken as well. The refusal still quotes the
        // word as it was typed.
        const QString name = c.line.value(Option::Encoding).toLower();
        if (name != QLatin1String("utf-8") && name != QLatin1String("gbk"))
            return c.fail(ExitUsage, QStringLiteral("--encoding takes utf-8 or gbk, not '%1'")
                                         .arg(c.line.value(Option::Encoding)));
        plan = planPhoneBookImport(source.bytes,
                                   name == QLatin1String("gbk") ? csv::Encoding::Gbk : csv::Encoding::Utf8,
                                   source.current);
    } else {
        // Without --encoding the plan itself settles the encoding, which is why the output below
        // reports plan.encoding and not the option.
        plan = openingPlan(source.bytes, source.current);
    }
    // A refused plan must stop here: past this point the PIN may be asked for and the book
    // changed.
    if (!plan.ok)
        return c.fail(ExitUsage, QString(phoneBookImportRefusalText(plan.refusal())).replace(u'\n', u' '));

    Table table{{QStringLiteral("ID"), tr("用户名"), tr("结果")}, {}};
    QJsonArray rows;
    for (const PhoneBookImportRow& row : plan.rows) {
        const QString name = text::fromDevice(row.entry.name);
        table.rows << QStringList{QString::number(row.entry.id), name, importKindText(row.kind)};
        // The effect is a fixed English word for scripts, while the table shows importKindText.
        // Every kind other than Added and Replaced is reported as unchanged.
        rows.append(QJsonObject{{"id", row.entry.id},
                                {"name", name},
                                {"effect", row.kind == PhoneBookImportRow::Kind::Added      ? "added"
                                           : row.kind == PhoneBookImportRow::Kind::Replaced ? "replaced"
                                                                                            : "unchanged"}});
    }
    // A dry run replaces both the opening of writes and the storing with a default Status, so
    // neither call is made and the plan is only shown.
    const bool dryRun = c.line.isSet(Option::DryRun);
    // Asked before the change; while writes stay shut the library refuses it and journals that.
    const ports::Status open =
        dryRun ? ports::Status{} : static_cast<ports::DeviceLink&>(c.ports).openWrites();
    // Stored first, so that the document says what happened to the book.
    const ports::Status stored =
        dryRun ? ports::Status{} : storeEntries(c.ports, KV_JOURNAL_PHONEBOOK_IMPORT, importEntries(plan));
    c.note(tr("编码：%1").arg(csv::encodingName(plan.encoding)));
    // "stored" asks dryRun as well as the status, since in a dry run the status is only a default
    // value and says nothing about the book.
    c.print(table, QJsonObject{{"encoding", plan.encoding == csv::Encoding::Gbk ? "gbk" : "utf-8"},
                               {"rows", rows},
                               {"added", plan.added},
                               {"replaced", plan.replaced},
                               {"unchanged", plan.unchanged},
                               {"kept", plan.kept},
                               {"total", plan.total},
                               {"stored", !dryRun && stored.ok()}});
    c.note(plan.summary());
    if (dryRun)
        return ExitOk;
    // Looked at before stored: when writes stay shut the storing fails as a consequence, and the
    // refusal to open them is the cause worth reporting.
    if (!open)
        return pinRefused(c, open.detail);
    if (!stored)
        return c.fail(ExitService,
                      QString(phoneBookFailureText(stored.failure, stored.detail)).replace(u'\n', u' '));
    c.note(importedText(plan));
    return ExitOk;
}

// Runs the download to its end inside a local event loop, then lists a verdict for each handset.
// The state handler is connected before start(), so that no change of state goes unheard.
int phonebookDownload(Context& c) {
    DownloadSequence download(c.ports);
    QEventLoop loop;
    QObject::connect(&download, &DownloadSequence::stateChanged, &loop, [&](DownloadSequence::State state) {
        if (state == DownloadSequence::State::Idle)
            loop.quit();
    });
    // Only Started goes on to the event loop. The other results return at once, because without a
    // running download nothing would bring the Idle state that ends the loop.
    switch (download.start()) {
    case DownloadSequence::StartResult::EmptyBook:
        return c.fail(ExitDevices, tr("通讯录是空的，没有要下载的内容。"));
    case DownloadSequence::StartResult::Refused:
        // A refusal over the PIN takes the same way out as in phonebookImport; other refusals
        // count as a failure of the download.
        if (download.pinRefused())
            return pinRefused(c, download.refusalText());
        return c.fail(ExitDevices, QString(download.refusalText()).replace(u'\n', u' '));
    case DownloadSequence::StartResult::Started:
        break;
    }
    c.note(tr("正在下载通讯录……"));
    loop.exec();
    Table table{{QStringLiteral("ID"), tr("结果")}, {}};
    QJsonArray verdicts;
    // A single failed verdict is enough to turn the exit status to ExitDevices; the loop still
    // goes on, so that the remaining handsets are listed.
    bool allOk = true;
    for (const HandsetVerdict& v : download.verdicts()) {
        allOk = allOk && v.ok;
        // The verdict's text is looked up in DownloadSequence's translation context, not in the
        // one that tr uses here.
        table.rows << QStringList{QString::number(v.id), i18n::translated("qelvo::DownloadSequence",
                                                                          DownloadSequence::verdictText(v))};
        verdicts.append(QJsonObject{{"id", static_cast<int>(v.id)}, {"ok", v.ok}, {"heard", v.heard}});
    }
    c.print(table, QJsonObject{{"handsets", verdicts}});
    return allOk ? ExitOk : ExitDevices;
}

// Unlike the journal, a failed listing prints no table at all: the error is returned before any
// output.
int planList(Context& c) {
    std::vector<venue::StoredPlan> plans;
    const venue::PlanStoreResult listed = venue::listPlans(c.ports, plans);
    if (!listed.ok)
        return c.fail(ExitService, listed.error);
    Table table{{tr("名称"), tr("保存时间"), tr("手持机", "how many handsets a plan holds")}, {}};
    QJsonArray array;
    for (const venue::StoredPlan& p : plans) {
        const QString saved = p.saved.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        table.rows << QStringList{p.name, saved, QString::number(p.handsets)};
        array.append(QJsonObject{{"name", p.name}, {"saved", saved}, {"handsets", p.handsets}});
    }
    c.print(table, array);
    return ExitOk;
}

// Prints one row per handset of the named plan, its served tables already joined into text.
int planShow(Context& c) {
    std::vector<venue::PlanEntry> entries;
    const venue::PlanStoreResult loaded = venue::loadPlan(c.ports, c.line.arguments[0], entries);
    // A plan that does not exist is the caller's wrong name, hence a usage error; any other
    // failure lies with the service.
    if (!loaded.ok)
        return c.fail(loaded.notFound ? ExitUsage : ExitService, loaded.error);
    Table table{{tr("序列号"), QStringLiteral("ID"), tr("优先服务桌台"), tr("次优服务桌台")}, {}};
    QJsonArray array;
    for (const venue::PlanEntry& e : entries) {
        // The order of lists matters: index 0 holds the priority tables and index 1 the secondary
        // ones. The JSON gets the same cell text as the table, so its values are strings and not
        // arrays.
        const QString priority = venue::listCell(e.lists[0]);
        const QString secondary = venue::listCell(e.lists[1]);
        table.rows << QStringList{QString::fromUtf8(e.serial), QString::number(e.id), priority, secondary};
        array.append(QJsonObject{{"serial", QString::fromUtf8(e.serial)},
                                 {"id", static_cast<int>(e.id)},
                                 {"priority_tables", priority},
                                 {"secondary_tables", secondary}});
    }
    c.print(table, array);
    return ExitOk;
}

} // namespace qelvo::ctl
