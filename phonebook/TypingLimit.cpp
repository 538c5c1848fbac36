/*
 * Validates a line edit against an allowance that follows its text: the larger of the limit and
 * the current length. With limit 10 and 14 characters, 14 pass; once shortened to 12, a 13th is
 * refused.
 */
#include "TypingLimit.h"

#include <QLineEdit>

#include <algorithm>

namespace qelvo {

TypingLimit::TypingLimit(QLineEdit* edit, int limit)
    : QValidator(edit), m_limit(limit), m_allowance(std::max(limit, static_cast<int>(edit->text().size()))) {
    connect(edit, &QLineEdit::textChanged, this, &TypingLimit::follow);
}

TypingLimit* TypingLimit::install(QLineEdit* edit, int limit) {
    auto* validator = new TypingLimit(edit, limit);
    edit->setValidator(validator);
    return validator;
}

QValidator::State TypingLimit::validate(QString& input, int&) const {
    return input.size() <= m_allowance ? Acceptable : Invalid;
}

void TypingLimit::follow(const QString& text) {
    m_allowance = std::max(m_limit, static_cast<int>(text.size()));
}

} // namespace qelvo
