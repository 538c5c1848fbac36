/*
 * Turns typed text or another device's record into field changes, applies them to copies of the
 * selected devices' records, and words them for the operator. applyChange is the one place that
 * puts a value into a device's record; the previews, the comparisons and targetsFor run it on a
 * copy and then read the result, so what is shown is what would be written. Values come from the
 * parse functions, which check ranges, or from copyChanges and oldDeviceChanges, which take them
 * from a record as they stand. The code keeps no state and sends nothing: targetsFor only returns
 * the finished records.
 */
#include "venue/BulkFields.h"

#include "device/TextRules.h"
#include "device/Translated.h"
#include "device/api/InstallationRanges.h"
#include "venue/ServedTables.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace qelvo::venue {

namespace {

// Decides which of a device's two records counts: terminal for every kind but the base station, bs
// for that one.
bool isTerminal(const SelectedDevice& d) {
    return d.kind != DeviceKind::BaseStation;
}

// Null means that the field is no address, which is what isAddress tests. The default branches of
// valueText and applyChange use the result unchecked, so a new field needs either a case here or
// its own case in both of them.
uint32_t BsCfg::*addressMember(BulkField field) {
    switch (field) {
    case BulkField::SubnetMask:
        return &BsCfg::SubnetMask;
    case BulkField::Gateway:
        return &BsCfg::Gateway;
    case BulkField::ServerAddress:
        return &BsCfg::ServerAddress;
    case BulkField::Proxy1:
        return &BsCfg::Proxy1;
    case BulkField::Proxy2:
        return &BsCfg::Proxy2;
    case BulkField::Proxy3:
        return &BsCfg::Proxy3;
    default:
        return nullptr;
    }
}

// Returns a pointer to the whole array, so the size stays part of the type. Any field other than
// PriorityTables yields the secondary list, so callers pass only those two.
uint16_t (*tablesOf(BulkField field, TerminalCfg& cfg))[TERMINAL_TABLE_LIST_SIZE] {
    return field == BulkField::PriorityTables ? &cfg.PriorityTables : &cfg.SecondaryTables;
}

// Zero marks an unused slot and is skipped, and the serve-all marker is shown first wherever it
// stands. Slots 0, 5, marker, 12 therefore read as the serve-all text followed by " + 5,12".
QString tablesText(std::span<const uint16_t> entries) {
    QStringList tables;
    bool all = false;
    for (uint16_t v : entries) {
        if (v == SERVE_ALL_TABLES)
            all = true;
        else if (v != 0)
            tables << QString::number(v);
    }
    const QString listed = tables.join(u',');
    if (all) {
        const QString allText = i18n::translated("qelvo::ServedTables", ServeAllText);
        return listed.isEmpty() ? allText : allText + QStringLiteral(" + ") + listed;
    }
    return listed.isEmpty() ? EmptyValueText : listed;
}

// Unlike tablesText this prints unused slots too: 3, 0, 0 reads "3,0,0".
template <typename T, size_t N> QString numbersText(const T (&values)[N]) {
    QStringList parts;
    for (T v : values)
        parts << QString::number(v);
    return parts.join(u',');
}

/** Whole numbers separated by commas, full-width commas or spaces; nullopt when one is not. */
std::optional<std::vector<long long>> numbers(const QString& text) {
    // A run of separators counts as one, so "5,, 7" gives 5 and 7, and a blank text gives an empty
    // list, not nullopt. Negative numbers pass here, so callers check the range themselves.
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    std::vector<long long> out;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const long long v = part.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        out.push_back(v);
    }
    return out;
}

Parsed refused(const QString& error) {
    return {std::nullopt, error};
}

Parsed integerIn(const QString& text, long long min, long long max, const QString& error) {
    bool ok = false;
    // The range is checked on the wide value, before the cast below: cast first, 4294967297 would
    // turn into 1. Blank text fails the conversion and is refused.
    const long long v = text.trimmed().toLongLong(&ok);
    if (!ok || v < min || v > max)
        return refused(error);
    BulkValue value;
    value.number = static_cast<uint32_t>(v);
    return {value, {}};
}

} // namespace

