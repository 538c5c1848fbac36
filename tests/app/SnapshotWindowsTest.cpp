// The overview's snapshot windows: a snapshot saved with and without a name or refused, and the
// comparison of a snapshot with the venue now as a tree, filtered, and the choice it asks to restore.

#include "app/COverviewDlg.h"
#include "app/CQelvoDlg.h"
#include "app/VenueWatch.h"
#include "device/text/OsUser.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"
#include "tests/support/SnapshotFixture.h"
#include "venue/Roster.h"
#include "venue/ui/CRestoreDlg.h"
#include "venue/ui/CSnapshotCompareDlg.h"
#include "venue/ui/CSnapshotSaveDlg.h"
#include "venue/ui/SnapshotDiffModel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using qelvo::test::FakeKvDevice;
using qelvo::venue::RestoreSelection;
using qelvo::venue::SnapshotDiffModel;

namespace {

// Every line of the tree, a child indented: "item | change | before | after", "[x]" before a checked line.
QStringList linesOf(const SnapshotDiffModel& model, const QModelIndex& parent = {}, int depth = 0) {
    // Depth-first: a line is written before its children, and each level adds two spaces. A
    // checked field under an unfiltered device thus reads "  [x] 频道 |  | 60 | 70", with the empty
    // change cell still taking its place between the bars.
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        QStringList cells;
        for (int column = 0; column < SnapshotDiffModel::ColumnCount; ++column)
            cells << model.index(row, column, parent).data().toString();
        // A line that cannot be checked returns no value for this role and gets no mark, which
        // keeps it apart from an unchecked line with "[ ]". A value that is neither checked nor
        // unchecked is the partial state, "[-]".
        const QVariant check = model.index(row, 0, parent).data(Qt::CheckStateRole);
        const QString mark = !check.isValid()                 ? QString()
                             : check.toInt() == Qt::Checked   ? QStringLiteral("[x] ")
                             : check.toInt() == Qt::Unchecked ? QStringLiteral("[ ] ")
                                                              : QStringLiteral("[-] ");
        lines << QString(depth * 2, u' ') + mark + cells.join(QStringLiteral(" | "));
        // Children are asked for under column 0, the column that carries the tree in Qt's item
        // models.
        lines << linesOf(model, model.index(row, 0, parent), depth + 1);
    }
    return lines;
}

// The top-level line whose text starts with start, or an invalid index.
QModelIndex lineOf(const SnapshotDiffModel& model, const QString& start) {
    // Matching the start is enough because the serial follows the kind: "桌面机 DU-1" finds the line
    // "桌面机 DU-1 -> DU-9 (ID 12, 一号桌)". The first match wins.
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, 0).data().toString().startsWith(start))
            return model.index(row, 0);
    // An invalid index also stands for the root in Qt's models, so model.index(0, 0, lineOf(...))
    // on a text not found would address a top-level line instead of failing.
    return {};
}

