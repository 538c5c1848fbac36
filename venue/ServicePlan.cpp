/*
 * Holds a working copy of the served-table lists of a set of handsets, next to the records they
 * came from, and moves it between editing, stored plans, CSV files and the bulk edit. Each handset
 * starts with its planned lists equal to its record; edits change only the planned side, and
 * changedHandsets() yields the difference as bulk changes. Edits unpack a list into table numbers
 * and a serve-all flag, alter it, and pack it again through the bulk edit's parser, so its limits
 * apply. Editing methods return an empty string on success and otherwise a message, with the plan
 * left unchanged.
 */
#include "venue/ServicePlan.h"

#include "device/TextRules.h"
#include "device/Translated.h"
#include "venue/ServedTables.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace qelvo::venue {

namespace {

// Both ends are allowed: readCsv() takes 1000 and 3000 and refuses 999 and 3001.
constexpr int HandsetIdMin = 1000;
constexpr int HandsetIdMax = 3000;
// Has to match planCsvHeader() and csvRows(); readCsv() reads the two lists from fields 3 and 4.
constexpr int CsvColumns = 5;
// The word a plan file marks "全部服务" with, whatever language the console shows.
const QString FileServeAllWord = QStringLiteral("全部服务");

BulkField fieldOf(PlanList list) {
    return list == PlanList::Priority ? BulkField::PriorityTables : BulkField::SecondaryTables;
}

/** Tables and the marker packed by the handset dialog's rules (the bulk edit's parse). */
std::optional<ServedList> packTables(const std::vector<int>& tables, bool serveAll, PlanList list,
                                     QString* error) {
    // The parser takes text, so the numbers are written out for it: 5 and 12 become "5,12", while
    // the marker travels as the flag.
    QStringList numbers;
    for (int t : tables)
        numbers << QString::number(t);
    Parsed parsed = parseServedTables(numbers.join(u','), serveAll, fieldOf(list));
    if (!parsed.value) {
        if (error)
            *error = parsed.error;
        return std::nullopt;
    }
    return parsed.value->tables;
}

// A cell may name the marker by the file's fixed word, by the word in the console's current
// language or by its number 4095, so a file typed by hand in another language still reads.
bool isMarkerWord(const QString& token) {
    return token == FileServeAllWord || token == i18n::translated("qelvo::ServedTables", ServeAllText) ||
           token == QString::number(SERVE_ALL_TABLES);
}

// Such a word adds nothing to the list, so a cell that holds only it reads as an empty list.
bool isNoneWord(const QString& token) {
    return token == QStringLiteral("无") || token == QCoreApplication::translate("qelvo::bulk", "无");
}

QString lineError(int line, const QString& why) {
    return QCoreApplication::translate("qelvo::plan", "第 %1 行：%2").arg(line).arg(why);
}

} // namespace

// Takes the marker and the zeros wherever they stand and keeps the tables in their order: 5, 12,
// 4095, 0 gives tables 5 and 12 with serveAll set.
ServedTablesOf unpackList(const ServedList& entries) {
    ServedTablesOf out;
    for (uint16_t v : entries) {
        if (v == SERVE_ALL_TABLES)
            out.serveAll = true;
        else if (v != 0)
            out.tables.push_back(v);
    }
    return out;
}

// Sorts the words out first, because only the remaining tokens go to the number parser. The marker
// may stand anywhere in the cell, and an empty cell gives a list without tables.
std::optional<ServedList> parseListCell(const QString& cell, PlanList list, QString* error) {
    // Inside the brackets the plus is a plain character, so "5+12，7" splits into 5, 12 and 7 just
    // as commas and blanks do.
    static const QRegularExpression separators(QStringLiteral("[,，\\s+]+"));
    std::vector<int> tables;
    bool serveAll = false;
    QStringList rest;
    for (const QString& token : cell.split(separators, Qt::SkipEmptyParts)) {
        if (isMarkerWord(token))
            serveAll = true;
        else if (!isNoneWord(token))
            rest << token;
    }
    // The bulk edit's parse refuses what is not a table number, with the dialog's limits.
    Parsed parsed = parseServedTables(rest.join(u','), serveAll, fieldOf(list));
    if (!parsed.value) {
        if (error)
            *error = parsed.error;
        return std::nullopt;
    }
    return parsed.value->tables;
}

