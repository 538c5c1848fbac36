#include "terminal/TerminalFields.h"

#include "device/TextRules.h"
#include "device/api/InstallationRanges.h"
#include "ui/PromptBox.h"
#include "ui/RangeColour.h"

#include <QCoreApplication>
#include <QLineEdit>

#include <cstring>

namespace qelvo {

QString idTakenText(uint32_t id, const ListedTerminal& holder) {
    // The full-width brackets set themselves apart; a bare serial needs a space before the text.
    const QString terminal =
        holder.userName.isEmpty()
            ? QCoreApplication::translate("qelvo::TerminalFields", "%1 ", "a terminal without a name")
                  .arg(holder.serial)
            : QCoreApplication::translate("qelvo::TerminalFields", "%1（%2）")
                  .arg(holder.serial, holder.userName);
    // Both arguments go into one arg() call, which replaces the markers in a single pass. Chained
    // calls would also replace a "%2" that happened to stand in a terminal's name.
    return QCoreApplication::translate("qelvo::TerminalFields", "ID %1 已被终端 %2使用，请换一个 ID。")
        .arg(QString::number(id), terminal);
}

TerminalFields::TerminalFields(const TerminalEdits& edits, const TerminalFieldRules& rules)
    : m_edits(edits), m_rules(rules) {
    using ui::TypingLimit;
    TypingLimit::install(m_edits.id, IdMaxLength, m_rules.numbers);
    TypingLimit::install(m_edits.userName, UserNameMaxLength, TypingLimit::Characters::DeviceText);
    TypingLimit::install(m_edits.channel, ChannelMaxLength, m_rules.numbers);
    TypingLimit::install(m_edits.password, m_rules.passwordMaxLength, m_rules.numbers);
    ui::colourOutsideRange(m_edits.id, m_rules.idMin, m_rules.idMax);
    ui::colourOutsideRange(m_edits.channel, ranges::ChannelMin, ranges::ChannelMax);
    ui::colourOutsideRange(m_edits.password, ranges::CommPasswordMin, ranges::CommPasswordMax);
}

void TerminalFields::load(const TerminalCfg& record) {
    // An ID above the int range turns negative here: 4294967295 becomes -1, which store() refuses
    // for any idMin of 0 or more.
    id = static_cast<int>(record.Id);
    userName = text::fromDevice(record.UserName, sizeof record.UserName);
    channel = record.Channel;
    password = static_cast<int>(record.CommPassword);
    m_loadedName = userName;
    std::memcpy(m_loadedNameBytes, record.UserName, sizeof m_loadedNameBytes);

    // Shown as the unsigned numbers the terminal holds; a value out of range is painted red.
    using ui::TypingLimit;
    TypingLimit::showLoaded(m_edits.id, QString::number(record.Id));
    TypingLimit::showLoaded(m_edits.userName, userName);
    TypingLimit::showLoaded(m_edits.channel, QString::number(record.Channel));
    TypingLimit::showLoaded(m_edits.password, QString::number(record.CommPassword));
}

bool TerminalFields::store(TerminalCfg& record) const {
    // A refusal can leave the record partly changed. With a good ID and a bad channel, the new ID
    // and name are already in it, while channel and password keep their old values.
    if (id < m_rules.idMin || id > m_rules.idMax)
        return false;
    record.Id = static_cast<uint32_t>(id);
    // Compares text, so a name changed and typed back counts as untouched. Before the first load()
    // both names are empty and the zeroed buffer is written.
    if (userName == m_loadedName)
        std::memcpy(record.UserName, m_loadedNameBytes, sizeof record.UserName);
    else
        text::copyToDevice(record.UserName, sizeof record.UserName, userName);
    if (channel < ranges::ChannelMin || channel > ranges::ChannelMax)
        return false;
    // The range check has to come before this cast to one byte, which would turn 316 into 60.
    record.Channel = static_cast<uint8_t>(channel);
    if (password < ranges::CommPasswordMin || password > ranges::CommPasswordMax)
        return false;
    record.CommPassword = static_cast<uint32_t>(password);
    return true;
}

bool TerminalFields::idIsFree(QWidget* owner, const IdHolderLookup& lookup,
                              const QByteArray& ownSerial) const {
    // An empty lookup means there is no list to ask, and the ID passes.
    if (!lookup)
        return true;
    const std::optional<ListedTerminal> holder = lookup(static_cast<uint32_t>(id), ownSerial);
    if (!holder)
        return true;
    ui::prompt(owner, idTakenText(static_cast<uint32_t>(id), *holder));
    return false;
}

} // namespace qelvo
