/*
 * Drives the headset settings dialog through its own widgets against a fake device and checks what
 * it shows, what it refuses and the record it sends. A typical test puts a stored handset in the
 * fake, opens the dialog so that it reads that record, edits fields, clicks the set button and
 * ticks the apply sequence by hand until the first write can be inspected. The tests share one
 * fake device and one dialog pointer; a fresh fake is set up before a test and the dialog is
 * destroyed after it, so no recorded call or edit carries over. Refusals are judged by three signs
 * together: the recorded prompts, the running state of the sequence and the number of device calls
 * beyond the opening read.
 */
#include "device/TextRules.h"
#include "terminal/ApplySequence.h"
#include "terminal/CHeadsetCfg.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/OperatorInput.h"
#include "tests/support/PromptRecorder.h"
#include "ui/FormReader.h"
#include "ui/RangeColour.h"
#include "ui/TypingLimit.h"
#include "venue/ServedTables.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <array>
#include <cstring>
#include <memory>

using qelvo::ApplySequence;
using qelvo::SERVE_ALL_TABLES;
using qelvo::test::Entry;
using qelvo::test::FakeKvDevice;
using qelvo::test::PromptRecorder;

namespace {

// Serves both as the key in the fake's table of online terminals and as the serial inside the
// stored record, so the lookup made by load() finds it.
constexpr char Serial[] = "HS-0001";

// Builds the record that the tests start from. Its values lie within the form's limits, so any red
// field or refused press comes from what a test changed. Expected results such as "12,40,4095" or
// the id 1200 trace back to here.
TerminalCfg storedHandset() {
    TerminalCfg cfg =
        qelvo::test::makeTerminal(Serial, 1200, qelvo::text::toDevice(QStringLiteral("张三")), 60, 123456);
    // The form has no field for this value. A conspicuous number lets the write test tell a record
    // carried over from the read apart from one built anew with zeros.
    cfg.Reserved0 = 0xDEADBEEF;
    cfg.RoamMode = 1;
    // Six different values show up a mixed-up order, and 200 is the highest roaming entry that the
    // form accepts.
    const uint8_t roam[6] = {1, 2, 3, 4, 5, 200};
    std::memcpy(cfg.RoamList, roam, sizeof roam);
    // The marker directly follows the last table here, at index 2. The dialog is expected to show
    // it in slot 20 instead and to put it back behind the last table when writing.
    cfg.PriorityTables[0] = 12;
    cfg.PriorityTables[1] = 40;
    cfg.PriorityTables[2] = SERVE_ALL_TABLES;
    cfg.SecondaryTables[0] = 5;
    cfg.SecondaryTables[1] = 6;
    // Not shown on the form either; four different values make a lost or reordered entry visible
    // when the written record is compared.
    const uint16_t crc[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    std::memcpy(cfg.PhoneBookCrc, crc, sizeof crc);
    return cfg;
}

// Builds an expected table list: the given values at the front and zeros behind them. tables({12,
// 40}) yields 12, 40 and eighteen zeros. The index is not checked, so at most 20 values may be
// passed.
std::array<uint16_t, 20> tables(std::initializer_list<int> front) {
    std::array<uint16_t, 20> a{};
    int i = 0;
    for (int v : front)
        a[static_cast<size_t>(i++)] = static_cast<uint16_t>(v);
    return a;
}

// Copies a raw list out of the record so that QCOMPARE compares all 20 entries by value, position
// included. Taking the array by reference keeps its length, so sizeof covers the 20 entries and
// not a pointer.
std::array<uint16_t, 20> tablesOf(const uint16_t (&entries)[20]) {
    std::array<uint16_t, 20> a{};
    std::memcpy(a.data(), entries, sizeof entries);
    return a;
}

} // namespace

// Qt Test runs each private slot as a test, apart from init and cleanup, which it calls around
// every test and every data row. A slot ending in _data supplies the rows for the slot of the same
// name.
class HeadsetCfgTest : public QObject {
    Q_OBJECT

private:
    // The dialog is built on this object and its calls are recorded here. Members are destroyed in
    // reverse order, so declaring the device first keeps it alive until the dialog is gone.
    FakeKvDevice m_device;
    std::unique_ptr<CHeadsetCfg> m_dialog;

