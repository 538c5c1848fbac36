#include "venue/JournalUndo.h"

#include "venue/RecordFields.h"

#include "device/TextRules.h"
#include "device/api/InstallationRanges.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstring>
#include <functional>

namespace qelvo::venue {

using fields::bsFields;
using fields::Field;
using fields::terminalFields;

namespace {

// The texts written here: lupdate files a bare tr() in this namespace under its name.
QString tr(const char* text) {
    return QCoreApplication::translate("qelvo::venue", text);
}

// The texts marked QT_TRANSLATE_NOOP("qelvo::undo", ...) and handed in.
QString undoText(const char* text) {
    return QCoreApplication::translate("qelvo::undo", text);
}

QString refused(const QString& why) {
    return tr("无法撤销：%1").arg(why);
}

// A password's preview says only whether undo changes it.
QString passwordText(bool differs) {
    return differs ? tr("已修改") : tr("不变");
}

// The rows of the fields the entry changed, and the record to write: now (or before, when now is not
// known) with those fields put back.
template <typename Record>
void restoreFields(const std::vector<Field<Record>>& fields, const Record& before, const Record& after,
                   const std::optional<Record>& now, Record& target, DeviceUndoItem& item) {
    target = now ? *now : before;
    for (const Field<Record>& f : fields) {
        if (f.same(before, after))
            continue;
        UndoFieldRow row;
        row.field = undoText(f.name);
        row.password = f.password;
        // A value now that is already the one put back has no later change to overwrite.
        row.alreadyRestored = now && f.same(*now, before);
        row.changedSince = now && !f.same(*now, after) && !row.alreadyRestored;
        if (f.password) {
            row.current = now ? QString() : tr("未知");
            row.restored = passwordText(!now || !f.same(*now, before));
        } else {
            row.current = now ? f.text(*now) : tr("未知");
            row.restored = f.text(before);
        }
        f.copy(target, before);
        item.rows.push_back(row);
    }
}

QString problemText(const ports::UndoRecord& undo) {
    switch (undo.problem) {
    case KV_UNDO_NOT_RECORDED:
        return refused(tr("此记录写入时未保存撤销所需的原值（由较早版本的软件写入，或写入未能保存）。"));
    case KV_UNDO_BEFORE_UNKNOWN:
        return refused(tr("写入前设备的设置未知，没有可恢复的原值。"));
    case KV_UNDO_SEAL_UNAVAILABLE: {
        const QString& detail = undo.detail;
        return refused(undo.form == KV_UNDO_PHONEBOOK
                           ? tr("为撤销保存的原值无法用撤销密钥核对（%1）。").arg(detail)
                           : tr("为撤销保存的密码无法解封（%1）。").arg(detail));
    }
    case KV_UNDO_DAMAGED:
        return refused(tr("为撤销保存的原值已损坏。"));
    case KV_UNDO_ALTERED:
        return refused(tr("为撤销保存的原值已损坏：它与其校验码不符，已在本软件之外被改动。"));
    case KV_UNDO_UNAUTHENTICATED:
    case KV_UNDO_PASSWORDS_NOT_KEPT:
        return refused(tr("为撤销保存的原值没有校验码（由较早版本的软件写入，或写入时撤销密钥不可用），"
                          "无法确认它未被改动。"));
    default:
        return refused(tr("原因不明（%1）。").arg(undo.problem));
    }
}

void wipe(ports::UndoRecord& kept) {
    kept.bsBefore.CommPassword = kept.bsBefore.AreaPassword = 0;
    kept.bsAfter.CommPassword = kept.bsAfter.AreaPassword = 0;
    kept.terminalBefore.CommPassword = kept.terminalAfter.CommPassword = 0;
}

// What the entry kept for its undo, or why it cannot be undone.
struct Kept {
    QString refusal;
    ports::UndoRecord record;
};

Kept readKept(ports::JournalPort& journal, qint64 entryId) {
    Kept kept;
    ports::Result<ports::UndoRecord> read = journal.undoRecord(entryId);
    if (!read.ok()) {
        kept.refusal = refused(tr("操作记录无法读取。"));
        return kept;
    }
    kept.record = std::move(read.value);
    if (kept.record.problem != 0) {
        kept.refusal = problemText(kept.record);
        // Nothing of a refused record is used: its passwords go at once.
        wipe(kept.record);
    }
    return kept;
}

// The device's settings now: its online record, else the last the roster holds.
template <typename Record>
std::optional<Record> currentRecord(const UndoPorts& ports, const QByteArray& serial, int rosterKind) {
    std::optional<Record> online;
    if constexpr (std::is_same_v<Record, TerminalCfg>)
        online = ports.get<ports::DeviceLink>().terminal(serial);
    else
        online = ports.get<ports::DeviceLink>().baseStation(serial);
    if (online)
        return online;
    // A roster that fails part-way still gives the devices it could read.
    for (const ports::RosterDevice& row : ports.get<ports::RosterPort>().readRoster().value) {
        if (row.kind != rosterKind || row.serial.isEmpty() || row.serial != serial || !keepsRecord(row))
            continue;
        const KnownDevice kept = knownDevice(row);
        if constexpr (std::is_same_v<Record, TerminalCfg>)
            return kept.terminal;
        else
            return kept.bs;
    }
    return std::nullopt;
}

// What came of one device's write.
enum class WriteTook {
    Maybe, ///< confirmed, or sent without an answer: the device may hold it
    Not,   ///< the run found it did not take
};

// One device write's undo: its target and rows, or why not; nothing for a write that did not take
// unless the device is known to hold it after all (then notTaken is left false).
QString planDeviceWrite(const UndoPorts& ports, const JournalRef& entry, const UndoRules& rules,
                        WriteTook took, UndoPlan& plan, bool* notTaken = nullptr) {
    Kept read = readKept(ports.get<ports::JournalPort>(), entry.id);
    if (!read.refusal.isEmpty())
        return read.refusal;
    ports::UndoRecord& kept = read.record;
    DeviceUndoItem item;
    item.entryId = entry.id;
    item.target.serial = entry.serial;
    bool holdsWrite = false;
    if (entry.action == KV_JOURNAL_TERMINAL_WRITE && kept.form == KV_UNDO_TERMINAL) {
        const std::optional<TerminalCfg> now =
            currentRecord<TerminalCfg>(ports, entry.serial, KV_ROSTER_TERMINAL);
        // A terminal's kind is its ID's; what undo writes must keep to that kind's range.
        const uint32_t id = now ? now->Id : kept.terminalAfter.Id;
        item.target.kind = ranges::isHandsetId(id) ? DeviceKind::Handset : DeviceKind::Desktop;
        restoreFields(terminalFields(), kept.terminalBefore, kept.terminalAfter, now, item.target.terminal,
                      item);
        // The record names the terminal it is sent to.
        text::serialFromCell(QString::fromLatin1(entry.serial), item.target.terminal.Serial);
        item.currentKnown = now.has_value();
        holdsWrite = now && WriteEngine::holdsWrittenSettings(*now, kept.terminalAfter);
    } else if (entry.action == KV_JOURNAL_BS_WRITE && kept.form == KV_UNDO_BASE_STATION) {
        const std::optional<BsCfg> now = currentRecord<BsCfg>(ports, entry.serial, KV_ROSTER_BASE_STATION);
        item.target.kind = DeviceKind::BaseStation;
        restoreFields(bsFields(), kept.bsBefore, kept.bsAfter, now, item.target.bs, item);
        item.currentKnown = now.has_value();
        holdsWrite = now && WriteEngine::holdsWrittenSettings(*now, kept.bsAfter);
    } else {
        wipe(kept);
        return refused(tr("为撤销保存的原值与此记录不符。"));
    }
    wipe(kept);
    item.changedSince = item.currentKnown && !holdsWrite;
    if (took == WriteTook::Not && !holdsWrite) {
        if (notTaken)
            *notTaken = true;
        return {};
    }
    if (item.rows.empty())
        return refused(tr("此记录没有改动。"));
    if (const QString broken = rules.device ? rules.device(item.target) : QString(); !broken.isEmpty())
        return refused(tr("要写回的设置不符合设置规则：%1").arg(broken));
    plan.devices.push_back(std::move(item));
    return {};
}

QString bookText(const std::optional<QByteArray>& name) {
    return name ? text::fromDevice(*name) : tr("(无)");
}

void planBook(ports::JournalPort& journal, const JournalRef& entry, const BookNow& now,
              const UndoRules& rules, UndoPlan& plan) {
    Kept read = readKept(journal, entry.id);
    if (!read.refusal.isEmpty()) {
        plan.refusal = read.refusal;
        return;
    }
    const ports::UndoRecord& kept = read.record;
    if (kept.form != KV_UNDO_PHONEBOOK) {
        plan.refusal = refused(tr("为撤销保存的原值与此记录不符。"));
        return;
    }
    if (!now.entries) {
        plan.refusal = refused(tr("通讯录读取失败（%1）。").arg(now.failure));
        return;
    }
    for (const ports::BookChange& b : kept.book) {
        if (const QString broken = rules.bookId ? rules.bookId(b.id) : QString(); !broken.isEmpty()) {
            plan.refusal = refused(tr("要恢复的通讯录不符合通讯录的规则：%1").arg(broken));
            plan.book.clear();
            return;
        }
        if (!b.beforeKnown) {
            plan.refusal = refused(tr("ID %1 修改前的内容未知。").arg(b.id));
            plan.book.clear();
            return;
        }
        if (b.before == b.after)
            continue;
        const auto found = now.entries->find(b.id);
        const std::optional<QByteArray> current =
            found != now.entries->end() ? std::optional(found->second) : std::nullopt;
        BookUndoItem item;
        item.id = b.id;
        item.restore = b.before;
        item.row.field = QStringLiteral("ID %1").arg(b.id);
        item.row.current = bookText(current);
        item.row.restored = b.before ? bookText(b.before) : tr("(删除)");
        item.row.changedSince = current != b.after;
        plan.book.push_back(std::move(item));
    }
    if (plan.book.empty())
        plan.refusal = refused(tr("此记录没有改动。"));
}

// The journal keeps its own words whatever language the window speaks; the window translates them.
QString actionName(int action) {
    switch (action) {
    case KV_JOURNAL_BS_WRITE:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::undo", "基站设置"));
    case KV_JOURNAL_TERMINAL_WRITE:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::undo", "终端设置"));
    case KV_JOURNAL_BATCH:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::undo", "批量设置"));
    case KV_JOURNAL_VENUE_MOVE:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::undo", "更换信道/通讯密码"));
    default:
        return QStringLiteral(QT_TRANSLATE_NOOP("qelvo::undo", "通讯录修改"));
    }
}

bool isDeviceWrite(int action) {
    return action == KV_JOURNAL_BS_WRITE || action == KV_JOURNAL_TERMINAL_WRITE;
}

bool isRun(int action) {
    return action == KV_JOURNAL_BATCH || action == KV_JOURNAL_VENUE_MOVE;
}

// Whether a device write was one of a venue move's: the first run entry after it that lists its
// device, with no other write of the device between, is the move's.
bool writtenByMove(const JournalRef& write, const std::vector<JournalRef>& journal) {
    for (auto e = journal.rbegin(); e != journal.rend(); ++e) {
        if (e->id <= write.id)
            continue;
        if (isDeviceWrite(e->action) && e->serial == write.serial)
            return false;
        if (isRun(e->action)) {
            const std::vector<QByteArray> listed = batchSerials(e->changes);
            if (std::find(listed.begin(), listed.end(), write.serial) != listed.end())
                return e->action == KV_JOURNAL_VENUE_MOVE;
        }
    }
    return false;
}

// Undoing one stage or one device of a move alone leaves devices on a setting their base stations
// no longer share; the move's own window rolls the whole venue back.
QString moveRefusal() {
    return refused(tr("此记录是“更换信道/通讯密码”的一步，单独撤销会让设备与基站不在同一频道或通讯密码上，"
                      "从而联系不到。要换回原设置，请打开“更换信道/通讯密码...”：更换未完成时按“回退...”，"
                      "已完成时再把全场更换回原来的频道。"));
}

} // namespace

bool isUndoable(int action) {
    switch (action) {
    case KV_JOURNAL_BS_WRITE:
    case KV_JOURNAL_TERMINAL_WRITE:
    case KV_JOURNAL_PHONEBOOK_ADD:
    case KV_JOURNAL_PHONEBOOK_EDIT:
    case KV_JOURNAL_PHONEBOOK_DELETE:
    case KV_JOURNAL_PHONEBOOK_DELETE_ALL:
    case KV_JOURNAL_PHONEBOOK_AUTO_ADD:
    case KV_JOURNAL_PHONEBOOK_IMPORT:
    case KV_JOURNAL_PHONEBOOK_UNDO:
    case KV_JOURNAL_BATCH:
    case KV_JOURNAL_VENUE_MOVE: // answered with where the move is rolled back
        return true;
    default:
        return false;
    }
}

namespace {

struct BatchLine {
    QByteArray serial;
    WriteTook took;
};

// The engine's lines "SERIAL: 成功" / "SERIAL: 失败（未响应）" / "SERIAL: 已取消" / "SERIAL: 已发送".
std::vector<BatchLine> batchLines(const QString& changes) {
    static const QRegularExpression line(QStringLiteral("^(\\S+): (成功|失败|已取消|已发送)"));
    std::vector<BatchLine> lines;
    for (const QString& text : changes.split(u'\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            lines.push_back({m.captured(1).toLatin1(),
                             m.captured(2) == QStringLiteral("失败") ? WriteTook::Not : WriteTook::Maybe});
    }
    return lines;
}

} // namespace

