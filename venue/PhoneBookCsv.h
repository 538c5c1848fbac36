#pragma once

#include "device/Csv.h"
#include "venue/PhoneBookEntries.h"

#include <QString>

#include <vector>

namespace qelvo {

/** The header row of an exported phone book; an imported file may start with it. */
inline const QStringList PhoneBookCsvHeader = {QStringLiteral("ID"), QStringLiteral("用户名")};
/** A phone-book file is a few hundred bytes; anything far larger is not one. */
inline constexpr qint64 PhoneBookCsvMaxBytes = 1024 * 1024;

/** One entry of an imported file as it will be stored, and what it does to the book. */
struct PhoneBookImportRow {
    enum class Kind { Added, Replaced, Unchanged };
    PhoneBookEntry entry; ///< the name in the device character set
    Kind kind = Kind::Added;
    QByteArray oldName; ///< what a replaced entry held before, in the device character set
};

/** "新增", "替换" or "不变": what importing a row does, as the preview shows it. */
QString importKindText(PhoneBookImportRow::Kind kind);

/** What importing a file, read in one encoding, would do to the book. */
struct PhoneBookImportPlan {
    bool ok = false;
    csv::Encoding encoding = csv::Encoding::Utf8;
    std::vector<PhoneBookImportRow> rows; ///< file order
    int line = 0;                         ///< the refused line, when !ok (0: the file as a whole)
    QString reason;                       ///< why, when !ok
    int added = 0;
    int replaced = 0;
    int unchanged = 0;
    int kept = 0;  ///< entries of the book that the file does not name; they stay
    int total = 0; ///< entries in the book afterwards

    /** "第 n 行：reason" as the operator is told it. */
    QString refusal() const;
    /** What the import does, and when the book will hold more than the download takes, that it does. */
    QString summary() const;
};

/**
 * Checks every line of bytes read in encoding before anything is written: an ID 1-999, no ID
 * twice, and a name that fits 19 bytes in the device character set. A name that reads as the name
 * already stored under its ID keeps the stored bytes, so a book exported and imported back keeps
 * its bytes even where the character set writes one text two ways.
 */
PhoneBookImportPlan planPhoneBookImport(const QByteArray& bytes, csv::Encoding encoding,
                                        const std::vector<PhoneBookEntry>& current);

/** The encodings a file may be read in: UTF-8 alone for a file with the mark, else UTF-8 and GBK. */
std::vector<csv::Encoding> importEncodings(const QByteArray& bytes);

/**
 * The plan an import is first shown with: the file read in the guessed encoding, unless only
 * another encoding gives a book that can be imported. When it is refused, the file is refused in
 * every encoding it may be read in, and this says why as the guessed encoding reads it.
 */
PhoneBookImportPlan openingPlan(const QByteArray& bytes, const std::vector<PhoneBookEntry>& current);

/** The file to import and the book it goes into; refusal says why the import cannot start. */
struct PhoneBookImportSource {
    QByteArray bytes;
    std::vector<PhoneBookEntry> current;
    QString refusal; ///< the "提示" box text when the file or the book cannot be read
};

struct PhoneBookImportResult {
    bool ok = false;
    int imported = 0;
    QString message; ///< what the "提示" box tells the operator, success or refusal
};

/** The box text of an import refused before anything was stored. */
QString phoneBookImportRefusalText(const QString& refusal);

/**
 * The rows of an exported book: the header, then "ID,用户名" per entry in the given order. A name
 * whose bytes are not text in the device character set cannot be written as it is: false, with
 * *error naming those entries.
 */
bool phoneBookRows(const std::vector<PhoneBookEntry>& entries, QList<QStringList>* rows, QString* error);

} // namespace qelvo
