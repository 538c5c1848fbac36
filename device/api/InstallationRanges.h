#pragma once

// The ranges every device of an installation shares; the dialogs, the lists and the service all
// check against these. Plain C++ beside the C contracts, so that the service floor and the windows
// read the same figures without either including the other.
namespace qelvo::ranges {

inline constexpr int DesktopIdMin = 1;
inline constexpr int DesktopIdMax = 999;
inline constexpr int HandsetIdMin = 1000;
inline constexpr int HandsetIdMax = 3000;
inline constexpr int ChannelMin = 55;
inline constexpr int ChannelMax = 111;
inline constexpr int CommPasswordMin = 1;
inline constexpr int CommPasswordMax = 999999999;
/** A base station's area password. */
inline constexpr int AreaPasswordMin = 0;
inline constexpr int AreaPasswordMax = 10;
/** A phone-book entry's ID: the desktop unit it calls. */
inline constexpr int PhoneBookIdMin = DesktopIdMin;
inline constexpr int PhoneBookIdMax = DesktopIdMax;
/** Each of a handset's six roaming values. */
inline constexpr int RoamValueMin = 0;
inline constexpr int RoamValueMax = 200;

/** A desktop unit's ID (1..999); the type of a terminal follows from its ID alone. */
constexpr bool isDesktopId(long long id) {
    return id >= DesktopIdMin && id <= DesktopIdMax;
}
/** A handset's ID (1000..3000). */
constexpr bool isHandsetId(long long id) {
    return id >= HandsetIdMin && id <= HandsetIdMax;
}

} // namespace qelvo::ranges
