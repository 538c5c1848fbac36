/*
 * Copies the phone book out of the port into plain entries and words the message for a failed
 * read.
 */
#include "venue/PhoneBookEntries.h"

#include "device/ports/BookPort.h"

#include <QCoreApplication>

namespace qelvo {

PhoneBookRead readPhoneBook(ports::BookPort& book) {
    const ports::Result<std::vector<ports::BookEntry>> entries = book.bookEntries();
    PhoneBookRead read;
    read.entries.reserve(entries.value.size());
    for (const ports::BookEntry& entry : entries.value)
        read.entries.push_back({entry.id, entry.name});
    // Entries read before a failure are returned too, so the caller checks failed() first.
    read.failure = entries.status.detail;
    return read;
}

// Both values go in by one arg call, so a "%1" inside either is not substituted again.
QString phoneBookReadFailureText(const QString& outcome, const QString& reason) {
    return QCoreApplication::translate("qelvo::PhoneBookEntries", "通讯录读取失败，%1。\n原因：%2")
        .arg(outcome, reason);
}

} // namespace qelvo
