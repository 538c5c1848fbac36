#include "FormReader.h"
#include "PromptRecorder.h"
#include "RangeColour.h"

#include <QLineEdit>
#include <QTest>

using namespace qelvo;

class FormHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void readsFieldsInOrderAndStopsAtTheFirstBadOne()
    {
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
        QVERIFY(second.hasFocus() || QApplication::focusWidget() == nullptr || QApplication::focusWidget() == &second);
    }

    void rangeFailureStoresTheValueThenPromptsWithTheBounds()
    {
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

    void colourFollowsTyping()
    {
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
};

QTEST_MAIN(FormHelpersTest)
#include "FormHelpersTest.moc"
