#pragma once

#include <QString>

namespace qelvo::venue {

/** The name of a journal action (a KvJournalAction value) as the journal window shows it. */
QString journalActionText(int action);

} // namespace qelvo::venue
