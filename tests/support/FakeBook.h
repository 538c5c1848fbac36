#pragma once

#include "device/ports/BookPort.h"
#include "tests/support/CallLog.h"

#include <QByteArray>

#include <map>
#include <optional>
#include <set>

namespace qelvo::test {

/**
 * The phone book in memory, with the database's groups (a failed change inside one undoes the
 * group) and its faults on demand. Changes are logged under the library's names ("dbInsertPhoneBook
 * 5", "dbBeginPhoneBookUpdate").
 */
class FakeBook : public virtual CallLog, public ports::BookPort {
public:
    std::map<int, QByteArray> phoneBook; // ID -> 8-bit name
    bool phoneBookBroken = false;
    // A read-only book refuses every change; begins answer busy this many times before one opens;
    // a change of an ID in failingIds fails with failReason.
    bool phoneBookReadOnly = false;
    int phoneBookBusyBegins = 0;
    std::set<int> failingIds;
    int failReadAfter = -1; // entries a read delivers before it fails with failReason (-1: never)
    QByteArray failReason = "disk I/O error";

    ports::Result<std::vector<ports::BookEntry>> bookEntries() override;
    ports::Status insertEntry(int id, const QByteArray& name) override;
    ports::Status removeEntry(int id) override;
    ports::Status removeAllEntries() override;
    ports::Status beginUpdate() override;
    ports::Status endUpdate() override;
    ports::BookState bookState() override;
    QString bookError() override { return QString::fromUtf8(m_error); }
    /** This book has no file to rebuild: the call fails. */
    ports::Result<QString> rebuildBook() override;

private:
    ports::Failure change(int id); // None when a change of that ID may go ahead
    ports::Status failed(ports::Failure why) const;

    QByteArray m_error;
    std::optional<std::map<int, QByteArray>> m_groupStart; // the book when the open group began
    int m_groupDepth = 0;
    bool m_groupFailed = false;
};

} // namespace qelvo::test
