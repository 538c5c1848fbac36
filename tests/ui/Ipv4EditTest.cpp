/*
 * Drives an Ipv4Edit field the way a user and a caller would, by keys, clipboard and setters, and
 * checks its four octet edits, its text and its 32-bit address against one another. Before each
 * test or data row, init() builds a fresh window with the field in it and puts the focus in octet
 * 0; the typing tests depend on that start. type() sends keys to whatever has the focus, while
 * octets() reads back the raw texts, so a blank octet stays distinguishable from the 0 that text()
 * reports.
 */
#include "ui/Ipv4Edit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class Ipv4EditTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> host; // a plain window around the field, as a dialog would be
    // Owned by host as its child widget, so it must not be deleted here; it dangles after
    // cleanup() until the next init().
    Ipv4Edit* field = nullptr;

    QLineEdit* octet(int i) const { return field->octetEdit(i); }
    // Each key goes to whichever octet has the focus at that moment, as typing does.
    static void type(const QString& keys) {
        // One call per character, because a key may move the focus and keyClicks sends its whole
        // string to the one widget it was given.
        for (const QChar c : keys)
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
    }
    QStringList octets() const {
        QStringList texts;
        for (int i = 0; i < Ipv4Edit::Octets; ++i)
            texts << octet(i)->text();
        return texts;
    }

private slots:
    void init() {
        host = std::make_unique<QWidget>();
        host->resize(200, 40);
        field = new Ipv4Edit(host.get());
        field->setGeometry(10, 6, 161, 28);
        host->show();
        // focusWidget() is null while the application has no active window, and type() would then
        // have no target.
        QApplication::setActiveWindow(host.get());
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        octet(0)->setFocus();
    }
    void cleanup() { host.reset(); }

    void blankOctetsReadAsZero() {
        QVERIFY(field->isBlank());
        QCOMPARE(field->address(), 0u);
        QCOMPARE(field->text(), QStringLiteral("0.0.0.0"));
        // 7 in the second octet lands in bits 16 to 23, hence 0x00070000; one filled octet is
        // enough to end the blank state.
        octet(1)->setText("7");
        QVERIFY(!field->isBlank());
        QCOMPARE(field->address(), 0x00070000u);
        QCOMPARE(field->text(), QStringLiteral("0.7.0.0"));
    }

    void holdsTheAddressInHostOrder() {
        QSignalSpy changed(field, &Ipv4Edit::addressChanged);
        // The highest byte is the leftmost octet: C0, A8, 01, 0A read 192, 168, 1, 10.
        field->setAddress(0xC0A8010A);
        QCOMPARE(octets(), QStringList({"192", "168", "1", "10"}));
        QCOMPARE(field->address(), 0xC0A8010Au);
        QVERIFY(changed.count() > 0);
        field->setAddress(0xFFFFFFFF);
        QCOMPARE(field->text(), QStringLiteral("255.255.255.255"));
        field->clear();
        QVERIFY(field->isBlank());
    }

    void setTextTakesOnlyFourOctets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("shown");
        QTest::newRow("address") << " 10.20.30.40 " << true << "10.20.30.40";
        QTest::newRow("leading zeros") << "010.001.000.255" << true << "10.1.0.255";
        QTest::newRow("empty clears") << "" << true << "0.0.0.0";
        QTest::newRow("octet above 255") << "256.1.1.1" << false << "1.2.3.4";
        QTest::newRow("three octets") << "1.2.3" << false << "1.2.3.4";
        QTest::newRow("five octets") << "1.2.3.4.5" << false << "1.2.3.4";
        QTest::newRow("blank octet") << "1..3.4" << false << "1.2.3.4";
        QTest::newRow("sign") << "1.-2.3.4" << false << "1.2.3.4";
        QTest::newRow("letters") << "a.b.c.d" << false << "1.2.3.4";
    }
    void setTextTakesOnlyFourOctets() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, shown);
        field->setAddress(0x01020304);
        QCOMPARE(field->setText(text), accepted);
        QCOMPARE(field->text(), shown);
    }

    void typingFillsOctetsLeftToRight_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("dotted") << "192.168.1.10" << QStringList{"192", "168", "1", "10"};
        // 192 and 168 are full at three digits and pass the focus on, leaving 11 for the third
        // octet.
        QTest::newRow("third digit moves on") << "19216811" << QStringList{"192", "168", "11", ""};
        // The second 0 would make 300, so it is dropped and the focus stays; it does not spill
        // into the next octet.
        QTest::newRow("above 255 is not taken") << "300" << QStringList{"30", "", "", ""};
        QTest::newRow("dot in an empty octet") << ".5" << QStringList{"5", "", "", ""};
        QTest::newRow("letters are not taken") << "1a2" << QStringList{"12", "", "", ""};
        QTest::newRow("last octet keeps its three digits")
            << "1.2.3.2555" << QStringList{"1", "2", "3", "255"};
    }
    void typingFillsOctetsLeftToRight() {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        type(typed);
        QCOMPARE(octets(), expected);
    }

    void backspaceAndArrowsCrossOctets() {
        // The dot moves on after the two digits of 10, so the 2 lands in octet 1.
        type("10.2");
        QCOMPARE(QApplication::focusWidget(), octet(1));
        QTest::keyClick(octet(1), Qt::Key_Backspace); // deletes the 2
        QCOMPARE(QApplication::focusWidget(), octet(1));
        QTest::keyClick(octet(1), Qt::Key_Backspace); // empty octet: back to the previous one
        QCOMPARE(QApplication::focusWidget(), octet(0));
        QTest::keyClick(octet(0), Qt::Key_Backspace);
        QCOMPARE(octets(), QStringList({"1", "", "", ""}));
        // The cursor stands behind the remaining 1, so Right has nowhere to go within octet 0 and
        // crosses over.
        QTest::keyClick(octet(0), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), octet(1));
        QTest::keyClick(octet(1), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), octet(0));
    }

    void pastingADottedAddressFillsTheField() {
        QApplication::clipboard()->setText(QStringLiteral("172.16.5.4"));
        if (QApplication::clipboard()->text() != QStringLiteral("172.16.5.4"))
            QSKIP("this platform has no clipboard");
        // Pasting into the third octet shows that a dotted address fills from the first one,
        // wherever the focus is.
        octet(2)->setFocus();
        QTest::keySequence(octet(2), QKeySequence::Paste);
        QCOMPARE(field->text(), QStringLiteral("172.16.5.4"));

        QApplication::clipboard()->setText(QStringLiteral("999"));
        field->clear();
        octet(0)->setFocus();
        QTest::keySequence(octet(0), QKeySequence::Paste);
        QCOMPARE(octets(), QStringList({"", "", "", ""})); // not an octet: the validator refuses it

        // Nothing (or only blanks) on the clipboard: the address stays as it was.
        for (const QString& blank : {QString(), QStringLiteral("  ")}) {
            // Set anew for each blank text, so the second pass does not depend on what the first
            // one left.
            QVERIFY(field->setText(QStringLiteral("10.1.2.3")));
            QApplication::clipboard()->setText(blank);
            octet(1)->setFocus();
            QTest::keySequence(octet(1), QKeySequence::Paste);
            QCOMPARE(field->text(), QStringLiteral("10.1.2.3"));
        }
    }
};

QTEST_MAIN(Ipv4EditTest)

#include "Ipv4EditTest.moc"
