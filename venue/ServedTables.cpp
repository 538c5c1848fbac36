#include "venue/ServedTables.h"

#include "device/TextRules.h"

#include <utility>

namespace qelvo {

bool LoadServedTables(ServedEntries entries, ServedSlots slotValues) {
    bool found = false;
    for (int i = 0; i < ServedTableSlots; ++i) {
        if (entries[i] == SERVE_ALL_TABLES) {
            // A later marker swaps with the one already in entry 20, so it stays where it is; the
            // store rule clears such extra markers.
            std::swap(entries[i], entries[MarkerSlot]);
            found = true;
        }
        slotValues[i] = entries[i];
    }
    return found;
}

bool StoreServedTables(ServedSlots slotValues, ServedEntries entries) {
    bool markerMoved = false;
    for (int i = 0; i < MarkerSlot; ++i) {
        if (slotValues[i] != SERVE_ALL_TABLES)
            continue;
        if (!markerMoved) {
            slotValues[i] = slotValues[MarkerSlot] == SERVE_ALL_TABLES ? 0 : slotValues[MarkerSlot];
            slotValues[MarkerSlot] = SERVE_ALL_TABLES;
            markerMoved = true;
        } else {
            slotValues[i] = 0;
        }
    }

    int packed = 0;
    for (int i = 0; i < ServedTableSlots; ++i) {
        const int32_t value = slotValues[i];
        if (isServedSlotOutOfRange(value))
            return false;
        // packed <= i, so entry i is cleared before anything lands on it and earlier values survive.
        entries[i] = 0;
        if (value != 0)
            entries[packed++] = static_cast<uint16_t>(value);
    }
    return true;
}

bool ApplyServedMode(int selectedIndex, ServedSlots slotValues) {
    const bool serveAll = selectedIndex != 0;
    slotValues[MarkerSlot] = serveAll ? SERVE_ALL_TABLES : 0;
    return serveAll;
}

bool isServedSlotOutOfRange(int value) {
    return value < 0 || (value > MaxTableNumber && value != SERVE_ALL_TABLES);
}

bool servedSlotTextOutOfRange(const QString& text) {
    return isServedSlotOutOfRange(text::parseLenient(text));
}

} // namespace qelvo
