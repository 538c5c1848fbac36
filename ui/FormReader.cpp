/*
 * Reads line edits into variables as a chain of calls that share one success flag. Once fail() has
 * cleared it, later calls leave their members alone, so the operator gets one prompt, for the
 * first bad field.
 */
#include "ui/FormReader.h"

#include "device/TextRules.h"
#include "device/Translated.h"
#include "ui/PromptBox.h"

#include <QLineEdit>

namespace qelvo::ui {

QString rangePrompt(int min, int max) {
    return QCoreApplication::translate("qelvo::ui", "请输入一个介于 %1 和 %2 之间的整数。").arg(min).arg(max);
}

FormReader& FormReader::integer(QLineEdit* edit, int& member) {
    if (!m_ok)
        return *this;
    int value = 0;
    if (!text::parseStrict(edit->text(), &value)) {
        fail(edit, i18n::translated("qelvo::ui", IntegerPrompt));
        return *this;
    }
    member = value;
    return *this;
}

FormReader& FormReader::integer(QLineEdit* edit, int& member, int min, int max) {
    integer(edit, member);
    // m_ok is also false when an earlier field failed; testing it keeps a second prompt from
    // appearing about a member this call did not read.
    if (m_ok && (member < min || member > max))
        fail(edit, rangePrompt(min, max));
    return *this;
}

FormReader& FormReader::text(QLineEdit* edit, QString& member) {
    if (m_ok)
        member = edit->text();
    return *this;
}

void FormReader::fail(QLineEdit* edit, const QString& message) {
    m_ok = false;
    prompt(m_owner, message);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

} // namespace qelvo::ui
