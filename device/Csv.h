#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

/*
 * Comma-separated files as spreadsheet programs read and write them (RFC 4180). Written files are
 * UTF-8 with a byte-order mark, CRLF line ends, fields quoted only where they must be. Read files
 * may be UTF-8 with or without the mark, or GBK when they are not valid UTF-8.
 */
namespace qelvo::csv {

/** One record of a read file and the line (from 1) it starts on, for messages to the operator. */
struct Record {
    int line = 0;
    QStringList fields;
};

enum class Encoding { Utf8, Gbk };

struct ReadResult {
    bool ok = false;
    QList<Record> records; ///< blank lines are left out
    Encoding encoding = Encoding::Utf8;
    int errorLine = 0; ///< where reading stopped, when !ok (0: the file as a whole)
    QString error;     ///< why, in the operator's words, when !ok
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
/** Splits bytes into records; fields come back unguarded. */
ReadResult decode(const QByteArray& bytes);

/** Writes rows to path, replacing the file only once it is complete. False with *error on failure. */
bool writeFile(const QString& path, const QList<QStringList>& rows, QString* error);
/** What readFile takes at most unless told otherwise. */
inline constexpr qint64 ReadFileMaxBytes = 1024 * 1024;

/**
 * Reads and decodes path, a regular file of at most maxBytes; anything else (missing, a folder, a
 * FIFO, a device, larger) gives !ok with errorLine 0 and an error naming the file and why.
 */
ReadResult readFile(const QString& path, qint64 maxBytes = ReadFileMaxBytes);

} // namespace qelvo::csv
