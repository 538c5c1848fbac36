/*
 * Carries out the phone-book reads and changes on one book port and one journal port. Changes run
 * as a single updateBook or storeEntries call, whose status goes through settle: it either shows
 * the reason or emits changed. Reads emit nothing. An import arrives as a plan checked beforehand
 * and reaches the book through store.
 */
#include "phonebook/PhoneBook.h"

#include "ui/PromptBox.h"
#include "venue/BookChanges.h"

#include <QCoreApplication>

namespace qelvo {

PhoneBook::PhoneBook(Needs ports, QObject* parent)
    : QObject(parent), m_book(ports.get<ports::BookPort>()), m_journal(ports.get<ports::JournalPort>()) {}

PhoneBookRead PhoneBook::read() {
    return readPhoneBook(m_book);
}

bool PhoneBook::tellReadFailure(const PhoneBookRead& read, QWidget* owner) {
    if (!read.failed())
        return false;
    // The result says whether a box was shown, so this is false even though the read failed.
    if (m_book.bookState().usable == ports::Failure::Failed)
        return false;
    ui::prompt(owner, phoneBookReadFailureText(
                          QCoreApplication::translate("qelvo::phonebook", "列表可能不完整"), read.failure));
    return true;
}

bool PhoneBook::settle(const ports::Status& status, QWidget* owner) {
    // A failure emits no changed(), since the book is as it was and listeners have nothing to
    // reload.
    if (!status) {
        ui::prompt(owner, phoneBookFailureText(status.failure, status.detail));
        return false;
    }
    emit changed();
    return true;
}

bool PhoneBook::store(int journalAction, const std::vector<PhoneBookEntry>& entries, QWidget* owner) {
    return settle(storeEntries({m_book, m_journal}, journalAction, entries), owner);
}

bool PhoneBook::remove(int id, QWidget* owner) {
    return settle(
        updateBook({m_book, m_journal}, KV_JOURNAL_PHONEBOOK_DELETE, [&] { m_book.removeEntry(id); }), owner);
}

bool PhoneBook::restore(int journalAction,
                        const std::vector<std::pair<int, std::optional<QByteArray>>>& entries,
                        QWidget* owner) {
    return settle(updateBook({m_book, m_journal}, journalAction,
                             [&] {
                                 // Removing first lets the insert replace an existing name. With 5
                                 // paired with a name and 7 with an unset one, 5 ends up with that
                                 // name and 7 has no entry.
                                 for (const auto& [id, name] : entries) {
                                     m_book.removeEntry(id);
                                     if (name)
                                         m_book.insertEntry(id, *name);
                                 }
                             }),
                  owner);
}

bool PhoneBook::removeAll(QWidget* owner) {
    return settle(
        updateBook({m_book, m_journal}, KV_JOURNAL_PHONEBOOK_DELETE_ALL, [&] { m_book.removeAllEntries(); }),
        owner);
}

PhoneBookImportSource PhoneBook::readImport(const QString& path) {
    return readImportSource(m_book, path);
}

PhoneBookImportResult PhoneBook::import(const PhoneBookImportPlan& plan, QWidget* owner) {
    PhoneBookImportResult result;
    // A refused plan shows no box here: its text goes back in message, while a failed store leaves
    // message empty because settle has already spoken.
    if (!plan.ok) {
        result.message = phoneBookImportRefusalText(plan.refusal());
        return result;
    }
    const std::vector<PhoneBookEntry> entries = importEntries(plan);
    // The whole file or nothing; a failed store was told by the update.
    if (!store(KV_JOURNAL_PHONEBOOK_IMPORT, entries, owner))
        return result;
    result.ok = true;
    result.imported = static_cast<int>(entries.size());
    result.message = importedText(plan);
    return result;
}

bool PhoneBook::exportTo(const QString& path, QString* error) {
    return exportBook(m_book, path, error);
}

} // namespace qelvo