QString fieldName(BulkField field) {
    // There is no default branch, so a compiler that checks enum switches can point out a field
    // added without a name.
    switch (field) {
    case BulkField::Channel:
        return QCoreApplication::translate("qelvo::bulk", "频道");
    case BulkField::CommPassword:
        return QCoreApplication::translate("qelvo::bulk", "通讯密码");
    case BulkField::RoamMode:
        return QCoreApplication::translate("qelvo::bulk", "漫游模式");
    case BulkField::RoamList:
        return QCoreApplication::translate("qelvo::bulk", "漫游列表");
    case BulkField::PriorityTables:
        return QCoreApplication::translate("qelvo::bulk", "优先服务桌台列表");
    case BulkField::SecondaryTables:
        return QCoreApplication::translate("qelvo::bulk", "次优服务桌台列表");
    case BulkField::SubnetMask:
        return QCoreApplication::translate("qelvo::bulk", "子网掩码");
    case BulkField::Gateway:
        return QCoreApplication::translate("qelvo::bulk", "网关地址");
    case BulkField::ServerAddress:
        return QCoreApplication::translate("qelvo::bulk", "服务器地址");
    case BulkField::Proxy1:
        return QCoreApplication::translate("qelvo::bulk", "代理服务器1");
    case BulkField::Proxy2:
        return QCoreApplication::translate("qelvo::bulk", "代理服务器2");
    case BulkField::Proxy3:
        return QCoreApplication::translate("qelvo::bulk", "代理服务器3");
    case BulkField::UserName:
        return QCoreApplication::translate("qelvo::bulk", "用户名");
    case BulkField::Id:
        return QStringLiteral("ID");
    }
    return {};
}

bool isPassword(BulkField field) {
    return field == BulkField::CommPassword;
}

bool isAddress(BulkField field) {
    return addressMember(field) != nullptr;
}

std::vector<BulkField> sharedFields(std::span<const SelectedDevice> selection) {
    if (selection.empty())
        return {};
    // Both tests would hold for an empty selection, which is why that returns early. A handset
    // together with a base station passes neither and shares only the channel and the password, as
    // do terminals that are not handsets.
    const bool allHandsets = std::all_of(selection.begin(), selection.end(), [](const SelectedDevice& d) {
        return d.kind == DeviceKind::Handset;
    });
    const bool allStations = std::none_of(selection.begin(), selection.end(), isTerminal);
    std::vector<BulkField> fields{BulkField::Channel, BulkField::CommPassword};
    if (allHandsets)
        fields.insert(fields.end(), {BulkField::RoamMode, BulkField::RoamList, BulkField::PriorityTables,
                                     BulkField::SecondaryTables});
    if (allStations)
        fields.insert(fields.end(), {BulkField::SubnetMask, BulkField::Gateway, BulkField::ServerAddress,
                                     BulkField::Proxy1, BulkField::Proxy2, BulkField::Proxy3});
    return fields;
}

// Returns the password in clear. commonValueText, changeText and describeChanges each put a fixed
// text in its place, and any new caller that shows the result has to do the same.
QString valueText(BulkField field, const SelectedDevice& d) {
    const TerminalCfg& t = d.terminal;
    switch (field) {
    case BulkField::Channel:
        return QString::number(isTerminal(d) ? t.Channel : d.bs.Channel);
    case BulkField::CommPassword:
        return QString::number(isTerminal(d) ? t.CommPassword : d.bs.CommPassword);
    case BulkField::RoamMode:
        // A record may hold something other than 0 or 1; the number is then shown as it is.
        return t.RoamMode == 0   ? QCoreApplication::translate("qelvo::bulk", "关闭")
               : t.RoamMode == 1 ? QCoreApplication::translate("qelvo::bulk", "打开")
                                 : QString::number(t.RoamMode);
    case BulkField::RoamList:
        return numbersText(t.RoamList);
    case BulkField::PriorityTables:
        return tablesText(t.PriorityTables);
    case BulkField::SecondaryTables:
        return tablesText(t.SecondaryTables);
    case BulkField::UserName: {
        // The size is passed because a name that fills the array has no terminating zero.
        const QString name = text::fromDevice(t.UserName, sizeof t.UserName);
        return name.isEmpty() ? EmptyValueText : name;
    }
    case BulkField::Id:
        return QString::number(t.Id);
    default:
        // Only the address fields get here. They are read from bs whatever the device's kind, so a
        // terminal must not be asked for them.
        return text::ipv4ToText(d.bs.*addressMember(field));
    }
}

