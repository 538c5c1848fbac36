#pragma once

#include "device/api/records.h"

#include <QString>

#include <cstdint>
#include <span>

/*
 * A handset's two lists of served tables. On the form a list is 20 slots (0 = empty, 1..999 a
 * table, SERVE_ALL_TABLES the "全部服务" marker, kept in slot 20 only); in the record it is 20
 * packed entries, table numbers first in slot order, the marker last, zeros after them.
 */
namespace qelvo {

/** The marker entry that switches a list from "指定服务" to "全部服务". */
inline constexpr int SERVE_ALL_TABLES = 4095;
inline constexpr int ServedTableSlots = TERMINAL_TABLE_LIST_SIZE;
/** Index of slot 20, the only slot the marker is loaded into or written into by the mode box. */
inline constexpr int MarkerSlot = ServedTableSlots - 1;
inline constexpr int MaxTableNumber = 999;

/** Mode box items, in this order (Chinese source texts, shown translated). */
inline const QString ServeListedText = QStringLiteral(QT_TRANSLATE_NOOP("qelvo::ServedTables", "指定服务"));
inline const QString ServeAllText = QStringLiteral(QT_TRANSLATE_NOOP("qelvo::ServedTables", "全部服务"));

using ServedEntries = std::span<uint16_t, ServedTableSlots>;
using ServedSlots = std::span<int32_t, ServedTableSlots>;

/**
 * Record to form. The first marker found is exchanged into entry 20 of the record itself (which is
 * later sent back), so the form shows it in slot 20 only. Returns whether a marker was found.
 */
bool LoadServedTables(ServedEntries entries, ServedSlots slotValues);

/**
 * Form to record. First moves a marker typed into slots 1..19 to slot 20 (the first such slot takes
 * slot 20's old value unless that was the marker; further markers become 0), then packs the non-zero
 * slots to the front of entries. Refuses at the first slot outside 0..999 that is not the marker,
 * having rewritten the entries before it; returns whether the list was accepted.
 */
bool StoreServedTables(ServedSlots slotValues, ServedEntries entries);

/**
 * The operator picked item selectedIndex of a list's mode box: "指定服务" (0) empties slot 20, anything
 * else puts the marker there. Slot 20's old value is lost either way. Returns whether the slot-20
 * field is now the marker (shown "4095" and disabled).
 */
bool ApplyServedMode(int selectedIndex, ServedSlots slotValues);

/** Whether a slot value would be refused by StoreServedTables. */
bool isServedSlotOutOfRange(int value);
/** The colouring rule of a slot field: its text read leniently (empty counts as 0), then the range rule. */
bool servedSlotTextOutOfRange(const QString& text);

} // namespace qelvo
