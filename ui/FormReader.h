#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace qelvo::ui {

/** The prompt shown when a field bound to an integer does not hold one (the Chinese source text). */
inline const QString IntegerPrompt = QStringLiteral(QT_TRANSLATE_NOOP("qelvo::ui", "请输入一个整数。"));
/** The prompt shown when a range-checked field is outside its bounds. */
QString rangePrompt(int min, int max);

/**
 * Reads form fields into members in order, the way a dialog's data exchange does. The first field
 * that fails shows its prompt, takes the focus and stops the read: that member and every member read
 * after it keep their values, and ok() turns false. Handlers stop when ok() is false, so a form that
 * could not be read is never written.
 */
class FormReader {
public:
    explicit FormReader(QWidget* owner) : m_owner(owner) {}

    /**
     * Text bound to an integer; anything that is not a decimal integer fails with IntegerPrompt. A
     * number beyond the int range is a number out of every range (text::parseStrict).
     */
    FormReader& integer(QLineEdit* edit, int& member);
    /** As integer(), then a range check: an out-of-range number is stored, then fails with rangePrompt. */
    FormReader& integer(QLineEdit* edit, int& member, int min, int max);
    /** Plain text; never fails. */
    FormReader& text(QLineEdit* edit, QString& member);

    bool ok() const { return m_ok; }

private:
    void fail(QLineEdit* edit, const QString& message);

    QWidget* m_owner;
    bool m_ok = true;
};

} // namespace qelvo::ui
