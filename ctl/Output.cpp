#include "ctl/Output.h"

#include <algorithm>
#include <vector>

namespace qelvo::ctl {

namespace {

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

QString oneLine(const QString& cell) {
    return QString(cell).replace(u'\n', QStringLiteral("; "));
}

} // namespace

int displayWidth(const QString& text) {
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += isWide(c) ? 2 : 1;
    return width;
}

QString renderTable(const Table& table) {
    std::vector<int> widths(static_cast<size_t>(table.headers.size()), 0);
    const auto measure = [&](const QStringList& cells) {
        for (qsizetype i = 0; i < cells.size() && i < table.headers.size(); ++i)
            widths[static_cast<size_t>(i)] =
                std::max(widths[static_cast<size_t>(i)], displayWidth(oneLine(cells[i])));
    };
    measure(table.headers);
    for (const QStringList& row : table.rows)
        measure(row);
    QString text;
    const auto line = [&](const QStringList& cells) {
        QString out;
        for (qsizetype i = 0; i < table.headers.size(); ++i) {
            const QString cell = i < cells.size() ? oneLine(cells[i]) : QString();
            out += cell;
            if (i + 1 < table.headers.size())
                out += QString(widths[static_cast<size_t>(i)] - displayWidth(cell) + 2, u' ');
        }
        // The last column is not padded; nor is a short row's end.
        while (out.endsWith(u' '))
            out.chop(1);
        text += out + u'\n';
    };
    line(table.headers);
    for (const QStringList& row : table.rows)
        line(row);
    return text;
}

} // namespace qelvo::ctl