QString valueText(BulkField field, const BulkValue& value) {
    SelectedDevice d;
    // The kind has to suit the field, so that applyChange writes to the same record that valueText
    // then reads.
    d.kind = isAddress(field) ? DeviceKind::BaseStation : DeviceKind::Handset;
    applyChange({field, value}, d);
    return valueText(field, d);
}

// Compares what the operator would read, not the bytes: table lists 5, 0, 7 and 5, 7, 0 both read
// "5,7" and count as the same. For a password the result says only whether the devices agree.
QString commonValueText(BulkField field, std::span<const SelectedDevice> selection) {
    if (selection.empty())
        return {};
    const QString first = valueText(field, selection.front());
    for (const SelectedDevice& d : selection.subspan(1))
        if (valueText(field, d) != first)
            return i18n::translated("qelvo::bulk", DiffersText);
    return isPassword(field) ? i18n::translated("qelvo::bulk", SameText) : first;
}

QString changeText(const SelectedDevice& device, const BulkChange& change) {
    const QString before = valueText(change.field, device);
    // Reading the new value back from a changed copy shows it as this device's record would hold
    // it, for instance after a name was cut to the array's size.
    SelectedDevice written = device;
    applyChange(change, written);
    const QString after = valueText(change.field, written);
    if (isPassword(change.field))
        return before == after ? QCoreApplication::translate("qelvo::bulk", "不变")
                               : i18n::translated("qelvo::bulk", PasswordChangedText);
    return before + QStringLiteral(" -> ") + after;
}

// Channel and CommPassword go to the record of the device's kind; the other fields have a fixed
// record and the kind is not checked. Callers therefore choose fields that suit the device, as
// sharedFields does. Nothing is checked against a range here either.
void applyChange(const BulkChange& change, SelectedDevice& d) {
    const BulkValue& v = change.value;
    TerminalCfg& t = d.terminal;
    switch (change.field) {
    case BulkField::Channel:
        // A terminal keeps the channel in 8 bits, so a number above 255 would be cut by the cast.
        if (isTerminal(d))
            t.Channel = static_cast<uint8_t>(v.number);
        else
            d.bs.Channel = v.number;
        return;
    case BulkField::CommPassword:
        if (isTerminal(d))
            t.CommPassword = v.number;
        else
            d.bs.CommPassword = v.number;
        return;
    case BulkField::RoamMode:
        t.RoamMode = static_cast<uint8_t>(v.number);
        return;
    case BulkField::RoamList:
        std::memcpy(t.RoamList, v.roam.data(), sizeof t.RoamList);
        return;
    case BulkField::PriorityTables:
    case BulkField::SecondaryTables:
        // The size of PriorityTables serves for both lists, since tablesOf compiles only while the
        // two arrays have the same type and length.
        std::memcpy(*tablesOf(change.field, t), v.tables.data(), sizeof t.PriorityTables);
        return;
    case BulkField::UserName:
        // Clearing first removes the tail of a longer old name, which would otherwise show behind
        // a shorter new one.
        std::memset(t.UserName, 0, sizeof t.UserName);
        std::memcpy(t.UserName, v.name.constData(),
                    std::min(static_cast<size_t>(v.name.size()), sizeof t.UserName));
        return;
    case BulkField::Id:
        t.Id = v.number;
        return;
    default:
        d.bs.*addressMember(change.field) = v.number;
        return;
    }
}

std::vector<WriteTarget> targetsFor(std::span<const SelectedDevice> selection,
                                    std::span<const BulkChange> changes) {
    std::vector<WriteTarget> targets;
    targets.reserve(selection.size());
    // Taken by value on purpose: the changes go into this copy and the selection stays as it was.
    // They are applied in order, so of two changes to one field the later wins.
    for (SelectedDevice d : selection) {
        for (const BulkChange& c : changes)
            applyChange(c, d);
        targets.push_back({d.kind, d.serial, d.terminal, d.bs});
    }
    return targets;
}

