// The snapshot commands: save, list, compare, and the file form out and in.

#include "ctl/Context.h"
#include "device/text/OsUser.h"
#include "venue/SnapshotDiff.h"
#include "venue/SnapshotFile.h"
#include "venue/SnapshotRestore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace qelvo::ctl {

namespace {

// The context lupdate gives the texts of this namespace's tr(), so that they are found at run time.
// Larger than the file of a full venue with every plan, so that only a file that is no snapshot is
// refused for its size.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
constexpr const char* kPassPhraseVariable = "QELVO_SNAPSHOT_PASSPHRASE";

QString timeText(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A line from the terminal with echo off, or from a pipe as it comes.
std::optional<QString> readLine(const QString& prompt, QTextStream& err) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        err << prompt;
        err.flush();
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    QByteArray line;
    for (int ch; (ch = std::getchar()) != EOF && ch != '\n';)
        line += static_cast<char>(ch);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        err << '\n';
        err.flush();
    }
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(line);
}

// The pass phrase from the environment (for scripts), else asked on the terminal.
std::optional<QString> passPhrase(Context& c, bool twice) {
    if (qEnvironmentVariableIsSet(kPassPhraseVariable))
        return qEnvironmentVariable(kPassPhraseVariable);
    const std::optional<QString> phrase = readLine(tr("口令："), c.err);
    if (twice && phrase && ::isatty(STDIN_FILENO) == 1 && readLine(tr("再输入一次口令："), c.err) != phrase)
        return std::nullopt;
    return phrase;
}

// A snapshot the operator names: by its name, else by "#id" or the id alone.
std::optional<ports::SnapshotInfo> findSnapshot(Context& c, const QString& reference, int* code) {
    const ports::Result<std::vector<ports::SnapshotInfo>> listed = c.ports.listSnapshots();
    if (!listed.ok()) {
        *code = c.fail(ExitService, tr("快照无法读取：%1").arg(listed.status.detail));
        return std::nullopt;
    }
    for (const ports::SnapshotInfo& info : listed.value)
        if (!info.name.isEmpty() && info.name == reference)
            return info;
    bool number = false;
    const qint64 id = (reference.startsWith(u'#') ? reference.mid(1) : reference).toLongLong(&number);
    for (const ports::SnapshotInfo& info : listed.value)
        if (number && info.id == id)
            return info;
    *code = c.fail(ExitUsage, tr("没有名为 “%1” 的快照（qelvoctl snapshot list 列出全部）").arg(reference));
    return std::nullopt;
}

std::optional<ports::Snapshot> loadSnapshot(Context& c, const QString& reference, int* code) {
    const std::optional<ports::SnapshotInfo> info = findSnapshot(c, reference, code);
    if (!info)
        return std::nullopt;
    ports::Result<ports::Snapshot> loaded = c.ports.loadSnapshot(info->id);
    if (!loaded.ok()) {
        *code = c.fail(ExitService, tr("快照 %1 无法读取：%2").arg(reference, loaded.status.detail));
        return std::nullopt;
    }
    return std::move(loaded.value);
}

QJsonObject infoJson(const ports::SnapshotInfo& s) {
    return {{"id", s.id},
            {"name", s.name},
            {"taken", timeText(s.takenAt)},
            {"taken_epoch", s.takenAt},
            {"operator", s.operatorName},
            {"devices", s.devices},
            {"phonebook_entries", s.bookEntries},
            {"plans", s.plans},
            {"passwords", s.secrets}};
}

} // namespace

int snapshotSave(Context& c) {
    const QString name = c.line.arguments.value(0);
    const QString operatorName = QString::fromStdString(textcore::osUserName());
    const ports::Result<qint64> taken = c.ports.takeSnapshot(name, operatorName);
    if (!taken.ok())
        return c.fail(ExitService, tr("快照未能保存：%1").arg(taken.status.detail));
    int code = ExitOk;
    const std::optional<ports::SnapshotInfo> info =
        findSnapshot(c, QStringLiteral("#%1").arg(taken.value), &code);
    if (!info)
        return code;
    if (c.json())
        c.print({}, infoJson(*info));
    else
        c.note(tr("快照 %1 已保存：%2 台设备，通讯录 %3 条，服务安排 %4 个。")
                   .arg(venue::snapshotLabel(*info))
                   .arg(info->devices)
                   .arg(info->bookEntries)
                   .arg(info->plans));
    return ExitOk;
}

