/*
 * Drives the base station settings dialog through its widgets against a fake device, and checks
 * what is shown, what is sent and what the operator is told. Each test starts from a fresh fake
 * that holds one online station, BS-7, with a known record. A test opens the dialog, edits fields,
 * presses the set button and then compares three logs: the device's calls, the records written and
 * the prompts raised. The dialog closes through a posted event, so a test has to deliver posted
 * events before it looks at visibility.
 */
#include "basestation/CBsCfgDlg.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/OperatorInput.h"
#include "tests/support/PromptRecorder.h"
#include "ui/FormReader.h"
#include "ui/Ipv4Edit.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <memory>

using qelvo::test::Entry;
using qelvo::test::FakeKvDevice;
using qelvo::test::PromptRecorder;
namespace ui = qelvo::ui;

namespace {

uint32_t networkOrder(const char* dotted) {
    uint32_t value = 0;
    inet_pton(AF_INET, dotted, &value);
    return value;
}

// A record in which every word differs, the uninterpreted ones included.
BsCfg storedRecord() {
    BsCfg cfg{};
    cfg.Version = 0x01020304;
    cfg.Reserved4 = 0xAAAA5555;
    cfg.Channel = 60;
    cfg.Reserved12 = 0x12345678;
    cfg.CommPassword = 123456789;
    cfg.AreaPassword = 3;
    const unsigned char ip[4] = {0xC0, 0xA8, 0x01, 0x0A};
    std::memcpy(&cfg.IpAddress, ip, sizeof ip);
    cfg.SubnetMask = networkOrder("255.255.255.0");
    cfg.Gateway = networkOrder("192.168.1.1");
    cfg.ServerAddress = networkOrder("192.168.1.200");
    cfg.Reserved40 = 0xDEADBEEF;
    cfg.Proxy1 = networkOrder("10.0.0.1");
    cfg.Proxy2 = networkOrder("10.0.0.2");
    cfg.Proxy3 = networkOrder("10.0.0.3");
    return cfg;
}

} // namespace

// Qt Test calls init and cleanup around each test function and around each data row, so no row
// sees the calls or prompts of the one before it.
class BsCfgDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeKvDevice> device;
    std::unique_ptr<PromptRecorder> prompts;

    // Opens the dialog for a serial and waits until its window is active, which the focus checks
    // and key clicks rely on. The constructor's lookup is cleared from the log, so what a test
    // finds there afterwards comes from its own actions.
    std::unique_ptr<CBsCfgDlg> open(const char* serial = "BS-7") {
        auto dialog = std::make_unique<CBsCfgDlg>(*device, serial);
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        // QVERIFY returns without a value when it fails, which a function returning a pointer
        // cannot do. Inside the lambda a failure is still recorded, but open goes on and returns
        // the dialog.
        [&] { QVERIFY(QTest::qWaitForWindowActive(dialog.get())); }();
        device->calls.clear();
        return dialog;
    }
    // The name must be the object name of a child of the dialog; findChild returns null for any
    // other.
    static QLineEdit* edit(CBsCfgDlg& d, const char* name) { return d.findChild<QLineEdit*>(name); }
    static Ipv4Edit* address(CBsCfgDlg& d, const char* name) { return d.findChild<Ipv4Edit*>(name); }
    static void pressSet(CBsCfgDlg& d) {
        d.findChild<QPushButton*>("setButton")->click();
        // A successful press queues the close, so it is delivered here and callers can test
        // visibility straight away.
        QCoreApplication::sendPostedEvents();
    }
    // Dropping the station's row counts as well as sending the record: a refused press must do
    // neither.
    bool wroteAnything() const { return device->count("bsSetConfig") > 0 || device->count("bsGone") > 0; }

