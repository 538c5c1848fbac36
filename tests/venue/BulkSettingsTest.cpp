// "批量设置" over the recording double: the shared fields, the preview, the run with its verdicts.

#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"
#include "ui/Ipv4Edit.h"
#include "venue/ServedTables.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/CCopySettingsDlg.h"
#include "venue/ui/OldDeviceSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>

#include <cstring>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;
using qelvo::test::PromptRecorder;

Q_DECLARE_METATYPE(std::vector<qelvo::venue::BulkField>)

namespace {

// The number fixes both names of the unit: handset(2) has serial HS2 and ID 1002, and reads "HS2
// (ID 1002, A)" in the dialogs. Two handsets made with the defaults share channel and password, so
// a test that needs a difference must pass it in.
SelectedDevice handset(int n, uint8_t channel = 60, uint32_t password = 123456) {
    SelectedDevice d;
    d.kind = DeviceKind::Handset;
    d.serial = "HS" + QByteArray::number(n);
    d.terminal = makeTerminal(d.serial, 1000 + static_cast<uint32_t>(n), "A", channel, password);
    return d;
}

// Starts from a handset, then replaces kind, serial and the whole terminal record, so nothing of
// the handset's record remains. The ID is the bare number: desktop(5) reads "DT5 (ID 5, B)".
SelectedDevice desktop(int n) {
    SelectedDevice d = handset(n);
    d.kind = DeviceKind::Desktop;
    d.serial = "DT" + QByteArray::number(n);
    d.terminal = makeTerminal(d.serial, static_cast<uint32_t>(n), "B");
    return d;
}

// Fills the base station record and leaves the terminal record at its default. The mask is set
// here because commonValueOrDiffers() reads it back as text.
SelectedDevice station(int n) {
    SelectedDevice d;
    d.kind = DeviceKind::BaseStation;
    d.serial = "BS" + QByteArray::number(n);
    d.bs = makeBs(60, 555);
    // inet_pton stores network byte order, the form in which inet_ntop reads the address fields
    // back in baseStationsKeepTheirAddress().
    inet_pton(AF_INET, "255.255.255.0", &d.bs.SubnetMask);
    return d;
}

// The form's widgets are found by object name, a prefix such as "mode_" followed by the number of
// the enum value. Renumbering BulkField is harmless as long as dialog and test are built from the
// same enum; changing the naming in the dialog breaks the lookups below.
QString key(BulkField f) {
    return QString::number(static_cast<int>(f));
}

// One dialog over its own recording device. Members are destroyed in reverse order, so the dialog
// goes first, while the device it was built over and the prompt recorder still exist; keep dialog
// declared last.
struct Dialog {
    FakeKvDevice device;
    PromptRecorder prompts;
    std::unique_ptr<CBulkSettingsDlg> dialog;

    // Puts the selected handsets and desktop units online under their serials, so a run succeeds
    // unless the test takes one away again. Base stations are not added. One attempt and a short
    // confirm wait let a silent unit fail within few ticks.
    explicit Dialog(std::vector<SelectedDevice> selection) {
        EngineOptions o;
        o.terminalConfirmTicks = 4;
        o.attempts = 1;
        for (const SelectedDevice& d : selection)
            if (d.kind != DeviceKind::BaseStation)
                device.onlineTerminals[d.serial] = d.terminal;
        // The selection is moved away here, so the loop that reads it has to come first.
        dialog = std::make_unique<CBulkSettingsDlg>(device, std::move(selection), nullptr, o);
    }
    // Null when the form does not offer the field, which showsOnlyTheFieldsTheKindsShare() uses to
    // tell the forms apart.
    QComboBox* mode(BulkField f) const { return dialog->findChild<QComboBox*>("mode_" + key(f)); }
    QLineEdit* value(BulkField f) const { return dialog->findChild<QLineEdit*>("value_" + key(f)); }
    // Reads the label without a null check, so ask only for a field that the selection's form has.
    QString current(BulkField f) const { return dialog->findChild<QLabel*>("current_" + key(f))->text(); }
    // Mode 1 sets the typed value; mode 2, used for the table lists, puts 全部服务 beside the typed
    // tables. Where value() finds no line edit the text is dropped without a word, so an address
    // field has to be filled through its Ipv4Edit instead.
    void set(BulkField f, int modeIndex, const QString& text = {}) {
        mode(f)->setCurrentIndex(modeIndex);
        if (QLineEdit* edit = value(f))
            edit->setText(text);
    }
    int page() const { return dialog->findChild<QStackedWidget*>()->currentIndex(); }
    QPushButton* button(const char* name) const { return dialog->findChild<QPushButton*>(name); }
    // Ticks by hand rather than waiting for the run timer. The cap of 1000 turns a run that never
    // ends into a failed check in the caller instead of a hang.
    void runToEnd() {
        for (int i = 0; i < 1000 && dialog->engine().isRunning(); ++i)
            dialog->tick();
    }
};

} // namespace

class BulkSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void showsOnlyTheFieldsTheKindsShare_data() {
        QTest::addColumn<std::vector<SelectedDevice>>("selection");
        QTest::addColumn<int>("fields");
        // A mixed selection offers only what its kinds have in common: six fields for handsets
        // alone shrink to two once a desktop unit or a base station joins them.
        QTest::newRow("handsets") << std::vector{handset(1), handset(2)} << 6;
        QTest::newRow("desktop units and handsets") << std::vector{desktop(1), handset(2)} << 2;
        QTest::newRow("base stations") << std::vector{station(1), station(2)} << 8;
        QTest::newRow("base station and handset") << std::vector{station(1), handset(2)} << 2;
    }

    void showsOnlyTheFieldsTheKindsShare() {
        QFETCH(std::vector<SelectedDevice>, selection);
        QFETCH(int, fields);
        Dialog d(selection);
        // Every offered field has one mode box, so counting the names that begin with "mode_"
        // counts the fields.
        const auto modes = d.dialog->findChildren<QComboBox*>(QRegularExpression("^mode_"));
        QCOMPARE(modes.size(), fields);
        for (QComboBox* m : modes)
            QCOMPARE(m->currentText(), QStringLiteral("不修改"));
        QVERIFY(d.mode(BulkField::Channel));
        // The count stands for the form here: six fields means handsets only, the one form with a
        // roaming list, and eight means base stations only, the one form with a gateway.
        QCOMPARE(d.mode(BulkField::RoamList) != nullptr, fields == 6);
        QCOMPARE(d.mode(BulkField::Gateway) != nullptr, fields == 8);
    }

    // Tab walks the fields top to bottom, then "预览..." and "取消", as the form reads.
    void tabWalksTheFieldsBeforeTheButtons_data() {
        QTest::addColumn<std::vector<SelectedDevice>>("selection");
        QTest::newRow("handsets, a text field last") << std::vector{handset(1), handset(2)};
        QTest::newRow("base stations, an address last") << std::vector{station(1), station(2)};
    }

    void tabWalksTheFieldsBeforeTheButtons() {
        QFETCH(std::vector<SelectedDevice>, selection);
        Dialog d(selection);
        QStringList order;
        // The focus chain is a ring, so the walk ends when it is back at the dialog. isVisibleTo()
        // asks whether a widget would show if the dialog did; the dialog is never shown here, so
        // isVisible() would be false for all of them. It also drops what sits on the stack's other
        // pages.
        for (QWidget* w = d.dialog->nextInFocusChain(); w != d.dialog.get(); w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(d.dialog.get()))
                order << w->objectName();
        // Guards first() and mid() below, and prints the order found when the form yields too few
        // widgets.
        QVERIFY2(order.size() > 3, qPrintable(order.join(' ')));
        QCOMPARE(order.first(), QStringLiteral("mode_") + key(BulkField::Channel));
        QCOMPARE(order.mid(order.size() - 2), (QStringList{"previewButton", "cancelButton"}));
    }

    void commonValueOrDiffers() {
        // Equal values are shown as they are, and an empty list that both share reads "-" rather
        // than 相同.
        Dialog same({handset(1, 60, 111), handset(2, 60, 111)});
        QCOMPARE(same.current(BulkField::Channel), QStringLiteral("60"));
        QCOMPARE(same.current(BulkField::PriorityTables), QStringLiteral("-"));
        // A password is never shown, only whether the selection shares one.
        QCOMPARE(same.current(BulkField::CommPassword), QStringLiteral("相同"));
        // Channel and password both differ, so both labels must say 不同; for the password that word
        // is all the form may reveal.
        Dialog differ({handset(1, 60, 111), handset(2, 61, 222)});
        QCOMPARE(differ.current(BulkField::Channel), QStringLiteral("不同"));
        QCOMPARE(differ.current(BulkField::CommPassword), QStringLiteral("不同"));
        Dialog stations({station(1), station(2)});
        QCOMPARE(stations.current(BulkField::SubnetMask), QStringLiteral("255.255.255.0"));
    }

    void refusedValuesStayOnTheForm_data() {
        QTest::addColumn<BulkField>("field");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString channel = QStringLiteral("频道须为 55 到 111 之间的整数。");
        const QString roam = QStringLiteral("漫游列表最多 6 个值，每个值须为 0 到 200 之间的整数。");
        const QString listed =
            QStringLiteral("优先服务桌台列表最多 20 个桌台号，每个须为 1 到 999 之间的整数。");
        // The 全部服务 marker takes up one of the list's 20 places, so only 19 table numbers fit
        // beside it. That is why 20 tables are refused in mode 2, while mode 1 refuses only from
        // 21.
        const QString all =
            QStringLiteral("优先服务桌台列表最多 19 个桌台号，每个须为 1 到 999 之间的整数。");
        // The bounds are tested from just outside: 54 and 112 around 55 to 111, and further down
        // 201 for roaming and 0 and 1000 for tables.
        QTest::newRow("channel 54") << BulkField::Channel << 1 << "54" << channel;
        QTest::newRow("channel 112") << BulkField::Channel << 1 << "112" << channel;
        QTest::newRow("channel empty") << BulkField::Channel << 1 << "" << channel;
        QTest::newRow("password 0") << BulkField::CommPassword << 1 << "0"
                                    << QStringLiteral("通讯密码须为 1 到 999999999 之间的整数。");
        // One bad entry refuses the whole list; the valid 1 before 201 is not kept on its own.
        QTest::newRow("roaming 201") << BulkField::RoamList << 1 << "1,201" << roam;
        QTest::newRow("seven roaming values") << BulkField::RoamList << 1 << "1,2,3,4,5,6,7" << roam;
        QTest::newRow("table 1000") << BulkField::PriorityTables << 1 << "5,1000" << listed;
        QTest::newRow("table 0") << BulkField::PriorityTables << 1 << "0" << listed;
        QTest::newRow("21 tables") << BulkField::PriorityTables << 1
                                   << "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21" << listed;
        QTest::newRow("20 tables beside 全部服务")
            << BulkField::PriorityTables << 2 << "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20" << all;
    }

    void refusedValuesStayOnTheForm() {
        QFETCH(BulkField, field);
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, message);
        Dialog d({handset(1), handset(2)});
        d.set(field, mode, text);
        QVERIFY(!d.dialog->showPreview());
        // The whole list is compared, so a second prompt for the same mistake would fail as well
        // as a wrong one.
        QCOMPARE(d.prompts.texts, QStringList{message});
        QCOMPARE(d.page(), int(CBulkSettingsDlg::EditPage));
        // Only writes are ruled out here; the check would let a read of the device pass.
        QVERIFY(d.device.calls.filter("SetConfig").isEmpty());
    }

    void nothingChosenIsSaid() {
        Dialog d({handset(1)});
        // A form with every field left at 不修改 gives an empty run, which is refused before the
        // preview page rather than shown with no rows.
        QVERIFY(!d.dialog->showPreview());
        QCOMPARE(d.prompts.texts.size(), 1);
        QVERIFY(d.prompts.texts.first().startsWith(QStringLiteral("没有要修改的字段")));
    }

    void previewListsEveryDeviceAndFieldBeforeAnythingIsSent() {
        // Three handsets by three fields would be nine changes; HS2 is made on channel 70, the
        // value about to be set, which leaves eight.
        Dialog d({handset(1), handset(2, 70), handset(3)});
        d.set(BulkField::Channel, 1, "70");
        d.set(BulkField::CommPassword, 1, "999");
        // The blank after the comma is accepted in the input and gone from the preview, which
        // reads "5,9".
        d.set(BulkField::PriorityTables, 2, "5, 9");
        QVERIFY(d.dialog->showPreview());
        QCOMPARE(d.page(), int(CBulkSettingsDlg::PreviewPage));
        const BulkPreviewModel& p = d.dialog->preview();
        // HS2 is on channel 70 already: that field is no change of its, and not counted as one.
        QCOMPARE(p.rowCount(), 8);
        QCOMPARE(d.dialog->findChild<QLabel*>("previewLabel")->text(),
                 QStringLiteral("3 台设备，8 项改动；确认后开始写入。"));
        QCOMPARE(p.data(p.index(0, BulkPreviewModel::DeviceColumn)).toString(),
                 QStringLiteral("HS1 (ID 1001, A)"));
        QCOMPARE(p.data(p.index(0, BulkPreviewModel::FieldColumn)).toString(), QStringLiteral("频道"));
        QCOMPARE(p.changeText(0), QStringLiteral("60 -> 70"));
        // The password row says only that it changes. Neither the old value nor 999 may appear,
        // since the preview stands open on the screen.
        QCOMPARE(p.changeText(1), QStringLiteral("已修改"));
        QCOMPARE(p.changeText(2), QStringLiteral("- -> 全部服务 + 5,9"));
        // Rows run device by device: 0 to 2 belong to HS1, and row 3 is already HS2. Its first row
        // is the password, because its channel row was left out.
        QCOMPARE(p.data(p.index(3, BulkPreviewModel::DeviceColumn)).toString(),
                 QStringLiteral("HS2 (ID 1002, A)"));
        QCOMPARE(p.data(p.index(3, BulkPreviewModel::FieldColumn)).toString(), QStringLiteral("通讯密码"));
        for (int row = 0; row < p.rowCount(); ++row) {
            // A password row has no arrow and splits into one part, so it passes; any row with two
            // sides must show two different ones.
            const QStringList sides = p.changeText(row).split(QStringLiteral(" -> "));
            QVERIFY2(sides.size() != 2 || sides[0] != sides[1], qPrintable(p.changeText(row)));
        }
        // Not even a read goes out: the preview is worked out from the records handed in with the
        // selection.
        QVERIFY(d.device.calls.isEmpty());
    }

    void runGivesEachDeviceItsVerdictFailuresFirst() {
        Dialog d({handset(1), handset(2), handset(3)});
        // Taken offline after the constructor put it online, so it is still in the selection and
        // the preview but will not answer.
        d.device.onlineTerminals.erase("HS2");
        d.set(BulkField::Channel, 1, "70");
        d.set(BulkField::PriorityTables, 2, "5,9");
        QVERIFY(d.dialog->showPreview());
        QTest::mouseClick(d.button("startButton"), Qt::LeftButton);
        QCOMPARE(d.page(), int(CBulkSettingsDlg::RunPage));
        auto* progress = d.dialog->findChild<QProgressBar*>("progressBar");
        QCOMPARE(progress->text(), QStringLiteral("0/3"));
        // Two ticks are enough for the two handsets that answer. HS2 is still being waited for,
        // which keeps the count at 2/3 and the stop button enabled.
        d.dialog->tick();
        d.dialog->tick();
        QCOMPARE(progress->text(), QStringLiteral("2/3"));
        QVERIFY(d.button("stopButton")->isEnabled());
        d.runToEnd();

        QCOMPARE(progress->text(), QStringLiteral("3/3"));
        auto* summary = d.dialog->findChild<QLabel*>("summaryLabel");
        QCOMPARE(summary->text(), QStringLiteral("2 成功 / 1 失败"));
        // HS2 was second in the selection but stands in row 0, because failed devices are listed
        // ahead of the successful ones.
        const BulkVerdictModel& v = d.dialog->verdicts();
        QCOMPARE(v.data(v.index(0, BulkVerdictModel::DeviceColumn)).toString(),
                 QStringLiteral("HS2 (ID 1002, A)"));
        QCOMPARE(v.data(v.index(0, BulkVerdictModel::VerdictColumn)).toString(), QStringLiteral("失败"));
        QCOMPARE(v.data(v.index(0, BulkVerdictModel::ReasonColumn)).toString(), QStringLiteral("未响应"));
        QCOMPARE(v.data(v.index(1, BulkVerdictModel::VerdictColumn)).toString(), QStringLiteral("成功"));
        // The served list went out packed, the marker last; the rest of the record as read.
        const TerminalCfg& written = d.device.terminalWrites.front();
        // Mode 2 with "5,9" becomes 5, 9, 4095: table numbers from the first place on without
        // gaps, then the marker.
        QCOMPARE(written.PriorityTables[0], uint16_t{5});
        QCOMPARE(written.PriorityTables[1], uint16_t{9});
        QCOMPARE(written.PriorityTables[2], uint16_t{4095});
        QCOMPARE(written.Channel, uint8_t{70});
        // The name was not among the chosen fields. A write carries the whole record, so an
        // unchosen field survives only if it is copied from the device's record.
        QCOMPARE(QByteArray(written.UserName), QByteArray("A"));

        QVERIFY(d.button("retryButton")->isEnabled());
        QVERIFY(!d.button("stopButton")->isEnabled());
        // Back online with its first settings, so the retry has something to write and can
        // succeed.
        d.device.onlineTerminals["HS2"] = handset(2).terminal;
        // Emptied so that the HS1 check after the retry sees only calls made by the retry.
        d.device.calls.clear();
        QTest::mouseClick(d.button("retryButton"), Qt::LeftButton);
        d.runToEnd();
        // The summary covers the whole run and not just the retry: the two earlier successes count
        // along with HS2.
        QCOMPARE(summary->text(), QStringLiteral("3 成功 / 0 失败"));
        QVERIFY(d.device.calls.filter("HS1").isEmpty());
        // With no failure left there is nothing to retry.
        QVERIFY(!d.button("retryButton")->isEnabled());
    }

    void stopCancelsTheRest() {
        std::vector<SelectedDevice> many;
        for (int n = 1; n <= 40; ++n)
            many.push_back(handset(n));
        Dialog d(many);
        // With no handset answering, none can succeed before the stop, so the expected count does
        // not depend on how many devices one tick reaches.
        for (int n = 1; n <= 40; ++n)
            d.device.onlineTerminals.erase("HS" + QByteArray::number(n));
        d.set(BulkField::Channel, 1, "70");
        QVERIFY(d.dialog->showPreview());
        d.dialog->startRun();
        d.dialog->tick();
        QTest::mouseClick(d.button("stopButton"), Qt::LeftButton);
        QVERIFY(!d.dialog->engine().isRunning());
        // All 40 count as cancelled, including any that were already being waited for; a stop must
        // not turn those into failures.
        QCOMPARE(d.dialog->findChild<QLabel*>("summaryLabel")->text(),
                 QStringLiteral("0 成功 / 0 失败 / 40 已取消"));
        // A timer left running would go on ticking an engine that has stopped.
        QVERIFY(!d.dialog->runTimer()->isActive());
    }

    // The base stations are the roster's, with the live record where one is online; "否" sends nothing.
    void aStrandingRunStartsOnlyOnYes() {
        Dialog d({handset(1), handset(2)});
        // The only base station of the roster is on channel 60, so moving the handsets to 77 would
        // leave them on a channel no known station uses. That is what brings up the question.
        const BsCfg kept = makeBs(60, 555);
        QVERIFY(d.device.writeRoster({test::stationRow("BS1", kept)}).ok());
        d.set(BulkField::Channel, 1, "77");
        QVERIFY(d.dialog->showPreview());

        // The answer has to be queued before startRun(), which asks and gets its reply within the
        // same call.
        d.prompts.answers = {qelvo::ui::PromptAnswer::No};
        d.dialog->startRun();
        QCOMPARE(d.prompts.texts.size(), 1);
        QVERIFY2(d.prompts.texts[0].contains(QStringLiteral("频道 77")), qPrintable(d.prompts.texts[0]));
        QVERIFY(!d.dialog->engine().isRunning());
        // Staying on the preview lets the operator start again without filling in the form anew,
        // as the Yes part below does.
        QCOMPARE(d.page(), int(CBulkSettingsDlg::PreviewPage));
        // A tick after the refusal proves that nothing was left queued to go out later.
        d.dialog->tick();
        QVERIFY(d.device.terminalWrites.empty());

        d.prompts.answers = {qelvo::ui::PromptAnswer::Yes};
        d.dialog->startRun();
        // The second start asks again; an earlier No is not remembered, and neither would it be
        // taken as consent.
        QCOMPARE(d.prompts.texts.size(), 2);
        QVERIFY(d.dialog->engine().isRunning());
        d.runToEnd();
        QVERIFY(!d.device.terminalWrites.empty());

        // Online on the new channel already: the live record counts, and nothing is asked.
        Dialog online({handset(1)});
        QVERIFY(online.device.writeRoster({test::stationRow("BS1", kept)}).ok());
        // The roster still says channel 60 while the live record says 77. Going by the roster
        // alone would ask a needless question here.
        online.device.onlineBs["BS1"] = makeBs(77, 555);
        online.set(BulkField::Channel, 1, "77");
        QVERIFY(online.dialog->showPreview());
        online.dialog->startRun();
        QVERIFY(online.prompts.texts.isEmpty());
        QVERIFY(online.dialog->engine().isRunning());
    }

    void baseStationsKeepTheirAddress() {
        Dialog d({station(1), station(2)});
        d.mode(BulkField::Gateway)->setCurrentIndex(1);
        // The gateway is edited in an Ipv4Edit under the same "value_" name, so it is fetched by
        // that type and not through value().
        d.dialog->findChild<Ipv4Edit*>("value_" + key(BulkField::Gateway))->setText("10.0.0.254");
        QVERIFY(d.dialog->showPreview());
        QCOMPARE(d.dialog->preview().changeText(0), QStringLiteral("0.0.0.0 -> 10.0.0.254"));
        d.dialog->startRun();
        d.dialog->tick();
        QCOMPARE(d.device.bsWrites.size(), size_t{2});
        for (const auto& [serial, cfg] : d.device.bsWrites) {
            // 16 bytes hold the longest dotted address, 15 characters, and its closing zero.
            char ip[16] = {}, gateway[16] = {};
            inet_ntop(AF_INET, &cfg.IpAddress, ip, sizeof ip);
            inet_ntop(AF_INET, &cfg.Gateway, gateway, sizeof gateway);
            // Both stations get the new gateway but must keep their own IP address, which was
            // never chosen; a bulk write that touched it could cut a station off.
            QCOMPARE(QByteArray(ip), QByteArray("192.168.1.10"));
            QCOMPARE(QByteArray(gateway), QByteArray("10.0.0.254"));
        }
    }

    void copyGoesToTheOtherHandsetsOnly() {
        SelectedDevice source = handset(1);
        const std::vector<SelectedDevice> selection{source, desktop(5), handset(2), handset(3)};
        // The source is in the selection too and has to be dropped by serial, and DT5 by kind; the
        // rest keep the selection's order.
        const std::vector<SelectedDevice> targets = copyTargets(source, selection);
        QCOMPARE(targets.size(), size_t{2});
        QCOMPARE(targets[0].serial, QByteArray("HS2"));
        QCOMPARE(targets[1].serial, QByteArray("HS3"));
    }

    void copyWritesTheChosenGroupsAndNothingElse() {
        SelectedDevice source = handset(1);
        source.terminal.RoamMode = 1;
        source.terminal.RoamList[0] = 7;
        source.terminal.PriorityTables[0] = 12;
        source.terminal.PriorityTables[1] = SERVE_ALL_TABLES;
        // Belongs to a group that is never ticked. A 99 in a written record would mean that more
        // than the chosen groups was copied.
        source.terminal.SecondaryTables[0] = 99;
        // Channels 61 and 62 differ from the source's 60, so a channel copied by mistake would
        // show in the written records.
        std::vector<SelectedDevice> targets{handset(2, 61), handset(3, 62)};
        FakeKvDevice device;
        for (const SelectedDevice& t : targets)
            device.onlineTerminals[t.serial] = t.terminal;
        PromptRecorder prompts;
        CCopySettingsDlg copy(device, source, targets);
        // With no group ticked there is no run at all: the result is null and the operator is told
        // why.
        QVERIFY(!copy.makeRun());
        QCOMPARE(prompts.texts, QStringList{QStringLiteral("请至少选择一组要复制的设置。")});

        copy.findChild<QCheckBox*>("copyRoaming")->setChecked(true);
        copy.findChild<QCheckBox*>("copyPriorityTables")->setChecked(true);
        std::unique_ptr<CBulkSettingsDlg> run = copy.makeRun();
        QVERIFY(run);
        QCOMPARE(run->findChild<QStackedWidget*>()->currentIndex(), int(CBulkSettingsDlg::PreviewPage));
        const BulkPreviewModel& p = run->preview();
        // Two targets by three fields. Roaming is one check box but two fields, its mode and its
        // list, and the priority tables are the third.
        QCOMPARE(p.rowCount(), 6);
        QCOMPARE(p.changeText(0), QStringLiteral("关闭 -> 打开"));
        QCOMPARE(p.changeText(1), QStringLiteral("0,0,0,0,0,0 -> 7,0,0,0,0,0"));
        // The source holds 12 followed by the marker, but the text names 全部服务 first and the tables
        // after it.
        QCOMPARE(p.changeText(2), QStringLiteral("- -> 全部服务 + 12"));
        QVERIFY(device.calls.isEmpty());

        run->startRun();
        for (int i = 0; i < 100 && run->engine().isRunning(); ++i)
            run->tick();
        QCOMPARE(run->summaryText(), QStringLiteral("2 成功 / 0 失败"));
        for (const TerminalCfg& w : device.terminalWrites) {
            QCOMPARE(w.RoamMode, uint8_t{1});
            QCOMPARE(w.RoamList[0], uint8_t{7});
            QCOMPARE(w.PriorityTables[1], uint16_t{SERVE_ALL_TABLES});
            QCOMPARE(w.SecondaryTables[0], uint16_t{0});
            QVERIFY(w.Channel == 61 || w.Channel == 62);
        }
    }

    // The window shows its source and lets the operator pick another handset of the selection;
    // the preview then copies from that one to the others.
    void copyShowsItsSourceAndTakesAnotherOneWhenPicked() {
        SelectedDevice first = handset(1);
        // The second handset differs from the first in name, channel and roaming mode, so texts
        // and preview show which of the two is the source.
        SelectedDevice second = handset(2, 61);
        qstrncpy(second.terminal.UserName, "Li", sizeof second.terminal.UserName);
        second.terminal.RoamMode = 1;
        FakeKvDevice device;
        for (const SelectedDevice& t : {first, second, handset(3)})
            device.onlineTerminals[t.serial] = t.terminal;
        CCopySettingsDlg copy(device, first, {second, handset(3)});
        auto* source = copy.findChild<QComboBox*>("sourceBox");
        // The box offers the first source along with both targets, so any handset of the selection
        // can be picked.
        QCOMPARE(source->count(), 3);
        QCOMPARE(source->currentText(), QStringLiteral("HS1 (ID 1001, A)"));
        QCOMPARE(copy.findChild<QLabel*>("copyLabel")->text(),
                 QStringLiteral("从 HS1 (ID 1001, A) 复制到 2 台手持机："));

        source->setCurrentIndex(1);
        QCOMPARE(copy.source().serial, QByteArray("HS2"));
        // Picking a target as source swaps the roles: HS1 moves in among the targets, ahead of
        // HS3, and HS2 leaves them, so the number of targets stays at two.
        QCOMPARE(copy.targets().size(), size_t{2});
        QCOMPARE(copy.targets()[0].serial, QByteArray("HS1"));
        QCOMPARE(copy.findChild<QLabel*>("copyLabel")->text(),
                 QStringLiteral("从 HS2 (ID 1002, Li) 复制到 2 台手持机："));
        copy.findChild<QCheckBox*>("copyRoaming")->setChecked(true);
        std::unique_ptr<CBulkSettingsDlg> run = copy.makeRun();
        QVERIFY(run);
        // Only the mode differs from the new source; the list is the same everywhere.
        const BulkPreviewModel& p = run->preview();
        // One row for each of HS1 and HS3, whose roaming mode is off while the new source has it
        // on.
        QCOMPARE(p.rowCount(), 2);
        QCOMPARE(p.data(p.index(0, BulkPreviewModel::DeviceColumn)).toString(),
                 QStringLiteral("HS1 (ID 1001, A)"));
        QCOMPARE(p.changeText(0), QStringLiteral("关闭 -> 打开"));
        QCOMPARE(p.data(p.index(1, BulkPreviewModel::DeviceColumn)).toString(),
                 QStringLiteral("HS3 (ID 1003, A)"));
    }

    // An empty value reads "-" wherever it is shown, as the journal writes it.
    void anEmptyValueReadsAsADash_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("user name") << int(BulkField::UserName) << "- -> Wang";
        QTest::newRow("priority tables") << int(BulkField::PriorityTables) << "- -> 12";
        QTest::newRow("secondary tables") << int(BulkField::SecondaryTables) << "- -> 12";
    }
    void anEmptyValueReadsAsADash() {
        QFETCH(int, field);
        QFETCH(QString, text);
        SelectedDevice empty = handset(1);
        std::memset(empty.terminal.UserName, 0, sizeof empty.terminal.UserName);
        BulkChange change{static_cast<BulkField>(field), {}};
        // Name and table are both filled in so that one change serves every data row; the field
        // decides which of them is read.
        change.value.name = "Wang";
        change.value.tables[0] = 12;
        QCOMPARE(changeText(empty, change), text);
        QVERIFY(changesRecord(empty, change));
        // An empty value over an empty record is no change, so such a pair must not become a
        // preview row or a write.
        QVERIFY(!changesRecord(empty, {static_cast<BulkField>(field), {}}));
    }

    void deviceTextNamesTheDeviceBesideSerialAndId() {
        SelectedDevice unnamed = handset(1);
        std::memset(unnamed.terminal.UserName, 0, sizeof unnamed.terminal.UserName);
        // Without a name the comma goes too, leaving only the ID in the brackets; a base station
        // is shown by its serial alone.
        QCOMPARE(deviceText(unnamed), QStringLiteral("HS1 (ID 1001)"));
        QCOMPARE(deviceText(desktop(5)), QStringLiteral("DT5 (ID 5, B)"));
        QCOMPARE(deviceText(station(1)), QStringLiteral("BS1"));
    }

    // The unit that replaced an offline one takes its settings and keeps its own identity.
    void oldSettingsGoToTheReplacementWithItsOwnIdentity_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("handset") << int(DeviceKind::Handset)
                                 << QStringList{"用户名",          "频道",     "通讯密码",
                                                "漫游模式",        "漫游列表", "优先服务桌台列表",
                                                "次优服务桌台列表"};
        // A desktop unit takes over three fields; the roaming and table settings belong to
        // handsets and are left out.
        QTest::newRow("desktop") << int(DeviceKind::Desktop) << QStringList{"用户名", "频道", "通讯密码"};
    }
    void oldSettingsGoToTheReplacementWithItsOwnIdentity() {
        QFETCH(int, kind);
        QFETCH(QStringList, fields);
        const uint32_t id = kind == int(DeviceKind::Handset) ? 1003 : 7;
        SelectedDevice old;
        old.kind = DeviceKind(kind);
        old.serial = "OLD";
        old.terminal = makeTerminal("OLD", id, "Wang", 70, 777);
        // These two values differ between the old and the new unit and are not settings. They show
        // that the record written is the new unit's with changes applied, not the old one's under
        // another serial.
        old.terminal.Reserved0 = 0xAAAA;
        old.terminal.PhoneBookCrc[0] = 0x1111;
        old.terminal.RoamMode = 1;
        old.terminal.RoamList[0] = 3;
        old.terminal.PriorityTables[0] = 12;
        old.terminal.SecondaryTables[0] = SERVE_ALL_TABLES;
        SelectedDevice spare = old;
        spare.serial = "NEW";
        spare.terminal = makeTerminal("NEW", id, "Spare", 60, 123456);
        spare.terminal.Reserved0 = 0xBBBB;
        spare.terminal.PhoneBookCrc[0] = 0x2222;

        const std::vector<BulkChange> changes = oldDeviceChanges(old, spare);
        QStringList names;
        for (const BulkChange& c : changes)
            names << fieldName(c.field);
        // Compares the order as well as the set, since the changes are listed to the operator in
        // this order.
        QCOMPARE(names, fields);
        // targetsFor() lays the changes over the spare's own record, so whatever no change names
        // must come out as the spare had it.
        const std::vector<WriteTarget> targets = targetsFor(std::vector<SelectedDevice>{spare}, changes);
        QCOMPARE(targets.size(), size_t{1});
        const TerminalCfg& t = targets[0].terminal;
        QCOMPARE(targets[0].serial, QByteArray("NEW"));
        QCOMPARE(QByteArray(t.Serial), QByteArray("NEW"));
        QCOMPARE(t.Id, id);
        QCOMPARE(t.Reserved0, 0xBBBBu);
        QCOMPARE(t.PhoneBookCrc[0], uint16_t{0x2222});
        QCOMPARE(QByteArray(t.UserName), QByteArray("Wang"));
        QCOMPARE(t.Channel, uint8_t{70});
        QCOMPARE(t.CommPassword, 777u);
        // A desktop unit's handset fields stay as the new unit has them.
        const TerminalCfg& roamFrom = kind == int(DeviceKind::Handset) ? old.terminal : spare.terminal;
        QCOMPARE(t.RoamMode, roamFrom.RoamMode);
        QCOMPARE(t.RoamList[0], roamFrom.RoamList[0]);
        QCOMPARE(t.PriorityTables[0], roamFrom.PriorityTables[0]);
        QCOMPARE(t.SecondaryTables[0], roamFrom.SecondaryTables[0]);

        // Only what differs is written; a unit that already holds the settings is written nothing.
        SelectedDevice renamed = old;
        renamed.serial = "NEW";
        qstrncpy(renamed.terminal.UserName, "Spare", sizeof renamed.terminal.UserName);
        // Serial and name both differ, yet only the name counts: the serial is identity and never
        // becomes a change.
        QCOMPARE(oldDeviceChanges(old, renamed).size(), size_t{1});
        QVERIFY(oldDeviceChanges(old, old).empty());
    }

    void oldSettingsRunShowsWhatChangesThenItsVerdict() {
        SelectedDevice old = handset(3, 70, 777);
        old.serial = "OLD";
        qstrncpy(old.terminal.UserName, "Wang", sizeof old.terminal.UserName);
        SelectedDevice spare = handset(3);
        spare.serial = "NEW";
        // handset(3) wrote HS3 into the record as well, so the serial has to be replaced there too
        // for the written record to carry NEW.
        qstrncpy(spare.terminal.Serial, "NEW", sizeof spare.terminal.Serial);
        FakeKvDevice device;
        device.onlineTerminals["NEW"] = spare.terminal;
        // A unit compared with itself has no changes, and the result is null rather than a dialog
        // with an empty preview; callers have to check for it.
        QVERIFY(!makeOldSettingsRun(device, old, old, nullptr));

        std::unique_ptr<CBulkSettingsDlg> run = makeOldSettingsRun(device, old, spare, nullptr);
        QVERIFY(run);
        QCOMPARE(run->windowTitle(), QStringLiteral("套用旧设备设置"));
        QCOMPARE(run->findChild<QStackedWidget*>()->currentIndex(), int(CBulkSettingsDlg::PreviewPage));
        const BulkPreviewModel& p = run->preview();
        // Name, channel and password differ. Roaming and tables are the same in both records and
        // get no row.
        QCOMPARE(p.rowCount(), 3);
        QCOMPARE(p.data(p.index(0, BulkPreviewModel::DeviceColumn)).toString(),
                 QStringLiteral("NEW (ID 1003, A)"));
        QCOMPARE(p.changeText(0), QStringLiteral("A -> Wang"));
        QCOMPARE(p.changeText(1), QStringLiteral("60 -> 70"));
        QCOMPARE(p.changeText(2), QStringLiteral("已修改"));
        QVERIFY(device.calls.isEmpty());

        run->startRun();
        for (int i = 0; i < 100 && run->engine().isRunning(); ++i)
            run->tick();
        QCOMPARE(run->summaryText(), QStringLiteral("1 成功 / 0 失败"));
        QCOMPARE(run->engine().result(0).verdict, Verdict::Succeeded);
        const TerminalCfg& written = device.terminalWrites.back();
        QCOMPARE(QByteArray(written.Serial), QByteArray("NEW"));
        QCOMPARE(QByteArray(written.UserName), QByteArray("Wang"));
        QCOMPARE(written.CommPassword, 777u);
        // The run is journalled as one batch, headed by its title and the two serials, with a line
        // for each changed field that may be shown.
        const QStringList batch = device.journalCalls.filter("journalAddBatch");
        QCOMPARE(batch.size(), 1);
        QVERIFY2(
            batch[0].contains(QStringLiteral("| 套用旧设备设置：OLD -> NEW\n用户名 -> Wang\n频道 -> 70\n")),
            qPrintable(batch[0]));
        // 777 is the password just written to the device; it must not reach the journal in clear.
        QVERIFY(!batch[0].contains(QStringLiteral("777")));
    }

    void closingMidRunStopsIt() {
        Dialog d({handset(1)});
        // With the handset silent, one tick cannot finish the run, so the dialog is closed while
        // it is still under way.
        d.device.onlineTerminals.clear();
        d.set(BulkField::Channel, 1, "70");
        QVERIFY(d.dialog->showPreview());
        d.dialog->startRun();
        d.dialog->tick();
        d.dialog->reject();
        // Closing acts as a stop: the open device ends as cancelled instead of being left without
        // a verdict.
        QCOMPARE(d.dialog->engine().result(0).verdict, Verdict::Cancelled);
        // The batch is still written to the journal on the way out, so a run that was cut short
        // leaves its trace there.
        QVERIFY(d.device.journalCalls.last().startsWith("journalAddBatch 0 成功 / 0 失败 / 1 已取消"));
    }
};

QTEST_MAIN(BulkSettingsTest)
#include "BulkSettingsTest.moc"