    // Creates the dialog, replacing an earlier one, and loads the record. The serial has to be set
    // before load(), which looks the handset up by it. The returned reference is valid until the
    // next open() or cleanup().
    CHeadsetCfg& open(const char* serial = Serial) {
        m_dialog = std::make_unique<CHeadsetCfg>(m_device);
        m_dialog->setSerial(serial);
        m_dialog->load();
        return *m_dialog;
    }
    QLineEdit* edit(const QString& name) const {
        // A misspelt or renamed field ends the run with its name, where a null pointer would crash
        // the test at some later line.
        auto* e = m_dialog->findChild<QLineEdit*>(name);
        if (!e)
            qFatal("no edit %s", qPrintable(name));
        return e;
    }
    // Slots count from 1 in the object names while the record's arrays count from 0: firstSlot(1)
    // shows PriorityTables[0] and firstSlot(20) shows index 19.
    QLineEdit* firstSlot(int k) const { return edit(QStringLiteral("firstSlotEdit%1").arg(k)); }
    QLineEdit* secondSlot(int k) const { return edit(QStringLiteral("secondSlotEdit%1").arg(k)); }
    QComboBox* box(const char* name) const { return m_dialog->findChild<QComboBox*>(name); }
    QPushButton* setButton() const { return m_dialog->findChild<QPushButton*>("setButton"); }
    void press() const { setButton()->click(); }
    // Drives the apply sequence to its first write and returns what was sent.
    TerminalCfg firstWrite() {
        // Ticking by hand keeps the tests free of waiting. A caller that goes on ticking has to
        // count these two as already spent.
        for (int i = 0; i < 2; ++i)
            m_dialog->applySequence().tick();
        // front() on an empty list is undefined, so a press that was refused or a sequence that
        // sent nothing ends the run here with a message.
        if (m_device.terminalWrites.empty())
            qFatal("nothing was written");
        // This is the oldest write recorded, not the latest; a test that wants the result of a
        // second press has to clear the list first.
        return m_device.terminalWrites.front();
    }
    // The terminal calls other than the read made when the dialog opened.
    int writesAndSequenceCalls() const {
        // Subtracts the reads from all recorded calls, so 0 means that a refused press did not
        // reach the device in any way.
        return static_cast<int>(m_device.calls.size()) -
               m_device.count(QStringLiteral("findOnlineTerminalCfg"));
    }

private slots:
    void init() {
        // Assigning a new fake drops the recorded calls, the writes and the handsets that an
        // earlier test stored.
        m_device = FakeKvDevice();
        m_device.onlineTerminals[Serial] = storedHandset();
    }
    // Destroys the dialog now, so that the next init() does not swap the device's contents under a
    // dialog still using it.
    void cleanup() { m_dialog.reset(); }

    void opensShowingTheHandsetsRecord() {
        CHeadsetCfg& dlg = open();
        // Comparing the whole call list proves that opening makes exactly one read and nothing
        // else.
        QCOMPARE(m_device.calls, QStringList{QStringLiteral("findOnlineTerminalCfg HS-0001")});
        QCOMPARE(dlg.windowTitle(), QStringLiteral("手持机设置"));
        QCOMPARE(dlg.size(), QSize(878, 484));

        // Captions are gathered by text, so the check holds whatever order the labels were created
        // in.
        QStringList labels;
        for (const QLabel* label : dlg.findChildren<QLabel*>())
            labels << label->text();
        for (const char* text :
             {"硬件序列号:", "ID(1000-3000):", "用户名:", "频道(55-111):", "通讯密码(1-999999999):",
              "漫游模式:", "漫游列表:", "优先服务桌台列表:", "次优服务桌台列表:"})
            QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
        QCOMPARE(setButton()->text(), QStringLiteral("设置"));
        // In a QDialog the Enter key clicks the default button, and an auto-default button can
        // become the default. Both must be off, or Enter in a field would start a write.
        QVERIFY(!setButton()->isDefault());
        QVERIFY(!setButton()->autoDefault());

        QCOMPARE(dlg.findChild<QLabel*>("serialText")->text(), QStringLiteral("HS-0001"));
        QCOMPARE(edit("idEdit")->text(), QStringLiteral("1200"));
        QCOMPARE(edit("userNameEdit")->text(), QStringLiteral("张三"));
        QCOMPARE(edit("channelEdit")->text(), QStringLiteral("60"));
        QCOMPARE(edit("passwordEdit")->text(), QStringLiteral("123456"));
        QCOMPARE(box("roamModeBox")->count(), 2);
        QCOMPARE(box("roamModeBox")->itemText(0), QStringLiteral("关闭"));
        QCOMPARE(box("roamModeBox")->itemText(1), QStringLiteral("打开"));
        QCOMPARE(box("roamModeBox")->currentIndex(), 1);
        const char* roam[] = {"1", "2", "3", "4", "5", "200"};
        for (int k = 1; k <= 6; ++k)
            QCOMPARE(edit(QStringLiteral("roamEdit%1").arg(k))->text(), QString::fromLatin1(roam[k - 1]));

        // The stored marker is shown in slot 20 only, with "全部服务" and slot 20 disabled.
        for (const char* name : {"firstModeBox", "secondModeBox"}) {
            QCOMPARE(box(name)->count(), 2);
            QCOMPARE(box(name)->itemText(0), QStringLiteral("指定服务"));
            QCOMPARE(box(name)->itemText(1), QStringLiteral("全部服务"));
        }
        // The mode follows from the stored list: the first one contains the marker and opens at
        // index 1, the second one holds only 5 and 6 and opens at index 0.
        QCOMPARE(box("firstModeBox")->currentIndex(), 1);
        QCOMPARE(firstSlot(1)->text(), QStringLiteral("12"));
        QCOMPARE(firstSlot(2)->text(), QStringLiteral("40"));
        // The range starts at slot 3 on purpose: the record has the marker at index 2, so a dialog
        // that copied the list unchanged would show 4095 there.
        for (int k = 3; k <= 19; ++k)
            QCOMPARE(firstSlot(k)->text(), QStringLiteral("0"));
        QCOMPARE(firstSlot(20)->text(), QStringLiteral("4095"));
        QVERIFY(!firstSlot(20)->isEnabled());
        QCOMPARE(box("secondModeBox")->currentIndex(), 0);
        QCOMPARE(secondSlot(2)->text(), QStringLiteral("6"));
        QCOMPARE(secondSlot(20)->text(), QStringLiteral("0"));
        QVERIFY(secondSlot(20)->isEnabled());

        // The stored record is within all limits, so loading it must leave every field in its
        // normal colour.
        for (QLineEdit* e : dlg.findChildren<QLineEdit*>())
            QVERIFY2(!qelvo::ui::isPaintedOutOfRange(e), qPrintable(e->objectName()));
    }

