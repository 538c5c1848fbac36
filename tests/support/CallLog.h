#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace qelvo::test {

/**
 * The calls a fake was made, one line each ("bsSetConfig SERIAL", "dbInsertPhoneBook 5", ...). The
 * fakes of one aggregate share it (a virtual base), so a test reads one log in call order.
 */
struct CallLog {
    QStringList calls;
    /** Runs after a call is logged, with the log line. */
    std::function<void(const QString& call)> onCall;

    /** The calls that are prefix, or begin with it and a space. */
    int count(const QString& prefix) const;

    // Copy only: a fake made anew and assigned over an old one takes its log once.
    CallLog() = default;
    CallLog(const CallLog&) = default;
    CallLog& operator=(const CallLog&) = default;

protected:
    ~CallLog() = default;
    void log(const QString& line);
};

} // namespace qelvo::test
