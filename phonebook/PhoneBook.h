#pragma once

#include "device/ports/BookPort.h"
#include "device/ports/JournalPort.h"
#include "device/ports/PortResult.h"
#include "device/ports/Ports.h"
#include "venue/BookChanges.h"
#include "venue/PhoneBookCsv.h"
#include "venue/PhoneBookEntries.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace qelvo {

/**
 * The phone book as the console reads and changes it. Every change is one group of the library's
 * calls, stored whole or not at all (waiting for a book that another program is writing) and
 * journalled as one action; changed() follows every change that was stored. The CSV import and
 * export go through it too. When an action fails, the owner it is given shows one "提示" box
 * saying why.
 */
class PhoneBook final : public QObject {
    Q_OBJECT
public:
    using Needs = ports::Ports<ports::BookPort, ports::JournalPort>;

    explicit PhoneBook(Needs ports, QObject* parent = nullptr);

    /** Every entry, in the database's order (see readPhoneBook). */
    [[nodiscard]] PhoneBookRead read();
    /**
     * Tells the operator when read stopped on a failure rather than at the book's end, so that a
     * short list is not taken for the book. A book already known to be unusable (told at start-up)
     * is not told again. True when a box was shown.
     */
    bool tellReadFailure(const PhoneBookRead& read, QWidget* owner);

    /** Stores entries in order, each replacing the entry of its ID, journalled as journalAction. */
    bool store(int journalAction, const std::vector<PhoneBookEntry>& entries, QWidget* owner);
    bool remove(int id, QWidget* owner);
    /**
     * Gives each ID its name back, or removes its entry where the name is unset, as one action
     * journalled as journalAction (an undo): all of them are stored or none.
     */
    bool restore(int journalAction, const std::vector<std::pair<int, std::optional<QByteArray>>>& entries,
                 QWidget* owner);
    bool removeAll(QWidget* owner);

    /** Reads the file at path and the book for an import; nothing is stored. */
    PhoneBookImportSource readImport(const QString& path);
    /**
     * Stores a plan: the entries of the IDs it holds are replaced and the others kept, as one
     * action. When the database does not store it, owner has told why and the message is empty.
     */
    PhoneBookImportResult import(const PhoneBookImportPlan& plan, QWidget* owner);
    /** Writes the book as CSV in database order (see phoneBookRows). False with *error on failure. */
    bool exportTo(const QString& path, QString* error);

signals:
    void changed();

private:
    /** Tells owner why status failed, or says the book changed. */
    bool settle(const ports::Status& status, QWidget* owner);

    ports::BookPort& m_book;
    ports::JournalPort& m_journal;
};

} // namespace qelvo