// Writes the marker first and separates with spaces, which parseListCell() reads back: tables 5
// and 12 with the marker become "全部服务 5 12". An empty list becomes an empty cell.
QString listCell(const ServedList& entries) {
    const ServedTablesOf of = unpackList(entries);
    QStringList parts;
    if (of.serveAll)
        parts << FileServeAllWord;
    for (int t : of.tables)
        parts << QString::number(t);
    return parts.join(u' ');
}

ServicePlan::ServicePlan(std::vector<SelectedDevice> handsets, std::vector<int> desktopIds)
    : m_desktopIds(std::move(desktopIds)) {
    m_handsets.reserve(handsets.size());
    for (SelectedDevice& d : handsets) {
        PlanHandset h;
        h.device = std::move(d);
        // PlanList doubles as the index into planned: 0 is Priority and 1 is Secondary, which
        // other methods here use as plain numbers.
        for (PlanList l : {PlanList::Priority, PlanList::Secondary})
            h.planned[static_cast<int>(l)] = recordList(h.device, l);
        m_handsets.push_back(std::move(h));
    }
}

// Copies the entries as they stand in the record, without packing them, so comparisons see exactly
// what the handset holds.
ServedList ServicePlan::recordList(const SelectedDevice& d, PlanList list) {
    // The copy below takes its length from ServedList; if the record's list changed size, it would
    // read too much or too little.
    static_assert(sizeof(ServedList) == sizeof d.terminal.PriorityTables);
    ServedList entries;
    std::memcpy(entries.data(),
                list == PlanList::Priority ? d.terminal.PriorityTables : d.terminal.SecondaryTables,
                sizeof entries);
    return entries;
}

int ServicePlan::indexOfSerial(const QByteArray& serial) const {
    for (int i = 0; i < handsetCount(); ++i)
        if (m_handsets[static_cast<size_t>(i)].device.serial == serial)
            return i;
    return -1;
}

int ServicePlan::indexOfScreenSerial(const QString& cell) const {
    // A serial may begin or end with a space, and the file holds it as it is: the cell as written
    // comes first. Spaces a person typed around it are dropped only where that names one handset.
    int trimmedMatch = -1;
    // An exact match returns at once, even after trimmed ones. With handsets "A1" and "A1 ", the
    // cell "A1" finds the first, while " A1" fits both only when trimmed and gives -1.
    int trimmedMatches = 0;
    for (int i = 0; i < handsetCount(); ++i) {
        const QString serial = text::serialToScreen(handset(i).device.serial);
        if (serial == cell)
            return i;
        if (serial.trimmed() == cell.trimmed()) {
            trimmedMatch = i;
            ++trimmedMatches;
        }
    }
    return trimmedMatches == 1 ? trimmedMatch : -1;
}

int ServicePlan::indexOfId(uint32_t id) const {
    for (int i = 0; i < handsetCount(); ++i)
        if (m_handsets[static_cast<size_t>(i)].device.terminal.Id == id)
            return i;
    return -1;
}

QString ServicePlan::handsetText(int index) const {
    const TerminalCfg& t = handset(index).device.terminal;
    const QString name = text::fromDevice(t.UserName, sizeof t.UserName);
    return name.isEmpty() ? QString::number(t.Id) : QStringLiteral("%1 %2").arg(t.Id).arg(name);
}

QString ServicePlan::tableText(int table) const {
    const auto named = m_tableNames.find(table);
    if (named == m_tableNames.end() || named->second.isEmpty())
        return QString::number(table);
    return QStringLiteral("%1 %2").arg(table).arg(named->second);
}

// Replaces the whole list, after unpacking and packing it again, so gaps close up: 5, 0, 12 is
// kept as 5, 12.
QString ServicePlan::setList(int index, PlanList l, const ServedList& entries) {
    if (index < 0 || index >= handsetCount())
        return QCoreApplication::translate("qelvo::plan", "请先选择一台手持机。");
    // Whatever reaches the plan is a list the handset dialog would store as it stands.
    const ServedTablesOf of = unpackList(entries);
    QString error;
    const std::optional<ServedList> packed = packTables(of.tables, of.serveAll, l, &error);
    if (!packed)
        return error;
    list(index, l) = *packed;
    return {};
}