// changes[i] belongs to selection[i], so both must be in the same order. A device past the end of
// changes still gets a target, with its record unaltered.
std::vector<WriteTarget> targetsFor(std::span<const SelectedDevice> selection, const DeviceChanges& changes) {
    std::vector<WriteTarget> targets;
    targets.reserve(selection.size());
    for (size_t i = 0; i < selection.size(); ++i) {
        SelectedDevice d = selection[i];
        if (i < changes.size())
            for (const BulkChange& c : changes[i])
                applyChange(c, d);
        targets.push_back({d.kind, d.serial, d.terminal, d.bs});
    }
    return targets;
}

// No device is given, so only the new values can be shown; changeText is the one that sets old
// against new.
QString describeChanges(std::span<const BulkChange> changes) {
    QStringList lines;
    for (const BulkChange& c : changes)
        lines << (isPassword(c.field)
                      ? fieldName(c.field) + QStringLiteral(": ") +
                            i18n::translated("qelvo::bulk", PasswordChangedText)
                      : fieldName(c.field) + QStringLiteral(" -> ") + valueText(c.field, c.value));
    return lines.join(u'\n');
}

Parsed parseChannel(const QString& text) {
    return integerIn(text, ranges::ChannelMin, ranges::ChannelMax,
                     QCoreApplication::translate("qelvo::bulk", "频道须为 %1 到 %2 之间的整数。")
                         .arg(ranges::ChannelMin)
                         .arg(ranges::ChannelMax));
}

Parsed parsePassword(const QString& text) {
    return integerIn(text, ranges::CommPasswordMin, ranges::CommPasswordMax,
                     QCoreApplication::translate("qelvo::bulk", "通讯密码须为 %1 到 %2 之间的整数。")
                         .arg(ranges::CommPasswordMin)
                         .arg(ranges::CommPasswordMax));
}

Parsed parseRoamList(const QString& text) {
    const QString error =
        QCoreApplication::translate("qelvo::bulk", "漫游列表最多 %1 个值，每个值须为 %2 到 %3 之间的整数。")
            .arg(TERMINAL_ROAM_LIST_SIZE)
            .arg(ranges::RoamValueMin)
            .arg(ranges::RoamValueMax);
    const auto values = numbers(text);
    // Too many values are refused before the loop writes into roam, which keeps i inside the
    // array. Blank text passes as a list without values.
    if (!values || values->size() > TERMINAL_ROAM_LIST_SIZE)
        return refused(error);
    BulkValue value;
    for (size_t i = 0; i < values->size(); ++i) {
        const long long v = (*values)[i];
        if (v < ranges::RoamValueMin || v > ranges::RoamValueMax)
            return refused(error);
        value.roam[i] = static_cast<uint8_t>(v);
    }
    return {value, {}};
}

Parsed parseServedTables(const QString& text, bool serveAll, BulkField field) {
    // Beside the marker a list holds one table fewer, as in the handset dialog.
    const int room = serveAll ? ServedTableSlots - 1 : ServedTableSlots;
    const QString error =
        QCoreApplication::translate("qelvo::bulk", "%1最多 %2 个桌台号，每个须为 1 到 %3 之间的整数。")
            .arg(fieldName(field))
            .arg(room)
            .arg(MaxTableNumber);
    const auto values = numbers(text);
    if (!values || static_cast<int>(values->size()) > room)
        return refused(error);
    std::array<int32_t, ServedTableSlots> slotValues{};
    for (size_t i = 0; i < values->size(); ++i) {
        const long long v = (*values)[i];
        // 0 and the marker have meanings of their own in a slot, so neither may be typed as a
        // table. The clamp keeps a huge number out of range when it is narrowed to int: 4294967301
        // becomes 65536, where a plain cast would make it table 5.
        if (v == 0 || v == SERVE_ALL_TABLES ||
            isServedSlotOutOfRange(static_cast<int>(std::clamp(v, -1LL, 65536LL))))
            return refused(error);
        slotValues[i] = static_cast<int32_t>(v);
    }
    // The typed numbers fill slots 0 to room - 1, which beside the marker leaves the last slot
    // free. MarkerSlot has to be that slot, or the marker would overwrite a number of a full list.
    if (serveAll)
        slotValues[MarkerSlot] = SERVE_ALL_TABLES;
    BulkValue value;
    if (!StoreServedTables(slotValues, value.tables))
        return refused(error);
    return {value, {}};
}

