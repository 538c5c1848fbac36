#pragma once

// qelvoctl run as a child process by a test that defines QELVO_CTL_PATH, its output kept.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace qelvo::test {

struct CtlRan {
    int exitCode = -1; ///< -1: it did not end within the time given, and was killed
    QByteArray out;
    QByteArray err;
};

inline CtlRan runCtl(const QStringList& arguments,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                     int timeoutMs = 60000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QELVO_CTL_PATH), arguments);
    CtlRan ran;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.exitCode = process.exitCode();
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

} // namespace qelvo::test
