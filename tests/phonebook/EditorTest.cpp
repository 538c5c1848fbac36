/*
 * Exercises the dialog that edits one phone book entry, using real widgets over a fake device.
 * Pressing "设置" reads the ID and the name, then either stores the entry as one group of database
 * calls and closes, shows a prompt because the ID is no integer, or refuses silently because the
 * ID lies outside 1 to 999. The tests set or type into the fields, press the button, and then
 * compare the prompts, the device's calls and entries, and whether the editor is still visible.
 */
#include "device/TextRules.h"
#include "phonebook/CAddPhoneBook.h"
#include "phonebook/PhoneBook.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/OperatorInput.h"
#include "tests/support/PromptRecorder.h"
#include "ui/FormReader.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using qelvo::test::FakeKvDevice;

namespace {

// Looks the field up by object name and gives null if no such child exists; the callers use the
// result without a check, so renaming the widget means changing this too.
QLineEdit* idEdit(CAddPhoneBook& editor) {
    return editor.findChild<QLineEdit*>("idEdit");
}
QLineEdit* nameEdit(CAddPhoneBook& editor) {
    return editor.findChild<QLineEdit*>("userNameEdit");
}
QPushButton* setButton(CAddPhoneBook& editor) {
    return editor.findChild<QPushButton*>("setButton");
}

// Presses "设置" and lets the editor's own close request arrive.
void pressSet(CAddPhoneBook& editor) {
    setButton(editor)->click();
    // The close is still queued when click() returns, so a check of isVisible() without this line
    // would find the editor open after a successful store.
    QCoreApplication::sendPostedEvents();
}

} // namespace

// Each test builds its own device, book and editor. The editor holds on to the book and the book
// to the device, so they are declared in that order and destroyed in reverse.
class EditorTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheEntryItWasOpenedFor() {
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        CAddPhoneBook fresh(book);
        QCOMPARE(fresh.windowTitle(), QStringLiteral("通讯录编辑"));
        QCOMPARE(fresh.findChild<QLabel*>("idLabel")->text(), QStringLiteral("ID:"));
        QCOMPARE(fresh.findChild<QLabel*>("userNameLabel")->text(), QStringLiteral("用户名:"));
        QCOMPARE(setButton(fresh)->text(), QStringLiteral("设置"));
        QVERIFY(!setButton(fresh)->isDefault() && !setButton(fresh)->autoDefault());
        // A new entry opens with ID 0, which cannot be stored, so the operator has to choose an
        // ID.
        QCOMPARE(idEdit(fresh)->text(), QStringLiteral("0"));
        QCOMPARE(nameEdit(fresh)->text(), QString());

        // The captions stand level with their fields.
        for (const auto& [label, field] :
             {std::pair{"idLabel", "idEdit"}, std::pair{"userNameLabel", "userNameEdit"}})
            QCOMPARE(fresh.findChild<QLabel*>(label)->geometry().center().y(),
                     fresh.findChild<QLineEdit*>(field)->geometry().center().y());

