#pragma once

#include "device/ports/BookPort.h"
#include "device/ports/JournalPort.h"
#include "device/ports/PortResult.h"
#include "device/ports/Ports.h"
#include "venue/PhoneBookCsv.h"
#include "venue/PhoneBookEntries.h"

#include <QString>

#include <functional>
#include <vector>

/*
 * The phone book's changes as the page and qelvoctl make them: each one group of the library's
 * calls, stored whole or not at all (waiting for a book that another program is writing), and
 * journalled as one action. Failures come back as values; the caller words and shows them.
 */
namespace qelvo {

/** How long a phone book that another program is writing is waited for before an action gives up. */
struct BusyRetry {
    int tries = 10;    // attempts to open the group, each waiting at most the library's short timeout
    int pauseMs = 100; // between attempts the window keeps painting and its timers keep running
};

/** The retry in force for every phone-book action; tests shorten it. Returns the previous one. */
BusyRetry setBusyRetry(BusyRetry retry);

/** What the operator is told when an action's changes were not stored; reason is the library's. */
QString phoneBookFailureText(ports::Failure failure, const QString& reason);

/**
 * Why the database behind a store (the roster, the book's file) refused, in the operator's words,
 * with the library's own words after it where it gave any: "数据库文件是只读的（attempt to write a
 * readonly database）".
 */
QString storeReasonText(const ports::Status& status);

using BookPorts = ports::Ports<ports::BookPort, ports::JournalPort>;

/** Runs changes as one group journalled as journalAction; the group's end says whether all held. */
ports::Status updateBook(BookPorts ports, int journalAction, const std::function<void()>& changes);

/** Stores entries in order, each replacing the entry of its ID, as one group. */
ports::Status storeEntries(BookPorts ports, int journalAction, const std::vector<PhoneBookEntry>& entries);

/** Reads the file at path and the book for an import; nothing is stored. */
PhoneBookImportSource readImportSource(ports::BookPort& book, const QString& path);

/** The entries an import plan stores, in file order. */
std::vector<PhoneBookEntry> importEntries(const PhoneBookImportPlan& plan);

/**
 * What an import changed: "已导入通讯录：新增 a 条，替换 r 条，u 条不变。" (or that it changed
 * nothing), and when the book now holds more than a download takes, that it does.
 */
QString importedText(const PhoneBookImportPlan& plan);

/** Writes the book as CSV in database order (see phoneBookRows). False with *error on failure. */
bool exportBook(ports::BookPort& book, const QString& path, QString* error);

} // namespace qelvo
