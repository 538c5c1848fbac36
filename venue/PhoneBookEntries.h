#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace qelvo {
namespace ports {
class BookPort;
}

/** One phone-book entry as the database holds it: the ID and the name in the device's 8-bit text. */
struct PhoneBookEntry {
    int id = 0;
    QByteArray name;

    friend bool operator==(const PhoneBookEntry&, const PhoneBookEntry&) = default;
};

/** A read of the whole phone book. */
struct PhoneBookRead {
    std::vector<PhoneBookEntry> entries; ///< in the order the database returns them, as far as it got
    QString failure; ///< the library's reason when the read stopped on a failure; empty at the book's end

    bool failed() const { return !failure.isEmpty(); }
};

/**
 * Every entry of the phone book. The library ends a read with the same result at the book's end
 * and on a failure; only its error text tells them apart, so the caller learns which from failure
 * and must not take a failed read's entries for the book.
 */
[[nodiscard]] PhoneBookRead readPhoneBook(ports::BookPort& book);

/** What the operator is told of a read that stopped on a failure: "通讯录读取失败，" outcome, reason. */
QString phoneBookReadFailureText(const QString& outcome, const QString& reason);

} // namespace qelvo
