#pragma once

#include <QString>

#include <utility>

namespace qelvo::ports {

/** Why a call through a port did not do what it was asked; the window that made it words it. */
enum class Failure {
    None,
    Failed,   ///< the library said no; detail may say why
    Busy,     ///< another program held the database past its wait
    ReadOnly, ///< the database cannot be written
    Damaged,  ///< the database is damaged (a rebuild may help)
    Absent,   ///< what was asked for is not there (a device not online, a plan not saved)
    Refused,  ///< writes are shut (no PIN given, or locked): nothing left; detail says why
};

/** The end of a call that returns nothing else. */
struct Status {
    Failure failure = Failure::None;
    QString detail; ///< the library's own words, when it gave any

    bool ok() const { return failure == Failure::None; }
    explicit operator bool() const { return ok(); }
    static Status fail(Failure why, QString detail = {}) { return {why, std::move(detail)}; }
};

/** A value, or the reason there is none (the value is then default-made, or what could be read). */
template <class T> struct Result {
    T value{};
    Status status;

    bool ok() const { return status.ok(); }
    explicit operator bool() const { return ok(); }
};

} // namespace qelvo::ports
