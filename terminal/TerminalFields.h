#pragma once

#include "device/api/records.h"
#include "ui/FieldLimits.h"
#include "ui/TypingLimit.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

namespace qelvo {

/** Another listed terminal, as the terminal page shows it. */
struct ListedTerminal {
    QString serial;
    QString userName;
};

/**
 * Which other listed terminal holds an ID: given the ID and the serial bytes of the terminal being
 * edited, the first listed terminal with another serial and that ID, if any.
 */
using IdHolderLookup = std::function<std::optional<ListedTerminal>(uint32_t id, const QByteArray& ownSerial)>;

/** "ID 2 已被终端 <serial>（<name>）使用，请换一个 ID。" */
QString idTakenText(uint32_t id, const ListedTerminal& holder);

/** The edits of the four settings both terminal dialogs share, and how they take input. */
struct TerminalEdits {
    QLineEdit* id;
    QLineEdit* userName;
    QLineEdit* channel;
    QLineEdit* password;
};
struct TerminalFieldRules {
    int idMin;
    int idMax;
    int passwordMaxLength;
    ui::TypingLimit::Characters numbers; // what the three numeric fields take
};

/**
 * The ID, user name, channel and password of a terminal dialog: the typing limits and range
 * colouring of their edits, the values the form last read, and the checks that put them into the
 * record. A user name left as it was loaded goes back as the bytes the terminal sent, even those
 * the device character set cannot show.
 */
class TerminalFields {
public:
    static constexpr int IdMaxLength = ui::limits::TerminalIdChars;
    static constexpr int UserNameMaxLength = ui::limits::UserNameChars;
    static constexpr int ChannelMaxLength = ui::limits::ChannelChars;

    TerminalFields(const TerminalEdits& edits, const TerminalFieldRules& rules);

    /** Takes the four values from the record and shows them whole (the limits bind typing only). */
    void load(const TerminalCfg& record);

    /**
     * Checks the values in form order (ID, channel, password) and copies each accepted one, and the
     * name, into record. False at the first value out of range: the refusal is silent, the field's
     * red text being its only sign.
     */
    bool store(TerminalCfg& record) const;

    /**
     * True when no other listed terminal holds the ID; otherwise tells the operator which one does,
     * in a box owned by owner, and returns false.
     */
    bool idIsFree(QWidget* owner, const IdHolderLookup& lookup, const QByteArray& ownSerial) const;

    // What the form last read; the dialog's form reader reads into these, in its own order.
    int id = 0;
    QString userName;
    int channel = 0;
    int password = 0;

private:
    TerminalEdits m_edits;
    TerminalFieldRules m_rules;
    QString m_loadedName;
    char m_loadedNameBytes[TERMINAL_USER_NAME_SIZE] = {};
};

} // namespace qelvo
