#pragma once

#include "venue/KnownDevice.h"

// The venue's consistency checks: pure functions over what the roster knows and what is live, so
// that each is tested as a table of venues.

#include <QByteArray>
#include <QString>

#include <vector>

namespace qelvo::venue {

struct BookEntry {
    int id = 0;
    QString name;
};

/**
 * The devices as last reported, each with the facts the checks judge by: online (a terminal that
 * missed one check still serves its tables), first and last heard, and whether a record is kept.
 */
struct Venue {
    std::vector<KnownDevice> devices;
    std::vector<BookEntry> book;
};

/** What a problem is about; the order is the order of the checks. */
enum class ProblemKind {
    DuplicateId,
    BaseStationsDisagree,
    ChannelDiffers,
    PasswordDiffers,
    TableUnserved,
    UnknownTable,
    BookUnknownId,
    BookNameDiffers,
    ReplacedUnit,
    DeviceNoAnswer, // missed a check: may be one lost datagram
    DeviceOffline,
    ChangedAtDevice, // settings that differ from those the console confirmed, none of its writes between
};

struct Problem {
    ProblemKind kind;
    std::vector<QByteArray> serials; // the devices it concerns; empty for a phone-book entry alone
    QString text;                    // the operator's words
};

/**
 * A terminal that answers with the ID of an offline one it was swapped for: first heard no earlier
 * than the offline device was last heard, of the same kind, and the only one of that ID answering.
 */
struct Replacement {
    QByteArray serial;    ///< the new unit
    QByteArray oldSerial; ///< the device it replaces: of the offline ones, the most recently heard
    int id = 0;
    int otherOffline = 0; ///< further offline devices of that kind and ID, heard longer ago
    bool oldHasRecord = false;
};
std::vector<Replacement> replacedUnits(const Venue& venue);

/** Terminals sharing an ID, except a replaced unit beside the offline devices it replaces. */
std::vector<Problem> duplicateIds(const Venue& venue);
/** Terminals whose channel or password differs from the base stations', and base stations that differ. */
std::vector<Problem> settingsMismatches(const Venue& venue);
/**
 * Desktop units no online (or not yet checked) handset serves, in neither list and not by
 * "全部服务"; nothing where no
 * handset of the venue has a served-table list at all (a venue that does not use them).
 */
std::vector<Problem> unservedTables(const Venue& venue);
/** Handsets that serve table numbers no known desktop unit has. */
std::vector<Problem> unknownTables(const Venue& venue);
/** Phone-book entries for IDs no known device has, and entries named otherwise than their device. */
std::vector<Problem> bookProblems(const Venue& venue);
/** One line per replaced unit, on the new unit's row: which device it replaces, by serial and name. */
std::vector<Problem> replacedUnitLines(const Venue& venue);

/** Every check, in the order above. */
std::vector<Problem> checkVenue(const Venue& venue);

/** One line of the problem list: a problem alone, or the problems of one kind that many devices share. */
struct ProblemGroup {
    ProblemKind kind;
    QString text;                 // the problem's own text, or the kind's summary
    std::vector<Problem> members; // one: the problem itself
};
/** At least this many problems of one kind are shown as one line. */
inline constexpr int kGroupAt = 3;
/**
 * The problems in their order; those of a kind with at least groupAt members make one line, where
 * the first of them was.
 */
std::vector<ProblemGroup> groupProblems(const std::vector<Problem>& problems, int groupAt = kGroupAt);

} // namespace qelvo::venue