QPushButton* button(QWidget& window, const char* name) {
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

// Every test builds its own FakeKvDevice and PromptRecorder, so snapshots, simulated failures and
// recorded boxes do not carry over. The comparison tests fill the device with the same fixture,
// and their expected lines, serials and IDs depend on it. Windows that block in a modal loop are
// driven through runModal, whose second function acts on the dialog while the first is still
// waiting.
class SnapshotWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void save_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure"); // "", "busy" (the store refuses), "taken" (a name kept)
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("kept");
        // Without a name the snapshot is told by its number, which is 2 because save() stores 周五
        // first. The counts in the text come from the live venue set up there: two devices, one
        // book entry and no plans.
        QTest::newRow("no name") << QString() << QString()
                                 << QStringLiteral("快照 #2 已保存：2 台设备，通讯录 1 条，服务安排 0 个。")
                                 << true;
        // The blanks around the name are there to be trimmed, both in the message and in the
        // snapshot stored.
        QTest::newRow("a name") << QStringLiteral(" 周六 ") << QString()
                                << QStringLiteral("快照 周六 已保存：2 台设备，通讯录 1 条，服务安排 0 个。")
                                << true;
        QTest::newRow("store refused")
            << QStringLiteral("周六") << QStringLiteral("busy")
            << QStringLiteral("快照未能保存：数据库正被其他程序使用（locked）") << false;
        // The failure "taken" triggers nothing in save(); the clash comes from the snapshot 周五
        // that is stored for every row.
        QTest::newRow("name kept already") << QStringLiteral("周五") << QStringLiteral("taken")
                                           << QStringLiteral("已有名为“周五”的快照，请换一个名称。") << false;
        // The limit counts bytes, not characters: 30 characters of 3 bytes in UTF-8 make 90, over
        // the 64 allowed, while 21 make 63 and would fit.
        QTest::newRow("name too long")
            << QString(30, u'长') << QString()
            << QStringLiteral("快照名称最多 64 个字节（约 21 个汉字），且不能含控制字符。") << false;
    }
    void save() {
        QFETCH(QString, name);
        QFETCH(QString, failure);
        QFETCH(QString, told);
        QFETCH(bool, kept);
        FakeKvDevice device;
        qelvo::ports::Snapshot friday;
        friday.info.name = QStringLiteral("周五");
        // Stored before the dialog opens, so that every row starts with one snapshot; it gives the
        // name to clash with and the base for the counts below.
        device.storeSnapshot(friday);
        device.live.devices = {{KV_ROSTER_BASE_STATION, "BS-1", 0, {}, {}, 0, 0},
                               {KV_ROSTER_TERMINAL, "HS-1", 1001, {}, {}, 0, 0}};
        device.live.book = {{5, "Li"}};
        device.takenAt = 1767225600;
        // Only the "busy" row makes the device fail; its text "locked" has to come back in
        // brackets at the end of the message.
        if (failure == u"busy")
            device.failure =
                qelvo::ports::Status::fail(qelvo::ports::Failure::Busy, QStringLiteral("locked"));

        qelvo::test::PromptRecorder prompts;
        CSnapshotSaveDlg dialog(device, QStringLiteral("kasse"));
        dialog.show();
        dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(name);
        QTest::mouseClick(button(dialog, "saveButton"), Qt::LeftButton);

        // Comparing the whole list also proves that a single box was shown, on success as on
        // failure.
        QCOMPARE(prompts.texts, QStringList{told});
        QCOMPARE(dialog.result() == QDialog::Accepted, kept);
        device.failure.reset();
        // 周五 is always there, so a save gives two snapshots and a refusal leaves one.
        QCOMPARE(device.snapshots.size(), std::size_t(kept ? 2 : 1));
        if (!kept) {
            // An id of 0 stands for nothing saved, so a caller can tell a refused or cancelled
            // dialog from a kept snapshot.
            QCOMPARE(dialog.savedId(), qint64(0));
            QVERIFY(dialog.isVisible()); // the operator may change the name or cancel
            return;
        }
        // Looking it up by savedId() checks that the dialog reports the id under which the store
        // holds the snapshot; at() throws if there is none.
        const qelvo::ports::Snapshot& taken = device.snapshots.at(dialog.savedId());
        // For the row without a name both sides are empty: the number shown in the message is not
        // stored as a name.
        QCOMPARE(taken.info.name, name.trimmed());
        QCOMPARE(taken.info.operatorName, QStringLiteral("kasse"));
        QCOMPARE(taken.devices.size(), std::size_t(2));
    }

    // The overview's command saves under the system user's name.
    void overviewSavesAsTheSystemUser() {
        FakeKvDevice device;
        qelvo::venue::Roster roster(device);
        COverviewDlg overview(device, roster);
        qelvo::test::PromptRecorder prompts;
        auto* action = overview.findChild<QAction*>(QStringLiteral("saveSnapshotAction"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("保存快照(&S)..."));
        // trigger() does not return until the save dialog closes, so the name is typed and saved
        // from the second function, inside the dialog's own loop. A successful save() closes the
        // dialog and lets trigger() return.
        QVERIFY(qelvo::test::runModal<CSnapshotSaveDlg>(
            [&] { action->trigger(); },
            [](CSnapshotSaveDlg& dialog) {
                dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(QStringLiteral("晚市前"));
                dialog.save();
            },
            5000));
        QCOMPARE(device.snapshots.size(), std::size_t(1));
        QCOMPARE(device.snapshots.begin()->second.info.name, QStringLiteral("晚市前"));
        QCOMPARE(device.snapshots.begin()->second.info.operatorName,
                 QString::fromStdString(qelvo::textcore::osUserName()));
        // The one box is the message of the save; the overview adds none of its own.
        QCOMPARE(prompts.texts.size(), 1);
    }

    // Every kind of difference as its line, passwords only as changed, and the filter of what changed.
    void theTreeShowsEachDifferenceAndFilters() {
        FakeKvDevice device;
        qelvo::test::fillSnapshotFixture(device);
        qelvo::test::PromptRecorder prompts;
        CSnapshotCompareDlg window(device);
        // A tree of its own making: Qt's rules for a model are checked through every reset and check.
        QAbstractItemModelTester rules(&window.model(),
                                       QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(window.load());
        QVERIFY(prompts.texts.isEmpty());
        const SnapshotDiffModel& model = window.model();
        // The filter for changed lines is on from the start, so the unchanged HS-1 is left out.
        // DU-2 and DU-3 carry no check mark: a device that is missing from the venue or new in it
        // has no field to restore. The password line leaves both value cells empty.
        const QStringList changed = {
            "[ ] 基站 BS-1 | 已改动 |  | ",
            "  [ ] 频道 |  | 60 | 70",
            "  [ ] 通讯密码 | 已修改 |  | ",
            "[ ] 桌面机 DU-1 -> DU-9 (ID 12, 一号桌) | 已更换 |  | ",
            "  [ ] 频道 |  | 60 | 61",
            "桌面机 DU-2 (ID 14, 二号桌) | 缺少 |  | ",
            "桌面机 DU-3 (ID 20, 三号桌) | 新增 |  | ",
            "[ ] 通讯录 | 2 处 |  | ",
            "  [ ] ID 5 | 已改动 | 张三 | 李四",
            "  [ ] ID 6 | 新增 | (无) | 王五",
            "[ ] 服务安排 | 1 个 |  | ",
            "  [ ] “Lunch” | 已改动 | 手持机 1 台 | 手持机 2 台",
        };
        QCOMPARE(linesOf(model), changed);
        // The two value columns are headed by what is compared, here the snapshot's name on the
        // left and the venue as it is now on the right.
        QCOMPARE(model.headerData(SnapshotDiffModel::BeforeColumn, Qt::Horizontal).toString(),
                 QStringLiteral("“Friday”"));
        QCOMPARE(model.headerData(SnapshotDiffModel::AfterColumn, Qt::Horizontal).toString(),
                 QStringLiteral("现场"));

        // A check survives the filter; the device that did not change comes and goes.
        QVERIFY(const_cast<SnapshotDiffModel&>(model).setData(lineOf(model, "基站"), Qt::Checked,
                                                              Qt::CheckStateRole));
        window.findChild<QCheckBox*>(QStringLiteral("changedOnlyCheck"))->setChecked(false);
        QStringList all = changed;
        // Only the station line was checked, yet both of its fields are expected checked as well:
        // a check on a parent goes down to its children.
        all[0] = "[x] 基站 BS-1 | 已改动 |  | ";
        all[1] = "  [x] 频道 |  | 60 | 70";
        all[2] = "  [x] 通讯密码 | 已修改 |  | ";
        // HS-1 appears before the book, at position 7: the three station lines, the two of DU-1,
        // then DU-2 and DU-3 fill 0 to 6. It has no check mark, since nothing about it differs.
        all.insert(7, "手持机 HS-1 (ID 1001, 张三) | 相同 |  | ");
        QCOMPARE(linesOf(model), all);
        window.findChild<QCheckBox*>(QStringLiteral("changedOnlyCheck"))->setChecked(true);
        // Only the number of lines is compared, because the station's lines now carry "[x]" and no
        // longer equal the list in changed.
        QCOMPARE(linesOf(model).size(), changed.size());

        // The text copied says the same, the password never in the clear.
        QTest::mouseClick(button(window, "copyButton"), Qt::LeftButton);
        const QString text = QGuiApplication::clipboard()->text();
        QVERIFY2(text.contains(QStringLiteral("  通讯密码: 已修改\n")), qPrintable(text));
        // The copied text is worded apart from the tree: the ID comes before the serials and the
        // change follows a colon, so it needs checks of its own.
        QVERIFY2(text.contains(QStringLiteral("桌面机 12 DU-1 -> DU-9：已更换")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("654321")) && !text.contains(QStringLiteral("123456")));
    }

    // "恢复所选..." hands over the checked fields by the serial the snapshot holds, the book IDs and plans.
    void theCheckedLinesAreWhatIsAskedToBeRestored() {
        FakeKvDevice device;
        const qint64 friday = qelvo::test::fillSnapshotFixture(device);
        qelvo::test::PromptRecorder prompts;
        CSnapshotCompareDlg window(device);
        QVERIFY(window.load());
        window.show();
        SnapshotDiffModel& model = window.model();
        QPushButton* restore = button(window, "restoreButton");
        QVERIFY(restore->isVisible());
        QCOMPARE(restore->text(), QStringLiteral("恢复所选..."));
        QVERIFY(!restore->isEnabled());
        QSignalSpy asked(&window, &CSnapshotCompareDlg::restoreRequested);

        // Plain indexes hold only until the model is rebuilt. Setting checks leaves them usable,
        // but after the second load() below the line is looked up afresh.
        const QModelIndex bs = lineOf(model, "基站");
        const QModelIndex replaced = lineOf(model, "桌面机 DU-1");
        const QModelIndex book = lineOf(model, "通讯录");
        const QModelIndex plans = lineOf(model, "服务安排");
        QVERIFY(!(model.flags(lineOf(model, "桌面机 DU-2")) & Qt::ItemIsUserCheckable));
        QVERIFY(!(model.flags(lineOf(model, "桌面机 DU-3")) & Qt::ItemIsUserCheckable));
        model.setData(model.index(1, 0, bs), Qt::Checked, Qt::CheckStateRole); // the password alone
        // One of the station's two fields is checked, so the parent shows the partial state; a
        // fully checked or unchecked parent would misstate what is going to be restored.
        QCOMPARE(bs.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        QVERIFY(restore->isEnabled());
        // Checking the parent is the same as checking its one field, the channel, which is why the
        // selection below holds 频道 for this unit.
        model.setData(replaced, Qt::Checked, Qt::CheckStateRole);
        // Row 0 is ID 5; the entry for ID 6 stays unchecked and must not turn up in bookIds.
        model.setData(model.index(0, 0, book), Qt::Checked, Qt::CheckStateRole);
        model.setData(model.index(0, 0, plans), Qt::Checked, Qt::CheckStateRole);
        QTest::mouseClick(restore, Qt::LeftButton);

        QCOMPARE(asked.size(), 1);
        // The first index picks the emission, the second its argument.
        const auto chosen = asked.at(0).at(0).value<RestoreSelection>();
        QCOMPARE(chosen.snapshotId, friday);
        // The replaced unit is listed as DU-1, the serial in the snapshot, although DU-9 stands at
        // the venue now. For BS-1 only the password is named, since its channel was left
        // unchecked.
        const std::map<QByteArray, std::set<QString>> devices = {{"BS-1", {QStringLiteral("通讯密码")}},
                                                                 {"DU-1", {QStringLiteral("频道")}}};
        QVERIFY(chosen.devices == devices);
        QVERIFY(chosen.bookIds == std::set<int>{5});
        QVERIFY(chosen.plans == std::set<QString>{QStringLiteral("Lunch")});

        // Nothing checked, nothing to ask; against another snapshot there is nothing to check.
        for (const QModelIndex& line : {bs, replaced, book, plans})
            model.setData(line, Qt::Unchecked, Qt::CheckStateRole);
        // Unchecking a parent clears its children too, also under the partly checked station and
        // book, so the count falls to 0 and the button goes grey again.
        QCOMPARE(model.checkedCount(), 0);
        QVERIFY(!restore->isEnabled());
        const qint64 later = device.takeSnapshot(QStringLiteral("Saturday"), QStringLiteral("kasse")).value;
        // Loaded again because the second snapshot was taken after the window's first load.
        QVERIFY(window.load());
        window.compare(friday, later);
        // Between two snapshots the button is hidden, not just disabled, and the lines lose their
        // check boxes: a restore is offered only when one side is the venue.
        QVERIFY(!restore->isVisible());
        QVERIFY(!(model.flags(lineOf(model, "基站")) & Qt::ItemIsUserCheckable));
        QVERIFY(prompts.texts.isEmpty());
    }

    // The overview's command opens the comparison against the venue now and passes on what it asks.
    void theOverviewPassesOnARestoreAsked() {
        FakeKvDevice device;
        qelvo::venue::Roster roster(device);
        COverviewDlg overview(device, roster);
        qelvo::test::PromptRecorder prompts;
        QSignalSpy asked(&overview, &COverviewDlg::restoreRequested);
        auto* action = overview.findChild<QAction*>(QStringLiteral("compareSnapshotsAction"));
        QVERIFY(action);
        action->trigger(); // nothing kept yet: told, no window
        QCOMPARE(prompts.texts, QStringList{QStringLiteral("还没有保存过快照：请先“保存快照...”。")});

        // Filled only now, behind an overview that is already open: the same command that just
        // found nothing must look at the store again each time it is triggered.
        qelvo::test::fillSnapshotFixture(device);
        QVERIFY(qelvo::test::runModal<CSnapshotCompareDlg>(
            [&] { action->trigger(); },
            [](CSnapshotCompareDlg& window) {
                SnapshotDiffModel& model = window.model();
                // The whole station is checked, so both of its fields are expected in the
                // selection below.
                model.setData(lineOf(model, "基站"), Qt::Checked, Qt::CheckStateRole);
                QTest::mouseClick(button(window, "restoreButton"), Qt::LeftButton);
                // Asking for a restore does not close the comparison. It has to be closed here, or
                // trigger() would go on waiting in its loop.
                window.accept();
            },
            5000));
        QCOMPARE(asked.size(), 1);
        const auto chosen = asked.at(0).at(0).value<RestoreSelection>();
        QCOMPARE(chosen.devices.size(), std::size_t(1));
        QVERIFY((chosen.devices.at("BS-1") ==
                 std::set<QString>{QStringLiteral("频道"), QStringLiteral("通讯密码")}));
        // Still the one message from the first try; opening the comparison and passing on the
        // request show no box.
        QCOMPARE(prompts.texts.size(), 1);
    }

    // In the console, "恢复所选..." opens the restore window over the comparison, which stays open behind it.
    void theConsoleOpensTheRestoreOverTheComparison() {
        FakeKvDevice device;
        qelvo::test::fillSnapshotFixture(device);
        qelvo::test::PromptRecorder prompts;
        CQelvoDlg window(device);
        window.venueWatch()->showOverview();
        auto* action =
            window.venueWatch()->overview()->findChild<QAction*>(QStringLiteral("compareSnapshotsAction"));
        QVERIFY(action);
        QString restoreTitle;
        bool compareStillOpen = false;
        QVERIFY(qelvo::test::runModal<CSnapshotCompareDlg>(
            [&] { action->trigger(); },
            [&](CSnapshotCompareDlg& compare) {
                SnapshotDiffModel& model = compare.model();
                model.setData(lineOf(model, "基站"), Qt::Checked, Qt::CheckStateRole);
                // Looked at inside the restore window's own loop, then closed.
                QTimer::singleShot(0, [&] {
                    // The click below returns only after the restore window has closed, so this
                    // timer is set before it and fires inside that window's loop. If some other
                    // modal window is on top, the cast gives null, the title stays empty and the
                    // check at the end fails with the recorded prompts as its message.
                    if (auto* restore = qobject_cast<CRestoreDlg*>(QApplication::activeModalWidget())) {
                        restoreTitle = restore->windowTitle();
                        compareStillOpen = compare.isVisible();
                        // Ends the restore window's loop, which lets the click return and the
                        // comparison be closed after it.
                        restore->reject();
                    }
                });
                QTest::mouseClick(button(compare, "restoreButton"), Qt::LeftButton);
                compare.accept();
            },
            5000));
        QVERIFY2(!restoreTitle.isEmpty(), qPrintable(prompts.texts.join(u'|')));
        // The flag was taken while the restore window was open; by now the comparison is closed,
        // so asking it here would prove nothing.
        QVERIFY(compareStillOpen);
    }

    // A database that cannot be read, or no snapshot yet: told, and the window is not opened.
    void nothingToCompareIsTold() {
        FakeKvDevice device;
        qelvo::test::PromptRecorder prompts;
        CSnapshotCompareDlg window(device);
        // Nothing stored and a store that cannot be read both make load() return false, but with
        // different words; the list below checks both texts and their order.
        QVERIFY(!window.load());
        device.failure = qelvo::ports::Status::fail(qelvo::ports::Failure::Damaged);
        QVERIFY(!window.load());
        QCOMPARE(prompts.texts, (QStringList{QStringLiteral("还没有保存过快照：请先“保存快照...”。"),
                                             QStringLiteral("快照无法读取：数据库文件已损坏")}));
    }
};

QTEST_MAIN(SnapshotWindowsTest)
#include "SnapshotWindowsTest.moc"
