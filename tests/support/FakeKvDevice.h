#pragma once

#include "tests/support/FakeBook.h"
#include "tests/support/FakeJournal.h"
#include "tests/support/FakeLink.h"
#include "tests/support/FakePlans.h"
#include "tests/support/FakeRoster.h"
#include "tests/support/FakeSnapshots.h"

namespace qelvo::test {

/**
 * Every port at once for the tests of windows and sequences: the devices, the phone book, the
 * journal, the roster, the plans and the snapshots in memory, with one log of calls in the order they came. A
 * test fills in what the devices and stores hold, runs the window, and reads what was sent and kept; a
 * subclass overrides a port's method to play a device or store that behaves otherwise.
 */
class FakeKvDevice : public FakeLink,
                     public FakeBook,
                     public FakeJournal,
                     public FakeRoster,
                     public FakePlans,
                     public FakeSnapshots {
public:
    // The book's reason for a failed change or read; the roster's is FakeRoster::failReason.
    using FakeBook::failReason;
};

} // namespace qelvo::test