// Adds to what the list already has and keeps its marker. If the result does not fit the limits,
// none of the new tables is added.
QString ServicePlan::assign(int index, PlanList l, const std::vector<int>& tables) {
    if (index < 0 || index >= handsetCount())
        return QCoreApplication::translate("qelvo::plan", "请先选择一台手持机。");
    if (tables.empty())
        return QCoreApplication::translate("qelvo::plan", "请填写要分配的桌台号。");
    ServedTablesOf of = unpackList(list(index, l));
    // Searches the growing list, so repeats within the argument drop out as well: 5, 12 with 12,
    // 7, 7 assigned gives 5, 12, 7.
    for (int t : tables)
        if (std::find(of.tables.begin(), of.tables.end(), t) == of.tables.end())
            of.tables.push_back(t);
    QString error;
    const std::optional<ServedList> packed = packTables(of.tables, of.serveAll, l, &error);
    if (!packed)
        return QCoreApplication::translate("qelvo::plan", "无法分配给手持机 %1：%2")
            .arg(handsetText(index), error);
    list(index, l) = *packed;
    return {};
}

// Merges both lists of one handset into the other's and empties the source. A table that both have
// is kept once, and the marker goes along with the tables.
QString ServicePlan::move(int from, int to) {
    if (from < 0 || from >= handsetCount() || to < 0 || to >= handsetCount())
        return QCoreApplication::translate("qelvo::plan", "请选择移出和移入的手持机。");
    if (from == to)
        return QCoreApplication::translate("qelvo::plan", "移出和移入的是同一台手持机。");
    // Both merged lists are prepared here before either is written. If the secondary list were
    // refused after the priority list had been moved, the plan would be left half changed.
    ServedList moved[2];
    for (PlanList l : {PlanList::Priority, PlanList::Secondary}) {
        const ServedTablesOf source = unpackList(list(from, l));
        ServedTablesOf target = unpackList(list(to, l));
        for (int t : source.tables)
            if (std::find(target.tables.begin(), target.tables.end(), t) == target.tables.end())
                target.tables.push_back(t);
        target.serveAll = target.serveAll || source.serveAll;
        QString error;
        const std::optional<ServedList> packed = packTables(target.tables, target.serveAll, l, &error);
        if (!packed)
            return QCoreApplication::translate("qelvo::plan", "无法移交到手持机 %1：%2")
                .arg(handsetText(to), error);
        moved[static_cast<int>(l)] = *packed;
    }
    for (PlanList l : {PlanList::Priority, PlanList::Secondary}) {
        list(to, l) = moved[static_cast<int>(l)];
        // A value-initialised list is all zeros, so the source loses its marker too.
        list(from, l) = ServedList{};
    }
    return {};
}

// Joins the desktops' IDs with the tables named in the planned lists; the set removes repeats and
// puts them in ascending order, which tablesRangeText() needs. A marker adds no table of its own.
std::vector<int> ServicePlan::tables() const {
    std::set<int> all(m_desktopIds.begin(), m_desktopIds.end());
    for (const PlanHandset& h : m_handsets)
        for (const ServedList& l : h.planned)
            for (int t : unpackList(l).tables)
                all.insert(t);
    return {all.begin(), all.end()};
}

// A handset with the marker serves any table asked for, whether its list names it or not. The
// result holds indexes in plan order.
std::vector<int> ServicePlan::servingHandsets(int table, PlanList l) const {
    std::vector<int> serving;
    for (int i = 0; i < handsetCount(); ++i) {
        const ServedTablesOf of = unpackList(planned(i, l));
        if (of.serveAll || std::find(of.tables.begin(), of.tables.end(), table) != of.tables.end())
            serving.push_back(i);
    }
    return serving;
}

// Both lists count: a table that appears only in a secondary list is served. One marker in either
// list of one handset leaves nothing unserved.
std::vector<int> ServicePlan::unservedTables() const {
    std::set<int> served;
    for (const PlanHandset& h : m_handsets) {
        for (const ServedList& l : h.planned) {
            const ServedTablesOf of = unpackList(l);
            if (of.serveAll)
                return {};
            served.insert(of.tables.begin(), of.tables.end());
        }
    }
    std::vector<int> unserved;
    for (int t : tables())
        if (!served.count(t))
            unserved.push_back(t);
    return unserved;
}

// Compares entry by entry, so the same tables in another order count as a change.
bool ServicePlan::changed(int index) const {
    const PlanHandset& h = handset(index);
    return h.planned[0] != recordList(h.device, PlanList::Priority) ||
           h.planned[1] != recordList(h.device, PlanList::Secondary);
}

// Replaces only the record and leaves the planned lists alone. Once a handset reports what was
// planned, changed() turns false by itself; an edit not yet written stays a change. A serial
// outside the plan is ignored.
void ServicePlan::takeRecord(const QByteArray& serial, const TerminalCfg& record) {
    if (const int index = indexOfSerial(serial); index >= 0)
        m_handsets[static_cast<size_t>(index)].device.terminal = record;
}

