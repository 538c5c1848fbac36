/*
 * Runs the desktop unit settings dialog against a fake device and checks what it loads, how its
 * fields react to input, when a press of the set button is refused and which bytes reach the
 * device. init() gives each test a fresh fake holding one stored unit, and open() shows the dialog
 * on it. A test then changes widgets found by object name, presses the button and ticks the
 * dialog's apply sequence through its writes. Comparing the written records with the stored one
 * shows that nothing but the edited fields has changed. cleanup() drops the dialog before the
 * prompt recorder.
 */
#include "device/TextRules.h"
#include "terminal/ApplySequence.h"
#include "terminal/CDesktopCfg.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/OperatorInput.h"
#include "tests/support/PromptRecorder.h"
#include "ui/FormReader.h"
#include "ui/RangeColour.h"
#include "ui/TypingLimit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <memory>
#include <optional>

using qelvo::ApplySequence;
using qelvo::test::Entry;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeTerminal;
using qelvo::test::PromptRecorder;

namespace {

// Key of the stored unit in the fake and the default for open(). The expected texts and call
// strings below spell it out, so they have to change with it.
constexpr char Serial[] = "DU-0042";

// A desktop unit whose record also carries the fields only handsets use.
TerminalCfg storedUnit() {
    // The fields set below are never edited in these tests and are all non-zero, so a write that
    // built a new record from the form, instead of changing the loaded one, would fail the byte
    // comparisons.
    TerminalCfg cfg = makeTerminal(Serial, 42, "bar", 60, 123456);
    cfg.Reserved0 = 0xDEADBEEF;
    cfg.RoamMode = 1;
    cfg.RoamList[5] = 200;
    cfg.PriorityTables[0] = 12;
    cfg.SecondaryTables[19] = 4095;
    cfg.PhoneBookCrc[3] = 0xBEEF;
    return cfg;
}

} // namespace

// Three outcomes of a press recur. Integers in range start the sequence, an integer out of range
// is painted and refused without a word, and text that is no integer brings up one prompt. The
// accepted ranges are 1 to 999 for the ID, 55 to 111 for the channel and 1 to 999999999 for the
// password.
class DesktopCfgTest : public QObject {
    Q_OBJECT

private:
    // Declared before the dialog built on it, so it is destroyed after it.
    FakeKvDevice m_device;
    std::unique_ptr<CDesktopCfg> m_dialog;

    // Replaces any earlier dialog, so references from a previous open() are no longer valid.
    // show() returns at once, unlike exec(), and leaves the test in control. Tests count on
    // exactly one device call having been made on return, the lookup by serial.
    CDesktopCfg& open(const char* serial = Serial) {
        m_dialog = std::make_unique<CDesktopCfg>(m_device);
        m_dialog->setSerial(serial);
        m_dialog->show();
        return *m_dialog;
    }
    // findChild() returns null for an unknown name and callers use the result at once, so the
    // names here have to match the dialog's object names.
    QLineEdit* edit(const char* name) const { return m_dialog->findChild<QLineEdit*>(name); }
    QPushButton* setButton() const { return m_dialog->findChild<QPushButton*>("setButton"); }
    // setText() replaces the text without key events and without emitting textEdited, so tests of
    // typing use keyClicks() or enter() instead.
    void fill(const QString& id, const QString& name, const QString& channel, const QString& password) {
        edit("idEdit")->setText(id);
        edit("userNameEdit")->setText(name);
        edit("channelEdit")->setText(channel);
        edit("passwordEdit")->setText(password);
    }
    /**
     * Ticks the apply sequence through its four writes; false when it ended or stopped writing before
     * them. A verdict it gives meanwhile lands in m_strayPrompts rather than in a box nobody closes.
     */
    bool runWrites() {
        // A press must already have started the sequence; on a stopped one the loop does not run
        // and the result is false.
        ApplySequence& sequence = m_dialog->applySequence();
        const size_t before = m_device.terminalWrites.size();
        // One tick for the removal request and one per write makes 5. The first request for a
        // report would come on tick 6, so a healthy sequence is still running afterwards.
        for (int tick = 0; tick < 1 + ApplySequence::Writes && sequence.isRunning(); ++tick)
            sequence.tick();
        return sequence.isRunning() && m_device.terminalWrites.size() == before + ApplySequence::Writes;
    }
    // Optional, so that init() can install the recorder and cleanup() can remove it. A recorder
    // local to a test takes over from this one and hands back to it when the test function
    // returns.
    std::optional<PromptRecorder> m_strayPrompts;

private slots:
    void init() {
        // Qt Test calls init() before each test function and each data row, so calls and writes
        // are counted from zero every time.
        m_device = FakeKvDevice{};
        m_device.onlineTerminals[Serial] = storedUnit();
        m_strayPrompts.emplace();
    }
    void cleanup() {
        // The dialog goes first, as its sequence may still be running; a prompt raised on the way
        // out would still meet the recorder.
        m_dialog.reset();
        m_strayPrompts.reset();
    }

