#pragma once

#include "venue/BulkFields.h"
#include "venue/KnownDevice.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <vector>

namespace qelvo::venue {

/** One setting that differs between two records of a device: its field's name and both values. */
struct SettingChange {
    const char* field; ///< the RecordFields name, translated where shown
    QString before;    ///< empty for a password, which is only ever "已修改"
    QString after;
    bool password = false;
};

/**
 * The settings (what a settings dialog writes, RecordFields) in which reported differs from
 * confirmed, in form order; nothing when either holds no record or one is a base station and the
 * other a terminal. Firmware and phone-book CRCs are the device's own and never count.
 */
std::vector<SettingChange> settingChanges(const KnownDevice& confirmed, const KnownDevice& reported);

/** "频道 60 -> 70；通讯密码 已修改" in the operator's language. */
QString changesText(const std::vector<SettingChange>& changes);
/** One "频道: 60 -> 70" a line, "通讯密码: 已修改", as the journal keeps it whatever the operator reads. */
QString journalChangesText(const std::vector<SettingChange>& changes);

/**
 * What puts confirmed's settings back on a device that now holds current's, as the bulk preview
 * and run take them: for a terminal its ID, name, channel, password and a handset's roaming and
 * served tables; for a base station channel, password and its network fields but its own address.
 * Only those that differ.
 */
std::vector<BulkChange> restoreChanges(const KnownDevice& confirmed, const KnownDevice& current);

/**
 * The settings this console's write engine sent to each device lately, so that a device that
 * reports them is not taken for one changed at the device: kept from the first copy until
 * KeepMs after the last, a few per device. Runs on the thread of the engines.
 */
class OwnWrites {
public:
    /** Longer than any run waits for a device, a venue move's silent terminals included. */
    static constexpr qint64 KeepMs = 15 * 60 * 1000;
    static constexpr int KeptPerDevice = 4;

    /** nowMs unset: the steady clock. */
    explicit OwnWrites(std::function<qint64()> nowMs = {});

    /** A write of target's record is about to leave (again). */
    void sent(const KnownDevice& target);
    /** Whether a write of ours, sent within KeepMs, holds the settings reported shows. */
    bool expects(const KnownDevice& reported) const;
    void clear() { m_sent.clear(); }

private:
    struct Sent {
        KnownDevice record;
        qint64 atMs = 0;
    };
    qint64 nowMs() const;

    std::function<qint64()> m_nowMs;
    QHash<QByteArray, std::vector<Sent>> m_sent; // roster key -> the latest writes, oldest first
};

/** The console's one record of its engines' writes. */
OwnWrites& ownWrites();

} // namespace qelvo::venue
