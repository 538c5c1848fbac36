#pragma once

#include "device/ports/SnapshotPort.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace qelvo::venue {

/** What the file's "format" says; anything else is another program's file. */
inline constexpr char kSnapshotFileFormat[] = "qelvo-snapshot";
inline constexpr int kSnapshotFileVersion = 1;

struct SnapshotFileOut {
    QByteArray bytes;
    QString refusal; ///< why no file could be made; empty when bytes hold it
};

/**
 * The snapshot as a file (docs/snapshots.md). Without a pass phrase the passwords are left out;
 * with one they are sealed under a key derived from it (libsodium's crypto_pwhash), never written
 * in the clear.
 */
SnapshotFileOut snapshotFile(const ports::Snapshot& snapshot, const std::optional<QString>& passPhrase);

struct SnapshotFileIn {
    std::optional<ports::Snapshot> snapshot; ///< info.secrets false when the file holds no passwords
    QString
        refusal; ///< why the file is refused ("不是快照文件：...", "快照文件已损坏：..."); empty when read
};

/**
 * Reads a file snapshotFile wrote: a damaged or foreign file is refused with its reason. passPhrase
 * is asked only when the file holds sealed passwords; none given refuses the file.
 */
SnapshotFileIn readSnapshotFile(const QByteArray& bytes,
                                const std::function<std::optional<QString>()>& passPhrase);

} // namespace qelvo::venue