private slots:
    void init() {
        device = std::make_unique<FakeKvDevice>();
        device->onlineBs["BS-7"] = storedRecord();
        prompts = std::make_unique<PromptRecorder>();
    }
    // The dialogs are built on *device and live in the test functions, so they are gone by the
    // time the device goes.
    void cleanup() {
        prompts.reset();
        device.reset();
    }

    void showsTheTextsOfTheForm() {
        auto d = open();
        QCOMPARE(d->windowTitle(), QStringLiteral("基站设置"));
        const std::pair<const char*, const char*> groups[] = {
            {"basicInfoGroup", "基础信息"}, {"basicSettingsGroup", "基础设置"}, {"networkGroup", "网络设置"}};
        for (const auto& [name, title] : groups)
            QCOMPARE(d->findChild<QGroupBox*>(name)->title(), QString::fromUtf8(title));
        const std::pair<const char*, const char*> captions[] = {
            {"serialCaption", "硬件序列号:"},           {"versionCaption", "版本:"},
            {"channelCaption", "频道(55-111):"},        {"commPasswordCaption", "通讯密码(1-999999999):"},
            {"areaPasswordCaption", "区域密码(0-10):"}, {"ipAddressCaption", "IP地址:"},
            {"subnetMaskCaption", "子网掩码:"},         {"gatewayCaption", "网关地址:"},
            {"proxy1Caption", "代理服务器1:"},          {"proxy2Caption", "代理服务器2:"},
            {"proxy3Caption", "代理服务器3:"},          {"serverAddressCaption", "服务器地址:"}};
        for (const auto& [name, text] : captions) {
            QLabel* label = d->findChild<QLabel*>(name);
            QVERIFY2(label, name);
            QCOMPARE(label->text(), QString::fromUtf8(text));
            // The width is the one the label got when open showed the dialog, so this compares the
            // text with the real layout.
            QVERIFY2(label->sizeHint().width() <= label->width(), name); // nothing cut off
        }
        QCOMPARE(d->findChild<QPushButton*>("setButton")->text(), QStringLiteral("设置"));
    }

    void showsTheRecordReadBySerial() {
        // Built directly instead of through open, which would clear the very call that is checked
        // here: one lookup, by the serial given.
        device->calls.clear();
        CBsCfgDlg d(*device, "BS-7");
        QCOMPARE(device->calls, QStringList({"findOnlineBsCfg BS-7"}));
        QCOMPARE(QByteArray(d.serial()), QByteArray("BS-7"));
        QCOMPARE(d.findChild<QLabel*>("serialValueLabel")->text(), QStringLiteral("BS-7"));
        // The version is shown as a plain decimal number: 0x01020304 is 16777216 + 131072 + 768 +
        // 4 = 16909060.
        QCOMPARE(d.findChild<QLabel*>("versionValueLabel")->text(), QStringLiteral("16909060"));
        QCOMPARE(edit(d, "channelEdit")->text(), QStringLiteral("60"));
        QCOMPARE(edit(d, "commPasswordEdit")->text(), QStringLiteral("123456789"));
        QCOMPARE(edit(d, "areaPasswordEdit")->text(), QStringLiteral("3"));
        const std::pair<const char*, const char*> addresses[] = {
            {"ipAddressEdit", "192.168.1.10"}, {"subnetMaskEdit", "255.255.255.0"},
            {"gatewayEdit", "192.168.1.1"},    {"serverAddressEdit", "192.168.1.200"},
            {"proxy1Edit", "10.0.0.1"},        {"proxy2Edit", "10.0.0.2"},
            {"proxy3Edit", "10.0.0.3"}};
        for (const auto& [name, dotted] : addresses)
            QCOMPARE(address(d, name)->text(), QString::fromLatin1(dotted));
    }

    // A serial the device does not know leaves the record at zero. Channel 0 lies outside 1 to
    // 200, so an unedited press stops at the first field and the zeros never reach the station.
    void offlineStationShowsZerosAndIsNotWrittenUnedited() {
        auto d = open("BS-GONE");
        QCOMPARE(d->findChild<QLabel*>("serialValueLabel")->text(), QStringLiteral("BS-GONE"));
        QCOMPARE(d->findChild<QLabel*>("versionValueLabel")->text(), QStringLiteral("0"));
        for (const char* name : {"channelEdit", "commPasswordEdit", "areaPasswordEdit"})
            QCOMPARE(edit(*d, name)->text(), QStringLiteral("0"));
        for (Ipv4Edit* field : d->findChildren<Ipv4Edit*>())
            QCOMPARE(field->text(), QStringLiteral("0.0.0.0"));
        // Guards the loop above, which would pass without checking anything if no address field
        // were found.
        QCOMPARE(d->findChildren<Ipv4Edit*>().size(), 7);

        pressSet(*d);
        QCOMPARE(prompts->texts, QStringList({ui::rangePrompt(1, 200)}));
        QVERIFY(!wroteAnything());
        QVERIFY(d->isVisible());
    }

    // The channel meets two limits. Outside 1 to 200 it is refused with a prompt; inside that but
    // outside 55 to 111 the press does nothing and says nothing. So 201 prompts, 54 is refused
    // silently and 55 is written. The two passwords have a single range each, and a value outside
    // it prompts.
    void fieldValues_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // the data exchange's message, if any
        QTest::addColumn<bool>("written");

        const QString channel = "channelEdit", password = "commPasswordEdit", area = "areaPasswordEdit";
        const QString noMessage;
        QTest::newRow("channel 55") << channel << "55" << noMessage << true;
        QTest::newRow("channel 111") << channel << "111" << noMessage << true;
        QTest::newRow("channel 54 refused silently") << channel << "54" << noMessage << false;
        QTest::newRow("channel 112 refused silently") << channel << "112" << noMessage << false;
        QTest::newRow("channel 1 refused silently") << channel << "1" << noMessage << false;
        QTest::newRow("channel 200 refused silently") << channel << "200" << noMessage << false;
        QTest::newRow("channel 0") << channel << "0" << ui::rangePrompt(1, 200) << false;
        QTest::newRow("channel 201") << channel << "201" << ui::rangePrompt(1, 200) << false;
        // Too large for 32 bits in either direction, yet still a number: the range prompt is
        // expected, not the one for text that is no integer.
        QTest::newRow("channel 99999999999") << channel << "99999999999" << ui::rangePrompt(1, 200) << false;
        QTest::newRow("channel -99999999999")
            << channel << "-99999999999" << ui::rangePrompt(1, 200) << false;
        QTest::newRow("channel empty") << channel << "" << ui::IntegerPrompt << false;
        // The digit 6 followed by the letter O, which looks like 60.
        QTest::newRow("channel not a number") << channel << "6O" << ui::IntegerPrompt << false;
        QTest::newRow("password 1") << password << "1" << noMessage << true;
        QTest::newRow("password 999999999") << password << "999999999" << noMessage << true;
        QTest::newRow("password 0") << password << "0" << ui::rangePrompt(1, 999999999) << false;
        QTest::newRow("password 1000000000")
            << password << "1000000000" << ui::rangePrompt(1, 999999999) << false;
        // Fits an unsigned 32-bit word but not a signed one, where it would turn into -1294967296.
        QTest::newRow("password 3000000000")
            << password << "3000000000" << ui::rangePrompt(1, 999999999) << false;
        QTest::newRow("password 9999999999")
            << password << "9999999999" << ui::rangePrompt(1, 999999999) << false;
        QTest::newRow("password empty") << password << "" << ui::IntegerPrompt << false;
        QTest::newRow("area 0") << area << "0" << noMessage << true;
        QTest::newRow("area 10") << area << "10" << noMessage << true;
        QTest::newRow("area 11") << area << "11" << ui::rangePrompt(0, 10) << false;
        QTest::newRow("area -1") << area << "-1" << ui::rangePrompt(0, 10) << false;
        QTest::newRow("area not a number") << area << "x" << ui::IntegerPrompt << false;
        // This is 2 to the power of 32. Cut down to 32 bits it would become 0, which is an allowed
        // area password, so the row fails if the range is tested after such a cut.
        QTest::newRow("area 4294967296") << area << "4294967296" << ui::rangePrompt(0, 10) << false;
    }
    void fieldValues() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(bool, written);

        auto d = open();
        // Every field before the one under test is edited too, so a press that goes on after a
        // failed read would show up as a write of those values.
        edit(*d, "channelEdit")->setText("70");
        // When the row tests one of these two fields, its text replaces the value set here.
        edit(*d, "commPasswordEdit")->setText("4242");
        QLineEdit* target = edit(*d, field.toLatin1().constData());
        target->setText(text);
        pressSet(*d);

        if (written) {
            QCOMPARE(prompts->texts, QStringList({CBsCfgDlg::RestartText}));
            // The exact list also shows that a press does not look the record up again before
            // sending it.
            QCOMPARE(device->calls, QStringList({"bsSetConfig BS-7", "bsGone BS-7"}));
            const BsCfg& cfg = device->bsWrites.at(0).second;
            const uint32_t expected = text.toUInt();
            QCOMPARE(field == "channelEdit"        ? cfg.Channel
                     : field == "commPasswordEdit" ? cfg.CommPassword
                                                   : cfg.AreaPassword,
                     expected);
            QVERIFY(!d->isVisible());
            // The dialog ends as rejected even after a successful write, so its result does not
            // tell a caller whether anything was sent.
            QCOMPARE(d->result(), int(QDialog::Rejected));
        } else {
            QCOMPARE(prompts->texts, message.isEmpty() ? QStringList() : QStringList({message}));
            QVERIFY(!wroteAnything());
            QVERIFY(d->isVisible());
            // A prompt puts the focus back on the field it is about. The silent channel refusal
            // has no such check.
            if (!message.isEmpty())
                QCOMPARE(d->focusWidget(), target);
        }
    }

    // 3000000000 is above the signed 32-bit limit of 2147483647. Shown as a signed number it would
    // read -1294967296; the field must show the stored value and the press must refuse it,
    // although nobody typed it.
    void aStoredNumberBeyondTheIntRangeIsShownAsStoredAndOutOfRange() {
        device->onlineBs["BS-7"].CommPassword = 3000000000u;
        auto d = open();
        QCOMPARE(edit(*d, "commPasswordEdit")->text(), QStringLiteral("3000000000"));
        pressSet(*d);
        QCOMPARE(prompts->texts, QStringList({ui::rangePrompt(1, 999999999)}));
        QCOMPARE(d->focusWidget(), edit(*d, "commPasswordEdit"));
        QVERIFY(!wroteAnything());
    }

    // What people type, paste and commit into the three number fields, through the widgets.
    void badOperatorInput_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<Entry>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message"); // the data exchange's message, if any
        QTest::addColumn<QString>("written"); // the field as written; empty: nothing is written
        const QString integer = ui::IntegerPrompt, channel = ui::rangePrompt(1, 200),
                      password = ui::rangePrompt(1, 999999999), area = ui::rangePrompt(0, 10), none;
        // The message member is a reference to one of the strings above, which outlive the table;
        // the rows are handed to Qt Test before the function returns.
        const struct {
            const char* field;
            Entry how;
            const char* input;
            const QString& message;
            const char* written;
        } rows[] = {
            {"channelEdit", Entry::Type, "", integer, ""},
            {"channelEdit", Entry::Type, "abc", integer, ""},
            {"channelEdit", Entry::Type, "-5", channel, ""},
            {"channelEdit", Entry::Type, "-", integer, ""},
            {"channelEdit", Entry::Type, "060", none, "60"},
            {"channelEdit", Entry::Type, " 60 ", none, "60"},
            {"channelEdit", Entry::Type, "6 0", integer, ""},
            {"channelEdit", Entry::Type, "0", channel, ""},
            {"channelEdit", Entry::Type, "201", channel, ""},
            {"channelEdit", Entry::Type, "54", none, ""},
            {"channelEdit", Entry::Type, "112", none, ""},
            {"channelEdit", Entry::Ime, "６０", integer, ""},
            {"channelEdit", Entry::Ime, "六十", integer, ""},
            {"channelEdit", Entry::Paste, "99999999999999999999", channel, ""},
            {"commPasswordEdit", Entry::Type, "0", password, ""},
            {"commPasswordEdit", Entry::Type, "-1", password, ""},
            {"commPasswordEdit", Entry::Type, "1000000000", password, ""},
            {"commPasswordEdit", Entry::Type, "2147483648", password, ""},
            {"commPasswordEdit", Entry::Type, "4294967296", password, ""},
            {"commPasswordEdit", Entry::Paste, "１２３", integer, ""},
            {"commPasswordEdit", Entry::Type, "00000123", none, "123"},
            {"areaPasswordEdit", Entry::Type, "11", area, ""},
            {"areaPasswordEdit", Entry::Type, "-1", area, ""},
            {"areaPasswordEdit", Entry::Type, "", integer, ""},
            {"areaPasswordEdit", Entry::Type, "010", none, "10"},
            {"areaPasswordEdit", Entry::Ime, "十", integer, ""},
        };
        for (const auto& r : rows)
            QTest::addRow("%s %s", r.field, r.input) << r.field << r.how << QString::fromUtf8(r.input)
                                                     << r.message << QString::fromUtf8(r.written);
    }
    // Text goes in by typing, input method or paste, as the row says, instead of through setText,
    // so a validator or length limit on the field would show up.
    void badOperatorInput() {
        QFETCH(QString, field);
        QFETCH(Entry, how);
        QFETCH(QString, input);
        QFETCH(QString, message);
        QFETCH(QString, written);
        auto d = open();
        QLineEdit* target = edit(*d, qPrintable(field));
        qelvo::test::enter(target, how, input);
        QCOMPARE(target->text(), input); // no limit and no filter: the field holds what was put in
        pressSet(*d);
        if (written.isEmpty()) {
            QCOMPARE(prompts->texts, message.isEmpty() ? QStringList() : QStringList({message}));
            QVERIFY(!wroteAnything());
            QVERIFY(d->isVisible());
            return;
        }
        QCOMPARE(prompts->texts, QStringList({CBsCfgDlg::RestartText}));
        const BsCfg& cfg = device->bsWrites.at(0).second;
        // Comparing numbers as text shows the normalised value: " 60 " and "060" both have to
        // arrive as 60.
        QCOMPARE(QString::number(field == "channelEdit"        ? cfg.Channel
                                 : field == "commPasswordEdit" ? cfg.CommPassword
                                                               : cfg.AreaPassword),
                 written);
    }

    // After a refusal the button still works and the next press reads the fields afresh. The two
    // prompts in order show one refusal and one success, and just one record goes out.
    void aRefusedPressCanBeCorrectedAndPressedAgain() {
        auto d = open();
        edit(*d, "channelEdit")->clear();
        pressSet(*d);
        QVERIFY(!wroteAnything());
        edit(*d, "channelEdit")->setText("58");
        pressSet(*d);
        QCOMPARE(prompts->texts, QStringList({ui::IntegerPrompt, CBsCfgDlg::RestartText}));
        QCOMPARE(device->bsWrites.size(), size_t(1));
        QCOMPARE(device->bsWrites[0].second.Channel, 58u);
    }

    // Nothing is edited, so the record must come back as it was read, including the version and
    // the two reserved words that the form does not show. Word 40 is the exception: it goes from
    // 0xDEADBEEF to 0.
    void writesTheWholeRecordWithWord40Zeroed() {
        auto d = open();
        pressSet(*d);
        QCOMPARE(device->bsWrites.size(), size_t(1));
        BsCfg expected = storedRecord();
        expected.Reserved40 = 0;
        const BsCfg& written = device->bsWrites[0].second;
        QVERIFY(std::memcmp(&written, &expected, sizeof expected) == 0);
    }

    void addressesAreWrittenInNetworkOrderToTheirOwnWords() {
        auto d = open();
        // Pairs each field with the record member it must fill, and gives each field its own
        // address, so two swapped fields cannot pass. The empty subnet mask must be written as
        // 0.0.0.0.
        const std::tuple<const char*, const char*, uint32_t BsCfg::*> fields[] = {
            {"ipAddressEdit", "192.168.1.10", &BsCfg::IpAddress},
            {"subnetMaskEdit", "", &BsCfg::SubnetMask},
            {"gatewayEdit", "172.16.0.1", &BsCfg::Gateway},
            {"serverAddressEdit", "172.16.0.9", &BsCfg::ServerAddress},
            {"proxy1Edit", "172.16.1.1", &BsCfg::Proxy1},
            {"proxy2Edit", "172.16.2.2", &BsCfg::Proxy2},
            {"proxy3Edit", "172.16.3.3", &BsCfg::Proxy3}};
        address(*d, "ipAddressEdit")->clear();
        address(*d, "ipAddressEdit")->setFocus();
        for (const QChar c : QStringLiteral("192.168.1.10")) // typed, dots and all
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
        for (const auto& [name, dotted, member] : fields) {
            // The first address has already been typed, and setting it here would hide a fault in
            // the typing.
            if (std::strcmp(name, "ipAddressEdit") != 0)
                QVERIFY(address(*d, name)->setText(QString::fromLatin1(dotted)));
        }
        pressSet(*d);

        QCOMPARE(device->bsWrites.size(), size_t(1));
        const BsCfg& written = device->bsWrites[0].second;
        const unsigned char ip[4] = {0xC0, 0xA8, 0x01, 0x0A};
        // Six 32-bit words come before the IP address, which puts it at byte 24. Looking at the
        // raw bytes checks the position in the record as well as the byte order, without going
        // through the member's name.
        QVERIFY(std::memcmp(reinterpret_cast<const unsigned char*>(&written) + 24, ip, sizeof ip) == 0);
        for (const auto& [name, dotted, member] : fields)
            QCOMPARE(written.*member, networkOrder(*dotted ? dotted : "0.0.0.0"));
    }

    // Fixes the order of a successful press: send the record, drop the station's row, announce the
    // restart, close. The hooks take a snapshot at the moment of the prompt and of the write,
    // since the final logs alone could not show how the two interleave.
    void writesThenDropsTheRowThenAnnouncesThenCloses() {
        auto d = open();
        QStringList callsAtPrompt;
        bool visibleAtWrite = false;
        prompts->onPrompt = [&](const QString&) { callsAtPrompt = device->calls; };
        device->onCall = [&](const QString& call) {
            if (call.startsWith("bsSetConfig"))
                visibleAtWrite = d->isVisible();
        };
        // Clicked directly, not through pressSet, which would deliver the queued close before it
        // can be observed.
        d->findChild<QPushButton*>("setButton")->click();

        // The restart is announced only once the record has gone out.
        QCOMPARE(callsAtPrompt, QStringList({"bsSetConfig BS-7", "bsGone BS-7"}));
        QCOMPARE(device->calls, QStringList({"bsSetConfig BS-7", "bsGone BS-7"}));
        QVERIFY(visibleAtWrite);
        QVERIFY(d->isVisible()); // the close is queued behind the removal request
        // Until the close arrives the dialog is still on screen, and the disabled button keeps a
        // second press from sending the record again.
        QVERIFY(!d->findChild<QPushButton*>("setButton")->isEnabled());
        QCoreApplication::sendPostedEvents();
        QVERIFY(!d->isVisible());
    }

    void aSendThatFailsIsToldWithItsReasonInsteadOfTheNotice_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("sendError");
        QTest::addColumn<QString>("told");
        QTest::newRow("service down") << false << 0 << QStringLiteral("基站设置未能发出：设备服务未运行。");
        // The system's text for the error is fetched at run time, since its wording depends on the
        // machine.
        QTest::newRow("network unreachable") << true << int(ENETUNREACH)
                                             << QStringLiteral("基站设置未能发出：网络发送失败（%1）。")
                                                    .arg(QString::fromLocal8Bit(std::strerror(ENETUNREACH)));
        // Error 0 means the link has no reason to give, so the sentence ends without the bracket.
        QTest::newRow("no reason known") << true << 0 << QStringLiteral("基站设置未能发出：网络发送失败。");
    }
    // A failed send stops the sequence after the first step: no row is dropped, no restart is
    // announced and no close is queued. The same dialog must then succeed on the next press.
    void aSendThatFailsIsToldWithItsReasonInsteadOfTheNotice() {
        QFETCH(bool, running);
        QFETCH(int, sendError);
        QFETCH(QString, told);
        device->bsSetConfigResult = -1;
        device->link.Running = running ? 1 : 0;
        device->link.LastSendError = sendError;
        auto d = open();
        pressSet(*d);

        QCOMPARE(prompts->texts, QStringList{told});
        // The row stays, and so does the dialog with what was typed, for another try.
        QCOMPARE(device->calls, QStringList{"bsSetConfig BS-7"});
        QVERIFY(d->isVisible());
        QVERIFY(d->findChild<QPushButton*>("setButton")->isEnabled());

        // Just the send result changes; the link still reports the old state. The success notice
        // that follows shows that the result decides, and that the link is asked for a reason
        // after a failure.
        device->bsSetConfigResult = 0;
        prompts->texts.clear();
        pressSet(*d);
        QCOMPARE(prompts->texts, QStringList{CBsCfgDlg::RestartText});
        QVERIFY(!d->isVisible());
    }

    void enterEscapeAndTheCloseBoxWriteNothing_data() {
        QTest::addColumn<int>("key"); // 0: the close box
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("close box") << 0;
    }
    // The set button is neither default nor auto-default, so Enter in a field closes the dialog
    // without pressing it. The channel is changed to 70, a value that could be written, so a stray
    // write would not be held back by the range checks.
    void enterEscapeAndTheCloseBoxWriteNothing() {
        QFETCH(int, key);
        auto d = open();
        auto* set = d->findChild<QPushButton*>("setButton");
        QVERIFY(!set->isDefault());
        QVERIFY(!set->autoDefault());
        QLineEdit* channel = edit(*d, "channelEdit");
        channel->setFocus();
        channel->setText("70");
        if (key)
            QTest::keyClick(channel, Qt::Key(key));
        else
            d->close();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!d->isVisible());
        QVERIFY(!wroteAnything());
        QVERIFY(prompts->texts.isEmpty());
    }

    // Enter reads the fields before it closes the dialog, so an empty channel raises the integer
    // prompt and keeps the dialog open. Escape and the close box are not tested with such a field
    // here.
    void enterWithAnUnreadableFieldKeepsTheDialogOpen() {
        auto d = open();
        QLineEdit* channel = edit(*d, "channelEdit");
        channel->setFocus();
        channel->clear();
        QTest::keyClick(channel, Qt::Key_Return);
        QCOMPARE(prompts->texts, QStringList({ui::IntegerPrompt}));
        QVERIFY(d->isVisible());
        QVERIFY(!wroteAnything());
    }

    // With the focus on the button itself, Enter does the same as a click, although the button is
    // not the dialog's default.
    void enterOnTheFocusedSetButtonPressesIt() {
        auto d = open();
        auto* set = d->findChild<QPushButton*>("setButton");
        set->setFocus();
        QTest::keyClick(set, Qt::Key_Return);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(prompts->texts, QStringList({CBsCfgDlg::RestartText}));
        QCOMPARE(device->calls, QStringList({"bsSetConfig BS-7", "bsGone BS-7"}));
        QVERIFY(!d->isVisible());
    }

    // Each address field is one stop in the tab order. Going forward from the first octet reaches
    // the next field's first octet, and going back lands on the first octet again, not the last.
    // Before the IP address comes the area password.
    void tabMovesBetweenAddressFieldsNotOctets() {
        auto d = open();
        Ipv4Edit* ip = address(*d, "ipAddressEdit");
        ip->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), ip->octetEdit(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), address(*d, "subnetMaskEdit")->octetEdit(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), ip->octetEdit(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), edit(*d, "areaPasswordEdit"));
    }
};

// Runs the class with the caller's arguments and returns Qt Test's result, 0 when everything
// passed. A QApplication must exist already, because the tests create widgets.
int runBsCfgDialogTests(int argc, char** argv) {
    BsCfgDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BsCfgDialogTest.moc"
