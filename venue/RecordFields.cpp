/*
 * Describes the members of the terminal and base-station records as tables of fields, so that
 * other code can show, compare and copy a record member by member without naming the members. Each
 * table entry joins a label, a password flag and three small functions made by one macro. The
 * tables are built on first use, then shared by reference for the rest of the process. Labels stay
 * untranslated in them and pass through fieldName when shown.
 */
#include "venue/RecordFields.h"

#include "device/TextRules.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstring>

namespace qelvo::venue::fields {

namespace {

// The context must match the one in the QT_TRANSLATE_NOOP marks below, or the lookup finds no
// translation and returns the source text.
QString tr(const char* text) {
    return QCoreApplication::translate("qelvo::undo", text);
}

// An empty name reads as the journal and the previews write it.
QString nameText(const TerminalCfg& r) {
    const QString name = text::fromDevice(r.UserName, sizeof r.UserName);
    return name.isEmpty() ? QStringLiteral("-") : name;
}

// Trimming removes zeros only from the end: 3, 0, 5, 0, 0 gives "3,0,5", and a list of nothing but
// zeros gives "-". Without trimming every slot is shown, so the position of each value stays
// visible.
template <typename T, std::size_t N> QString listText(const T (&values)[N], bool trimZeros) {
    std::size_t n = N;
    while (trimZeros && n > 0 && values[n - 1] == 0)
        --n;
    QStringList parts;
    for (std::size_t i = 0; i < n; ++i)
        parts << QString::number(values[i]);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(u',');
}

// Only marked for translation here; tr looks the text up at each use, so a language loaded later
// still takes effect.
const char* const kOn = QT_TRANSLATE_NOOP("qelvo::undo", "开");
const char* const kOff = QT_TRANSLATE_NOOP("qelvo::undo", "关");

} // namespace

// Builds one Field from a member name. Comparing and copying work on the raw bytes of the whole
// member, arrays included, so two names that read alike but differ after their NUL count as
// different. textOf is an expression that sees the record as r; password fields ignore it, hence
// maybe_unused.
#define QELVO_FIELD(Record, name, password, member, textOf)                                                  \
    Field<Record> {                                                                                          \
        name, password, []([[maybe_unused]] const Record& r) { return textOf; },                             \
            [](const Record& a, const Record& b) {                                                           \
                return std::memcmp(&a.member, &b.member, sizeof a.member) == 0;                              \
            },                                                                                               \
            [](Record& to, const Record& from) { std::memcpy(&to.member, &from.member, sizeof to.member); }  \
    }

// Password fields give an empty text, so their value does not reach a display through this table;
// comparing and copying still use the real bytes. RoamList is shown with its zeros, while the
// table lists drop the unused slots at their end.
const std::vector<Field<TerminalCfg>>& terminalFields() {
    static const std::vector<Field<TerminalCfg>> fields = {
        QELVO_FIELD(TerminalCfg, QT_TRANSLATE_NOOP("qelvo::undo", "ID"), false, Id, QString::number(r.Id)),
        QELVO_FIELD(TerminalCfg, QT_TRANSLATE_NOOP("qelvo::undo", "用户名"), false, UserName, nameText(r)),
        QELVO_FIELD(TerminalCfg, QT_TRANSLATE_NOOP("qelvo::undo", "频道"), false, Channel,
                    QString::number(r.Channel)),
        QELVO_FIELD(TerminalCfg, QT_TRANSLATE_NOOP("qelvo::undo", "通讯密码"), true, CommPassword, QString()),
        QELVO_FIELD(TerminalCfg, QT_TRANSLATE_NOOP("qelvo::undo", "漫游模式"), false, RoamMode,
                    r.RoamMode ? tr(kOn) : tr(kOff)),
        QELVO_FIELD(TerminalCfg, QT_TRANSLATE_NOOP("qelvo::undo", "漫游列表"), false, RoamList,
                    listText(r.RoamList, false)),
        QELVO_FIELD(TerminalCfg, QT_TRANSLATE_NOOP("qelvo::undo", "优先服务桌台列表"), false, PriorityTables,
                    listText(r.PriorityTables, true)),
        QELVO_FIELD(TerminalCfg, QT_TRANSLATE_NOOP("qelvo::undo", "次优服务桌台列表"), false, SecondaryTables,
                    listText(r.SecondaryTables, true)),
    };
    return fields;
}

// The four-byte order of an address is left to ipv4ToText; comparing and copying take the stored
// bytes as they are.
const std::vector<Field<BsCfg>>& bsFields() {
    static const std::vector<Field<BsCfg>> fields = {
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "频道"), false, Channel,
                    QString::number(r.Channel)),
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "通讯密码"), true, CommPassword, QString()),
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "区域密码"), true, AreaPassword, QString()),
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "IP地址"), false, IpAddress,
                    text::ipv4ToText(r.IpAddress)),
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "子网掩码"), false, SubnetMask,
                    text::ipv4ToText(r.SubnetMask)),
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "网关地址"), false, Gateway,
                    text::ipv4ToText(r.Gateway)),
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "代理服务器1"), false, Proxy1,
                    text::ipv4ToText(r.Proxy1)),
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "代理服务器2"), false, Proxy2,
                    text::ipv4ToText(r.Proxy2)),
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "代理服务器3"), false, Proxy3,
                    text::ipv4ToText(r.Proxy3)),
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "服务器地址"), false, ServerAddress,
                    text::ipv4ToText(r.ServerAddress)),
    };
    return fields;
}

// Kept apart from terminalFields, so code that copies a record through that table leaves
// PhoneBookCrc untouched.
const std::vector<Field<TerminalCfg>>& terminalReportFields() {
    static const std::vector<Field<TerminalCfg>> fields = {
        QELVO_FIELD(TerminalCfg, QT_TRANSLATE_NOOP("qelvo::undo", "通讯录校验码"), false, PhoneBookCrc,
                    listText(r.PhoneBookCrc, false)),
    };
    return fields;
}

// Version is likewise absent from bsFields, so copying through that table does not carry it over.
const std::vector<Field<BsCfg>>& bsReportFields() {
    static const std::vector<Field<BsCfg>> fields = {
        QELVO_FIELD(BsCfg, QT_TRANSLATE_NOOP("qelvo::undo", "固件版本"), false, Version,
                    QString::number(r.Version)),
    };
    return fields;
}

#undef QELVO_FIELD

// Expects the untranslated label held in a Field, since that text is the lookup key.
QString fieldName(const char* name) {
    return tr(name);
}

} // namespace qelvo::venue::fields