    void captionsStandLevelWithTheirFields() {
        CHeadsetCfg& dlg = open();
        const std::pair<const char*, const char*> rows[] = {{"idLabel", "idEdit"},
                                                            {"userNameLabel", "userNameEdit"},
                                                            {"channelLabel", "channelEdit"},
                                                            {"passwordLabel", "passwordEdit"},
                                                            {"roamModeLabel", "roamModeBox"},
                                                            {"firstListLabel", "firstModeBox"},
                                                            {"secondListLabel", "secondModeBox"}};
        for (const auto& [label, field] : rows) {
            const QRect caption = dlg.findChild<QLabel*>(label)->geometry();
            const QRect box = dlg.findChild<QWidget*>(field)->geometry();
            QCOMPARE(caption.top(), box.top()); // where the template puts both
            // Equal tops alone would allow boxes of different heights, whose texts then sit
            // unevenly. QRect::center() works in whole pixels, hence the tolerance of one.
            QVERIFY2(std::abs(caption.center().y() - box.center().y()) <= 1, label);
            QCOMPARE(dlg.findChild<QLabel*>(label)->alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
        }
    }

    void limitsLengthsAndAcceptsDigitsOnly() {
        CHeadsetCfg& dlg = open();
        const QList<QLineEdit*> edits = dlg.findChildren<QLineEdit*>();
        // Four single fields, six roaming entries and two lists of twenty slots make 50. The count
        // guards the loop below against passing over a field that is missing.
        QCOMPARE(edits.size(), 50);
        for (QLineEdit* e : edits) {
            const QString name = e->objectName();
            const bool text = name == QStringLiteral("userNameEdit");
            QVERIFY(qelvo::ui::TypingLimit::of(e));
            const int limit = qelvo::ui::TypingLimit::of(e)->limit();
            // The limit counts characters: nine for the password and five for the other fields,
            // the user name included.
            QCOMPARE(limit, name == QStringLiteral("passwordEdit") ? 9 : 5);
            e->setEnabled(true); // slot 20 of a "全部服务" list
            e->clear();
            // The keys hold ten digits mixed with a letter, a sign and a space. A numeric field
            // drops the strangers and stops at its limit, so idEdit ends with 12345 and
            // passwordEdit with 123456789; the name field keeps the first five characters as
            // typed.
            QTest::keyClicks(e, QStringLiteral("1a-2 34567890"));
            QCOMPARE(e->text(), text ? QStringLiteral("1a-2 ") : QStringLiteral("1234567890").left(limit));
        }
        // The name field is full at this point, so a sixth character has to be dropped.
        QTest::keyClicks(edit("userNameEdit"), QStringLiteral("x"));
        QCOMPARE(edit("userNameEdit")->text().size(), 5);
    }

    void loadedValuesBeyondTheLimitsAreShownWholeAndNameBytesGoBackUnchanged() {
        TerminalCfg stored = storedHandset();
        // Five two-byte characters and one letter are eleven bytes, which with the terminator fill
        // the name array. On screen that is six characters, one more than typing allows.
        qstrncpy(stored.UserName, "\xD5\xC5\xC8\xFD\xC0\xEE\xCB\xC4\xCD\xF5Z", sizeof stored.UserName);
        // Ten digits, one more than can be typed into the password field.
        stored.CommPassword = 1234567890;
        stored.PriorityTables[0] = 65535;
        // Above 2147483647, so the id is shown correctly only if it is treated as unsigned from
        // the record to the field.
        stored.Id = 4000000000u;
        m_device.onlineTerminals[Serial] = stored;
        PromptRecorder prompts;
        open();
        QCOMPARE(edit("userNameEdit")->text(), QStringLiteral("张三李四王Z"));
        QCOMPARE(edit("passwordEdit")->text(), QStringLiteral("1234567890"));
        QVERIFY(qelvo::ui::isPaintedOutOfRange(edit("passwordEdit")));
        QCOMPARE(edit("idEdit")->text(), QStringLiteral("4000000000"));
        QVERIFY(qelvo::ui::isPaintedOutOfRange(edit("idEdit")));
        QCOMPARE(firstSlot(1)->text(), QStringLiteral("65535"));
        QVERIFY(qelvo::ui::isPaintedOutOfRange(firstSlot(1)));

        // Another field changed: the ten-digit password is refused, never written cut to nine.
        edit("channelEdit")->selectAll();
        // 99 lies within 55 to 111, so the press below is stopped by the values still out of range
        // from loading and not by this edit.
        QTest::keyClicks(edit("channelEdit"), "99");
        press();
        QVERIFY(!m_dialog->applySequence().isRunning());
        QCOMPARE(writesAndSequenceCalls(), 0);

        // Typing cannot lengthen the password; corrected, the record goes out with the name as read.
        QLineEdit* password = edit("passwordEdit");
        password->setFocus();
        // Moves the cursor to the end without selecting, so that Backspace removes just the last
        // digit.
        password->end(false);
        QTest::keyClicks(password, "1");
        QCOMPARE(password->text(), QStringLiteral("1234567890"));
        QTest::keyClick(password, Qt::Key_Backspace);
        QCOMPARE(password->text(), QStringLiteral("123456789"));
        // The field has exactly nine digits now, which is already the limit, so one more key still
        // changes nothing.
        QTest::keyClicks(password, "1");
        QCOMPARE(password->text(), QStringLiteral("123456789"));
        // With everything selected, the typed digits replace the old value instead of being added
        // to a field that is already full.
        firstSlot(1)->selectAll();
        QTest::keyClicks(firstSlot(1), "12");
        edit("idEdit")->selectAll();
        QTest::keyClicks(edit("idEdit"), "2000");
        press();
        QVERIFY(m_dialog->applySequence().isRunning());
        // The recorder was in place before both presses, so this also shows that the earlier
        // refusal raised no prompt.
        QVERIFY(prompts.texts.isEmpty());

        // Starting from the stored record and changing only the edited members makes everything
        // else, the eleven name bytes included, part of the expectation.
        TerminalCfg expected = stored;
        expected.Id = 2000;
        expected.Channel = 99;
        expected.CommPassword = 123456789;
        expected.PriorityTables[0] = 12; // the list as the handset held it, marker last
        const TerminalCfg sent = firstWrite();
        // Comparing the records as raw bytes covers every member at once, also those that no field
        // shows.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&sent), sizeof sent),
                 QByteArray(reinterpret_cast<const char*>(&expected), sizeof expected));
    }