    void opensOnTheUnitsRecord() {
        CDesktopCfg& dialog = open();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("桌面机设置"));
        QCOMPARE(m_device.calls, QStringList{"findOnlineTerminalCfg DU-0042"});
        QCOMPARE(dialog.findChild<QLabel*>("serialText")->text(), QStringLiteral("DU-0042"));
        QCOMPARE(edit("idEdit")->text(), QStringLiteral("42"));
        QCOMPARE(edit("userNameEdit")->text(), QStringLiteral("bar"));
        QCOMPARE(edit("channelEdit")->text(), QStringLiteral("60"));
        QCOMPARE(edit("passwordEdit")->text(), QStringLiteral("123456"));
        for (const char* name : {"idEdit", "channelEdit", "passwordEdit"})
            QVERIFY2(!qelvo::ui::isPaintedOutOfRange(edit(name)), name);

        // The limits are looser than the ranges, so a wrong value can be typed and seen in red:
        // five characters let 1000 into the ID field. Ten hold the longest 32-bit unsigned number.
        const std::pair<const char*, int> limits[] = {
            {"idEdit", 5}, {"userNameEdit", 5}, {"channelEdit", 5}, {"passwordEdit", 10}};
        for (const auto& [name, limit] : limits) {
            // Checked first because the next line dereferences it; a failed QVERIFY2 leaves the
            // function.
            QVERIFY2(qelvo::ui::TypingLimit::of(edit(name)), name);
            QCOMPARE(qelvo::ui::TypingLimit::of(edit(name))->limit(), limit);
        }
        QStringList labels;
        for (const char* name :
             {"serialCaption", "idCaption", "userNameCaption", "channelCaption", "passwordCaption"})
            labels << dialog.findChild<QLabel*>(name)->text();
        QCOMPARE(
            labels,
            (QStringList{"硬件系列号:", "ID(1-999):", "用户名:", "频道(55-111):", "通讯密码(0-999999999):"}));
        // No default button: Enter in a field never presses "设置".
        QVERIFY(!setButton()->autoDefault() && !setButton()->isDefault());
    }

    void aLoadedNameLongerThanTheLimitIsShownWholeAndWrittenBackUnchanged_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("eleven letters") << QByteArray("ABCDEFGHIJK") << QStringLiteral("ABCDEFGHIJK");
        // Eleven bytes make six characters, one over the limit, which counts characters and not
        // bytes.
        QTest::newRow("five chinese characters and a letter")
            << QByteArray("\xD5\xC5\xC8\xFD\xC0\xEE\xCB\xC4\xCD\xF5Z") << QStringLiteral("张三李四王Z");
        // The literal is split because a hex escape takes in all hex digits that follow, and the
        // letters a and b would be read as part of it.
        QTest::newRow("bytes the character set cannot show") << QByteArray("\xFF\xFE"
                                                                           "ab")
                                                             << QStringLiteral("\uFFFD\uFFFDab");
    }
    // While the name field is untouched, the stored bytes have to be kept. Encoding the shown text
    // again could not bring back the two bytes displayed as replacement characters.
    void aLoadedNameLongerThanTheLimitIsShownWholeAndWrittenBackUnchanged() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        TerminalCfg stored = storedUnit();
        // qstrncpy cuts the name to the buffer and ends it with a zero byte.
        qstrncpy(stored.UserName, name.constData(), sizeof stored.UserName);
        m_device.onlineTerminals[Serial] = stored;
        open();
        QLineEdit* userName = edit("userNameEdit");
        QCOMPARE(userName->text(), shown);

        // Only the channel is changed, by typing.
        edit("channelEdit")->selectAll();
        // 99 lies within the channel range, so the press is accepted.
        QTest::keyClicks(edit("channelEdit"), "99");
        QTest::mouseClick(setButton(), Qt::LeftButton);
        QVERIFY(runWrites());
        QCOMPARE(m_device.terminalWrites.size(), size_t{4});
        // Comparing the whole record as bytes also covers the fields that the dialog does not
        // show.
        TerminalCfg expected = stored;
        expected.Channel = 99;
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&m_device.terminalWrites[0]), sizeof expected),
                 QByteArray(reinterpret_cast<const char*>(&expected), sizeof expected));
    }

    // The limit stops additions but does not cut what is already there. Eleven letters are loaded
    // and L is refused; Backspace leaves ten, and L and M are refused again because ten is still
    // above five.
    void theTypingLimitHoldsForALongLoadedName() {
        TerminalCfg stored = storedUnit();
        qstrncpy(stored.UserName, "ABCDEFGHIJK", sizeof stored.UserName);
        m_device.onlineTerminals[Serial] = stored;
        open();
        QLineEdit* userName = edit("userNameEdit");
        userName->setFocus();
        // Moves the cursor to the end without selecting, since a typed key would replace a
        // selection.
        userName->end(false);
        QTest::keyClicks(userName, "L");
        QCOMPARE(userName->text(), QStringLiteral("ABCDEFGHIJK"));
        QTest::keyClick(userName, Qt::Key_Backspace);
        QTest::keyClicks(userName, "LM");
        QCOMPARE(userName->text(), QStringLiteral("ABCDEFGHIJ"));

        // An edited name is written as edited.
        QTest::mouseClick(setButton(), Qt::LeftButton);
        QVERIFY(runWrites());
        QCOMPARE(QByteArray(m_device.terminalWrites.at(0).UserName), QByteArray("ABCDEFGHIJ"));
    }

    void aLoadedNumberOutOfRangeIsShownWholeRedAndRefused_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<uint32_t>("id");
        QTest::addColumn<uint32_t>("password");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ten-digit password") << "passwordEdit" << 42u << 1234567890u << "1234567890";
        // As a signed 32-bit int this would read -294967296, so the field has to show the unsigned
        // value.
        QTest::newRow("password beyond int") << "passwordEdit" << 42u << 4000000000u << "4000000000";
        // Loading is not bound by the typing limit, so six digits appear where only five can be
        // typed. The password is in range here, which leaves the ID as the only fault.
        QTest::newRow("six-digit ID") << "idEdit" << 123456u << 123456u << "123456";
    }
    void aLoadedNumberOutOfRangeIsShownWholeRedAndRefused() {
        QFETCH(QString, field);
        QFETCH(uint32_t, id);
        QFETCH(uint32_t, password);
        QFETCH(QString, shown);
        TerminalCfg stored = storedUnit();
        stored.Id = id;
        stored.CommPassword = password;
        m_device.onlineTerminals[Serial] = stored;
        open();
        PromptRecorder prompts;
        QLineEdit* target = edit(qPrintable(field));
        QCOMPARE(target->text(), shown);
        QVERIFY(qelvo::ui::isPaintedOutOfRange(target));
        // A valid edit in another field must not carry the bad loaded value to the device.
        edit("channelEdit")->selectAll();
        QTest::keyClicks(edit("channelEdit"), "99");
        QTest::mouseClick(setButton(), Qt::LeftButton);
        QVERIFY(!m_dialog->applySequence().isRunning());
        // Red paint is the only sign of a number out of range; the prompt is kept for text that is
        // no integer.
        QVERIFY(prompts.texts.isEmpty());
        QCOMPARE(m_device.calls.size(), 1); // only the initial read
    }

    void aUnitThatNoLongerAnswersOpensOnZeros() {
        m_device.onlineTerminals.clear();
        CDesktopCfg& dialog = open("GONE-7");
        QCOMPARE(dialog.findChild<QLabel*>("serialText")->text(), QStringLiteral("GONE-7"));
        QCOMPARE(edit("idEdit")->text(), QStringLiteral("0"));
        QCOMPARE(edit("userNameEdit")->text(), QString());
        QCOMPARE(edit("channelEdit")->text(), QStringLiteral("0"));
        QCOMPARE(edit("passwordEdit")->text(), QStringLiteral("0"));
        // Zero lies below all three ranges, the lowest of which start at 1.
        for (const char* name : {"idEdit", "channelEdit", "passwordEdit"})
            QVERIFY2(qelvo::ui::isPaintedOutOfRange(edit(name)), name);

        // Nothing can be sent to a unit whose record was never read, and the operator is told,
        // whether the fields still show the zeros or hold valid values.
        PromptRecorder prompts;
        // The zeros are out of range, which alone would be refused silently. The prompt shows that
        // the missing record is checked before the fields are.
        setButton()->click();
        fill("5", "x", "60", "1");
        QTest::mouseClick(setButton(), Qt::LeftButton);
        QCOMPARE(prompts.texts, (QStringList{ApplySequence::NoRecordText, ApplySequence::NoRecordText}));
        QVERIFY(setButton()->isEnabled());
        QVERIFY(!dialog.applySequence().isRunning());
        QCOMPARE(m_device.calls, QStringList{"findOnlineTerminalCfg GONE-7"});
    }

    void theSerialShownIsTheRowsEvenWhenTheRecordDiffers() {
        // The fake finds the record under the requested serial, but the record carries another one
        // inside; the label has to repeat the requested one.
        m_device.onlineTerminals[Serial] = makeTerminal("SOMETHING-ELSE", 42);
        open();
        QCOMPARE(m_dialog->findChild<QLabel*>("serialText")->text(), QStringLiteral("DU-0042"));
    }

    void boundsColourAndRefuseSilently_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        // The values sit on both sides of each bound. 3000000000 is negative as a signed 32-bit
        // int and 9999999999 does not fit in 32 bits at all; neither may wrap round to an accepted
        // number.
        const struct {
            const char* field;
            const char* value;
            bool accepted;
        } cases[] = {
            {"idEdit", "1", true},
            {"idEdit", "999", true},
            {"idEdit", "0", false},
            {"idEdit", "1000", false},
            {"idEdit", "-3", false},
            {"channelEdit", "55", true},
            {"channelEdit", "111", true},
            {"channelEdit", "54", false},
            {"channelEdit", "112", false},
            {"passwordEdit", "1", true},
            {"passwordEdit", "999999999", true},
            {"passwordEdit", "0", false},
            {"passwordEdit", "1000000000", false},
            {"passwordEdit", "3000000000", false},
            {"passwordEdit", "9999999999", false},
        };
        for (const auto& c : cases)
            QTest::addRow("%s %s", c.field, c.value) << c.field << c.value << c.accepted;
    }
    void boundsColourAndRefuseSilently() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        open();
        PromptRecorder prompts;
        QLineEdit* target = edit(qPrintable(field));
        // Emptied first, or the typed digits would join the loaded value: 1 typed after 42 gives
        // 421.
        target->clear();
        QTest::keyClicks(target, value); // coloured as typed
        QCOMPARE(qelvo::ui::isPaintedOutOfRange(target), !accepted);

        QTest::mouseClick(setButton(), Qt::LeftButton);
        // An accepted press starts the sequence and disables the button; a refused one leaves it
        // enabled for another try.
        QCOMPARE(m_dialog->applySequence().isRunning(), accepted);
        QCOMPARE(setButton()->isEnabled(), !accepted);
        QVERIFY(prompts.texts.isEmpty());
    }

    // What people type, paste and commit into the fields, typed through the widgets themselves.
    void badOperatorInput_data() {
        // Paint and prompt are judged apart. -5 is an integer out of range, so it is red without a
        // prompt; 1 2 is not painted but is no integer, so it is prompted. Full-width digits do
        // not count as digits. Leading zeros and outer spaces vanish on writing, so 007 goes out
        // as 7. Input past the limit is cut, so 123456 stays as 12345. Pasting only an emoji
        // leaves bar in place: nothing of it can be inserted, so the selected text is not
        // replaced.
        qelvo::test::addInputCases({
            {"idEdit", Entry::Type, "", "", true, true, ""},
            {"idEdit", Entry::Type, "abc", "abc", true, true, ""},
            {"idEdit", Entry::Type, "-5", "-5", true, false, ""},
            {"idEdit", Entry::Type, "-", "-", true, true, ""},
            {"idEdit", Entry::Type, "007", "007", false, false, "7"},
            {"idEdit", Entry::Type, " 12", " 12", false, false, "12"},
            {"idEdit", Entry::Type, "1 2", "1 2", false, true, ""},
            {"idEdit", Entry::Type, "0", "0", true, false, ""},
            {"idEdit", Entry::Type, "1000", "1000", true, false, ""},
            {"idEdit", Entry::Type, "123456", "12345", true, false, ""},
            {"idEdit", Entry::Paste, "1234567890123", "12345", true, false, ""},
            {"idEdit", Entry::Ime, "１２", "１２", true, true, ""},
            {"idEdit", Entry::Ime, "四十二", "四十二", true, true, ""},
            {"channelEdit", Entry::Type, "54", "54", true, false, ""},
            {"channelEdit", Entry::Type, "112", "112", true, false, ""},
            {"channelEdit", Entry::Type, "055", "055", false, false, "55"},
            {"channelEdit", Entry::Type, "60 ", "60 ", false, false, "60"},
            {"channelEdit", Entry::Ime, "六十", "六十", true, true, ""},
            {"passwordEdit", Entry::Type, "", "", true, true, ""},
            {"passwordEdit", Entry::Type, "0", "0", true, false, ""},
            {"passwordEdit", Entry::Type, "-1", "-1", true, false, ""},
            {"passwordEdit", Entry::Type, "1000000000", "1000000000", true, false, ""},
            {"passwordEdit", Entry::Type, "2147483648", "2147483648", true, false, ""},
            {"passwordEdit", Entry::Type, "4294967296", "4294967296", true, false, ""},
            {"passwordEdit", Entry::Paste, "99999999999", "9999999999", true, false, ""},
            {"passwordEdit", Entry::Ime, "１２３４５６", "１２３４５６", true, true, ""},
            {"userNameEdit", Entry::Paste, "前台收银员经理", "前台收银员", false, false, "前台收银员"},
            {"userNameEdit", Entry::Type, "abcdefg", "abcde", false, false, "abcde"},
            // A character the device character set cannot hold is left out, never written as '?'.
            {"userNameEdit", Entry::Paste, "小😀王", "小王", false, false, "小王"},
            {"userNameEdit", Entry::Ime, "小😀王", "小王", false, false, "小王"},
            {"userNameEdit", Entry::Paste, "😀", "bar", false, false, "bar"},
        });
    }
    void badOperatorInput() {
        QFETCH(QString, field);
        QFETCH(Entry, how);
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QFETCH(bool, red);
        QFETCH(bool, prompted);
        QFETCH(QString, written);
        open();
        // A widget receives focus only in the active window, and enter() begins by setting the
        // focus.
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
        PromptRecorder prompts;
        QLineEdit* target = edit(qPrintable(field));
        qelvo::test::enter(target, how, input);
        QCOMPARE(target->text(), shown);
        // The user name has no range, so there is no paint to check.
        if (field != "userNameEdit")
            QCOMPARE(qelvo::ui::isPaintedOutOfRange(target), red);

        QTest::mouseClick(setButton(), Qt::LeftButton);
        QCOMPARE(prompts.texts, prompted ? QStringList{qelvo::ui::IntegerPrompt} : QStringList{});
        // An empty expected value means a refused press, so a row cannot describe a name that is
        // written empty; that case has its own test.
        if (written.isEmpty()) {
            QVERIFY(!m_dialog->applySequence().isRunning());
            QVERIFY(setButton()->isEnabled());
            QCOMPARE(m_device.calls.size(), 1); // only the initial read
            return;
        }
        QVERIFY(runWrites());
        QCOMPARE(m_device.terminalWrites.size(), size_t{4});
        const TerminalCfg& sent = m_device.terminalWrites[0];
        // The record's value is turned back into text to fit the single written column: 055 typed
        // into the channel is stored as the number 55 and compared as 55. The name is decoded from
        // the device's character set.
        const QString value = field == "idEdit"        ? QString::number(sent.Id)
                              : field == "channelEdit" ? QString::number(sent.Channel)
                              : field == "passwordEdit"
                                  ? QString::number(sent.CommPassword)
                                  : qelvo::text::fromDevice(sent.UserName, sizeof sent.UserName);
        QCOMPARE(value, written);
    }

    void aNonIntegerFieldStopsThePressAndWritesNothing_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("emptied channel") << "channelEdit"
                                         << "" << true;
        // The paint does not catch this one, so the press itself has to judge the whole text and
        // not just its leading digits.
        QTest::newRow("letters after an ID in range") << "idEdit"
                                                      << "12a" << false;
        QTest::newRow("emptied password") << "passwordEdit"
                                          << "" << true;
    }
    void aNonIntegerFieldStopsThePressAndWritesNothing() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, red);
        open();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
        PromptRecorder prompts;
        // All four fields are made valid first, so only the one overwritten next can cause the
        // refusal.
        fill("7", "new", "70", "555");
        edit(qPrintable(field))->setText(text);
        QCOMPARE(qelvo::ui::isPaintedOutOfRange(edit(qPrintable(field))), red);
        QTest::mouseClick(setButton(), Qt::LeftButton);
        QCOMPARE(prompts.texts, QStringList{qelvo::ui::IntegerPrompt});
        // The offending field takes the focus, ready to be corrected; this check depends on the
        // wait for an active window above.
        QCOMPARE(QApplication::focusWidget(), edit(qPrintable(field)));
        QVERIFY(!m_dialog->applySequence().isRunning());
        QVERIFY(setButton()->isEnabled());
        QCOMPARE(m_device.calls.size(), 1); // only the initial read
    }

    void aCorrectedPressWritesAllFourFieldsAndKeepsTheRest() {
        open();
        PromptRecorder prompts;
        // Only the channel is wrong, one above its upper bound of 111.
        fill("998", "前台收银员", "112", "77");
        QTest::mouseClick(setButton(), Qt::LeftButton); // refused: channel
        QVERIFY(!m_dialog->applySequence().isRunning());
        // A refusal keeps the form as it was, so correcting one field is enough and the other
        // three values are written as first entered.
        edit("channelEdit")->setText("111");
        QTest::mouseClick(setButton(), Qt::LeftButton);
        QVERIFY(m_dialog->applySequence().isRunning());
        QVERIFY(!setButton()->isEnabled());
        QVERIFY(runWrites());

        QCOMPARE(m_device.terminalWrites.size(), size_t{4});
        // Starts from the stored record, so the fields without a widget are expected back
        // unchanged in all four writes.
        TerminalCfg expected = storedUnit();
        expected.Id = 998;
        expected.Channel = 111;
        expected.CommPassword = 77;
        qelvo::text::copyToDevice(expected.UserName, sizeof expected.UserName, QStringLiteral("前台收银员"));
        // Five characters at two bytes each. This checks the expected record itself, because a
        // name cut short by copyToDevice() would otherwise match an equally short write.
        QCOMPARE(qstrlen(expected.UserName), size_t{10});
        for (const TerminalCfg& written : m_device.terminalWrites)
            QVERIFY(std::memcmp(&written, &expected, sizeof expected) == 0);
        // Call 0 is the lookup made on opening, so the two after it have to be the removal
        // request, ahead of the first write.
        QCOMPARE(m_device.calls.mid(1, 2),
                 (QStringList{"deleteOnlineTerminal DU-0042", "terminalGone DU-0042"}));
    }

    void anEmptyUserNameIsWrittenEmptyAndASixthCharacterCannotBeTyped() {
        open();
        QLineEdit* name = edit("userNameEdit");
        name->clear();
        QTest::keyClicks(name, "abcdef");
        QCOMPARE(name->text(), QStringLiteral("abcde"));
        name->clear();
        QTest::mouseClick(setButton(), Qt::LeftButton);
        QVERIFY(runWrites());
        QVERIFY(!m_device.terminalWrites.empty());
        // The whole field is compared and not just its first byte: ending the name at index 0
        // alone would leave the rest of the stored bar behind the terminator.
        QCOMPARE(QByteArray(m_device.terminalWrites[0].UserName, sizeof(TerminalCfg::UserName)),
                 QByteArray(sizeof(TerminalCfg::UserName), '\0'));
    }

    void enterAndEscapeCloseWithoutWriting() {
        open();
        PromptRecorder prompts;
        // An emptied channel is no integer, so Return is held back even though it is pressed in
        // another field.
        edit("channelEdit")->setText("");
        QTest::keyClick(edit("idEdit"), Qt::Key_Return); // the form is read: the prompt keeps it open
        QCOMPARE(prompts.texts, QStringList{qelvo::ui::IntegerPrompt});
        QVERIFY(m_dialog->isVisible());
        edit("channelEdit")->setText("70");
        QTest::keyClick(edit("idEdit"), Qt::Key_Return);
        QVERIFY(!m_dialog->isVisible());
        // Accepted only means that the form could be read. Nothing is sent, because it is the set
        // button that starts the sequence.
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));

        // Builds a new dialog and so makes the second lookup; the 70 entered in the first one was
        // never written.
        open();
        QTest::keyClick(edit("idEdit"), Qt::Key_Escape);
        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(m_device.count("findOnlineTerminalCfg"), 2);
        QCOMPARE(m_device.calls.size(), 2); // nothing but the two reads
    }

    void enterOnTheFocusedSetButtonPressesIt() {
        open();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
        setButton()->setFocus();
        // Return in a field closes the dialog, so with the focus here the key has to reach the
        // button instead and leave the dialog open.
        QTest::keyClick(setButton(), Qt::Key_Return);
        QVERIFY(m_dialog->applySequence().isRunning());
        QVERIFY(m_dialog->isVisible());
    }
};

// QTEST_MAIN creates the QApplication that the dialog and its widgets need before they can be
// built.
QTEST_MAIN(DesktopCfgTest)
#include "DesktopCfgTest.moc"
