/*
 * Drives the journal window, CJournalDlg, against a FakeKvDevice and checks what the operator sees
 * or gets from it: cells, filter results, scrolling, CSV export, undo and problem messages. The
 * dialog reads the device's journal into its JournalModel, and the tests look at the model, the
 * table view or an exported file. New entries reach an open dialog in two ways: through store(),
 * which posts an event, or by changing the journal directly and calling the feed's poll(). The
 * tests fill the journal before they build the dialog and keep it newest first, since rows are
 * addressed by position.
 */
#include "app/CJournalDlg.h"
#include "app/CQelvoDlg.h"
#include "app/JournalFeed.h"
#include "app/JournalModel.h"
#include "app/JournalProblem.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"
#include "ui/FileChooser.h"
#include "venue/ui/CUndoDlg.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using qelvo::test::FakeKvDevice;

class JournalWindowTest : public QObject {
    Q_OBJECT

    static void fill(FakeKvDevice& device) {
        // These entries give the device column its three forms: no serial and ID 0 leave the cell
        // empty, a serial with ID 1001 gives "HS-1 / ID 1001", an ID alone gives "ID 5". Two of
        // them leave the operator at its default, which the window shows as 未知. Entry 3 is row 0
        // and entry 1 is row 2.
        device.journal = {
            {3, "2026-12-21 12:02:00", KV_JOURNAL_DOWNLOAD, "", 0, "通讯录: 2 条",
             "1 成功 / 1 失败，失败 ID：1002", "wang@192.168.0.8"},
            {2, "2026-12-21 12:01:00", KV_JOURNAL_TERMINAL_WRITE, "HS-1", 1001,
             "频道: 60 -> 70\n通讯密码: 已修改", "设置失败。"},
            {1, "2026-12-21 12:00:00", KV_JOURNAL_PHONEBOOK_EDIT, "", 5, "ID 5: 张三 -> 李四", "已保存"},
        };
    }
    // A journal of count terminal writes, newest first, that records the pages read.
    struct CountingDevice : FakeKvDevice {
        std::vector<int> pageLimits;
        explicit CountingDevice(int count) {
            for (int id = count; id >= 1; --id)
                journal.push_back(entry(id));
        }
        // Derives the entry from its id: 27 gives HS-7, ID 1007, 12:27. A serial passed in
        // replaces the name but not the ID. The minutes wrap at 60, so id 301 reads 12:01 again;
        // the order rests on the position in the journal, not on the time.
        static qelvo::ports::JournalEntry entry(int id, const char* serial = nullptr) {
            const QByteArray name = serial ? QByteArray(serial) : "HS-" + QByteArray::number(id % 10);
            return {id,
                    QStringLiteral("2026-12-21 12:%1").arg(id % 60, 2, 10, QChar(u'0')),
                    KV_JOURNAL_TERMINAL_WRITE,
                    name,
                    1000 + id % 10,
                    QStringLiteral("频道: 60 -> 70"),
                    QString()};
        }
        qelvo::ports::Result<std::vector<qelvo::ports::JournalEntry>>
        journalPage(const qelvo::ports::JournalQuery& query) override {
            pageLimits.push_back(query.limit);
            return FakeKvDevice::journalPage(query);
        }
    };
    static qint64 idAt(const JournalModel& model, int row) { return model.entryAt(row).id; }