// Fills two lists in step: changes[i] belongs to the i-th device returned. Only lists that differ
// are included, so an untouched secondary list is not written.
std::vector<SelectedDevice> ServicePlan::changedHandsets(DeviceChanges& changes) const {
    std::vector<SelectedDevice> selection;
    changes.clear();
    for (const PlanHandset& h : m_handsets) {
        std::vector<BulkChange> own;
        for (PlanList l : {PlanList::Priority, PlanList::Secondary}) {
            const ServedList& planned = h.planned[static_cast<int>(l)];
            if (planned == recordList(h.device, l))
                continue;
            BulkValue value;
            value.tables = planned;
            own.push_back({fieldOf(l), value});
        }
        // Skipped in both lists at once, which keeps their indexes aligned.
        if (own.empty())
            continue;
        selection.push_back(h.device);
        changes.push_back(std::move(own));
    }
    return selection;
}

// Includes the handsets whose lists are unchanged, so a stored plan describes the whole set and
// not just the edits.
std::vector<PlanEntry> ServicePlan::entries() const {
    std::vector<PlanEntry> out;
    out.reserve(m_handsets.size());
    for (const PlanHandset& h : m_handsets)
        out.push_back({h.device.serial, h.device.terminal.Id, {h.planned[0], h.planned[1]}});
    return out;
}

// Works in two passes: the first checks the lists of all entries, the second writes. One bad list
// therefore refuses the plan before anything changes, even if its handset is not here. Handsets
// that no entry names keep their planned lists.
QString ServicePlan::takeEntries(const std::vector<PlanEntry>& entries, std::vector<PlanEntry>* missing) {
    for (const PlanEntry& e : entries) {
        for (PlanList l : {PlanList::Priority, PlanList::Secondary}) {
            const ServedList& stored = e.lists[static_cast<int>(l)];
            const ServedTablesOf of = unpackList(stored);
            QString error;
            const std::optional<ServedList> packed = packTables(of.tables, of.serveAll, l, &error);
            // A sound list comes out of unpacking and packing just as it went in. One stored as 5,
            // 0, 12 comes back as 5, 12, 0 and is refused.
            if (!packed || *packed != stored)
                return QCoreApplication::translate("qelvo::plan", "手持机 %1 的%2已损坏，未载入此计划。")
                    .arg(text::serialToScreen(e.serial), fieldName(fieldOf(l)));
        }
    }
    // Cleared only after the check, so on a refusal the caller's list still has its earlier
    // content.
    if (missing)
        missing->clear();
    for (const PlanEntry& e : entries) {
        const int index = indexOfSerial(e.serial);
        if (index < 0) {
            if (missing)
                missing->push_back(e);
            continue;
        }
        list(index, PlanList::Priority) = e.lists[0];
        list(index, PlanList::Secondary) = e.lists[1];
    }
    return {};
}

// The titles are not translated, so the file looks the same in every language; readCsv()
// recognises the header by its first cell, "ID".
QStringList planCsvHeader() {
    return {QStringLiteral("ID"), QStringLiteral("用户名"), QStringLiteral("硬件序列号"),
            QStringLiteral("优先服务桌台列表"), QStringLiteral("次优服务桌台列表")};
}

// Writes the planned lists, not the record's. The user name is there for the reader of the file:
// readCsv() does not look at that column.
QList<QStringList> ServicePlan::csvRows() const {
    QList<QStringList> rows{planCsvHeader()};
    for (const PlanHandset& h : m_handsets) {
        const TerminalCfg& t = h.device.terminal;
        rows << QStringList{QString::number(t.Id), text::fromDevice(t.UserName, sizeof t.UserName),
                            text::serialToScreen(h.device.serial), listCell(h.planned[0]),
                            listCell(h.planned[1])};
    }
    return rows;
}

