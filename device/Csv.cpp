#include "device/Csv.h"

#include "device/FileRefusal.h"
#include "device/Translated.h"
#include "device/text/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <iconv.h>

#include <cerrno>

namespace qelvo::csv {

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

bool formulaLead(QChar c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

bool needsQuotes(const QString& cell) {
    for (QChar c : cell)
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    return false;
}

// The text of bytes in charset; -1, or the offset of the first byte that is not valid in it.
qsizetype toText(const QByteArray& bytes, const char* charset, QString* text) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    QByteArray out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = static_cast<std::size_t>(bytes.size());
    qsizetype bad = -1;
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            bad = bytes.size() - static_cast<qsizetype>(inLeft);
            break;
        }
    }
    iconv_close(cd);
    *text = QString::fromUtf8(out);
    return bad;
}

// The line (from 1) that the byte at offset stands on; CRLF, LF and a lone CR each end a line.
int lineOf(const QByteArray& bytes, qsizetype offset) {
    int line = 1;
    for (qsizetype i = 0; i < offset && i < bytes.size(); ++i)
        if (bytes.at(i) == '\n' ||
            (bytes.at(i) == '\r' && (i + 1 >= bytes.size() || bytes.at(i + 1) != '\n')))
            ++line;
    return line;
}

// Whether the cell, past any apostrophes it begins with, begins like a formula.
bool formulaBehindApostrophes(const QString& cell) {
    qsizetype i = 0;
    while (i < cell.size() && cell.at(i) == u'\'')
        ++i;
    return i < cell.size() && formulaLead(cell.at(i));
}

} // namespace

// An apostrophe is added to a formula, and to a cell that already hides one behind apostrophes, so
// that taking one off on reading always gives back what was written.
QString guardFormula(const QString& cell) {
    return formulaBehindApostrophes(cell) ? u'\'' + cell : cell;
}

QString unguardFormula(const QString& cell) {
    return cell.startsWith(u'\'') && formulaBehindApostrophes(cell) ? cell.mid(1) : cell;
}

QByteArray encode(const QList<QStringList>& rows) {
    QString text;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u',';
            const QString cell = guardFormula(row.at(i));
            if (needsQuotes(cell))
                text += u'"' + QString(cell).replace(u'"', QStringLiteral("\"\"")) + u'"';
            else
                text += cell;
        }
        text += QStringLiteral("\r\n");
    }
    return Bom + text.toUtf8();
}

QString encodingName(Encoding encoding) {
    return encoding == Encoding::Gbk ? QStringLiteral("GBK") : QStringLiteral("UTF-8");
}

bool hasUtf8Mark(const QByteArray& bytes) {
    return bytes.startsWith(Bom);
}

Encoding guessEncoding(const QByteArray& bytes) {
    if (hasUtf8Mark(bytes))
        return Encoding::Utf8;
    QString text;
    return toText(bytes, "UTF-8", &text) < 0 ? Encoding::Utf8 : Encoding::Gbk;
}

ReadResult decode(const QByteArray& bytes, Encoding encoding) {
    ReadResult result;
    const QByteArray body = encoding == Encoding::Utf8 && hasUtf8Mark(bytes) ? bytes.mid(Bom.size()) : bytes;
    QString text;
    if (const qsizetype bad = toText(body, encoding == Encoding::Gbk ? "GBK" : "UTF-8", &text); bad >= 0) {
        result.errorLine = lineOf(body, bad);
        result.error =
            QCoreApplication::translate("qelvo::csv", "有不是 %1 编码的字节").arg(encodingName(encoding));
        return result;
    }

    enum class State { FieldStart, Unquoted, Quoted, AfterQuote };
    State state = State::FieldStart;
    int line = 1;
    Record record{1, {}};
    QString field;
    bool blank = true; // the record so far is an empty line

    const auto endField = [&] {
        record.fields.append(unguardFormula(field));
        field.clear();
    };
    const auto endRecord = [&] {
        if (!blank) {
            endField();
            result.records.append(record);
        }
        record = Record{line, {}};
        field.clear();
        blank = true;
        state = State::FieldStart;
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Text after a NUL would be lost to every C string the cell passes through ("1<NUL>2" reads as 1).
        if (c.unicode() == 0) {
            result.errorLine = line;
            result.error = QCoreApplication::translate("qelvo::csv", "含有空字符（NUL）");
            return result;
        }
        const bool lineEnd = c == u'\n' || c == u'\r';
        if (lineEnd && c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n' && state != State::Quoted)
            ++i; // CRLF is one line end
        switch (state) {
        case State::Quoted:
            if (c == u'"') {
                state = State::AfterQuote;
            } else {
                field += c;
                if (lineEnd) {
                    if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                        field += text.at(++i);
                    ++line;
                }
            }
            break;
        case State::AfterQuote:
            if (c == u'"') {
                field += c;
                state = State::Quoted;
            } else if (c == u',') {
                endField();
                state = State::FieldStart;
            } else if (lineEnd) {
                ++line;
                endRecord();
            } else {
                result.errorLine = line;
                result.error = QCoreApplication::translate("qelvo::csv", "引号之后只能是逗号或行尾");
                return result;
            }
            break;
        case State::FieldStart:
        case State::Unquoted:
            if (lineEnd) {
                ++line;
                endRecord();
            } else if (c == u',') {
                blank = false;
                endField();
                state = State::FieldStart;
            } else if (c == u'"' && state == State::FieldStart) {
                blank = false;
                state = State::Quoted;
            } else {
                // A quote inside an unquoted field is taken as it stands, as spreadsheets do.
                blank = false;
                field += c;
                state = State::Unquoted;
            }
            break;
        }
    }
    if (state == State::Quoted) {
        result.errorLine = record.line;
        result.error = QCoreApplication::translate("qelvo::csv", "引号没有结束");
        return result;
    }
    endRecord();
    result.ok = true;
    return result;
}

bool writeFile(const QString& path, const QList<QStringList>& rows, QString* error) {
    QSaveFile file(path);
    // Lists carry the installation's communication passwords: the file is the operator's alone.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(encode(rows)) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool readFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error) {
    // A FIFO or a link to a device in the file's place must neither hang nor flood the window.
    const files::FileBytes file =
        files::readRegularFile(QFile::encodeName(path).toStdString(), static_cast<std::size_t>(maxBytes));
    if (!file.ok()) {
        *error = QCoreApplication::translate("qelvo::csv", "无法读取文件 %1：%2")
                     .arg(QDir::toNativeSeparators(path), i18n::fileRefusalText(file.failure));
        return false;
    }
    *bytes = QByteArray::fromStdString(file.bytes);
    return true;
}

} // namespace qelvo::csv