// groups is a set of Copy flags combined with |. The values are copied raw and skip the parse
// functions' checks, so whatever the source holds is carried over. The source has to be a device
// whose terminal record is filled.
std::vector<BulkChange> copyChanges(const SelectedDevice& source, unsigned groups) {
    const TerminalCfg& t = source.terminal;
    std::vector<BulkChange> changes;
    if (groups & CopyRoaming) {
        BulkValue mode;
        mode.number = t.RoamMode;
        BulkValue list;
        std::memcpy(list.roam.data(), t.RoamList, sizeof t.RoamList);
        changes.push_back({BulkField::RoamMode, mode});
        changes.push_back({BulkField::RoamList, list});
    }
    // entries is a reference to an array, so sizeof gives the whole list; as a plain parameter it
    // would be a pointer and only its first bytes would be copied.
    const auto tables = [&](BulkField field, const uint16_t(&entries)[TERMINAL_TABLE_LIST_SIZE]) {
        BulkValue v;
        std::memcpy(v.tables.data(), entries, sizeof entries);
        changes.push_back({field, v});
    };
    if (groups & CopyPriorityTables)
        tables(BulkField::PriorityTables, t.PriorityTables);
    if (groups & CopySecondaryTables)
        tables(BulkField::SecondaryTables, t.SecondaryTables);
    return changes;
}

// Collects what the old device's record can hand over, then keeps only the changes that alter the
// replacement. The ID is not among them, so the replacement keeps its own.
std::vector<BulkChange> oldDeviceChanges(const SelectedDevice& old, const SelectedDevice& replacement) {
    const TerminalCfg& t = old.terminal;
    std::vector<BulkChange> all;
    BulkValue name;
    // The name is taken as device bytes up to the first zero, or the whole array when there is
    // none, so it does not pass through a character conversion.
    name.name = QByteArray(t.UserName, static_cast<qsizetype>(strnlen(t.UserName, sizeof t.UserName)));
    all.push_back({BulkField::UserName, name});
    BulkValue channel;
    channel.number = t.Channel;
    all.push_back({BulkField::Channel, channel});
    BulkValue password;
    password.number = t.CommPassword;
    all.push_back({BulkField::CommPassword, password});
    // The replacement's kind decides, since it is the one written to: roaming and table lists go
    // only to a handset.
    if (replacement.kind == DeviceKind::Handset) {
        std::vector<BulkChange> handset =
            copyChanges(old, CopyRoaming | CopyPriorityTables | CopySecondaryTables);
        all.insert(all.end(), handset.begin(), handset.end());
    }
    // Compared as the record holds them, so a password that differs is found without showing it.
    std::vector<BulkChange> changes;
    for (const BulkChange& c : all) {
        // A fresh copy for each change, so that one difference does not make the changes after it
        // look different too. Only the terminal record is compared, which requires the replacement
        // to be a terminal: on a base station the channel and password would land in bs and be
        // dropped from the result.
        SelectedDevice written = replacement;
        applyChange(c, written);
        if (std::memcmp(&written.terminal, &replacement.terminal, sizeof written.terminal) != 0)
            changes.push_back(c);
    }
    return changes;
}

QString deviceText(const SelectedDevice& d) {
    const QString serial = text::serialToScreen(d.serial);
    if (!isTerminal(d))
        return serial;
    const QString name = text::fromDevice(d.terminal.UserName, sizeof d.terminal.UserName);
    if (name.isEmpty())
        return QStringLiteral("%1 (ID %2)").arg(serial).arg(d.terminal.Id);
    // The name goes in last, so a "%1" inside it is not taken for a place to fill.
    return QStringLiteral("%1 (ID %2, %3)").arg(serial).arg(d.terminal.Id).arg(name);
}

// Both records are compared because the field and the kind decide which one a change lands in. The
// test is on bytes, so moving a table to another slot counts as a change even where valueText
// reads the same before and after.
bool changesRecord(const SelectedDevice& device, const BulkChange& change) {
    SelectedDevice written = device;
    applyChange(change, written);
    return std::memcmp(&written.terminal, &device.terminal, sizeof written.terminal) != 0 ||
           std::memcmp(&written.bs, &device.bs, sizeof written.bs) != 0;
}

} // namespace qelvo::venue
