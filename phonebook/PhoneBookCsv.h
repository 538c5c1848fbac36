#pragma once

#include "Csv.h"
#include "PhoneBookEntries.h"

#include <QString>

#include <vector>

class QWidget;

namespace qelvo {
class KvDevice;

/** The header row of an exported phone book; an imported file may start with it. */
inline const QStringList PhoneBookCsvHeader = {QStringLiteral("ID"), QStringLiteral("用户名")};
/** A phone-book file is a few hundred bytes; anything far larger is not one. */
inline constexpr qint64 PhoneBookCsvMaxBytes = 1024 * 1024;

/** A checked phone-book file: the entries to store, or the first line that is refused and why. */
struct PhoneBookFileCheck {
    bool ok = false;
    std::vector<PhoneBookEntry> entries; ///< names in the device character set, file order
    int line = 0;                        ///< the refused line (0: the file as a whole)
    QString reason;
};

/**
 * Checks every line of a read file before anything is written: an ID 1-999 and a name that fits 19
 * bytes in the device character set; no ID twice; at most 40 entries once merged with current.
 */
PhoneBookFileCheck checkPhoneBookFile(const csv::ReadResult& file,
                                      const std::vector<PhoneBookEntry>& current);

struct PhoneBookImportResult {
    bool ok = false;
    int imported = 0;
    QString message; ///< what the "提示" box tells the operator, success or refusal
};

/**
 * Imports a CSV file: a refused file changes nothing; a good one replaces the entries of the IDs it
 * holds and keeps the others, as one journalled action. When the database does not store it, owner
 * has told the operator why already and the message is empty.
 */
PhoneBookImportResult importPhoneBook(KvDevice& device, const QString& path, QWidget* owner);

/** Writes the phone book as "ID,用户名" rows in database order. False with *error on failure. */
bool exportPhoneBook(KvDevice& device, const QString& path, QString* error);

} // namespace qelvo
