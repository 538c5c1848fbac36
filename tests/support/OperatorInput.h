#pragma once

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include <initializer_list>

namespace qelvo::test {

/** How a person puts text into a field. */
enum class Entry {
    Type,  // cleared with the keyboard, then typed key by key
    Ime,   // cleared, then committed by an input method, as Chinese text and full-width digits arrive
    Paste, // everything selected, then pasted from the clipboard with Ctrl+V
};

/** Puts text into edit the way a person does it, through the widget's own key and input handling. */
inline void enter(QLineEdit* edit, Entry how, const QString& text) {
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    if (how == Entry::Paste) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        return;
    }
    QTest::keyClick(edit, Qt::Key_Delete);
    if (how == Entry::Type) {
        QTest::keyClicks(edit, text);
        return;
    }
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
}

/** One row of a dialog's table of operator input: what goes into which field, and what follows. */
struct InputCase {
    const char* field;
    Entry how;
    const char* input;
    const char* shown;   // the field's text afterwards
    bool red;            // painted out of range
    bool prompted;       // "设置" brings up the integer prompt
    const char* written; // the field as written; empty: nothing is written
};

/** The columns field, how, input, shown, red, prompted and written, and a row per case. */
inline void addInputCases(std::initializer_list<InputCase> cases) {
    QTest::addColumn<QString>("field");
    QTest::addColumn<Entry>("how");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("red");
    QTest::addColumn<bool>("prompted");
    QTest::addColumn<QString>("written");
    for (const InputCase& c : cases)
        QTest::addRow("%s %s", c.field, c.input)
            << QString::fromUtf8(c.field) << c.how << QString::fromUtf8(c.input) << QString::fromUtf8(c.shown)
            << c.red << c.prompted << QString::fromUtf8(c.written);
}

} // namespace qelvo::test

Q_DECLARE_METATYPE(qelvo::test::Entry)
