/*
 * Holds a phone book in a map and fails its calls where the public fault fields say so. Each
 * change is logged first, refused or not, then goes through change(), and touches the map when
 * that returns None. m_error carries the reason into the returned status and bookError(). The
 * outermost beginUpdate() copies the map, and its matching endUpdate() puts the copy back if a
 * change in between was refused.
 */
#include "tests/support/FakeBook.h"

#include "device/api/records.h"

namespace qelvo::test {

namespace {
const QByteArray BookPath = "/tmp/qelvo-test/phonebook.sqlite";
const QByteArray ReadOnlyError = BookPath + " is read-only: Permission denied";
const QByteArray NotADatabase = "file is not a database";
} // namespace

ports::Status FakeBook::failed(ports::Failure why) const {
    return ports::Status::fail(why, QString::fromUtf8(m_error));
}

// Inside a group the last error is kept, so changes refused because an earlier one failed still
// report that first reason. Callers pass -1 when the change concerns no single ID.
ports::Failure FakeBook::change(int id) {
    using ports::Failure;
    if (m_groupDepth == 0)
        m_error.clear();
    Failure why = Failure::None;
    // One refusal dooms the open group: with 5 in failingIds, inserting 5 and then 6 refuses both,
    // though 6 alone would pass.
    if (phoneBookBroken || (m_groupDepth > 0 && m_groupFailed)) {
        why = Failure::Failed;
    } else if (phoneBookReadOnly) {
        m_error = ReadOnlyError;
        why = Failure::ReadOnly;
    } else if (failingIds.count(id)) {
        m_error = failReason;
        why = Failure::Failed;
    }
    if (why != Failure::None && m_groupDepth > 0)
        m_groupFailed = true;
    return why;
}

ports::Result<std::vector<ports::BookEntry>> FakeBook::bookEntries() {
    ports::Result<std::vector<ports::BookEntry>> read;
    m_error.clear();
    if (phoneBookBroken) {
        m_error = NotADatabase;
    } else {
        // A read that fails after some entries fails even when they were the whole book.
        const bool fails = failReadAfter >= 0 && static_cast<int>(phoneBook.size()) >= failReadAfter;
        // With failReadAfter at 2, a book of two entries delivers both and still fails, while a
        // book of one reads without error.
        for (const auto& [id, name] : phoneBook) {
            if (fails && static_cast<int>(read.value.size()) == failReadAfter)
                break;
            read.value.push_back({id, QByteArray(name.constData())});
        }
        if (fails)
            m_error = failReason;
    }
    if (!m_error.isEmpty())
        read.status = failed(ports::Failure::Failed);
    return read;
}

ports::Status FakeBook::insertEntry(int id, const QByteArray& name) {
    log("dbInsertPhoneBook " + QString::number(id));
    if (const ports::Failure why = change(id); why != ports::Failure::None)
        return failed(why);
    // The name ends at its first NUL and is cut by bytes, leaving room for a terminator within
    // PHONE_BOOK_NAME_SIZE.
    const QByteArray upToNul(name.constData());
    phoneBook[id] = upToNul.left(PHONE_BOOK_NAME_SIZE - 1);
    return {};
}

ports::Status FakeBook::removeEntry(int id) {
    log("dbDeletePhoneBook " + QString::number(id));
    if (const ports::Failure why = change(id); why != ports::Failure::None)
        return failed(why);
    phoneBook.erase(id);
    return {};
}

ports::Status FakeBook::removeAllEntries() {
    log("dbDeleteAllPhoneBook");
    if (const ports::Failure why = change(-1); why != ports::Failure::None)
        return failed(why);
    phoneBook.clear();
    return {};
}

ports::Status FakeBook::beginUpdate() {
    log("dbBeginPhoneBookUpdate");
    if (m_groupDepth == 0) {
        m_error.clear();
        // Nested begins skip this count. At 2, two outermost begins answer Busy and the third can
        // open. A failed begin leaves the depth at 0, so no endUpdate() is owed for it.
        if (phoneBookBusyBegins > 0) {
            --phoneBookBusyBegins;
            m_error = "database is locked";
            return failed(ports::Failure::Busy);
        }
        if (const ports::Failure why = change(-1); why != ports::Failure::None)
            return failed(why);
        m_groupStart = phoneBook;
        m_groupFailed = false;
    }
    ++m_groupDepth;
    return {};
}

ports::Status FakeBook::endUpdate() {
    log("dbEndPhoneBookUpdate");
    if (m_groupDepth == 0)
        return failed(ports::Failure::Failed);
    // An inner end reports the failure but leaves the map alone, since the copy belongs to the
    // outermost group.
    if (--m_groupDepth > 0)
        return m_groupFailed ? failed(ports::Failure::Failed) : ports::Status{};
    const bool groupFailed = m_groupFailed;
    if (groupFailed)
        phoneBook = *m_groupStart;
    m_groupStart.reset();
    m_groupFailed = false;
    return groupFailed ? failed(ports::Failure::Failed) : ports::Status{};
}

ports::BookState FakeBook::bookState() {
    m_error.clear();
    if (phoneBookBroken) {
        m_error = NotADatabase;
        return {ports::Failure::Failed, QString::fromUtf8(BookPath)};
    }
    if (phoneBookReadOnly) {
        m_error = ReadOnlyError;
        return {ports::Failure::ReadOnly, QString::fromUtf8(BookPath)};
    }
    return {};
}

ports::Result<QString> FakeBook::rebuildBook() {
    return {QString(), failed(ports::Failure::Failed)};
}

} // namespace qelvo::test