        // The name arrives as raw device bytes, two to a character here, and the field shows the
        // decoded text.
        CAddPhoneBook existing(book, 12, "\xD5\xC5\xC8\xFD"); // GBK 张三
        QCOMPARE(idEdit(existing)->text(), QStringLiteral("12"));
        QCOMPARE(nameEdit(existing)->text(), QStringLiteral("张三"));
    }

    void storesUnderTheIdShownOrRefusesSilently_data() {
        QTest::addColumn<QString>("idText");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QByteArray>("bytes");
        // The rows stand at the edges of the range: 1 and 999 are stored, 0 and -5 are not. An
        // empty name is a valid entry, so "stored" has a column of its own and is not read from
        // the bytes.
        QTest::newRow("lowest") << "1"
                                << "A" << true << QByteArray("A");
        QTest::newRow("highest, empty name") << "999"
                                             << "" << true << QByteArray("");
        QTest::newRow("five chinese characters") << "7" << QStringLiteral("张三李四王") << true
                                                 << QByteArray("\xD5\xC5\xC8\xFD\xC0\xEE\xCB\xC4\xCD\xF5");
        QTest::newRow("zero") << "0"
                              << "A" << false << QByteArray();
        QTest::newRow("negative") << "-5"
                                  << "A" << false << QByteArray();
    }
    void storesUnderTheIdShownOrRefusesSilently() {
        QFETCH(QString, idText);
        QFETCH(QString, name);
        QFETCH(bool, stored);
        QFETCH(QByteArray, bytes);
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        CAddPhoneBook editor(book);
        editor.show();
        idEdit(editor)->setText(idText);
        nameEdit(editor)->setText(name);
        pressSet(editor);

        // Holds for the refused rows too: 0 and -5 are integers, so the operator gets no prompt
        // and sees only that the editor stays open.
        QVERIFY(prompts.texts.isEmpty());
        const int id = idText.toInt();
        // The delete comes before the insert under the same ID, so an existing entry is replaced.
        if (stored) {
            // One group: a console stopped between the two calls cannot lose the entry.
            QCOMPARE(device.calls, QStringList({QStringLiteral("dbBeginPhoneBookUpdate"),
                                                QStringLiteral("dbDeletePhoneBook %1").arg(id),
                                                QStringLiteral("dbInsertPhoneBook %1").arg(id),
                                                QStringLiteral("dbEndPhoneBookUpdate")}));
            QCOMPARE(device.phoneBook.at(id), bytes);
            QVERIFY(!editor.isVisible());
            // The editor ends with Rejected even after storing, so its result cannot tell a caller
            // whether anything was written.
            QCOMPARE(editor.result(), int(QDialog::Rejected));
        } else {
            // The ID is checked before the update group is opened; not even the begin call may
            // appear.
            QVERIFY(device.calls.isEmpty());
            QVERIFY(editor.isVisible());
        }
    }

    void aPrefilledEntryBeyondTheLimitsIsShownWhole() {
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        // Nineteen bytes: five Chinese characters, nine letters; one byte the character set lacks.
        const QByteArray name("\xD5\xC5\xC8\xFD\xC0\xEE\xCB\xC4\xCD\xF5Table-\xFF"
                              "12");
        // Ten bytes for the five characters, six for "Table-", one for \xFF and two for "12". The
        // literal above is split after \xFF because the digits would otherwise be read as part of
        // the hex escape.
        QCOMPARE(name.size(), 19);
        CAddPhoneBook above(book, 1000, name.constData());
        above.show();
        QCOMPARE(idEdit(above)->text(), QStringLiteral("1000"));
        // The undecodable byte is shown as U+FFFD, and the name is neither cut to the limit for
        // typing nor shortened by that byte.
        QCOMPARE(nameEdit(above)->text(), QStringLiteral("张三李四王Table-\uFFFD12"));
        pressSet(above);
        QVERIFY(device.calls.isEmpty()); // refused silently: above 999
        QVERIFY(above.isVisible());

        // The ID corrected, the name goes back byte for byte.
        idEdit(above)->selectAll();
        // Typing replaces the selected 1000; without the selection the new digits would meet a
        // field that is already over its limit.
        QTest::keyClicks(idEdit(above), "77");
        pressSet(above);
        QVERIFY(prompts.texts.isEmpty());
        // The text on screen cannot give \xFF back, as U+FFFD no longer says which byte it stood
        // for. An untouched name must therefore be stored from the original bytes.
        QCOMPARE(device.phoneBook.at(77), name);
    }

    // What people type, paste and commit into the editor, through the widgets themselves.
    void badOperatorInput_data() {
        using qelvo::test::Entry;
        QTest::addColumn<QString>("field");
        QTest::addColumn<Entry>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("prompted"); // the integer prompt
        QTest::addColumn<int>("storedId");  // 0: nothing is stored
        QTest::addColumn<QString>("storedName");
        // The editor starts with ID 5 and name "A", so rows for the ID store "A" and rows for the
        // name store under 5. Both fields cut what is entered: "1000" becomes "100" and is stored
        // as 100, and a name keeps five characters whether they take one byte or two. A prompt
        // appears only when the text is no integer, as with "-" or a full-width digit; "-5" and
        // "0" are integers and are refused without one.
        const struct {
            const char* field;
            Entry how;
            const char* input;
            const char* shown;
            bool prompted;
            int storedId;
            const char* storedName;
        } rows[] = {
            {"idEdit", Entry::Type, "", "", true, 0, ""},
            {"idEdit", Entry::Type, "abc", "abc", true, 0, ""},
            {"idEdit", Entry::Type, "-5", "-5", false, 0, ""},
            {"idEdit", Entry::Type, "-", "-", true, 0, ""},
            {"idEdit", Entry::Type, "007", "007", false, 7, "A"},
            {"idEdit", Entry::Type, " 7", " 7", false, 7, "A"},
            {"idEdit", Entry::Type, "0", "0", false, 0, ""},
            {"idEdit", Entry::Type, "1000", "100", false, 100, "A"},
            {"idEdit", Entry::Paste, "12345", "123", false, 123, "A"},
            {"idEdit", Entry::Paste, "2147483648", "214", false, 214, "A"},
            {"idEdit", Entry::Ime, "１", "１", true, 0, ""},
            {"idEdit", Entry::Ime, "七", "七", true, 0, ""},
            {"userNameEdit", Entry::Paste, "前台收银员经理", "前台收银员", false, 5, "前台收银员"},
            {"userNameEdit", Entry::Type, "abcdefg", "abcde", false, 5, "abcde"},
            {"userNameEdit", Entry::Type, "", "", false, 5, ""},
            // A character the device character set cannot hold is left out, never stored as '?'.
            {"userNameEdit", Entry::Paste, "小😀王", "小王", false, 5, "小王"},
            {"userNameEdit", Entry::Ime, "小😀王", "小王", false, 5, "小王"},
        };
        // The row name is made of field and input, so a failure shows which entry caused it.
        for (const auto& r : rows)
            QTest::addRow("%s %s", r.field, r.input)
                << r.field << r.how << QString::fromUtf8(r.input) << QString::fromUtf8(r.shown) << r.prompted
                << r.storedId << QString::fromUtf8(r.storedName);
    }
    void badOperatorInput() {
        QFETCH(QString, field);
        QFETCH(qelvo::test::Entry, how);
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QFETCH(bool, prompted);
        QFETCH(int, storedId);
        QFETCH(QString, storedName);
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        CAddPhoneBook editor(book, 5, "A");
        editor.show();
        // The input goes through the widgets as an operator's would, which needs an active window
        // for the keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        QLineEdit* target = editor.findChild<QLineEdit*>(field);
        qelvo::test::enter(target, how, input);
        // Checked before the press, so a fault in what the field accepts is told apart from one in
        // what is stored.
        QCOMPARE(target->text(), shown);
        pressSet(editor);

        QCOMPARE(prompts.texts, prompted ? QStringList{qelvo::ui::IntegerPrompt} : QStringList{});
        // An ID of 0 can stand for "nothing stored" because 0 is never a valid entry.
        if (storedId == 0) {
            QVERIFY(device.phoneBook.empty());
            QVERIFY(editor.isVisible());
            return;
        }
        QCOMPARE(device.phoneBook.size(), size_t{1});
        // The device holds encoded bytes while the expected name is text, so the bytes are decoded
        // first.
        QCOMPARE(qelvo::text::fromDevice(device.phoneBook.at(storedId)), storedName);
        QVERIFY(!editor.isVisible());
    }

    void changingTheIdLeavesTheOldEntryAndReplacesTheNewOnesName() {
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        device.phoneBook = {{5, "A"}, {6, "X"}};
        CAddPhoneBook editor(book, 5, "A");
        editor.show();
        idEdit(editor)->setText("6");
        pressSet(editor);
        // Changing the ID does not move the entry: 5 stays as it was, and 6 loses its name "X" to
        // the "A" in the form.
        QCOMPARE(device.phoneBook, (std::map<int, QByteArray>{{5, "A"}, {6, "A"}}));
    }

    void aNonIntegerIdStopsThePressAndWritesNothing() {
        // Pre-filled or new: the prompt is shown and the entry is neither rewritten nor closed.
        for (int prefilled : {5, 0}) {
            qelvo::test::PromptRecorder prompts;
            FakeKvDevice device;
            qelvo::PhoneBook book(device);
            // An ID of 0 is what a new entry opens with, so the second round covers an editor that
            // has no stored entry behind it.
            CAddPhoneBook editor(book, prefilled, "A");
            editor.show();
            idEdit(editor)->setText("ab");
            pressSet(editor);
            QCOMPARE(prompts.texts, QStringList{qelvo::ui::IntegerPrompt});
            QVERIFY(device.calls.isEmpty());
            QVERIFY(editor.isVisible());
            // The failed reading leaves the editor's own ID at the value it was opened with.
            QCOMPARE(editor.id(), prefilled);
        }
    }

    void typingIsLimitedButALongerPrefilledNameIsShownWhole() {
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        CAddPhoneBook editor(book);
        editor.show();
        // The new editor shows "0", which would use up one of the three characters the field
        // accepts.
        idEdit(editor)->clear();
        QTest::keyClicks(idEdit(editor), "1234");
        QCOMPARE(idEdit(editor)->text(), QStringLiteral("123"));
        QTest::keyClicks(nameEdit(editor), QStringLiteral("abcdefg"));
        QCOMPARE(nameEdit(editor)->text(), QStringLiteral("abcde"));

        CAddPhoneBook longer(book, 8, "Table-Elevn");
        longer.show();
        QCOMPARE(nameEdit(longer)->text(), QStringLiteral("Table-Elevn"));
        nameEdit(longer)->setFocus();
        // Puts the cursor behind the last letter, so that the keys below add to or shorten the end
        // of the name.
        nameEdit(longer)->end(false);
        // Eleven characters are already past the limit of five, so the key is ignored; the name is
        // not cut down to fit either.
        QTest::keyClicks(nameEdit(longer), "x");
        QCOMPARE(nameEdit(longer)->text(), QStringLiteral("Table-Elevn"));
        QTest::keyClick(nameEdit(longer), Qt::Key_Backspace);
        // After the backspace ten characters remain, still over the limit, so neither letter gets
        // in. The operator can only shorten such a name until it is below five.
        QTest::keyClicks(nameEdit(longer), "xy");
        QCOMPARE(nameEdit(longer)->text(), QStringLiteral("Table-Elev"));
    }

    void enterAndEscapeCloseWithoutWriting() {
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        {
            // Enter reads the form first: an ID that is not a number keeps the editor open.
            qelvo::test::PromptRecorder prompts;
            CAddPhoneBook editor(book, 5, "A");
            editor.show();
            idEdit(editor)->setText("ab");
            QTest::keyClick(idEdit(editor), Qt::Key_Return);
            QCOMPARE(prompts.texts, QStringList{qelvo::ui::IntegerPrompt});
            QVERIFY(editor.isVisible());
        }
        // With a valid form, Enter closes the editor without storing; only the button writes. The
        // close is queued here as well, so the posted events are delivered before the check.
        CAddPhoneBook editor(book, 5, "A");
        editor.show();
        QTest::keyClick(idEdit(editor), Qt::Key_Return);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!editor.isVisible());
        QVERIFY(device.calls.isEmpty());

        CAddPhoneBook other(book, 6, "B");
        other.show();
        // Escape hides the editor at once, without posted events to deliver.
        QTest::keyClick(&other, Qt::Key_Escape);
        QVERIFY(!other.isVisible());
        QVERIFY(device.calls.isEmpty());
    }
};

QTEST_MAIN(EditorTest)
#include "EditorTest.moc"
