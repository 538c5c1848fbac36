#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qelvo::ctl {

/** Rows for people: a header line, then one line a row, the columns lined up. */
struct Table {
    QStringList headers;
    QList<QStringList> rows;
};

/**
 * The table as text: each column as wide as its widest cell in terminal columns (a Chinese
 * character takes two), two spaces between; a cell's line breaks become "; ".
 */
QString renderTable(const Table& table);

/** Columns a text takes on a terminal: two for wide (East Asian) characters, one otherwise. */
int displayWidth(const QString& text);

} // namespace qelvo::ctl
