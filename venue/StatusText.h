#pragma once

#include "device/api/KvService.h"
#include "venue/Roster.h"

#include <QString>

namespace qelvo::venue {

/** The phone book holds at most this many entries for a download. */
inline constexpr int kPhoneBookCapacity = 40;

/**
 * "基站 3/3 在线 · 桌面机 12/12 · 手持机 6/6 · 通讯录 12/40", then the warnings there are: the
 * console's status line, and qelvoctl's status. Pure, so the text is tested and measured without a
 * window.
 */
QString statusText(const VenueCounts& counts, int bookEntries, const KvSrvHealth& health, bool healthKnown);

} // namespace qelvo::venue
