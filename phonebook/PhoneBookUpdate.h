#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace qelvo {
class KvDevice;
struct PhoneBookRead;

/** How long a phone book that another program is writing is waited for before an action gives up. */
struct BusyRetry {
    int tries = 10;    // attempts to open the group, each waiting at most the library's short timeout
    int pauseMs = 100; // between attempts the window keeps painting and its timers keep running
};

/** The retry in force for every phone-book action; tests shorten it. Returns the previous one. */
BusyRetry setBusyRetry(BusyRetry retry);

/** What the operator is told when an action's changes were not stored; reason is the library's. */
QString phoneBookFailureText(int result, const QString& reason);

/**
 * The reason the last phone-book call failed, as the library gives it; empty when it succeeded.
 */
QString phoneBookError(KvDevice& device);

/**
 * Tells the operator, in a "提示" box owned by owner, when a read of the book stopped on a failure
 * rather than at its end, so that a short list is not taken for the book. A book already known to
 * be unusable (told at start-up) is not told again. True when a box was shown.
 */
bool tellPhoneBookReadFailure(KvDevice& device, const PhoneBookRead& read, QWidget* owner);

/**
 * Runs changes, the phone-book calls of one operator action, as one group that is stored whole or
 * not at all. When the action fails, owner shows one "提示" box saying why. True when stored.
 */
bool updatePhoneBook(KvDevice& device, QWidget* owner, const std::function<void()>& changes);

} // namespace qelvo