    void tabOrderFollowsTheTemplate() {
        CHeadsetCfg& dlg = open();
        // The four mode and set controls come after all 50 fields, although the roaming box
        // belongs to a row further up the dialog.
        QStringList expected{"idEdit", "userNameEdit", "channelEdit", "passwordEdit"};
        for (int k = 1; k <= 6; ++k)
            expected << QStringLiteral("roamEdit%1").arg(k);
        for (int k = 1; k <= 20; ++k)
            expected << QStringLiteral("firstSlotEdit%1").arg(k);
        for (int k = 1; k <= 20; ++k)
            expected << QStringLiteral("secondSlotEdit%1").arg(k);
        expected << "roamModeBox"
                 << "setButton"
                 << "firstModeBox"
                 << "secondModeBox";

        QStringList chain;
        QWidget* w = edit("idEdit");
        // Walks the focus chain from idEdit until it comes round again. The limit of 100 collected
        // names keeps a chain that does not return there from growing the list without end.
        do {
            // The chain also holds widgets that Tab skips, such as captions; testing the TabFocus
            // bit leaves those out and keeps strong-focus widgets in.
            if (w->focusPolicy() & Qt::TabFocus)
                chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != edit("idEdit") && chain.size() < 100);
        chain.removeAll(QString()); // the combo boxes' internals, if any
        QCOMPARE(chain, expected);
        (void)dlg;
    }

    void pressChecksEveryBound_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // The rows sit on either side of each limit: 1000 to 3000 for the id, 55 to 111 for the
        // channel, 1 to 999999999 for the password and 0 to 200 for roaming. A slot takes 0 to 999
        // or exactly 4095, so 1000, 4094 and 4096 are refused.
        const struct {
            const char* field;
            const char* text;
            bool accepted;
        } rows[] = {
            {"idEdit", "999", false},
            {"idEdit", "1000", true},
            {"idEdit", "3000", true},
            {"idEdit", "3001", false},
            {"channelEdit", "54", false},
            {"channelEdit", "55", true},
            {"channelEdit", "111", true},
            {"channelEdit", "112", false},
            {"passwordEdit", "0", false},
            {"passwordEdit", "1", true},
            {"passwordEdit", "999999999", true},
            {"roamEdit1", "0", true},
            {"roamEdit4", "200", true},
            {"roamEdit6", "201", false},
            {"firstSlotEdit1", "0", true},
            {"firstSlotEdit1", "999", true},
            {"firstSlotEdit7", "4095", true},
            {"firstSlotEdit7", "1000", false},
            {"firstSlotEdit19", "4094", false},
            {"secondSlotEdit3", "65535", false},
            {"secondSlotEdit20", "4096", false},
            {"secondSlotEdit20", "4095", true},
        };
        for (const auto& r : rows)
            QTest::addRow("%s=%s", r.field, r.text) << r.field << r.text << r.accepted;
    }
    void pressChecksEveryBound() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        PromptRecorder prompts;
        CHeadsetCfg& dlg = open();