int snapshotList(Context& c) {
    const ports::Result<std::vector<ports::SnapshotInfo>> listed = c.ports.listSnapshots();
    if (!listed.ok())
        return c.fail(ExitService, tr("快照无法读取：%1").arg(listed.status.detail));
    Table table{{tr("快照"), tr("时间"), tr("操作员"), tr("设备"), tr("通讯录"), tr("服务安排"), tr("密码")},
                {}};
    QJsonArray all;
    for (const ports::SnapshotInfo& s : listed.value) {
        table.rows << QStringList{venue::snapshotLabel(s),
                                  timeText(s.takenAt),
                                  s.operatorName,
                                  QString::number(s.devices),
                                  QString::number(s.bookEntries),
                                  QString::number(s.plans),
                                  s.secrets ? tr("有") : tr("无")};
        all.append(infoJson(s));
    }
    c.print(table, all);
    return ExitOk;
}

int snapshotDiff(Context& c) {
    int code = ExitOk;
    const std::optional<ports::Snapshot> from = loadSnapshot(c, c.line.arguments[0], &code);
    if (!from)
        return code;
    venue::VenueSide to;
    if (c.line.arguments.size() > 1) {
        const std::optional<ports::Snapshot> other = loadSnapshot(c, c.line.arguments[1], &code);
        if (!other)
            return code;
        to = venue::sideOf(*other);
    } else {
        ports::Result<venue::VenueSide> live = venue::liveSide(c.ports);
        if (!live.ok())
            return c.fail(ExitService,
                          tr("现场的设备名册、通讯录或服务安排无法读取：%1").arg(live.status.detail));
        to = std::move(live.value);
    }
    venue::VenueDiff diff = venue::diffVenues(venue::sideOf(*from), to);
    if (c.line.isSet(Option::ChangedOnly))
        diff = venue::changedOnly(std::move(diff));
    if (c.json()) {
        c.print({}, venue::diffJson(diff));
    } else {
        c.out << venue::diffText(diff);
        c.out.flush();
    }
    return ExitOk;
}

int snapshotExport(Context& c) {
    int code = ExitOk;
    const std::optional<ports::Snapshot> snapshot = loadSnapshot(c, c.line.arguments[0], &code);
    if (!snapshot)
        return code;
    std::optional<QString> phrase;
    if (c.line.isSet(Option::WithSecrets)) {
        phrase = passPhrase(c, true);
        if (!phrase)
            return c.fail(ExitUsage, tr("--with-secrets 需要口令（在终端输入两次相同的口令，或设置 %1）。")
                                         .arg(QLatin1String(kPassPhraseVariable)));
    }
    const venue::SnapshotFileOut file = venue::snapshotFile(*snapshot, phrase);
    if (!file.refusal.isEmpty())
        return c.fail(ExitDevices, file.refusal);
    const QString path = c.line.arguments[1];
    QSaveFile out(path);
    // A file with sealed passwords is its owner's alone, as the undo key is.
    const bool written = out.open(QIODevice::WriteOnly) &&
                         (!phrase || out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) &&
                         out.write(file.bytes) == file.bytes.size() && out.commit();
    if (!written)
        return c.fail(ExitDevices, tr("文件 %1 未能写入：%2").arg(path, out.errorString()));
    c.note(phrase
               ? tr("快照 %1 已导出到 %2，密码以口令封存。").arg(venue::snapshotLabel(snapshot->info), path)
               : tr("快照 %1 已导出到 %2，不含密码。").arg(venue::snapshotLabel(snapshot->info), path));
    return ExitOk;
}

int snapshotImport(Context& c) {
    const QString path = c.line.arguments[0];
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return c.fail(ExitUsage, tr("文件 %1 无法读取：%2").arg(path, in.errorString()));
    if (in.size() > kMaxFileBytes)
        return c.fail(ExitUsage,
                      tr("文件 %1 不是快照文件：它大于 %2 MB。").arg(path).arg(kMaxFileBytes >> 20));
    const QByteArray bytes = in.read(kMaxFileBytes + 1);
    const venue::SnapshotFileIn read = venue::readSnapshotFile(bytes, [&] { return passPhrase(c, false); });
    if (!read.snapshot)
        return c.fail(ExitUsage, tr("%1：%2 未导入。").arg(path, read.refusal));
    // A name is kept once: the file's is refused as input rather than failing in the store.
    if (const QString name = read.snapshot->info.name; !name.isEmpty()) {
        const ports::Result<std::vector<ports::SnapshotInfo>> listed = c.ports.listSnapshots();
        for (const ports::SnapshotInfo& kept : listed.value)
            if (kept.name == name)
                return c.fail(ExitUsage, tr("%1：已有名为 “%2” 的快照，未导入。").arg(path, name));
    }
    const ports::Result<qint64> stored = c.ports.storeSnapshot(*read.snapshot);
    if (!stored.ok())
        return c.fail(ExitService, tr("快照未能保存：%1").arg(stored.status.detail));
    ports::SnapshotInfo info = read.snapshot->info;
    info.id = stored.value;
    c.note(read.snapshot->info.secrets ? tr("快照 %1 已导入：%2 台设备，含密码。")
                                             .arg(venue::snapshotLabel(info))
                                             .arg(read.snapshot->devices.size())
                                       : tr("快照 %1 已导入：%2 台设备，文件中没有密码，比较时不比较密码。")
                                             .arg(venue::snapshotLabel(info))
                                             .arg(read.snapshot->devices.size()));
    if (c.json())
        c.print({}, QJsonObject{{"id", stored.value}, {"name", info.name}, {"passwords", info.secrets}});
    return ExitOk;
}

