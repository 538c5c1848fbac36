#pragma once

// The ranges every device of an installation shares; the dialogs, the lists and the service all
// check against these.
namespace qelvo::ranges {

inline constexpr int DesktopIdMin = 1;
inline constexpr int DesktopIdMax = 999;
inline constexpr int HandsetIdMin = 1000;
inline constexpr int HandsetIdMax = 3000;
inline constexpr int ChannelMin = 55;
inline constexpr int ChannelMax = 111;
inline constexpr int CommPasswordMin = 1;
inline constexpr int CommPasswordMax = 999999999;

} // namespace qelvo::ranges
