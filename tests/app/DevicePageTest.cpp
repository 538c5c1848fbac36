// "设备详情": opened from the overview's toolbar, menu, context menu and shortcut; one device's
// facts, its record with the secrets hidden, and its journal entries newest first, followed live.

#include "app/CDeviceDlg.h"
#include "app/COverviewDlg.h"
#include "app/JournalFeed.h"
#include "app/JournalModel.h"
#include "terminal/CHeadsetCfg.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"
#include "tests/support/SupervisionRig.h"
#include "venue/RecordFields.h"
#include "venue/Roster.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include <functional>

using qelvo::test::FakeKvDevice;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;
using qelvo::test::Rig;

namespace {

qelvo::ports::JournalEntry written(qint64 id, const char* serial, int deviceId, const char* changes) {
    return {id,
            QStringLiteral("2026-12-21 12:%1:00").arg(id, 2, 10, QChar(u'0')),
            KV_JOURNAL_TERMINAL_WRITE,
            serial,
            deviceId,
            QString::fromUtf8(changes),
            QStringLiteral("已确认")};
}

qelvo::ports::JournalEntry batch(qint64 id, const char* changes) {
    return {id,
            QStringLiteral("2026-12-21 12:%1:00").arg(id, 2, 10, QChar(u'0')),
            KV_JOURNAL_BATCH,
            "",
            0,
            QString::fromUtf8(changes),
            QStringLiteral("1 成功 / 0 失败")};
}

QStringList cells(const QAbstractItemModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

template <typename Record>
QStringList namesOf(const std::vector<qelvo::venue::fields::Field<Record>>& fields) {
    QStringList names;
    for (const auto& field : fields)
        names << qelvo::venue::fields::fieldName(field.name);
    return names;
}

QString text(const QDialog& page, const char* label) {
    return page.findChild<QLabel*>(QString::fromLatin1(label))->text();
}

} // namespace

class DevicePageTest : public QObject {
    Q_OBJECT

private slots:
    // The command stands in the device menu, the toolbar and the list's context menu, answers
    // Ctrl+I with the focus in the list and opens the current row's device; Enter keeps opening
    // the settings dialog.
    void theOverviewOpensTheCurrentDevicesPage() {
        FakeKvDevice device;
        Rig rig(device);
        rig.roster->terminalReported(makeTerminal("D-1", 1, "Table 1"));
        rig.roster->terminalReported(makeTerminal("HS-7", 1007, "Wang"));
        rig.roster->publish();
        COverviewDlg dlg(device, *rig.roster);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto* details = dlg.findChild<QAction*>(QStringLiteral("deviceDetailsAction"));
        QVERIFY(details);
        QCOMPARE(details->text(), QStringLiteral("设备详情(&I)..."));
        QVERIFY(dlg.findChild<QToolBar*>()->actions().contains(details));
        QVERIFY(dlg.table()->actions().contains(details));
        QVERIFY(dlg.findChild<QMenu*>(QStringLiteral("deviceMenu"))->actions().contains(details));

        QTableView* table = dlg.table();
        table->setFocus();
        qelvo::test::PromptRecorder prompts;
        table->setCurrentIndex({});
        QTest::keyClick(table, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(prompts.texts, QStringList{QStringLiteral("请先选择一台设备。")});

        table->setCurrentIndex(table->model()->index(1, 0));
        QString serial;
        QVERIFY(
            qelvo::test::runModal<CDeviceDlg>([&] { QTest::keyClick(table, Qt::Key_I, Qt::ControlModifier); },
                                              [&](CDeviceDlg& page) {
                                                  serial = text(page, "serialValue");
                                                  page.close();
                                              }));
        QCOMPARE(serial, QStringLiteral("HS-7"));
        QCOMPARE(prompts.texts.size(), 1);

        // Enter and a double click open the handset's settings, not its page.
        device.onlineTerminals["HS-7"] = makeTerminal("HS-7", 1007, "Wang");
        const QRect cell = table->visualRect(table->model()->index(1, 0));
        const std::function<void()> opens[] = {
            [&] { QTest::keyClick(table, Qt::Key_Return); },
            [&] {
                // The press a double click follows, as a mouse sends it.
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
                QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            },
        };
        for (const auto& open : opens) {
            bool settings = false;
            QVERIFY(qelvo::test::runModal<CHeadsetCfg>(open, [&](CHeadsetCfg& d) {
                settings = true;
                d.close();
            }));
            QVERIFY(settings);
        }
    }

    // Each kind's page: its facts, every field of its record by name with the secrets never
    // shown, and the journal entries of it alone (its own and the runs that name it, not those of
    // a serial it begins) newest first.
    void thePageShowsTheFactsTheRecordAndTheDevicesEntries() {
        const struct {
            int kind;
            QByteArray serial;
            QString kindText, idText, nameText;
            QStringList fields;
        } cases[] = {
            {KV_ROSTER_TERMINAL, "HS-7", "手持机", "1007", "Wang",
             namesOf(qelvo::venue::fields::terminalFields()) +
                 namesOf(qelvo::venue::fields::terminalReportFields())},
            {KV_ROSTER_BASE_STATION, "BS-7", "基站", "-", "-",
             namesOf(qelvo::venue::fields::bsFields()) + namesOf(qelvo::venue::fields::bsReportFields())},
        };
        for (const auto& c : cases) {
            FakeKvDevice device;
            Rig rig(device);
            rig.roster->terminalReported(makeTerminal("HS-7", 1007, "Wang", 70, 987654));
            rig.roster->terminalReported(makeTerminal("HS-70", 1070, "Li"));
            rig.roster->bsReported("BS-7", makeBs(70, 987654));
            rig.roster->publish();
            device.journal = {
                batch(6, "频道 -> 70\nHS-70: 成功\nBS-70: 成功"),
                written(5, "HS-70", 1070, "频道: 60 -> 70"),
                batch(4, "频道 -> 70\nHS-7: 成功\nBS-7: 成功"),
                written(3, c.serial.constData(), 1007, "频道: 60 -> 70"),
                written(2, "HS-1", 1001, "用户名: A -> B"),
                written(1, c.serial.constData(), 1007, "用户名: - -> Wang"),
            };
            CDeviceDlg page(device, *rig.roster, c.kind, c.serial);

            QCOMPARE(text(page, "kindValue"), c.kindText);
            QCOMPARE(text(page, "serialValue"), QString::fromLatin1(c.serial));
            QCOMPARE(text(page, "idValue"), c.idText);
            QCOMPARE(text(page, "nameValue"), c.nameText);
            QCOMPARE(text(page, "stateValue"), QStringLiteral("在线"));
            QCOMPARE(
                text(page, "firstHeardValue"),
                QDateTime::fromSecsSinceEpoch(1'800'000'000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

            const qelvo::DeviceRecordModel& record = page.record();
            QCOMPARE(cells(record, qelvo::DeviceRecordModel::FieldColumn), c.fields);
            const QStringList values = cells(record, qelvo::DeviceRecordModel::ValueColumn);
            QVERIFY2(!values.join(u'|').contains(QStringLiteral("987654")), qPrintable(values.join(u'|')));
            QCOMPARE(values[c.fields.indexOf(QStringLiteral("通讯密码"))], QStringLiteral("（不显示）"));
            QVERIFY(values.contains(QStringLiteral("70")));

            QCOMPARE(cells(page.journal(), JournalModel::TimeColumn),
                     (QStringList{"2026-12-21 12:04:00", "2026-12-21 12:03:00", "2026-12-21 12:01:00"}));

            // Live: an entry of the device comes in at the top, another device's does not.
            device.store(written(7, c.serial.constData(), 1007, "频道: 70 -> 71"));
            device.store(written(8, "HS-70", 1070, "频道: 70 -> 71"));
            QCoreApplication::sendPostedEvents();
            QCOMPARE(page.journal().rowCount(), 4);
            QCOMPARE(page.journal().entryAt(0).id, 7);
        }
    }

    // A device the roster keeps without a record says so in place of the fields.
    void aDeviceWithoutARecordSaysSo() {
        FakeKvDevice device;
        device.roster[{KV_ROSTER_TERMINAL, "HS-9"}] = {KV_ROSTER_TERMINAL, "HS-9",       1009, "Zhao", {},
                                                       1'700'000'000,      1'700'000'100};
        Rig rig(device);
        QVERIFY(rig.roster->loadRoster());
        rig.roster->publish();
        CDeviceDlg page(device, *rig.roster, KV_ROSTER_TERMINAL, "HS-9");
        QCOMPARE(page.record().rowCount(), 0);
        QVERIFY(!page.findChild<QLabel*>(QStringLiteral("noRecordLabel"))->isHidden());
        QVERIFY(page.findChild<QTableView*>(QStringLiteral("recordTable"))->isHidden());
        QCOMPARE(text(page, "idValue"), QStringLiteral("1009"));
        QCOMPARE(
            text(page, "lastHeardValue"),
            QDateTime::fromSecsSinceEpoch(1'700'000'100).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
};

QTEST_MAIN(DevicePageTest)
#include "DevicePageTest.moc"
