#pragma once

#include "device/ports/PortResult.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace qelvo::ports {

/** One phone-book entry: the ID and the name as the device's 8-bit bytes. */
struct BookEntry {
    int id = 0;
    QByteArray name;
    bool operator==(const BookEntry&) const = default;
};

/** Where the phone book is and whether it can be used (DbPhoneBookStatus). */
struct BookState {
    Failure usable = Failure::None; ///< None, ReadOnly or Damaged
    QString path;
};

/**
 * The phone-book database. Changes between beginUpdate() and endUpdate() are one group: all of
 * them are kept or none.
 */
class BookPort {
public:
    virtual ~BookPort() = default;

    /** Every entry in ID order; on a failed read, the entries read before it and the reason. */
    virtual Result<std::vector<BookEntry>> bookEntries() = 0;
    virtual Status insertEntry(int id, const QByteArray& name) = 0;
    virtual Status removeEntry(int id) = 0;
    virtual Status removeAllEntries() = 0;
    virtual Status beginUpdate() = 0;
    virtual Status endUpdate() = 0;
    virtual BookState bookState() = 0;
    /** Why the last call failed, in the database's words. */
    virtual QString bookError() = 0;
    /** Rebuilds a damaged file; the value is where the damaged one was kept. */
    virtual Result<QString> rebuildBook() = 0;
};

} // namespace qelvo::ports
