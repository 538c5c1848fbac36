/*
 * Exercises the small helpers that dialogs are built from: reading numbers out of fields,
 * colouring values outside a range, limiting typed and pasted text, prompt boxes, report lists and
 * the Enter key. Each test builds its own widgets, so what the tests share is the clipboard and
 * the device character set; the test that changes the character set puts the former one back. A
 * function whose name ends in _data supplies the rows for its namesake, which runs once per row.
 * Pastes go through the clipboard and a Ctrl+V key event, so the limit is met on the path a user
 * takes.
 */
#include "device/TextRules.h"
#include "tests/support/PromptRecorder.h"
#include "ui/DialogKeys.h"
#include "ui/FormReader.h"
#include "ui/RangeColour.h"
#include "ui/ReportList.h"
#include "ui/TypingLimit.h"

#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace qelvo;

class FormHelpersTest : public QObject {
    Q_OBJECT

private slots:
    // The calls are chained on one reader, and after the first failure the rest of the chain does
    // nothing. The start values 1, 2 and 3 differ so that an unwanted write to any target shows.
    void readsFieldsInOrderAndStopsAtTheFirstBadOne() {
        test::PromptRecorder prompts;
        QWidget form;
        QLineEdit first(&form), second(&form), third(&form);
        form.show();
        first.setText("60");
        second.setText("");
        third.setText("7");
        int a = 1, b = 2, c = 3;
        ui::FormReader reader(&form);
        reader.integer(&first, a).integer(&second, b).integer(&third, c);
        QVERIFY(!reader.ok());
        QCOMPARE(a, 60);
        QCOMPARE(b, 2); // unchanged: not an integer
        QCOMPARE(c, 3); // never read
        // One text in the whole list: the third field, skipped after the failure, added no prompt
        // of its own.
        QCOMPARE(prompts.texts, QStringList{ui::IntegerPrompt});
        // The failing field should receive the focus, but where the window system has not
        // activated the form, no widget has it; that outcome passes as well.
        QVERIFY(second.hasFocus() || QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget() == &second);
    }

    // Unlike text that is no integer, an integer outside the range does reach its target: 201
    // against 1 to 200 leaves channel at 201. A caller must look at ok() before it uses the value.
    void rangeFailureStoresTheValueThenPromptsWithTheBounds() {
        test::PromptRecorder prompts;
        QWidget form;
        QLineEdit edit(&form);
        edit.setText("201");
        int channel = 60;
        ui::FormReader reader(&form);
        reader.integer(&edit, channel, 1, 200);
        QVERIFY(!reader.ok());
        QCOMPARE(channel, 201);
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY(prompts.texts[0].contains("1") && prompts.texts[0].contains("200"));

        // A second reader reads the same field again; 200 passes, so the upper bound belongs to
        // the range.
        edit.setText("200");
        ui::FormReader again(&form);
        again.integer(&edit, channel, 1, 200);
        QVERIFY(again.ok());
        QCOMPARE(channel, 200);
    }

    // The texts are set with setText, which emits textChanged but not textEdited, so the colour
    // has to follow changes made by code too. Both ends, 55 and 111, count as inside, and 112 as
    // outside.
    void colourFollowsTyping() {
        QLineEdit edit;
        ui::colourOutsideRange(&edit, 55, 111);
        QVERIFY(ui::isPaintedOutOfRange(&edit)); // empty counts as 0
        edit.setText("55");
        QVERIFY(!ui::isPaintedOutOfRange(&edit));
        edit.setText("112");
        QVERIFY(ui::isPaintedOutOfRange(&edit));
        QCOMPARE(edit.palette().color(QPalette::Text), QColor(255, 0, 0));
        edit.setText("111");
        QVERIFY(!ui::isPaintedOutOfRange(&edit));
        // Coming back into the range has to take the red away from the palette itself, not just
        // clear the state that isPaintedOutOfRange reports.
        QVERIFY(edit.palette().color(QPalette::Text) != QColor(255, 0, 0));
    }