        edit(field)->setText(text);
        // The colour and the press must agree: a field is red exactly when the press is going to
        // refuse it.
        QCOMPARE(qelvo::ui::isPaintedOutOfRange(edit(field)), !accepted);
        press();

        QCOMPARE(prompts.texts, QStringList{}); // a refusal is silent
        QCOMPARE(dlg.applySequence().isRunning(), accepted);
        // The button goes dark once a sequence runs, so a second click cannot start another one;
        // after a refusal it has to stay usable.
        QCOMPARE(setButton()->isEnabled(), !accepted);
        // Neither outcome may rewrite the field, so the operator still sees the value that was
        // refused.
        QCOMPARE(edit(field)->text(), text);
        if (!accepted) {
            QCOMPARE(writesAndSequenceCalls(), 0);
            // A corrected press then goes through.
            edit(field)->setText(field.startsWith(QStringLiteral("idEdit")) ? QStringLiteral("1500")
                                 : field == QStringLiteral("channelEdit")   ? QStringLiteral("80")
                                 : field == QStringLiteral("passwordEdit")  ? QStringLiteral("7")
                                                                            : QStringLiteral("9"));
            // The replacement lies within the range of its own field; 9 suits both a roaming entry
            // and a table slot.
            press();
            QVERIFY(dlg.applySequence().isRunning());
        }
    }

    // What people type, paste and commit into the fields, typed through the widgets themselves.
    // The numeric fields take digits only: anything else is refused there and then, without a word.
    void badOperatorInput_data() {
        // The columns are field, way of entry, input, text then shown, red, prompted and value
        // written. An empty last column means that the press must be refused. Typing 300000 leaves
        // 30000 after the five-character limit, which is red and refused silently, while an empty
        // roamEdit2 is not red and yet prompts.
        qelvo::test::addInputCases({
            {"idEdit", Entry::Type, "", "", true, true, ""},
            {"idEdit", Entry::Type, "abc", "", true, true, ""},
            {"idEdit", Entry::Type, "-1500", "1500", false, false, "1500"},
            {"idEdit", Entry::Type, "01500", "01500", false, false, "1500"},
            {"idEdit", Entry::Type, " 1500", "1500", false, false, "1500"},
            {"idEdit", Entry::Type, "999", "999", true, false, ""},
            {"idEdit", Entry::Type, "3001", "3001", true, false, ""},
            {"idEdit", Entry::Type, "300000", "30000", true, false, ""},
            {"idEdit", Entry::Paste, "123456789", "12345", true, false, ""},
            {"idEdit", Entry::Paste, "15a0", "1200", false, false, "1200"}, // refused whole: as loaded
            {"idEdit", Entry::Ime, "１５００", "", true, true, ""},
            {"channelEdit", Entry::Type, "54", "54", true, false, ""},
            {"channelEdit", Entry::Type, "112", "112", true, false, ""},
            {"channelEdit", Entry::Ime, "六十", "", true, true, ""},
            {"passwordEdit", Entry::Type, "0", "0", true, false, ""},
            {"passwordEdit", Entry::Type, "1234567890", "123456789", false, false, "123456789"},
            {"passwordEdit", Entry::Paste, "2147483648", "214748364", false, false, "214748364"},
            {"passwordEdit", Entry::Paste, "4294967296", "429496729", false, false, "429496729"},
            {"passwordEdit", Entry::Type, "-1", "1", false, false, "1"},
            {"roamEdit2", Entry::Type, "201", "201", true, false, ""},
            {"roamEdit2", Entry::Type, "", "", false, true, ""},
            {"roamEdit2", Entry::Type, "-1", "1", false, false, "1"},
            {"firstSlotEdit3", Entry::Type, "1000", "1000", true, false, ""},
            {"firstSlotEdit3", Entry::Paste, "409512", "40951", true, false, ""},
            {"firstSlotEdit3", Entry::Type, "4095", "4095", false, false, "12,40,4095"},
            {"secondSlotEdit20", Entry::Type, "999", "999", false, false, "5,6,999"},
            {"secondSlotEdit20", Entry::Ime, "１", "", false, true, ""},
            {"userNameEdit", Entry::Paste, "张三李四王五", "张三李四王", false, false, "张三李四王"},
            {"userNameEdit", Entry::Paste, "小😀王", "小王", false, false, "小王"},
            {"userNameEdit", Entry::Ime, "小😀王", "小王", false, false, "小王"},
        });
    }
    // Runs one row from entry to outcome: the text and colour right after the input, then the
    // prompt, then either an untouched device or the value found in the first record sent.
    void badOperatorInput() {
        QFETCH(QString, field);
        QFETCH(Entry, how);
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QFETCH(bool, red);
        QFETCH(bool, prompted);
        QFETCH(QString, written);
        PromptRecorder prompts;
        CHeadsetCfg& dlg = open();
        dlg.show();
        // Keyboard and input method events go to the focused widget of the active window, so the
        // input has to wait until the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        qelvo::test::enter(edit(field), how, input);
        QCOMPARE(edit(field)->text(), shown);
        // The name has no numeric range, so its red column is not compared.
        if (field != "userNameEdit")
            QCOMPARE(qelvo::ui::isPaintedOutOfRange(edit(field)), red);

        press();
        // The two kinds of refusal differ here: text that is no integer raises the prompt, while a
        // number out of range is turned down without one.
        QCOMPARE(prompts.texts, prompted ? QStringList{qelvo::ui::IntegerPrompt} : QStringList{});
        if (written.isEmpty()) {
            QVERIFY(!dlg.applySequence().isRunning());
            QVERIFY(setButton()->isEnabled());
            QCOMPARE(writesAndSequenceCalls(), 0);
            return;
        }
        const TerminalCfg sent = firstWrite();
        // Joins the non-zero entries in their stored order. With 4095 typed into slot 3 and
        // another still in slot 20, the expected "12,40,4095" shows that the marker is sent only
        // once.
        const auto list = [](const uint16_t(&entries)[20]) {
            QStringList values;
            for (uint16_t v : entries)
                if (v)
                    values << QString::number(v);
            return values.join(u',');
        };
        // Picks the member that belongs to the edited field. roamEdit2 maps to RoamList[1], since
        // field names count from 1, and the last branch is the user name.
        const QString value = field == "idEdit"           ? QString::number(sent.Id)
                              : field == "channelEdit"    ? QString::number(sent.Channel)
                              : field == "passwordEdit"   ? QString::number(sent.CommPassword)
                              : field == "roamEdit2"      ? QString::number(sent.RoamList[1])
                              : field.startsWith("first") ? list(sent.PriorityTables)
                              : field.startsWith("second")
                                  ? list(sent.SecondaryTables)
                                  : qelvo::text::fromDevice(sent.UserName, sizeof sent.UserName);
        QCOMPARE(value, written);
    }

    void writesTheFormAndSendsBackWhatItDoesNotShow() {
        PromptRecorder prompts;
        CHeadsetCfg& dlg = open();
        edit("idEdit")->setText("2999");
        edit("userNameEdit")->setText(QStringLiteral("张三李四五"));
        edit("channelEdit")->setText("111");
        edit("passwordEdit")->setText("999999999");
        box("roamModeBox")->setCurrentIndex(0);
        for (int k = 1; k <= 6; ++k)
            edit(QStringLiteral("roamEdit%1").arg(k))->setText(QString::number(10 * k));
        // Slots 3 and 4 are left at 0, so this entry tests that gaps are closed when the list is
        // written.
        firstSlot(5)->setText("77");
        // A zero removes an entry: table 5 disappears and 6 moves up to the front.
        secondSlot(1)->setText("0");
        secondSlot(10)->setText("300");
        press();
        QVERIFY(dlg.applySequence().isRunning());

        const TerminalCfg sent = firstWrite();
        const TerminalCfg stored = storedHandset();
        QCOMPARE(sent.Reserved0, stored.Reserved0);
        QCOMPARE(QByteArray(sent.Serial), QByteArray(Serial));
        QCOMPARE(std::memcmp(sent.PhoneBookCrc, stored.PhoneBookCrc, sizeof sent.PhoneBookCrc), 0);
        QCOMPARE(sent.Id, 2999u);
        const QByteArray name = qelvo::text::toDevice(QStringLiteral("张三李四五"));
        QCOMPARE(name.size(), 10);
        // The comparison covers the whole array: ten bytes of text followed by two zero bytes, so
        // nothing of a former name or of stray memory may remain behind it.
        QCOMPARE(QByteArray(sent.UserName, sizeof sent.UserName), name + QByteArray(2, '\0'));
        QCOMPARE(int(sent.Channel), 111);
        QCOMPARE(sent.CommPassword, 999999999u);
        QCOMPARE(int(sent.RoamMode), 0);
        for (int k = 0; k < 6; ++k)
            QCOMPARE(int(sent.RoamList[k]), 10 * (k + 1));
        // 77 was entered in slot 5 but is expected at index 2, directly after 12 and 40, with the
        // marker moved from slot 20 to the place behind it.
        QCOMPARE(tablesOf(sent.PriorityTables), tables({12, 40, 77, SERVE_ALL_TABLES}));
        QCOMPARE(tablesOf(sent.SecondaryTables), tables({6, 300}));

        // The verdict closes the dialog; "设置" stays disabled until then.
        for (int i = 2; i < 6; ++i)
            dlg.applySequence().tick();
        // Two ticks from firstWrite() and the four above make six, during which the record is sent
        // four times before the success text appears.
        QCOMPARE(m_device.count(QStringLiteral("terminalSetConfig")), 4);
        QCOMPARE(prompts.texts, QStringList{ApplySequence::SuccessText});
        QVERIFY(!setButton()->isEnabled());
        // The dialog was not visible so far. Showing it first and then delivering the posted
        // events proves that a close was waiting in the queue; one done inside the tick would have
        // been undone by show().
        dlg.show();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    void roamModeOutsideTheBoxIsWrittenAs255UnlessPicked() {
        TerminalCfg odd = storedHandset();
        // The box offers indexes 0 and 1, so a stored 2 matches neither and leaves it without a
        // selection.
        odd.RoamMode = 2;
        m_device.onlineTerminals[Serial] = odd;

        open();
        QCOMPARE(box("roamModeBox")->currentIndex(), -1);
        press();
        // The index without a selection is -1, which becomes 255 when it is kept in a single
        // unsigned byte.
        QCOMPARE(int(firstWrite().RoamMode), 255);

        // firstWrite() returns the oldest write, so the record with 255 has to go before the
        // second press is checked.
        m_device.terminalWrites.clear();
        open();
        box("roamModeBox")->setCurrentIndex(1);
        press();
        QCOMPARE(int(firstWrite().RoamMode), 1);
    }

    void modeBoxOverwritesSlot20AndNeverRestoresIt() {
        CHeadsetCfg& dlg = open();
        // Fills the slots with 101 to 120, all different, so that a change to any slot other than
        // the last can be noticed.
        for (int k = 1; k <= 20; ++k)
            secondSlot(k)->setText(QString::number(100 + k));

        box("secondModeBox")->setCurrentIndex(1);
        // Choosing the second mode replaces the 120 in slot 20 by the marker and locks the slot,
        // while slot 19 keeps its 119.
        QCOMPARE(secondSlot(20)->text(), QStringLiteral("4095"));
        QVERIFY(!secondSlot(20)->isEnabled());
        QCOMPARE(secondSlot(19)->text(), QStringLiteral("119"));
        box("secondModeBox")->setCurrentIndex(0);
        // Going back gives 0 and not 120: the value that the marker replaced is not kept anywhere
        // for return.
        QCOMPARE(secondSlot(20)->text(), QStringLiteral("0"));
        QVERIFY(secondSlot(20)->isEnabled());

        // Switching the loaded "全部服务" list back drops its marker.
        box("firstModeBox")->setCurrentIndex(0);
        QCOMPARE(firstSlot(20)->text(), QStringLiteral("0"));
        QVERIFY(firstSlot(20)->isEnabled());

        press();
        const TerminalCfg sent = firstWrite();
        // With its marker dropped, the first list is sent as just its two tables.
        QCOMPARE(tablesOf(sent.PriorityTables), tables({12, 40}));
        // The second list keeps 101 to 119, and its last entry stays 0 because slot 20 was emptied
        // by the mode change.
        std::array<uint16_t, 20> nineteen{};
        for (int i = 0; i < 19; ++i)
            nineteen[static_cast<size_t>(i)] = static_cast<uint16_t>(101 + i);
        QCOMPARE(tablesOf(sent.SecondaryTables), nineteen);
        (void)dlg;
    }

    void markerTypedIntoASlotIsStoredLast() {
        CHeadsetCfg& dlg = open();
        secondSlot(20)->setText("31");
        secondSlot(1)->setText("4095");
        // Typing the marker into a slot does not switch the mode box; the value is simply accepted
        // there as a valid entry.
        QCOMPARE(box("secondModeBox")->currentIndex(), 0);
        QVERIFY(!qelvo::ui::isPaintedOutOfRange(secondSlot(1)));
        press();
        // The fields read 4095, 6, zeros and 31. Closing the gaps alone would give 6, 31 and the
        // marker, but 31 is expected in front, in the place where the marker was typed, with the
        // marker after 6.
        QCOMPARE(tablesOf(firstWrite().SecondaryTables), tables({31, 6, SERVE_ALL_TABLES}));
        QCOMPARE(secondSlot(1)->text(), QStringLiteral("4095")); // the fields keep what was typed
        (void)dlg;
    }

    void fieldThatIsNotAnIntegerStopsThePress_data() {
        QTest::addColumn<QString>("field");
        // An emptied field is coloured as 0 would be: red where 0 lies below the minimum, plain
        // for roaming entries and slots, where 0 is allowed. The press refuses it in both cases.
        QTest::addColumn<bool>("red");
        QTest::newRow("id") << "idEdit" << true;
        QTest::newRow("channel") << "channelEdit" << true;
        QTest::newRow("password") << "passwordEdit" << true;
        QTest::newRow("roaming") << "roamEdit3" << false;
        QTest::newRow("first slot") << "firstSlotEdit5" << false;
        QTest::newRow("second slot 20") << "secondSlotEdit20" << false;
    }
    void fieldThatIsNotAnIntegerStopsThePress() {
        QFETCH(QString, field);
        QFETCH(bool, red);
        PromptRecorder prompts;
        CHeadsetCfg& dlg = open();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        // Differs from the stored 1200, so the write at the end shows that this edit survived the
        // refused press.
        edit("idEdit")->setText("2000");
        edit(field)->clear();
        QCOMPARE(qelvo::ui::isPaintedOutOfRange(edit(field)), red);
        press();

        QCOMPARE(prompts.texts, QStringList{qelvo::ui::IntegerPrompt});
        // The cursor lands in the field that stopped the press, so the operator can correct it at
        // once.
        QCOMPARE(dlg.focusWidget(), edit(field));
        QVERIFY(!dlg.applySequence().isRunning());
        QVERIFY(setButton()->isEnabled());
        QCOMPARE(writesAndSequenceCalls(), 0);

        // Uses the lowest valid id and channel; 1 is valid for the password, a roaming entry and a
        // slot alike.
        edit(field)->setText(field == QStringLiteral("idEdit")        ? "1000"
                             : field == QStringLiteral("channelEdit") ? "55"
                                                                      : "1");
        press();
        QVERIFY(dlg.applySequence().isRunning());
        // When the id itself was the emptied field, its correction to 1000 has replaced the 2000
        // entered before.
        QCOMPARE(firstWrite().Id, field == QStringLiteral("idEdit") ? 1000u : 2000u);
    }

    void enterClosesWithoutWritingUnlessTheFormCannotBeRead() {
        PromptRecorder prompts;
        CHeadsetCfg& dlg = open();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        // Enter reads the form before closing, so an empty number keeps the dialog open with the
        // same prompt that the set button gives.
        edit("channelEdit")->clear();
        QTest::keyClick(edit("channelEdit"), Qt::Key_Return);
        QCOMPARE(prompts.texts, QStringList{qelvo::ui::IntegerPrompt});
        QVERIFY(dlg.isVisible());

        // 70 is valid and differs from the stored 60, so the check for no device calls shows that
        // Enter discards a real change.
        edit("channelEdit")->setText("70");
        QTest::keyClick(edit("channelEdit"), Qt::Key_Return);
        QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.applySequence().isRunning());
        QCOMPARE(writesAndSequenceCalls(), 0);
    }

    void handsetThatWasNotFoundCannotBeWritten() {
        PromptRecorder prompts;
        // These are 32 characters, and no handset is stored under them. The dialog cuts the serial
        // to 27, and both the label and the lookup have to use the shortened form.
        const char longSerial[] = "GONE-456789012345678901234567890";
        CHeadsetCfg& dlg = open(longSerial);

        QCOMPARE(dlg.findChild<QLabel*>("serialText")->text(), QString::fromLatin1(longSerial, 27));
        QCOMPARE(m_device.calls, QStringList{"findOnlineTerminalCfg " + QString::fromLatin1(longSerial, 27)});
        // Without a record the fields start at 0, which is below the minimum of these three, so
        // they are red from the start.
        for (const char* name : {"idEdit", "channelEdit", "passwordEdit"}) {
            QCOMPARE(edit(name)->text(), QStringLiteral("0"));
            QVERIFY(qelvo::ui::isPaintedOutOfRange(edit(name)));
        }
        QCOMPARE(edit("userNameEdit")->text(), QString());
        QCOMPARE(box("roamModeBox")->currentText(), QStringLiteral("关闭"));
        QCOMPARE(box("firstModeBox")->currentIndex(), 0);
        QCOMPARE(box("secondModeBox")->currentIndex(), 0);
        for (int k = 1; k <= 20; ++k)
            QVERIFY(firstSlot(k)->text() == "0" && secondSlot(k)->text() == "0");

        // Makes all three numbers valid, so that the press gets past the range checks and only the
        // absent record can stop it.
        edit("idEdit")->setText("1500");
        edit("channelEdit")->setText("60");
        edit("passwordEdit")->setText("1");
        press();
        QCOMPARE(prompts.texts, QStringList{ApplySequence::NoRecordText});
        QVERIFY(!dlg.applySequence().isRunning());
        // The refusal must not leave the button disabled, which it would be during a running
        // sequence.
        QVERIFY(setButton()->isEnabled());
        QCOMPARE(writesAndSequenceCalls(), 0);
    }

    void colouringFollowsTyping() {
        open();
        const struct {
            const char* field;
            const char* keys;
            // One flag for each key. The flags drive the loop below and the keys are indexed
            // alongside, so a row needs as many flags as it has characters.
            std::initializer_list<bool> redAfterEachKey;
        } rows[] = {
            {"idEdit", "10000", {true, true, true, false, true}},
            {"idEdit", "3001", {true, true, true, true}},
            {"channelEdit", "112", {true, true, true}},
            {"passwordEdit", "0", {true}},
            {"roamEdit2", "201", {false, false, true}},
            {"firstSlotEdit3", "4095", {false, false, false, false}},
            {"firstSlotEdit3", "4096", {false, false, false, true}},
            {"secondSlotEdit11", "1000", {false, false, false, true}},
        };
        // Each row types into an emptied field and checks the colour after every key. For 10000 in
        // the id, 1, 10 and 100 are too small, 1000 fits and 10000 is too large, hence red, red,
        // red, plain, red.
        for (const auto& r : rows) {
            QLineEdit* e = edit(r.field);
            e->clear();
            int i = 0;
            for (bool red : r.redAfterEachKey) {
                QTest::keyClick(e, r.keys[i++]);
                QVERIFY2(qelvo::ui::isPaintedOutOfRange(e) == red, qPrintable(r.field + (" " + e->text())));
            }
        }
    }
};

// Supplies main() with a QApplication, which the widgets need. The class is declared in a source
// file, so its generated meta-object code has to be included below for the slots to be found.
QTEST_MAIN(HeadsetCfgTest)
#include "HeadsetCfgTest.moc"