// Turns the file into entries without touching the plan; the caller hands them to takeEntries().
// The first bad line ends the reading, and errorLine and error are written only then.
std::optional<std::vector<PlanEntry>> ServicePlan::readCsv(const csv::ReadResult& read, int* errorLine,
                                                           QString* error) const {
    const auto refuse = [&](int line, const QString& why) -> std::optional<std::vector<PlanEntry>> {
        if (errorLine)
            *errorLine = line;
        if (error)
            *error = line > 0 ? lineError(line, why) : why;
        return std::nullopt;
    };
    if (!read.ok)
        return refuse(read.errorLine, read.error);
    std::vector<PlanEntry> out;
    std::map<int, int> lineOf; // handset index -> the line that named it
    bool first = true;
    for (const csv::Record& r : read.records) {
        // Only the first record can be a header, and it may be absent: a first cell of 1001 is
        // read as data.
        const bool header =
            first && !r.fields.isEmpty() && r.fields.front().trimmed() == QStringLiteral("ID");
        first = false;
        if (header)
            continue;
        QStringList fields = r.fields;
        // Empty cells a spreadsheet leaves after the last column do not count.
        while (fields.size() > CsvColumns && fields.back().trimmed().isEmpty())
            fields.removeLast();
        if (fields.size() != CsvColumns)
            return refuse(r.line, QCoreApplication::translate("qelvo::plan", "应有 %1 列：%2。")
                                      .arg(CsvColumns)
                                      .arg(planCsvHeader().join(u',')));
        int id = 0;
        if (!text::parseStrict(fields[0], &id) || id < HandsetIdMin || id > HandsetIdMax)
            return refuse(r.line, QCoreApplication::translate("qelvo::plan", "ID 须为 %1 到 %2 之间的整数。")
                                      .arg(HandsetIdMin)
                                      .arg(HandsetIdMax));
        const QString serial = fields[2];
        int index = -1;
        // An empty serial cell lets the ID choose the handset. The lookup comes along because a
        // serial may itself consist of spaces, in which case the cell does name a handset.
        if (serial.trimmed().isEmpty() && indexOfScreenSerial(serial) < 0) {
            index = indexOfId(static_cast<uint32_t>(id));
            if (index < 0)
                return refuse(r.line,
                              QCoreApplication::translate("qelvo::plan", "没有 ID 为 %1 的手持机。").arg(id));
        } else {
            index = indexOfScreenSerial(serial);
            if (index < 0)
                return refuse(
                    r.line, QCoreApplication::translate("qelvo::plan", "名册中没有硬件序列号为 %1 的手持机。")
                                .arg(serial));
            // When both are given they must agree, so that a row whose ID or serial was mixed up
            // does not put its lists on the wrong handset.
            if (handset(index).device.terminal.Id != static_cast<uint32_t>(id))
                return refuse(r.line, QCoreApplication::translate(
                                          "qelvo::plan", "硬件序列号 %1 的手持机 ID 是 %2，不是 %3。")
                                          .arg(serial)
                                          .arg(handset(index).device.terminal.Id)
                                          .arg(id));
        }
        if (const auto seen = lineOf.find(index); seen != lineOf.end())
            return refuse(r.line, QCoreApplication::translate("qelvo::plan", "手持机 %1 已在第 %2 行。")
                                      .arg(handsetText(index))
                                      .arg(seen->second));
        lineOf[index] = r.line;
        // Takes the serial from the handset and not from the cell, which may be empty or have
        // spaces around it; takeEntries() looks for the exact bytes.
        PlanEntry e{handset(index).device.serial, static_cast<uint32_t>(id), {}};
        for (PlanList l : {PlanList::Priority, PlanList::Secondary}) {
            QString why;
            const std::optional<ServedList> parsed = parseListCell(fields[3 + static_cast<int>(l)], l, &why);
            if (!parsed)
                return refuse(r.line, why);
            e.lists[static_cast<int>(l)] = *parsed;
        }
        out.push_back(e);
    }
    // A file with a header and no rows ends here instead of passing as a plan that changes
    // nothing.
    if (out.empty())
        return refuse(0, QCoreApplication::translate("qelvo::plan", "文件中没有手持机的服务桌台列表。"));
    return out;
}

// Expects ascending numbers without repeats. The limit counts ranges, not tables: 1, 2, 3, 7, 9,
// 10 with limit 2 gives "1-3, 7 等 6 个桌台", where 6 is the number of all tables, including those
// shown.
QString tablesRangeText(const std::vector<int>& tables, int limit) {
    QStringList parts;
    size_t i = 0;
    while (i < tables.size() && parts.size() < limit) {
        size_t j = i;
        // Moves j to the last number of the unbroken run that starts at i; for a single table j
        // stays at i.
        while (j + 1 < tables.size() && tables[j + 1] == tables[j] + 1)
            ++j;
        parts << (j == i ? QString::number(tables[i])
                         : QStringLiteral("%1-%2").arg(tables[i]).arg(tables[j]));
        i = j + 1;
    }
    QString text = parts.join(QStringLiteral(", "));
    if (i < tables.size())
        text += QCoreApplication::translate("qelvo::plan", " 等 %1 个桌台").arg(tables.size());
    return text;
}

} // namespace qelvo::venue
