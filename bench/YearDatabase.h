#pragma once

// The database a year at a venue leaves behind (year_db), made once beside the benchmarks and
// copied into each benchmark's scratch folder from there.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <cstdio>

namespace qelvo::bench {

/** The made fixture's folder (phonebook.sqlite, config/, data/); empty when it could not be made. */
inline QString yearFixture() {
    const QString bin = QCoreApplication::applicationDirPath();
    const QString dir = bin + QStringLiteral("/year-fixture");
    const QString done = dir + QStringLiteral("/made");
    if (QFileInfo::exists(done))
        return dir;
    QDir(dir).removeRecursively();
    std::fprintf(stderr, "making the year's database once (a few minutes) into %s\n", qPrintable(dir));
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(bin + QStringLiteral("/year_db"), {dir});
    if (!make.waitForFinished(-1) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0) {
        std::fprintf(stderr, "year_db failed\n");
        return {};
    }
    QFile(done).open(QIODevice::WriteOnly);
    return dir;
}

namespace detail {
inline bool copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo& info :
         source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + info.fileName();
        if (info.isDir()) {
            if (!copyTree(info.filePath(), target))
                return false;
        } else if (info.fileName() != QStringLiteral("made")) {
            QFile::remove(target);
            if (!QFile::copy(info.filePath(), target))
                return false;
            QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    return true;
}
} // namespace detail

/** Copies the fixture into scratch (scratch/phonebook.sqlite, scratch/config, scratch/data). */
inline bool copyYear(const QString& fixture, const QString& scratch) {
    return !fixture.isEmpty() && detail::copyTree(fixture, scratch);
}

} // namespace qelvo::bench
