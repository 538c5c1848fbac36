#pragma once

#include "venue/KnownDevice.h"
#include "venue/WriteEngine.h"

#include <QCoreApplication>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qelvo::venue {

/** A device of the operator's selection: what it is, its serial and the record last heard from it. */
using SelectedDevice = KnownDevice;

/** The fields a bulk edit can set. */
enum class BulkField {
    Channel,
    CommPassword,
    RoamMode,
    RoamList,
    PriorityTables,
    SecondaryTables,
    SubnetMask,
    Gateway,
    ServerAddress,
    Proxy1,
    Proxy2,
    Proxy3,
    UserName, ///< only where one device's settings go to another ("套用旧设备设置"), never in a bulk form
    Id,       ///< a terminal's ID, one device at a time, never in a bulk form
};

/** A new value; which member counts depends on the field. */
struct BulkValue {
    uint32_t number = 0; ///< channel, password, roaming mode, an address (network order)
    std::array<uint8_t, TERMINAL_ROAM_LIST_SIZE> roam{};
    std::array<uint16_t, TERMINAL_TABLE_LIST_SIZE> tables{}; ///< packed, as the record holds them
    QByteArray name;                                         ///< a user name, the device's own bytes
};

struct BulkChange {
    BulkField field;
    BulkValue value;
};

/** "频道", "通讯密码", "漫游模式", ... as the settings dialogs label them. */
QString fieldName(BulkField field);
bool isPassword(BulkField field);
bool isAddress(BulkField field);

/**
 * The fields every device of the selection has, in form order: terminals and base stations share
 * 频道 and 通讯密码; handsets alone add roaming and the two served-table lists; base stations alone
 * the network fields except the address. Empty for an empty selection.
 */
std::vector<BulkField> sharedFields(std::span<const SelectedDevice> selection);

/** A device's value of field as text ("60", "1,2,0,0,0,0", "全部服务: 5,9", "192.168.1.1", "-" for none). */
QString valueText(BulkField field, const SelectedDevice& device);
/** The text of a new value, as valueText would show it once written. */
QString valueText(BulkField field, const BulkValue& value);
/** The value the whole selection holds, or "不同"; passwords are never shown: "相同" or "不同". */
QString commonValueText(BulkField field, std::span<const SelectedDevice> selection);

inline const QString DiffersText = QStringLiteral(QT_TRANSLATE_NOOP("qelvo::bulk", "不同"));
inline const QString SameText = QStringLiteral(QT_TRANSLATE_NOOP("qelvo::bulk", "相同"));
/**
 * An empty value (a name, a list) as the previews, the verdicts and the journal all write it; the
 * journal, kept by the service, writes the same sign.
 */
inline const QString EmptyValueText = QStringLiteral("-");
inline const QString PasswordChangedText = QStringLiteral(QT_TRANSLATE_NOOP("qelvo::bulk", "已修改"));

/** What change does to the device's value: "60 -> 70"; a password as "已修改" or "不变". */
QString changeText(const SelectedDevice& device, const BulkChange& change);

/** Puts value into the device's record (the rest of the record stays as last read). */
void applyChange(const BulkChange& change, SelectedDevice& device);

/** The whole record for each device with every change applied, in selection order. */
std::vector<WriteTarget> targetsFor(std::span<const SelectedDevice> selection,
                                    std::span<const BulkChange> changes);

/** Each device's own changes, in selection order: a plan gives every handset lists of its own. */
using DeviceChanges = std::vector<std::vector<BulkChange>>;
/** The whole record for each device with its own changes applied, in selection order. */
std::vector<WriteTarget> targetsFor(std::span<const SelectedDevice> selection, const DeviceChanges& changes);

/** What the run changes, one "频道 -> 70" a line; a password as "通讯密码: 已修改". */
QString describeChanges(std::span<const BulkChange> changes);

// Form texts to values; each gives the operator's message when the text is refused.
struct Parsed {
    std::optional<BulkValue> value;
    QString error;
};
Parsed parseChannel(const QString& text);
Parsed parsePassword(const QString& text);
/** Up to six numbers 0..200, separated by commas or spaces; missing ones are 0. */
Parsed parseRoamList(const QString& text);
/** Table numbers 1..999 (up to 20, or 19 beside "全部服务"), separated by commas or spaces. */
Parsed parseServedTables(const QString& text, bool serveAll, BulkField field);

/** The groups of a handset's settings that "复制设置到..." copies. */
enum CopyGroup : unsigned {
    CopyRoaming = 1u << 0,         ///< 漫游模式 and 漫游列表
    CopyPriorityTables = 1u << 1,  ///< 优先服务桌台列表
    CopySecondaryTables = 1u << 2, ///< 次优服务桌台列表
};
/** The source handset's values of the chosen groups, as changes for the others. */
std::vector<BulkChange> copyChanges(const SelectedDevice& source, unsigned groups);

/**
 * What makes replacement hold the settings of old, the unit it replaces: the user name, channel
 * and password, and for a handset its roaming and both served-table lists; only those that
 * differ. The unit's identity (serial, ID) and what is its own (word +0, the phone-book CRCs) stay.
 */
std::vector<BulkChange> oldDeviceChanges(const SelectedDevice& old, const SelectedDevice& replacement);

/**
 * "SIMHS00001 (ID 1000, 张三)" for a terminal (its user name: a handset's user, a desktop unit's
 * table), "SIMHS00001 (ID 1000)" for one without a name, the serial for a base station.
 */
QString deviceText(const SelectedDevice& device);

/** Whether change makes the device's record differ from what it holds: "打开 -> 打开" does not. */
bool changesRecord(const SelectedDevice& device, const BulkChange& change);

} // namespace qelvo::venue