    // The rows run against a limit of 5, counted in QString's UTF-16 units, where the emoji takes
    // two.
    void typingLimitCutsAPasteAtACharacterBoundary_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor"); // where the paste goes; -1: over the whole text
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("digits");
        QTest::addColumn<QString>("after");
        QTest::newRow("into an empty field") << "" << 0 << "ABCDEFGHIJK" << false << "ABCDE";
        // Two letters leave room for three, so xyz goes in at the cursor and w is dropped; the B
        // behind the cursor is not pushed out.
        QTest::newRow("between letters") << "AB" << 1 << "xyzw" << false << "AxyzB";
        // Selected text counts as room: the three letters are replaced, and the full five places
        // are free for the paste.
        QTest::newRow("over the whole text") << "ABC" << -1 << "1234567" << false << "12345";
        QTest::newRow("chinese") << "" << 0 << QStringLiteral("前台收银员经理") << false
                                 << QStringLiteral("前台收银员");
        // One place is left and the emoji needs two, so it stays out whole. The x behind it would
        // fit but is dropped too: the paste is cut at that point, not searched for characters that
        // fit.
        QTest::newRow("no half of a surrogate pair")
            << "ABCD" << 4 << QStringLiteral("\U0001F600x") << false << "ABCD";
        QTest::newRow("a whole surrogate pair")
            << "ABC" << 3 << QStringLiteral("\U0001F600x") << false << QStringLiteral("ABC\U0001F600");
        QTest::newRow("full field") << "ABCDE" << 5 << "F" << false << "ABCDE";
        QTest::newRow("digits") << "1" << 1 << "234567" << true << "12345";
        // A paste with one wrong character is refused as a whole; 2a3 does not become 23.
        QTest::newRow("not digits") << "1" << 1 << "2a3" << true << "1";
        // QChar::isDigit is true for these characters as well, so a check built on it would let
        // them in. Only 0 to 9 may pass.
        QTest::newRow("full-width digits") << "" << 0 << QStringLiteral("１２３") << true << "";
    }
    void typingLimitCutsAPasteAtACharacterBoundary() {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(bool, digits);
        QFETCH(QString, after);
        QLineEdit edit;
        ui::TypingLimit::install(
            &edit, 5, digits ? ui::TypingLimit::Characters::Digits : ui::TypingLimit::Characters::Any);
        ui::TypingLimit::showLoaded(&edit, before);
        edit.show();
        edit.setFocus();
        if (cursor < 0)
            edit.selectAll();
        else
            edit.setCursorPosition(cursor);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.text(), after);
    }

    // DeviceText drops from a paste the characters that the current device character set cannot
    // encode, then applies the limit of 5 to what remains.
    void deviceTextLeavesOutWhatTheCharacterSetCannotHold_data() {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after");
        QTest::newRow("an emoji between two")
            << QByteArray("GBK") << "" << 0 << QStringLiteral("小😀王") << QStringLiteral("小王");
        QTest::newRow("nothing but an emoji")
            << QByteArray("GBK") << "AB" << 1 << QStringLiteral("😀") << "AB";
        // The order of the two steps decides the result. Dropping the emoji first leaves seven
        // characters, cut to five; cutting first would spend two of the five places on the emoji
        // and keep just three characters.
        QTest::newRow("then cut to the limit")
            << QByteArray("GBK") << "" << 0 << QStringLiteral("前😀台收银员经理")
            << QStringLiteral("前台收银员");
        // The filter looks at the pasted part alone: the replacement character that was loaded
        // survives, while the emoji beside the pasted B does not.
        QTest::newRow("loaded text stays as it came") << QByteArray("GBK") << QStringLiteral("\uFFFDA") << 2
                                                      << QStringLiteral("B😀") << QStringLiteral("\uFFFDAB");
        QTest::newRow("a character set that holds it")
            << QByteArray("UTF-8") << "" << 0 << QStringLiteral("小😀王") << QStringLiteral("小😀王");
    }
    void deviceTextLeavesOutWhatTheCharacterSetCannotHold() {
        QFETCH(QByteArray, charset);
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        const QByteArray previous = text::deviceCharset();
        QVERIFY(text::setDeviceCharset(charset));
        QLineEdit edit;
        ui::TypingLimit::install(&edit, 5, ui::TypingLimit::Characters::DeviceText);
        ui::TypingLimit::showLoaded(&edit, before);
        edit.show();
        edit.setFocus();
        edit.setCursorPosition(cursor);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        // The character set outlives the test, so it is put back before the comparison: a failing
        // QCOMPARE returns at once and would leave the changed set to the rows and tests that
        // follow.
        text::setDeviceCharset(previous);
        QCOMPARE(edit.text(), after);
    }

    // Loaded text may exceed the limit and is shown uncut. From then on an edit may not make it
    // longer: at ten characters against a limit of 5 there is no room, except for what a selection
    // gives up.
    void typingLimitShowsLoadedTextWholeAndKeepsItFromGrowing() {
        QLineEdit edit;
        ui::TypingLimit::install(&edit, 5, ui::TypingLimit::Characters::Digits);
        ui::TypingLimit::showLoaded(&edit, QStringLiteral("1234567890"));
        QCOMPARE(edit.text(), QStringLiteral("1234567890"));
        edit.show();
        edit.setFocus();
        edit.end(false);
        QTest::keyClicks(&edit, "1");
        QCOMPARE(edit.text(), QStringLiteral("1234567890"));
        QGuiApplication::clipboard()->setText("77");
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.text(), QStringLiteral("1234567890"));
        // A paste over two selected characters takes their room, and no more.
        edit.setSelection(8, 2);
        // The selection covers the last two characters, 90. Two of the three sevens replace them
        // and the third is dropped, so the length stays at ten.
        QGuiApplication::clipboard()->setText("777");
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.text(), QStringLiteral("1234567877"));
        // Shortened, it cannot grow back beyond the limit.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        // Nine characters remain after the Backspace, still above 5, so the typed 9 is refused.
        QTest::keyClicks(&edit, "9");
        QCOMPARE(edit.text(), QStringLiteral("123456787"));
        // Loaded text is shown even where typing would be refused.
        ui::TypingLimit::showLoaded(&edit, QStringLiteral("-12"));
        QCOMPARE(edit.text(), QStringLiteral("-12"));
    }

    void promptBoxesShowPlainTextWideEnoughForTheirCaption_data() {
        QTest::addColumn<int>("buttons");
        QTest::newRow("OK") << int(ui::PromptButtons::Ok);
        QTest::newRow("Yes/No") << int(ui::PromptButtons::YesNo);
    }
    void promptBoxesShowPlainTextWideEnoughForTheirCaption() {
        QFETCH(int, buttons);
        // A file name in angle brackets and a bold tag, as a path or a device's name may hold them.
        const QString text = QStringLiteral("<b>/srv/<venue>/phonebook.db</b> 无法打开");
        QWidget owner;
        owner.show();
        // What the box showed, read inside its modal loop, which is then ended whatever was seen.
        struct Seen {
            QString caption;
            // Starts as AutoText so that a box or label which was not found fails the comparison
            // with PlainText instead of passing unseen.
            Qt::TextFormat boxFormat = Qt::AutoText;
            Qt::TextFormat labelFormat = Qt::AutoText;
            QString labelText;
            int width = 0;
        };
        // prompt() does not return until its box is closed, so the box has to be examined from
        // inside. The zero timer is queued first and fires once the box runs its event loop; seen
        // outlives that loop, which makes the capture by reference valid.
        const auto show = [&](const QString& message) {
            Seen seen;
            QTimer::singleShot(0, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    seen.caption = box->windowTitle();
                    seen.boxFormat = box->textFormat();
                    // This is the object name Qt gives the text label inside a QMessageBox.
                    // Without a label of that name the label's entries keep their defaults and the
                    // test fails.
                    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                        seen.labelFormat = label->textFormat();
                        seen.labelText = label->text();
                    }
                    seen.width = box->width();
                    // done() ends the loop with whatever code it is given, so one call serves both
                    // the OK box and the Yes/No box.
                    box->done(QMessageBox::No);
                }
            });
            ui::prompt(&owner, message, ui::PromptButtons(buttons));
            return seen;
        };
        const Seen marked = show(text);
        QCOMPARE(marked.caption, ui::PromptCaption);
        QCOMPARE(marked.boxFormat, Qt::PlainText);
        // text() returns the string as it was set, whatever the format, so comparing it would not
        // reveal markup being interpreted. Under AutoText the leading bold tag would make Qt treat
        // the message as rich text.
        QCOMPARE(marked.labelFormat, Qt::PlainText);
        QCOMPARE(marked.labelText, text);

        // A short message still leaves room for the caption beside the title bar's buttons.
        const Seen shortOne = show(QStringLiteral("设置成功。"));
        QVERIFY2(shortOne.width >= 260, qPrintable(QString::number(shortOne.width)));
    }

    // Every report list (base stations, terminals, the phone book, the download's verdicts) is made
    // by setUpReportList: its columns share the width, and a key column after them is hidden.
    void reportListSetUp_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("visible");
        QTest::addColumn<QList<int>>("shares"); // each column's width in parts of the inner width
        // A share is a divisor: 3 stands for a third of the inner width. 0 marks a hidden column,
        // whose section size Qt reports as 0.
        QTest::newRow("base stations: three shown, the serial hidden") << 4 << 3 << QList<int>{3, 3, 3, 0};
        QTest::newRow("terminals: five shown, the serial hidden") << 6 << 5 << QList<int>{5, 5, 5, 5, 5, 0};
        QTest::newRow("phone book and verdicts: two shown") << 2 << 2 << QList<int>{2, 2};
        // The count is capped at the columns there are: two columns get a half each, not a fifth.
        QTest::newRow("more visible than there are columns") << 2 << 5 << QList<int>{2, 2};
        // With no visible column the width must not be divided by the count, which is zero here.
        QTest::newRow("none visible") << 2 << 0 << QList<int>{0, 0};
    }
    void reportListSetUp() {
        QFETCH(int, columns);
        QFETCH(int, visible);
        QFETCH(QList<int>, shares);
        QStandardItemModel model(3, columns);
        QTableView view;
        view.resize(812, 400);
        // The header has sections only once a model with columns is set, so this precedes the
        // set-up call that sizes and hides them.
        view.setModel(&model);
        ui::setUpReportList(&view, visible);

        QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(view.selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(view.showGrid());
        QVERIFY(!view.wordWrap());
        QVERIFY(view.verticalHeader()->isHidden());
        QHeaderView* header = view.horizontalHeader();
        QVERIFY(!header->sectionsClickable());
        QVERIFY(!header->sectionsMovable());
        QVERIFY(!header->stretchLastSection());
        const int inner = view.contentsRect().width();
        for (int c = 0; c < columns; ++c) {
            QCOMPARE(header->sectionResizeMode(c), QHeaderView::Fixed);
            // The division is a whole-number one: an inner width of 812 over three columns would
            // give 270 each, and the 2 pixels over go to no column, since the last section does
            // not stretch.
            QCOMPARE(header->sectionSize(c), shares[c] ? inner / shares[c] : 0);
        }
    }

    // Enter has two meanings, chosen by the focus: on the button it clicks, elsewhere it runs
    // readForm and accepts the dialog if that returns true. The counters show that one key press
    // does not do both.
    void enterPressesTheFocusedButtonElseReadsTheFormAndCloses() {
        QDialog dialog;
        QLineEdit edit(&dialog);
        QPushButton set(&dialog);
        int presses = 0;
        connect(&set, &QPushButton::clicked, [&] { ++presses; });
        bool formReadable = false;
        int reads = 0;
        auto readForm = [&] {
            ++reads;
            return formReadable;
        };
        // Hands a fresh key event straight to the helper, so the result is the helper's own answer
        // and not that of the dialog's default key handling.
        auto enter = [&] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            return ui::handleEnterKey(dialog, &key, &set, readForm);
        };
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        edit.setFocus();
        // True although the form was refused: the key counts as handled, and the dialog stays open
        // for a correction.
        QVERIFY(enter());
        QCOMPARE(reads, 1);
        QVERIFY(dialog.isVisible()); // the form could not be read
        QCOMPARE(presses, 0);

        set.setFocus();
        QVERIFY(enter());
        QCOMPARE(presses, 1);
        QCOMPARE(reads, 1);

        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        // For other keys the helper returns false, which leaves them to the caller.
        QVERIFY(!ui::handleEnterKey(dialog, &other, &set, readForm));

        edit.setFocus();
        formReadable = true;
        QVERIFY(enter());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(presses, 1);
    }
};

QTEST_MAIN(FormHelpersTest)
#include "FormHelpersTest.moc"
