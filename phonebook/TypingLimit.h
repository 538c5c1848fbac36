#pragma once

#include <QValidator>

class QLineEdit;

namespace qelvo {

/**
 * Limits what can be typed into a field to limit characters without cutting text that was put
 * there longer: such text is shown whole and can be shortened, but not lengthened again.
 * (QLineEdit::setMaxLength would cut the text it already holds.)
 */
class TypingLimit final : public QValidator {
    Q_OBJECT
public:
    /** Installs the limit on edit, which owns it. */
    static TypingLimit* install(QLineEdit* edit, int limit);

    State validate(QString& input, int& pos) const override;

private:
    TypingLimit(QLineEdit* edit, int limit);
    void follow(const QString& text);

    int m_limit;
    int m_allowance;
};

} // namespace qelvo
