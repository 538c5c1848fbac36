#pragma once

// How many characters the operator may type into each kind of field, the same in every window
// that shows it (the settings dialogs, the bulk and move windows, the phone-book editor). A record's
// own text is shown whole whatever its length (ui/TypingLimit).
namespace qelvo::ui::limits {

inline constexpr int TerminalIdChars = 5;
inline constexpr int UserNameChars = 5;
inline constexpr int ChannelChars = 5;
/** A handset's communication password, and the venue's in the bulk and move windows. */
inline constexpr int CommPasswordChars = 9;
/** A desktop unit's dialog takes one character more, as it always has. */
inline constexpr int DesktopCommPasswordChars = 10;
/** One served table or roaming value of a handset's lists. */
inline constexpr int ListFieldChars = 5;
inline constexpr int PhoneBookIdChars = 3;
inline constexpr int PhoneBookNameChars = 5;

} // namespace qelvo::ui::limits
