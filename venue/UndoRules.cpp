/*
 * Holds kept records to the limits of the settings dialogs and gives those checks to the undo
 * planner as a pair of functions, one for devices and one for phone-book IDs. Each returns an
 * empty string for acceptable values, otherwise the message for the first rule that is broken.
 * Where the dialogs have a parser, the stored number is turned back into text and parsed again, so
 * that typed and restored values meet the same limits. The remaining ranges are compared directly.
 */
#include "venue/UndoRules.h"

#include "device/api/InstallationRanges.h"
#include "venue/BulkFields.h"
#include "venue/ServedTables.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>
#include <cstring>

namespace qelvo::venue {

namespace {

// The texts written here: lupdate files a bare tr() in this namespace under its name.
QString tr(const char* text) {
    return QCoreApplication::translate("qelvo::venue", text);
}

// The texts marked QT_TRANSLATE_NOOP("qelvo::undo", ...) and handed in.
QString undoText(const char* text) {
    return QCoreApplication::translate("qelvo::undo", text);
}

// Fills the lower marker with min and the higher with max, so a text handed in must carry both %1
// and %2.
QString rangeText(const char* text, int min, int max) {
    return undoText(text).arg(min).arg(max);
}

// A served-table list as the handset dialog loads it and would store it again.
bool servedTablesKept(const uint16_t (&entries)[TERMINAL_TABLE_LIST_SIZE]) {
    // The copy takes sizeof entries bytes, so ServedTableSlots must not be smaller than
    // TERMINAL_TABLE_LIST_SIZE. Only the success of the store matters here; the stored array is
    // dropped.
    std::array<uint16_t, ServedTableSlots> record{};
    std::memcpy(record.data(), entries, sizeof entries);
    std::array<int32_t, ServedTableSlots> slotValues{};
    LoadServedTables(record, slotValues);
    std::array<uint16_t, ServedTableSlots> stored{};
    return StoreServedTables(slotValues, stored);
}

QString handsetRefusal(const TerminalCfg& r) {
    QStringList roam;
    // Roaming values 1, 2, 3 become "1,2,3", the comma-separated text that parseRoamList reads.
    for (uint8_t v : r.RoamList)
        roam << QString::number(v);
    if (const Parsed parsed = parseRoamList(roam.join(u',')); !parsed.value)
        return parsed.error;
    for (const auto& [field, entries] : {std::pair{BulkField::PriorityTables, &r.PriorityTables},
                                         std::pair{BulkField::SecondaryTables, &r.SecondaryTables}})
        if (!servedTablesKept(*entries))
            return tr("%1中有不在 1 到 %2 之间的桌台号。").arg(fieldName(field)).arg(MaxTableNumber);
    return {};
}

// In the order the dialogs check: ID, channel, password, then what the kind adds.
QString deviceRefusal(const WriteTarget& t) {
    // This branch returns in every case, so t.terminal below is read only for desktop units and
    // handsets.
    if (t.kind == DeviceKind::BaseStation) {
        if (const Parsed channel = parseChannel(QString::number(t.bs.Channel)); !channel.value)
            return channel.error;
        if (const Parsed password = parsePassword(QString::number(t.bs.CommPassword)); !password.value)
            return password.error;
        if (t.bs.AreaPassword < static_cast<uint32_t>(ranges::AreaPasswordMin) ||
            t.bs.AreaPassword > static_cast<uint32_t>(ranges::AreaPasswordMax))
            return rangeText(QT_TRANSLATE_NOOP("qelvo::undo", "区域密码须为 %1 到 %2 之间的整数。"),
                             ranges::AreaPasswordMin, ranges::AreaPasswordMax);
        return {};
    }
    const TerminalCfg& r = t.terminal;
    const bool handset = t.kind == DeviceKind::Handset;
    if (handset && !ranges::isHandsetId(r.Id))
        return rangeText(QT_TRANSLATE_NOOP("qelvo::undo", "手持机的 ID 须为 %1 到 %2 之间的整数。"),
                         ranges::HandsetIdMin, ranges::HandsetIdMax);
    // The bounds are cast to the field's unsigned type, so that an ID above the int range compares
    // as a large number and is refused, not as a negative one.
    if (!handset && (r.Id < static_cast<uint32_t>(ranges::DesktopIdMin) ||
                     r.Id > static_cast<uint32_t>(ranges::DesktopIdMax)))
        return rangeText(QT_TRANSLATE_NOOP("qelvo::undo", "桌面机的 ID 须为 %1 到 %2 之间的整数。"),
                         ranges::DesktopIdMin, ranges::DesktopIdMax);
    if (const Parsed channel = parseChannel(QString::number(r.Channel)); !channel.value)
        return channel.error;
    if (const Parsed password = parsePassword(QString::number(r.CommPassword)); !password.value)
        return password.error;
    return handset ? handsetRefusal(r) : QString();
}

QString bookIdRefusal(int id) {
    if (id >= ranges::PhoneBookIdMin && id <= ranges::PhoneBookIdMax)
        return {};
    return rangeText(QT_TRANSLATE_NOOP("qelvo::undo", "通讯录的 ID 须为 %1 到 %2 之间的整数。"),
                     ranges::PhoneBookIdMin, ranges::PhoneBookIdMax);
}

} // namespace

const UndoRules& settingsRules() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it.
    static const UndoRules rules{deviceRefusal, bookIdRefusal};
    return rules;
}

UndoPlan planUndo(UndoPorts ports, const JournalRef& entry, const std::vector<JournalRef>& journal,
                  const BookNow& book) {
    // The fifth argument selects the overload of venue/JournalUndo; this is not a recursive call.
    return planUndo(ports, entry, journal, book, settingsRules());
}

} // namespace qelvo::venue
