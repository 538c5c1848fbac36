#pragma once

// Value comparison for the C records, so that messages holding them can default operator==.
// The records have no padding (checked in records.h), so comparing bytes compares every field.

#include "device/api/records.h"

#include <cstring>

inline bool operator==(const BsCfg& a, const BsCfg& b) {
    return std::memcmp(&a, &b, sizeof(BsCfg)) == 0;
}
inline bool operator==(const TerminalCfg& a, const TerminalCfg& b) {
    return std::memcmp(&a, &b, sizeof(TerminalCfg)) == 0;
}
