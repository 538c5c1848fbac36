#pragma once

// Runs one of the benchmark probes (console_probe, dialog_probe) as a process of its own and returns
// the number it prints, with the monotonic time at which it was started.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <optional>

namespace qelvo::bench {

struct ProbeResult {
    long long startedNs = 0; // CLOCK_MONOTONIC, just before the process was started
    long long printed = 0;   // what it printed
};

inline long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

/**
 * The environment of a probe: this one's, on the offscreen platform unless another is set, with
 * settings and phone book in scratch (nothing of the user's is read or written) and the devices at
 * deviceAddr.
 */
inline QProcessEnvironment probeEnvironment(const QString& scratch, const QString& deviceAddr) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), scratch + QStringLiteral("/data"));
    env.insert(QStringLiteral("KVSERVICE_DB"), scratch + QStringLiteral("/phonebook.sqlite"));
    env.insert(QStringLiteral("KVSERVICE_DEVICE_ADDR"), deviceAddr);
    return env;
}

inline std::optional<ProbeResult> runProbe(const QString& program, const QStringList& args,
                                           const QProcessEnvironment& env, int timeoutMs = 90000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ProbeResult result;
    result.startedNs = monotonicNs();
    process.start(program, args);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(args.join(' ')));
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    bool ok = false;
    result.printed = process.readAllStandardOutput().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return result;
}

} // namespace qelvo::bench
