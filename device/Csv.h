#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

/*
 * Comma-separated files as spreadsheet programs read and write them (RFC 4180). Written files are
 * UTF-8 with a byte-order mark, CRLF line ends, fields quoted only where they must be. Read files
 * are UTF-8 (with or without the mark) or GBK; without the mark only the reader can tell which.
 */
namespace qelvo::csv {

/** One record of a read file and the line (from 1) it starts on, for messages to the operator. */
struct Record {
    int line = 0;
    QStringList fields;
};

enum class Encoding { Utf8, Gbk };

/** The encoding's name as the operator knows it: "UTF-8" or "GBK". */
QString encodingName(Encoding encoding);

struct ReadResult {
    bool ok = false;
    QList<Record> records; ///< blank lines are left out
    int errorLine = 0;     ///< where reading stopped, when !ok (0: the file as a whole)
    QString error;         ///< why, in the operator's words, when !ok
};

/**
 * A text cell that a spreadsheet would take as a formula (it begins with =, +, -, @, a tab or a
 * carriage return) is written with a leading apostrophe, which spreadsheets show as text; reading
 * takes exactly that apostrophe off again, so a file we wrote reads back as it was.
 */
QString guardFormula(const QString& cell);
QString unguardFormula(const QString& cell);

/** The file's bytes: mark, then each row's cells (formula-guarded) joined by commas, CRLF after each. */
QByteArray encode(const QList<QStringList>& rows);
/** Whether bytes begin with the UTF-8 byte-order mark. */
bool hasUtf8Mark(const QByteArray& bytes);
/**
 * The encoding a file is read in unless the reader picks one: UTF-8 when the file has the mark or
 * is valid UTF-8, GBK otherwise. A guess: short GBK text can be valid UTF-8 too.
 */
Encoding guessEncoding(const QByteArray& bytes);

/**
 * Splits bytes read in encoding into records; fields come back unguarded. A byte sequence that is
 * not valid in the encoding, or a NUL anywhere, stops the read with the line it stands on. The mark
 * is taken off only when reading UTF-8.
 */
ReadResult decode(const QByteArray& bytes, Encoding encoding);
/** decode in the guessed encoding. */
inline ReadResult decode(const QByteArray& bytes) {
    return decode(bytes, guessEncoding(bytes));
}

/** Writes rows to path, replacing the file only once it is complete. False with *error on failure. */
bool writeFile(const QString& path, const QList<QStringList>& rows, QString* error);
/**
 * The bytes of the file at path, at most maxBytes of them. False with *error, in the operator's
 * words, when the file cannot be read or is larger.
 */
bool readFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error);

} // namespace qelvo::csv