int snapshotRestore(Context& c) {
    int code = ExitOk;
    const std::optional<ports::Snapshot> snapshot = loadSnapshot(c, c.line.arguments[0], &code);
    if (!snapshot)
        return code;
    ports::Result<venue::VenueSide> live = venue::liveSide(c.ports);
    if (!live.ok())
        return c.fail(ExitService,
                      tr("现场的设备名册、通讯录或服务安排无法读取：%1").arg(live.status.detail));
    // The devices as heard just now, not as the roster kept them.
    live.value.devices.clear();
    for (const SeenDevice& seen : seenDevices(*c.roster))
        live.value.devices.push_back(venue::rosterRow(seen.device));
    const venue::VenueDiff diff = venue::diffVenues(venue::sideOf(*snapshot), live.value);

    venue::RestoreSelection selection;
    selection.snapshotId = snapshot->info.id;
    const bool selector =
        c.line.isSet(Option::Serial) || c.line.isSet(Option::Id) || c.line.isSet(Option::Kind);
    std::set<QByteArray> picked;
    if (selector) {
        QString error;
        for (const venue::KnownDevice& d : selectDevices(c, &error))
            picked.insert(d.serial);
        if (picked.empty())
            return c.fail(ExitUsage, error);
    }
    // Without a selector the whole snapshot: every device with every field, the book and the plans.
    for (const venue::DeviceDiff& d : diff.devices)
        if (d.change != venue::DeviceChange::Added && (!selector || picked.count(d.serial)))
            selection.devices[d.change == venue::DeviceChange::Replaced ? d.formerSerial : d.serial] = {};
    if (!selector) {
        for (const venue::BookDiff& b : diff.book)
            selection.bookIds.insert(b.id);
        for (const venue::PlanDiff& p : diff.plans)
            selection.plans.insert(p.name);
    }
    venue::RestorePlan plan = venue::planRestore(*snapshot, live.value, selection);
    if (c.json() && c.line.isSet(Option::DryRun)) {
        QJsonArray devices;
        for (const venue::RestoreDevice& d : plan.devices) {
            QJsonArray fields;
            for (const venue::FieldChange& f : d.fields)
                fields.append(f.password
                                  ? QJsonObject{{"field", f.key}, {"password", true}}
                                  : QJsonObject{{"field", f.key}, {"before", f.before}, {"after", f.after}});
            devices.append(QJsonObject{{"serial", QString::fromUtf8(d.now.serial)}, {"fields", fields}});
        }
        QJsonArray skipped;
        for (const venue::RestoreSkip& s : plan.skipped)
            skipped.append(QJsonObject{{"serial", QString::fromUtf8(s.serial)}, {"reason", s.reason}});
        c.print({}, QJsonObject{{"snapshot", plan.name},
                                {"move", plan.isMove()},
                                {"devices", devices},
                                {"skipped", skipped},
                                {"phonebook", static_cast<int>(plan.book.size())},
                                {"plans", static_cast<int>(plan.plans.size())},
                                {"refusal", plan.refusal}});
    } else if (!c.json()) {
        c.out << venue::restorePreview(plan);
        c.out.flush();
    }
    if (!plan.refusal.isEmpty())
        return c.fail(ExitUsage, plan.refusal);
    if (c.line.isSet(Option::DryRun) || plan.empty())
        return ExitOk;
    // A move takes the whole venue to another channel or password: asked as the move window asks.
    if (plan.isMove() && !c.line.isSet(Option::Yes))
        return c.fail(ExitUsage,
                      tr("此恢复将全场更换信道/通讯密码（先终端，后基站），写入期间终端会暂时联系不到基站。"
                         "确定要继续吗？ (--yes answers yes)"));
    const int restored = runRestore(c, std::move(plan));
    // What the devices reported during the writes is the venue now: a comparison right after the
    // restore compares against it, not against the roster heard before.
    c.roster->flush();
    return restored;
}

} // namespace qelvo::ctl
