#include "DialogKeys.h"
#include "FormReader.h"
#include "PromptRecorder.h"
#include "RangeColour.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace qelvo;

class FormHelpersTest : public QObject {
    Q_OBJECT

private slots:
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
        QCOMPARE(prompts.texts, QStringList{ui::IntegerPrompt});
        QVERIFY(second.hasFocus() || QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget() == &second);
    }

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

        edit.setText("200");
        ui::FormReader again(&form);
        again.integer(&edit, channel, 1, 200);
        QVERIFY(again.ok());
        QCOMPARE(channel, 200);
    }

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
        QVERIFY(edit.palette().color(QPalette::Text) != QColor(255, 0, 0));
    }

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
        auto enter = [&] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            return ui::handleEnterKey(dialog, &key, &set, readForm);
        };
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        edit.setFocus();
        QVERIFY(enter());
        QCOMPARE(reads, 1);
        QVERIFY(dialog.isVisible()); // the form could not be read
        QCOMPARE(presses, 0);

        set.setFocus();
        QVERIFY(enter());
        QCOMPARE(presses, 1);
        QCOMPARE(reads, 1);

        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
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
