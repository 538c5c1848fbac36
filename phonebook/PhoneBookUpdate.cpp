/*
 * Runs a group of phone-book changes with retries while the book is busy, and words the boxes for
 * failed changes and reads. updatePhoneBook is the core: it begins the group, calls changes, ends
 * the group and reports the outcome by its return value alone, so the caller must refresh its own
 * view. The retry setting is shared by the whole process.
 */
#include "PhoneBookUpdate.h"

#include "KvDevice.h"
#include "PhoneBookEntries.h"
#include "PromptBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace qelvo {

namespace {

BusyRetry g_retry;

// Lets the window paint and its timers run, but holds back the operator's input, so that no other
// action can start while this one waits.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

QString phoneBookError(KvDevice& device) {
    char text[512] = {};
    // A non-zero result yields an empty string, which callers treat as no reason given.
    if (device.dbGetPhoneBookError(text, sizeof text) != 0)
        return {};
    text[sizeof text - 1] = '\0';
    return QString::fromUtf8(text);
}

bool tellPhoneBookReadFailure(KvDevice& device, const PhoneBookRead& read, QWidget* owner) {
    if (!read.failed())
        return false;
    char path[8] = {};
    // Status 1 suppresses the box; the path is not used.
    if (device.dbPhoneBookStatus(path, sizeof path) == 1)
        return false;
    ui::prompt(owner,
               phoneBookReadFailureText(
                   QCoreApplication::translate("qelvo::PhoneBookUpdate", "列表可能不完整"), read.failure));
    return true;
}

BusyRetry setBusyRetry(BusyRetry retry) {
    const BusyRetry previous = g_retry;
    g_retry = retry;
    return previous;
}

QString phoneBookFailureText(int result, const QString& reason) {
    QString text;
    if (result == PhoneBookReadOnly)
        text = QCoreApplication::translate("qelvo::PhoneBookUpdate", "通讯录是只读的，修改未保存。");
    else if (result == PhoneBookBusy)
        text = QCoreApplication::translate("qelvo::PhoneBookUpdate",
                                           "通讯录正被其他程序使用，修改未保存，请稍后再试。");
    else
        text = QCoreApplication::translate("qelvo::PhoneBookUpdate", "通讯录的修改未能保存。");
    // Without a reason the message ends after its first sentence instead of showing an empty
    // reason line.
    if (!reason.isEmpty())
        text += QCoreApplication::translate("qelvo::PhoneBookUpdate", "\n原因：") + reason;
    return text;
}

bool updatePhoneBook(KvDevice& device, QWidget* owner, const std::function<void()>& changes) {
    int rc = device.dbBeginPhoneBookUpdate();
    // The call above is attempt 1, so tries = 3 means at most two pauses and two further calls.
    for (int attempt = 1; rc == PhoneBookBusy && attempt < g_retry.tries; ++attempt) {
        pause(g_retry.pauseMs);
        rc = device.dbBeginPhoneBookUpdate();
    }
    if (rc == 0) {
        // The calls' own results are not looked at: the group's end says whether all of them held.
        changes();
        // Skipped when the group never opened; changes has then not run either.
        rc = device.dbEndPhoneBookUpdate();
    }
    if (rc == 0)
        return true;
    ui::prompt(owner, phoneBookFailureText(rc, phoneBookError(device)));
    return false;
}

} // namespace qelvo