std::vector<QByteArray> batchSerials(const QString& changes) {
    std::vector<QByteArray> serials;
    for (const BatchLine& line : batchLines(changes))
        serials.push_back(line.serial);
    return serials;
}

UndoPlan planUndo(UndoPorts ports, const JournalRef& entry, const std::vector<JournalRef>& journal,
                  const BookNow& book, const UndoRules& rules) {
    UndoPlan plan;
    plan.description =
        QStringLiteral("撤销 #%1（%2 %3）").arg(entry.id).arg(actionName(entry.action), entry.time);
    plan.headline = tr("撤销 #%1（%2 %3）")
                        .arg(entry.id)
                        .arg(tr(actionName(entry.action).toUtf8().constData()), entry.time);
    if (!isUndoable(entry.action)) {
        plan.refusal = refused(tr("此类记录不改动设置或通讯录。"));
        return plan;
    }
    if (entry.action == KV_JOURNAL_VENUE_MOVE ||
        (isDeviceWrite(entry.action) && writtenByMove(entry, journal))) {
        plan.refusal = moveRefusal();
        return plan;
    }
    if (isDeviceWrite(entry.action)) {
        plan.refusal = planDeviceWrite(ports, entry, rules, WriteTook::Maybe, plan);
        return plan;
    }
    if (entry.action != KV_JOURNAL_BATCH) {
        planBook(ports.get<ports::JournalPort>(), entry, book, rules, plan);
        return plan;
    }
    // A batch: each device's own write is its newest entry below the batch, unless an older batch
    // that lists the device comes between (then this run sent it nothing).
    QStringList notTaken;
    for (const auto& [serial, took] : batchLines(entry.changes)) {
        const JournalRef* write = nullptr;
        for (const JournalRef& e : journal) {
            if (e.id >= entry.id)
                continue;
            if (isRun(e.action)) {
                const std::vector<QByteArray> listed = batchSerials(e.changes);
                if (std::find(listed.begin(), listed.end(), serial) != listed.end())
                    break;
                continue;
            }
            if (isDeviceWrite(e.action) && e.serial == serial) {
                write = &e;
                break;
            }
        }
        if (!write) {
            plan.notes << tr("%1：此次未写入，无需撤销").arg(QString::fromLatin1(serial));
            continue;
        }
        bool left = false;
        const QString why = planDeviceWrite(ports, *write, rules, took, plan, &left);
        if (left)
            notTaken << QString::fromLatin1(serial);
        else if (!why.isEmpty())
            plan.notes << QString::fromLatin1(serial) + QStringLiteral("：") + why;
    }
    if (!notTaken.isEmpty())
        plan.notes << tr("此次写入未生效、没有可撤销的改动，已略去：%1")
                          .arg(notTaken.join(
                              QCoreApplication::translate("qelvo::undo", "、", "between serials")));
    if (plan.devices.empty())
        plan.refusal = plan.notes.isEmpty() ? refused(tr("此批量设置没有设备。")) : plan.notes.join(u'\n');
    return plan;
}

} // namespace qelvo::venue
