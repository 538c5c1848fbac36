#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

namespace qelvo::ui {

/**
 * Limits what the operator can put into a field to limit characters without cutting text that a
 * record put there: such text is shown whole and can be shortened, but not lengthened again.
 * (QLineEdit::setMaxLength would cut the loaded text, and the cut text would then be written.)
 *
 * A paste or drop that does not fit is cut to the room left, at a character boundary, instead of
 * being refused whole. With Characters::Digits anything but 0-9 is refused; with
 * Characters::DeviceText a character that the device character set cannot hold (an emoji in GBK)
 * is left out of what is typed or pasted, so it never reaches a record as '?'.
 */
class TypingLimit final : public QValidator {
    Q_OBJECT
public:
    enum class Characters { Any, Digits, DeviceText };

    /** Installs the limit on edit, which owns it, in place of any validator it had. */
    static TypingLimit* install(QLineEdit* edit, int limit, Characters characters = Characters::Any);
    /** The limit installed on edit, or nullptr. */
    static TypingLimit* of(const QLineEdit* edit);

    /** Puts a record's text into edit whole, whatever its length or characters. */
    static void showLoaded(QLineEdit* edit, const QString& text);

    int limit() const { return m_limit; }

    State validate(QString& input, int& pos) const override;

private:
    TypingLimit(QLineEdit* edit, int limit, Characters characters);

    int m_limit;
    Characters m_characters;
    QString m_current; // the text as it stood before the change being validated
    bool m_loading = false;
};

} // namespace qelvo::ui
