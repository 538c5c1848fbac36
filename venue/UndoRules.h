#pragma once

// What undo may write, by the rules of the settings dialogs and the phone-book page: a record kept
// for an undo is checked as the dialog would check the same values typed in.

#include "venue/JournalUndo.h"

namespace qelvo::venue {

/**
 * The rules: a terminal's ID in its kind's range, the channel and the passwords in theirs, a
 * handset's roaming values and served tables as its dialog takes them; a phone-book ID as the
 * phone-book page takes it. Each refusal is the operator's message; no password is ever in it.
 */
const UndoRules& settingsRules();

/** The console's plan for undoing entry: venue/JournalUndo's, under settingsRules(). */
UndoPlan planUndo(UndoPorts ports, const JournalRef& entry, const std::vector<JournalRef>& journal,
                  const BookNow& book);

} // namespace qelvo::venue
