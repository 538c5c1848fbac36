#include "ui/TypingLimit.h"

#include "device/TextRules.h"

#include <QLineEdit>

#include <algorithm>

namespace qelvo::ui {

TypingLimit::TypingLimit(QLineEdit* edit, int limit, Characters characters)
    : QValidator(edit), m_limit(limit), m_characters(characters), m_current(edit->text()) {
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_current = text; });
}

TypingLimit* TypingLimit::install(QLineEdit* edit, int limit, Characters characters) {
    auto* validator = new TypingLimit(edit, limit, characters);
    edit->setValidator(validator);
    return validator;
}

TypingLimit* TypingLimit::of(const QLineEdit* edit) {
    return qobject_cast<TypingLimit*>(const_cast<QValidator*>(edit->validator()));
}

void TypingLimit::showLoaded(QLineEdit* edit, const QString& text) {
    TypingLimit* limit = of(edit);
    if (limit)
        limit->m_loading = true;
    edit->setText(text);
    if (limit)
        limit->m_loading = false;
}

namespace {

// Where a change put its text: input keeps prefix characters of the old text's start and suffix
// of its end, and what lies between was inserted. The text ends at the cursor, and what follows
// the cursor is the old text's end; before it stands what input shares with the old text's start.
struct Insertion {
    qsizetype prefix;
    qsizetype suffix;
};

Insertion insertionOf(const QString& current, const QString& input, int pos) {
    qsizetype suffix = input.size() - pos;
    if (suffix < 0 || suffix > current.size() || input.right(suffix) != current.right(suffix))
        suffix = 0;
    const qsizetype shorter = std::min(input.size(), current.size()) - suffix;
    qsizetype prefix = 0;
    while (prefix < shorter && input.at(prefix) == current.at(prefix))
        ++prefix;
    // A pair that changed only in its second half was replaced whole.
    if (prefix > 0 && input.at(prefix - 1).isHighSurrogate())
        --prefix;
    return {prefix, suffix};
}

} // namespace

QValidator::State TypingLimit::validate(QString& input, int& pos) const {
    if (m_loading)
        return Acceptable;
    if (m_characters == Characters::Digits &&
        !std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return Invalid;

    if (m_characters == Characters::DeviceText) {
        // Only what the change brought in is looked at: text a record put there stays as it came.
        const Insertion at = insertionOf(m_current, input, pos);
        const QString inserted = input.mid(at.prefix, input.size() - at.prefix - at.suffix);
        const QString kept = text::deviceHoldable(inserted);
        if (kept.size() != inserted.size()) {
            if (kept.isEmpty())
                return Invalid;
            input = input.left(at.prefix) + kept + input.right(at.suffix);
            pos = static_cast<int>(at.prefix + kept.size());
        }
    }

    // Text longer than the limit that was put there stays, but the field may not grow beyond it.
    const qsizetype allowance = std::max<qsizetype>(m_limit, m_current.size());
    if (input.size() <= allowance)
        return Acceptable;

    const auto [prefix, suffix] = insertionOf(m_current, input, pos);
    const qsizetype inserted = input.size() - prefix - suffix;
    qsizetype room = allowance - (input.size() - inserted);
    if (room <= 0)
        return Invalid;
    // Never keep half of a surrogate pair.
    if (input.at(prefix + room - 1).isHighSurrogate())
        --room;
    if (room <= 0)
        return Invalid;
    input = input.left(prefix + room) + input.right(suffix);
    pos = static_cast<int>(prefix + room);
    return Acceptable;
}

} // namespace qelvo::ui