    // Covers the rows loaded so far, which in a long journal can be fewer than the matches.
    static QStringList column(const JournalModel& model, int column) {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.index(row, column).data().toString();
        return texts;
    }

private slots:
    void listsTheEntriesAsReadWithTheirDevice() {
        FakeKvDevice device;
        fill(device);
        CJournalDlg dialog(device);
        const JournalModel& model = dialog.model();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("操作记录"));
        QCOMPARE(model.columnCount(), 6);
        // Who wrote each entry; the entries of older consoles do not say.
        QCOMPARE(column(model, JournalModel::OperatorColumn),
                 (QStringList{"wang@192.168.0.8", "未知", "未知"}));
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("改动"));
        QCOMPARE(column(model, JournalModel::TimeColumn),
                 (QStringList{"2026-12-21 12:02:00", "2026-12-21 12:01:00", "2026-12-21 12:00:00"}));
        QCOMPARE(column(model, JournalModel::ActionColumn),
                 (QStringList{"通讯录下载", "终端设置", "通讯录修改"}));
        QCOMPARE(column(model, JournalModel::DeviceColumn), (QStringList{"", "HS-1 / ID 1001", "ID 5"}));
        // The cell stays on one line by joining the changes with "; ", while the tooltip keeps the
        // line break.
        QCOMPARE(model.index(1, JournalModel::ChangesColumn).data().toString(),
                 QStringLiteral("频道: 60 -> 70; 通讯密码: 已修改"));
        QCOMPARE(model.index(1, JournalModel::ChangesColumn).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("频道: 60 -> 70\n通讯密码: 已修改"));
    }

    // An entry this process stores while the window is open comes in at the top once the event
    // loop comes round: the selected entry stays selected, a list scrolled down keeps the rows it
    // shows, and nothing but the newest page is read again.
    void anEntryStoredWhileOpenComesInKeepingSelectionAndScroll() {
        CountingDevice device(300);
        CJournalDlg dialog(device);
        dialog.resize(900, 480);
        dialog.show();
        QTableView* list = dialog.list();
        QCoreApplication::processEvents();
        // Row 5 of the ids 300 down to 1 is id 295. The test remembers ids and not row numbers,
        // because two new entries on top move that entry to row 7.
        list->selectRow(5);
        list->verticalScrollBar()->setValue(20);
        const qint64 selected = idAt(dialog.model(), 5);
        const int topRow = list->rowAt(0);
        const qint64 top = idAt(dialog.model(), topRow);
        const int rows = dialog.model().rowCount();
        // Drops the limits of the reads made while opening, so the check below sees just those the
        // new entries cause.
        device.pageLimits.clear();

        device.store(CountingDevice::entry(301));
        device.store(CountingDevice::entry(302));
        QCOMPARE(dialog.model().rowCount(), rows); // not before the loop comes round
        QCoreApplication::sendPostedEvents();

        QCOMPARE(dialog.model().rowCount(), rows + 2);
        QCOMPARE(idAt(dialog.model(), 0), 302);
        QCOMPARE(idAt(dialog.model(), 1), 301);
        const QModelIndexList chosen = list->selectionModel()->selectedRows();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(idAt(dialog.model(), chosen[0].row()), selected);
        QCOMPARE(idAt(dialog.model(), list->rowAt(0)), top);
        // Reading all 302 entries again in one query would exceed the limit of 200 and fail here.
        for (const int limit : device.pageLimits)
            QVERIFY2(limit > 0 && limit <= 200, qPrintable(QString::number(limit)));
        QCOMPARE(dialog.findChild<QLabel*>("countLabel")->text(), QStringLiteral("302 / 302 条"));

        // Scrolled to the top, the list shows what came in.
        list->verticalScrollBar()->setValue(0);
        device.store(CountingDevice::entry(303));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(list->rowAt(0), 0);
        QCOMPARE(idAt(dialog.model(), 0), 303);
    }

    // Another program's entries and outcomes are not told: the feed's look at the newest entry
    // finds them, with the filter as the operator typed it.
    void anotherProgramsEntriesComeInThroughThePollWithTheFilterKept() {
        CountingDevice device(30);
        CJournalDlg dialog(device);
        // Ids 7, 17 and 27 carry HS-7, hence three of the 30 entries.
        dialog.showOnly(QStringLiteral("HS-7"));
        QCOMPARE(dialog.model().rowCount(), 3);
        QSignalSpy changed(&dialog.feed(), &qelvo::JournalFeed::changed);

        // Nothing has changed yet, so this poll must stay silent. The next one finds two entries
        // at once and still signals once; the rows grow by one, from 3 to 4, because entry 31
        // belongs to HS-3.
        dialog.feed().poll();
        QCOMPARE(changed.count(), 0);
        device.journal.insert(device.journal.begin(), CountingDevice::entry(31, "HS-3"));
        device.journal.insert(device.journal.begin(), CountingDevice::entry(32, "HS-7"));
        dialog.feed().poll();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(dialog.model().rowCount(), 4);
        QCOMPARE(idAt(dialog.model(), 0), 32);
        QCOMPARE(dialog.findChild<QLineEdit*>("filterEdit")->text(), QStringLiteral("HS-7"));

        // The outcome the other program set afterwards.
        device.journal.front().outcome = QStringLiteral("已发送");
        dialog.feed().poll();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(dialog.model().index(0, JournalModel::OutcomeColumn).data().toString(),
                 QStringLiteral("已发送"));
        dialog.showOnly(QString());
        QCOMPARE(idAt(dialog.model(), 1), 31);
    }

    void aBatchEntryIsNamedAndHasNoDevice() {
        FakeKvDevice device;
        device.journal = {
            {4, "2026-12-21 12:03:00", KV_JOURNAL_BATCH, "", 0, "频道 -> 70\nHS-1: 成功", "1 成功 / 0 失败"}};
        CJournalDlg dialog(device);
        const JournalModel& model = dialog.model();
        QCOMPARE(model.index(0, JournalModel::ActionColumn).data().toString(), QStringLiteral("批量设置"));
        QCOMPARE(model.index(0, JournalModel::DeviceColumn).data().toString(), QString());
        QCOMPARE(model.index(0, JournalModel::ChangesColumn).data().toString(),
                 QStringLiteral("频道 -> 70; HS-1: 成功"));
    }

    void theFilterMatchesSerialIdOrTextAndTheExportWritesWhatIsShown() {
        FakeKvDevice device;
        fill(device);
        CJournalDlg dialog(device);
        auto* filter = dialog.findChild<QLineEdit*>("filterEdit");
        QVERIFY(filter);
        // The counts follow from fill(): "hs-1" matches HS-1 in spite of its case, "1001" is entry
        // 2 since entry 3 speaks of 1002, "5" is entry 1, and 失败 is in the outcomes of entries 3
        // and 2. The empty text comes last and must bring back the rows hidden before.
        const struct {
            const char* text;
            int rows;
        } cases[] = {{"hs-1", 1}, {"1001", 1},    {"5", 1},    {"失败", 2},
                     {"李四", 1}, {"nothing", 0}, {"wang", 1}, {"", 3}};
        for (const auto& c : cases) {
            filter->setText(QString::fromUtf8(c.text));
            QCOMPARE(dialog.model().rowCount(), c.rows);
        }

        filter->setText(QStringLiteral("失败"));
        QTemporaryDir dir;
        QString answer = dir.filePath("journal.csv");
        // The handler answers in place of the file dialog and holds answer by reference, so it is
        // removed again right after the click, while answer still exists.
        qelvo::ui::setFileChooserHandler([&](qelvo::ui::FileMode, const QString&) { return answer; });
        dialog.findChild<QPushButton*>("exportButton")->click();
        qelvo::ui::setFileChooserHandler({});
        QFile file(answer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The export begins with the UTF-8 byte order mark and ends its lines with CR LF. Entry 1
        // is absent because the filter hides it. The two changes of entry 2 are joined as in the
        // cell, which keeps the entry on one CSV line.
        QCOMPARE(
            QString::fromUtf8(file.readAll()),
            QString::fromUtf8("\xEF\xBB\xBF时间,操作,设备,改动,结果,操作员\r\n"
                              "2026-12-21 12:02:00,通讯录下载,,通讯录: 2 条,1 成功 / 1 失败，失败 "
                              "ID：1002,wang@192.168.0.8\r\n"
                              "2026-12-21 12:01:00,终端设置,HS-1 / ID 1001,频道: 60 -> 70; 通讯密码: 已修改,"
                              "设置失败。,未知\r\n"));

        qelvo::test::PromptRecorder prompts;
        QVERIFY(!dialog.exportTo(dir.filePath("missing/journal.csv")));
        QCOMPARE(prompts.texts.size(), 1);
    }

    // Typing on looks only at the rows the text before matched; what is shown is always what the
    // text alone shows, typed on, typed back, across a line's end of the changes.
    void aFilterTypedOnOrBackShowsWhatItsTextAloneShows() {
        FakeKvDevice device;
        fill(device);
        CJournalDlg alone(device);
        CJournalDlg typed(device);
        auto* typing = typed.findChild<QLineEdit*>("filterEdit");
        auto* setting = alone.findChild<QLineEdit*>("filterEdit");
        // A longer text can narrow the rows at hand, but a shorter or unrelated one must find
        // entries dropped earlier: after "100", the text "5" has to bring up entry 1, which "100"
        // does not match. "70; 通" runs across the join between the two changes of entry 2.
        const QStringList sequences[] = {
            {"h", "hs", "HS-", "hs-1", "hs-", "h", ""},
            {"1", "10", "100", "1001", "100", "5"},
            {"60", "60 ->", "70;", "70; 通", "70; 通讯密码", "通讯"},
            {"i", "id", "id 5", "id 5:", "ID"},
        };
        for (const QStringList& sequence : sequences) {
            for (const QString& text : sequence) {
                typing->setText(text);
                // Clearing first makes this dialog filter from the full list each time, so it can
                // serve as the measure for the one typed on.
                setting->setText(QString());
                setting->setText(text);
                QCOMPARE(column(typed.model(), JournalModel::TimeColumn),
                         column(alone.model(), JournalModel::TimeColumn));
            }
        }
        // Two empty lists would also compare equal above, so the count is pinned for the text
        // across the join.
        setting->setText(QStringLiteral("70; 通"));
        QCOMPARE(alone.model().rowCount(), 1);
    }

    // A journal longer than a page: read as the list is scrolled, the long changes of a bulk run
    // whole when shown, the export over every entry the filter lets through.
    void aLongJournalIsReadAsScrolledAndExportedWhole() {
        FakeKvDevice device;
        QString bulk = QStringLiteral("频道 -> 70");
        for (int i = 0; i < 300; ++i)
            bulk += QStringLiteral("\nHS-%1: 成功").arg(i);
        // The row is 1000 - id: the batch entry 990 stands in row 10 and id 1 in row 999. Even ids
        // have 失败 as their outcome, which gives the 500 matches below.
        for (int id = 1000; id >= 1; --id)
            device.journal.push_back(
                {id, "2026-12-21 12:00:00", id == 990 ? KV_JOURNAL_BATCH : KV_JOURNAL_DOWNLOAD, "", 0,
                 id == 990 ? bulk : QStringLiteral("通讯录: %1 条").arg(id), id % 2 ? "1 成功" : "1 失败"});
        CJournalDlg dialog(device);
        dialog.resize(900, 600);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const JournalModel& model = dialog.model();
        QVERIFY2(model.rowCount() < 1000, "not every entry at open");
        QCOMPARE(model.totalCount(), 1000);
        // The tooltip and entryAt() give the whole text, about 3200 characters, while the cell is
        // cut below 700 and ends in an ellipsis. chopped(1) removes that ellipsis, so the rest can
        // be compared with the start of the joined text.
        QCOMPARE(model.index(10, JournalModel::ChangesColumn).data(Qt::ToolTipRole).toString(), bulk);
        QCOMPARE(model.entryAt(10).changes, bulk);
        const QString cell = model.index(10, JournalModel::ChangesColumn).data().toString();
        QVERIFY2(cell.endsWith(QChar(0x2026)) && cell.size() < 700, qPrintable(cell));
        QVERIFY(QString(bulk).replace(u'\n', QStringLiteral("; ")).startsWith(cell.chopped(1)));
        auto* list = dialog.findChild<QTableView*>("journalList");
        // Each jump to the bottom makes the view ask for further rows, and the events let it lay
        // out those it has. The limit of 20 rounds ends the loop if reading stalls; the row count
        // after it then fails.
        for (int round = 0; round < 20 && list->model()->canFetchMore({}); ++round) {
            QApplication::processEvents();
            list->scrollToBottom();
        }
        QCOMPARE(model.rowCount(), 1000);
        QCOMPARE(model.index(999, JournalModel::ChangesColumn).data().toString(),
                 QStringLiteral("通讯录: 1 条"));

        auto* filter = dialog.findChild<QLineEdit*>("filterEdit");
        filter->setText(QStringLiteral("失败"));
        // The model has loaded part of the matches, yet matchCount() gives all 500 and shownRows()
        // returns them with a header row in front.
        QVERIFY(model.rowCount() < 500);
        QCOMPARE(model.matchCount(), 500);
        QCOMPARE(model.shownRows().size(), 1 + 500);
        // HS-299 stands in the last line of the bulk text, far behind the cut of the cell, so the
        // filter has to search the stored text.
        filter->setText(QStringLiteral("hs-299"));
        QCOMPARE(model.shownRows().size(), 1 + 1);
    }

    // An entry that kept nothing for its undo says why in the box; one that did opens the preview.
    void undoFromTheListSaysWhyOrOpensThePreview() {
        // Entry 2 has a terminal's settings from before and after the write, with the channel
        // going from 60 to 70. Other ids answer that nothing was recorded.
        struct UndoDevice : FakeKvDevice {
            qelvo::ports::Result<qelvo::ports::UndoRecord> undoRecord(qint64 entryId) override {
                qelvo::ports::UndoRecord undo;
                undo.entryId = entryId;
                if (entryId == 2) {
                    undo.form = KV_UNDO_TERMINAL;
                    undo.terminalBefore = qelvo::test::makeTerminal("HS-1", 1001, "A", 60, 1);
                    undo.terminalAfter = qelvo::test::makeTerminal("HS-1", 1001, "A", 70, 2);
                } else {
                    undo.problem = KV_UNDO_NOT_RECORDED;
                }
                return {undo, {}};
            }
        } device;
        fill(device);
        device.onlineTerminals["HS-1"] = qelvo::test::makeTerminal("HS-1", 1001, "A", 70, 2);
        CJournalDlg dialog(device);
        qelvo::test::PromptRecorder prompts;
        auto* undo = dialog.findChild<QPushButton*>("undoButton");
        QVERIFY(undo);
        QCOMPARE(undo->text(), QStringLiteral("撤销此修改..."));
        undo->click(); // nothing chosen yet
        QCOMPARE(prompts.texts.size(), 1);
        dialog.undoRow(2); // the phone-book edit of an older journal
        QCOMPARE(prompts.texts.size(), 2);
        QVERIFY2(prompts.texts[1].startsWith(QStringLiteral("无法撤销：")), qPrintable(prompts.texts[1]));

        QString change;
        // undoRow(1) does not return until the preview closes, so the second callback reads the
        // preview and then rejects it. The text is compared afterwards, because a failed QCOMPARE
        // inside a lambda would leave just the lambda.
        QVERIFY(qelvo::test::runModal<CUndoDlg>([&] { dialog.undoRow(1); },
                                                [&](CUndoDlg& undoDialog) {
                                                    change =
                                                        undoDialog.preview().index(0, 2).data().toString();
                                                    undoDialog.reject();
                                                }));
        QCOMPARE(change, QStringLiteral("70 -> 60"));
    }

    void opensFromTheMainWindowsMenuNextToTheAboutCommand() {
        FakeKvDevice device;
        fill(device);
        CQelvoDlg window(device);
        const QList<QAction*> actions = window.actions();
        const qsizetype about = actions.indexOf(window.aboutAction());
        // Both -1, for an action not found, and 0 would make at(about - 1) an invalid index.
        QVERIFY(about > 0);
        QAction* journal = actions.at(about - 1);
        QCOMPARE(journal->text(), QStringLiteral("操作记录(&J)..."));
        int rows = -1;
        QVERIFY(qelvo::test::runModal<CJournalDlg>([&] { journal->trigger(); },
                                                   [&](CJournalDlg& dialog) {
                                                       rows = dialog.model().rowCount();
                                                       dialog.close();
                                                   }));
        QCOMPARE(rows, 3);
    }

    // The service hands a journal problem out once; the window says it in the words of its kind.
    void aJournalThatStopsRecordingIsToldOnceInTheWindow_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("told"); // empty: not told here
        QTest::newRow("unwritable") << int(KV_JOURNAL_UNWRITABLE) << QStringLiteral("操作记录无法写入");
        QTest::newRow("foreign table")
            << int(KV_JOURNAL_FOREIGN_TABLE) << QStringLiteral("通讯录数据库中的操作记录表不是本软件的格式");
        QTest::newRow("undo key") << int(KV_JOURNAL_UNDO_KEY) << QStringLiteral("撤销所需的密钥无法使用");
        QTest::newRow("damaged file, told at start-up") << int(KV_JOURNAL_FILE_DAMAGED) << QString();
    }
    void aJournalThatStopsRecordingIsToldOnceInTheWindow() {
        QFETCH(int, kind);
        QFETCH(QString, told);
        struct ProblemDevice : FakeKvDevice {
            std::optional<int> problem;
            std::optional<qelvo::ports::JournalProblem> takeProblem() override {
                // Taking the problem clears it, so the next call returns nullopt; the second
                // check() below depends on that.
                if (!problem)
                    return std::nullopt;
                const qelvo::ports::JournalProblem taken{*problem, QStringLiteral("add: database is locked")};
                problem.reset();
                return taken;
            }
        } device;
        device.problem = kind;
        qelvo::test::PromptRecorder prompts;
        CQelvoDlg window(device);
        auto* watch = window.findChild<qelvo::JournalProblemWatch*>();
        QVERIFY(watch);
        // check() returns whether it told something. Building the window must not use up the
        // problem, or this first call would already return false.
        QCOMPARE(watch->check(), !told.isEmpty());
        QCOMPARE(watch->check(), false);
        if (told.isEmpty()) {
            QVERIFY(prompts.texts.isEmpty());
            return;
        }
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY2(prompts.texts[0].startsWith(told), qPrintable(prompts.texts[0]));
        QVERIFY2(prompts.texts[0].contains(QStringLiteral("原因：add: database is locked")),
                 qPrintable(prompts.texts[0]));
    }
};

QTEST_MAIN(JournalWindowTest)
#include "JournalWindowTest.moc"
