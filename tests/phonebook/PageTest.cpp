/*
 * Drives the phone-book page, its entry editor and its download dialog against a fake device that
 * holds the book in memory. A test fills the device, puts a PhoneBook and a page over it, and
 * calls initialise to load the list before it acts through buttons, selections or the page's
 * methods. It then compares the stored bytes, the recorded device calls, the listed rows and the
 * prompts. Entries written straight into the device bypass PhoneBook, so they appear in the list
 * after a reload and thereby prove that one took place. Modal dialogs block the action that opens
 * them, so the reaction to one is queued beforehand.
 */
#include "phonebook/CAddPhoneBook.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/CPhoneBookDownload.h"
#include "phonebook/PhoneBook.h"
#include "phonebook/TextListModel.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"
#include "venue/DownloadSequence.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

using qelvo::test::FakeKvDevice;

namespace {

// Adds IDs 1 to entries, named N1, N2 and so on; with 0 the book stays as it was.
void fillBook(FakeKvDevice& device, int entries) {
    for (int i = 1; i <= entries; ++i)
        device.phoneBook[i] = "N" + QByteArray::number(i);
}

// Gives the texts as the list shows them, decoded for display, so they are compared with Unicode
// strings and not with the stored GBK bytes.
QStringList column(const CPhoneBookDlg& page, int c) {
    QStringList texts;
    for (int r = 0; r < page.listModel().rowCount(); ++r)
        texts << page.listModel().text(r, c);
    return texts;
}

QTableView* list(CPhoneBookDlg& page) {
    return page.findChild<QTableView*>("phoneBookList");
}

// Takes row numbers counted from 0, not IDs, and replaces any earlier selection. The rows are
// selected in the order given, which lets a test select a lower row before a higher one.
void selectRows(CPhoneBookDlg& page, std::initializer_list<int> rows) {
    QTableView* view = list(page);
    view->clearSelection();
    for (int r : rows)
        view->selectionModel()->select(view->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Runs act on the dialog of type D once it is running modally; the dialog must open.
template <typename D> void whenModal(bool* opened, std::function<void(D*)> act) {
    *opened = false;
    // The timer is queued before the action and fires in the dialog's own event loop, so whenModal
    // must come first. If no dialog of type D is active by then, opened stays false and act is not
    // run. Otherwise act has to end the dialog, or the action that opened it would not return. The
    // flag is written later through its pointer, so it must still exist when the timer fires.
    QTimer::singleShot(0, [opened, act] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *opened = true;
        act(dialog);
    });
}

} // namespace

class PageTest : public QObject {
    Q_OBJECT

private slots:
    void listsTheBookInTheDatabasesOrder() {
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        // The entries are given out of order, but the map keeps them sorted by ID. The bytes D5C5
        // C8FD are 张三 in GBK.
        device.phoneBook = {{3, "C"}, {1, "A"}, {2, "\xD5\xC5\xC8\xFD"}};
        CPhoneBookDlg page(device, book);
        page.initialise();

        QTableView* view = list(page);
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
        QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("用户名"));
        QCOMPARE(view->columnWidth(0), view->contentsRect().width() / 2);
        QCOMPARE(view->columnWidth(1), view->columnWidth(0));
        QCOMPARE(column(page, 0), QStringList({"1", "2", "3"}));
        QCOMPARE(column(page, 1), QStringList({"A", QStringLiteral("张三"), "C"}));

        // The device is emptied behind the page's back, so the old rows would remain if reloadList
        // did not start afresh.
        device.phoneBook.clear();
        page.reloadList();
        QCOMPARE(page.listModel().rowCount(), 0);
    }

    // The rows stand on both sides of each limit: 0 and 41 entries are refused, 1 and 40 are
    // accepted. An empty refusal means that the dialog must open.
    void downloadGuardsTheRowCount_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("empty") << 0 << CPhoneBookDlg::EmptyText;
        QTest::newRow("one") << 1 << QString();
        QTest::newRow("forty") << 40 << QString();
        QTest::newRow("forty-one") << 41 << CPhoneBookDlg::TooManyText;
    }
    void downloadGuardsTheRowCount() {
        QFETCH(int, entries);
        QFETCH(QString, refusal);
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        fillBook(device, entries);
        CPhoneBookDlg page(device, book);
        page.initialise();

        bool opened = false;
        whenModal<CPhoneBookDownload>(&opened, [](CPhoneBookDownload* dialog) { dialog->reject(); });
        page.findChild<QPushButton*>("downloadButton")->click();
        // After a refusal no dialog loop has run and the timer is still waiting. It is let fire
        // here, while opened exists, and finds no download dialog.
        QCoreApplication::processEvents();
        if (refusal.isEmpty()) {
            QVERIFY(opened);
            QVERIFY(prompts.texts.isEmpty());
        } else {
            QVERIFY(!opened);
            QCOMPARE(prompts.texts, QStringList{refusal});
            // A refusal comes before anything is sent, so the device has received no block.
            QVERIFY(device.blocks.empty());
        }
    }

    void autoAddAsksThenStoresTheDesktopUnitsOnYes_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("withDesktops");
        QTest::newRow("no desktop unit, yes") << true << false;
        QTest::newRow("desktop units, no") << false << true;
        QTest::newRow("desktop units, yes") << true << true;
    }
    void autoAddAsksThenStoresTheDesktopUnitsOnYes() {
        QFETCH(bool, yes);
        QFETCH(bool, withDesktops);
        qelvo::test::PromptRecorder prompts;
        prompts.answers = {yes ? qelvo::ui::PromptAnswer::Yes : qelvo::ui::PromptAnswer::No};
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        device.phoneBook = {{5, "Old"}, {6, "Keep"}};
        // Unit 7 is listed before unit 5, so the calls below tell the order of the units from the
        // order of the IDs. ID 5 is in the book already and ID 7 is not.
        if (withDesktops)
            device.desktops = {qelvo::test::makeTerminal("D7", 7, "Seven"),
                               qelvo::test::makeTerminal("D5", 5, "ABCDEFGHIJK")};
        CPhoneBookDlg page(device, book);
        page.initialise();
        device.phoneBook[9] = "Behind"; // only a reload shows it
        // Drops what initialise recorded, so the comparison starts with the button's own calls.
        device.calls.clear();

        page.findChild<QPushButton*>("autoAddButton")->click();

        QCOMPARE(prompts.texts, QStringList{CPhoneBookDlg::AutoAddQuestion});
        QVERIFY(prompts.answers.empty()); // asked as a Yes/No question
        if (yes && withDesktops) {
            // One begin and end enclose both units, and each is stored as a delete followed by an
            // insert. The delete is made for ID 7 too, though the book had no such entry.
            QCOMPARE(device.calls,
                     QStringList({"findAllDesktop", "dbBeginPhoneBookUpdate", "dbDeletePhoneBook 7",
                                  "dbInsertPhoneBook 7", "dbDeletePhoneBook 5", "dbInsertPhoneBook 5",
                                  "dbEndPhoneBookUpdate"}));
            QCOMPARE(device.phoneBook, (std::map<int, QByteArray>{
                                           {5, "ABCDEFGHIJK"}, {6, "Keep"}, {7, "Seven"}, {9, "Behind"}}));
        } else {
            // The units are looked up even when the answer is No, but no update group is opened,
            // neither then nor when there is no unit to store.
            QCOMPARE(device.calls, QStringList{"findAllDesktop"});
        }
        // The size includes ID 9, so the list has to be reloaded in each of the three cases, also
        // when nothing was stored: 3 rows then, 4 after a stored auto-add.
        QCOMPARE(page.listModel().rowCount(), static_cast<int>(device.phoneBook.size()));
    }

    void anEntryOpenedAndStoredUntouchedKeepsItsStoredBytes() {
        // 0xFF starts no GBK character: the list shows it as U+FFFD, which GBK cannot hold either.
        const QByteArray undecodable("A\xFF"
                                     "B\xD5\xC5\xFF");
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        device.phoneBook = {{3, "C"}, {4, undecodable}};
        CPhoneBookDlg page(device, book);
        page.initialise();
        // Row 1 is ID 4, the entry with the undecodable bytes.
        selectRows(page, {1});

        bool opened = false;
        QString shownId;
        whenModal<CAddPhoneBook>(&opened, [&](CAddPhoneBook* editor) {
            shownId = editor->findChild<QLineEdit*>("idEdit")->text();
            // Stores without touching the name. Encoding the shown text again could not bring back
            // the two FF bytes, so they survive only if the editor keeps the original bytes of an
            // unchanged name.
            editor->findChild<QPushButton*>("setButton")->click();
        });
        page.editSelected();
        QVERIFY(opened);
        QCOMPARE(shownId, QStringLiteral("4"));
        QCOMPARE(device.phoneBook, (std::map<int, QByteArray>{{3, "C"}, {4, undecodable}}));
    }

    void contextMenuDeletesTheTopmostSelectedRowOnly() {
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        fillBook(device, 4);
        CPhoneBookDlg page(device, book);
        page.initialise();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // Rows 3 and 1 are IDs 4 and 2. The lower row is selected first, so deleting ID 2 shows
        // that the position in the list decides and not the order of selection.
        selectRows(page, {3, 1});
        QStringList menuItems;
        // A menu is a popup and not a modal dialog, so whenModal would not find it. The timer is
        // queued first for the same reason as there.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                menuItems << action->text();
            menu->actions().first()->trigger();
            menu->close();
        });
        // Raises the view's signal directly instead of a right click. The checks follow without
        // further event processing, so the menu has to run and finish inside this statement.
        emit list(page)->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(menuItems, QStringList{QStringLiteral("删除")});
        QCOMPARE(device.count("dbDeletePhoneBook"), 1);
        QVERIFY(device.calls.contains("dbDeletePhoneBook 2"));
        QCOMPARE(column(page, 0), QStringList({"1", "3", "4"}));

        // Nothing selected: nothing deleted, the list is still reloaded.
        list(page)->clearSelection();
        // Written past the page, so that ID 8 in the list below proves the reload.
        device.phoneBook[8] = "Behind";
        page.deleteSelected();
        // Still the one delete from the menu; the call without a selection added none.
        QCOMPARE(device.count("dbDeletePhoneBook"), 1);
        QCOMPARE(column(page, 0), QStringList({"1", "3", "4", "8"}));
    }

    void deleteAllEmptiesTheBookWithoutAQuestion() {
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        fillBook(device, 3);
        CPhoneBookDlg page(device, book);
        page.initialise();
        page.findChild<QPushButton*>("deleteAllButton")->click();
        // The device must end up empty without a prompt, unlike the auto-add, which asks first.
        QVERIFY(prompts.texts.isEmpty());
        QVERIFY(device.phoneBook.empty());
        QCOMPARE(page.listModel().rowCount(), 0);
    }

    void editorsOpenEmptyOrForTheTopmostSelectedRowAndTheListFollows() {
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        device.phoneBook = {{1, "A"}, {2, "\xD5\xC5\xC8\xFD"}, {3, "C"}};
        CPhoneBookDlg page(device, book);
        page.initialise();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // Several rows selected: the editor opens for the topmost one.
        selectRows(page, {2, 1});
        QString shownId;
        QString shownName;
        bool opened = false;
        whenModal<CAddPhoneBook>(&opened, [&](CAddPhoneBook* editor) {
            shownId = editor->findChild<QLineEdit*>("idEdit")->text();
            shownName = editor->findChild<QLineEdit*>("userNameEdit")->text();
            editor->findChild<QLineEdit*>("userNameEdit")->setText(QStringLiteral("李四"));
            editor->findChild<QPushButton*>("setButton")->click();
        });
        page.editSelected();
        QVERIFY(opened);
        QCOMPARE(shownId, QStringLiteral("2"));
        QCOMPARE(shownName, QStringLiteral("张三"));
        // C0EE CBC4 is 李四 in GBK: the editor takes Unicode text and the book stores the device's
        // bytes.
        QCOMPARE(device.phoneBook.at(2), QByteArray("\xC0\xEE\xCB\xC4"));
        QCOMPARE(column(page, 1), QStringList({"A", QStringLiteral("李四"), "C"}));

        // A double click on a row opens it.
        QTableView* view = list(page);
        // Row 2 holds ID 3. The rectangle is in viewport coordinates, so the clicks are sent to
        // the viewport and not to the view.
        const QRect row3 = view->visualRect(view->model()->index(2, 0));
        whenModal<CAddPhoneBook>(&opened, [&](CAddPhoneBook* editor) {
            shownId = editor->findChild<QLineEdit*>("idEdit")->text();
            editor->reject();
        });
        // A real double click starts with a press that selects the row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row3.center());
        // The dialog opens and is rejected within this call, so the flag and the ID can be checked
        // right after it. whenModal has set the flag back to false, so a true here comes from this
        // dialog and not from the one before.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row3.center());
        QVERIFY(opened);
        QCOMPARE(shownId, QStringLiteral("3"));

        // "手动添加" opens it empty; the new entry is listed when it closes.
        whenModal<CAddPhoneBook>(&opened, [&](CAddPhoneBook* editor) {
            shownId = editor->findChild<QLineEdit*>("idEdit")->text();
            editor->findChild<QLineEdit*>("idEdit")->setText("12");
            editor->findChild<QLineEdit*>("userNameEdit")->setText("B");
            editor->findChild<QPushButton*>("setButton")->click();
        });
        page.findChild<QPushButton*>("manualAddButton")->click();
        QVERIFY(opened);
        // An editor opened for a new entry shows 0 in the ID field, not a blank.
        QCOMPARE(shownId, QStringLiteral("0"));
        // 12 follows 3 because the IDs are ordered as numbers; as text it would stand after 1.
        QCOMPARE(column(page, 0), QStringList({"1", "2", "3", "12"}));
    }

    // Qt Test calls this once before the first test function, so the limit holds for the whole
    // class. The counts of 4 device calls in the busy tests depend on it.
    void initTestCase() { qelvo::setBusyRetry({4, 10}); } // a busy book is given up after 4 tries

    // Each row pairs a page command with a device fault and the full prompt expected: one sentence
    // on what became of the change, then the device's own reason on a second line.
    void aFailedActionIsToldOnceWithItsReasonAndNothingOfItIsKept_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("told");
        const QString failed = QStringLiteral("通讯录的修改未能保存。\n原因：disk I/O error");
        const QString readOnly = QStringLiteral(
            "通讯录是只读的，修改未保存。\n原因：/tmp/qelvo-test/phonebook.sqlite is read-only: "
            "Permission denied");
        const QString busy =
            QStringLiteral("通讯录正被其他程序使用，修改未保存，请稍后再试。\n原因：database is locked");
        QTest::newRow("auto-add, the second unit fails") << "autoAdd"
                                                         << "failing" << failed;
        QTest::newRow("auto-add, read-only") << "autoAdd"
                                             << "readOnly" << readOnly;
        QTest::newRow("auto-add, busy") << "autoAdd"
                                        << "busy" << busy;
        QTest::newRow("delete, fails") << "delete"
                                       << "failing" << failed;
        QTest::newRow("delete all, read-only") << "deleteAll"
                                               << "readOnly" << readOnly;
        QTest::newRow("delete all, busy") << "deleteAll"
                                          << "busy" << busy;
    }
    void aFailedActionIsToldOnceWithItsReasonAndNothingOfItIsKept() {
        QFETCH(QString, action);
        QFETCH(QString, fault);
        QFETCH(QString, told);
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        device.phoneBook = {{5, "Old"}, {6, "Keep"}};
        // The order of the units matters: with ID 5 failing, unit 7 has been stored by then and
        // unit 8 has not been reached. The book equals its earlier state only if the group takes
        // unit 7 back.
        device.desktops = {qelvo::test::makeTerminal("D7", 7, "Seven"),
                           qelvo::test::makeTerminal("D5", 5, "New"),
                           qelvo::test::makeTerminal("D8", 8, "Eight")};
        CPhoneBookDlg page(device, book);
        page.initialise();
        // Row 0 is ID 5, so the delete command meets the same failing ID as the auto-add.
        selectRows(page, {0});
        // For the busy case 1000 refused begins are far more than the 4 tries, so the book does
        // not become free during the test.
        if (fault == "failing")
            device.failingIds = {5};
        else if (fault == "readOnly")
            device.phoneBookReadOnly = true;
        else
            device.phoneBookBusyBegins = 1000;
        device.phoneBook[9] = "Behind"; // only a reload shows it
        // Taken after ID 9 is added, so the comparison expects that entry to stay as well.
        const auto before = device.phoneBook;

        if (action == "autoAdd")
            page.autoAdd();
        else if (action == "delete")
            page.deleteSelected();
        else
            page.deleteAll();

        // The failure is told once. The auto-add has its question in front of it; the two delete
        // commands ask nothing.
        QStringList expected{told};
        if (action == "autoAdd")
            expected.prepend(CPhoneBookDlg::AutoAddQuestion);
        QCOMPARE(prompts.texts, expected);
        QCOMPARE(device.phoneBook, before);
        // ID 9 is listed, so the page reloads after a failed action too.
        QCOMPARE(column(page, 0), QStringList({"5", "6", "9"}));
        // The group is begun once for each try and then given up.
        if (fault == "busy")
            QCOMPARE(device.count("dbBeginPhoneBookUpdate"), 4);
    }

    void aBusyBookIsTriedAgainWhileTheWindowKeepsRunning() {
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        device.desktops = {qelvo::test::makeTerminal("D7", 7, "Seven")};
        CPhoneBookDlg page(device, book);
        page.initialise();
        // Begins 1 to 3 are refused and the fourth succeeds; with 4 here the change would be lost.
        device.phoneBookBusyBegins = 3; // free at the fourth try, the last one allowed
        int ticks = 0;
        QTimer other; // stands for the device pages' timers
        connect(&other, &QTimer::timeout, [&] { ++ticks; });
        other.start(1);
        page.autoAdd();
        // The question is the one prompt: a book that becomes free in time is not reported as
        // busy.
        QCOMPARE(prompts.texts, QStringList{CPhoneBookDlg::AutoAddQuestion});
        QCOMPARE(device.count("dbBeginPhoneBookUpdate"), 4);
        QCOMPARE(device.phoneBook, (std::map<int, QByteArray>{{7, "Seven"}}));
        // Four tries have three pauses between them, and the 1 ms timer has to fire at least once
        // for each. Waiting without an event loop would leave ticks at 0.
        QVERIFY2(ticks >= 3, "the event loop ran between the tries");
    }

    void aReadThatFailsIsToldSoAShortListIsNotTakenForTheBook() {
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        fillBook(device, 3);
        // The read breaks off after two of the three entries. Those two are still listed, and the
        // prompt says that the list may be incomplete.
        device.failReadAfter = 2;
        CPhoneBookDlg page(device, book);
        page.initialise();
        QCOMPARE(column(page, 0), QStringList({"1", "2"}));
        QCOMPARE(prompts.texts,
                 QStringList{QStringLiteral("通讯录读取失败，列表可能不完整。\n原因：disk I/O error")});

        // A book that reads to its end, or one already reported unusable at start-up, is not told.
        device.failReadAfter = -1;
        page.reloadList();
        device.phoneBookBroken = true;
        page.reloadList();
        // The count is still 1 from the broken read above, so neither reload added a prompt. The
        // list is empty because the unusable book gives no entries.
        QCOMPARE(prompts.texts.size(), 1);
        QCOMPARE(page.listModel().rowCount(), 0);
    }

    void aReadOnlyBookIsListedAndDownloadedButRefusesEveryChange() {
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        device.phoneBook = {{5, "A"}, {6, "B"}};
        device.phoneBookReadOnly = true;
        CPhoneBookDlg page(device, book);
        page.initialise();
        QCOMPARE(column(page, 0), QStringList({"5", "6"}));

        bool opened = false;
        QByteArray block0;
        whenModal<CPhoneBookDownload>(&opened, [&](CPhoneBookDownload* dialog) {
            QCoreApplication::sendPostedEvents(dialog); // the download starts once the dialog shows
            // Copied out while the dialog is open, so that it can be compared once download has
            // returned.
            block0 = QByteArray(dialog->sequence().blocks()[0].bytes);
            dialog->reject();
        });
        page.download();
        QVERIFY(opened);
        // The block holds one line for each entry, in ID order: the ID, a colon, the name and a
        // line feed.
        QCOMPARE(block0, QByteArray("5:A\n6:B\n"));

        // The editor says why and stays open with what was typed.
        CAddPhoneBook editor(book, 5, "A");
        editor.show();
        editor.findChild<QLineEdit*>("userNameEdit")->setText("Z");
        editor.store();
        // Delivers what the editor may have posted, so that a delayed close would show in the
        // visibility check.
        QCoreApplication::sendPostedEvents();
        // One prompt in the whole test: listing and downloading a read-only book tell nothing, the
        // refused store does.
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY(prompts.texts[0].startsWith(QStringLiteral("通讯录是只读的")));
        QVERIFY(editor.isVisible());
        QCOMPARE(device.phoneBook, (std::map<int, QByteArray>{{5, "A"}, {6, "B"}}));
    }

    void theListIsReloadedOnceAfterEachChangeWhoeverMadeIt() {
        qelvo::test::PromptRecorder prompts;
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        device.phoneBook = {{5, "A"}, {6, "B"}};
        CPhoneBookDlg page(device, book);
        page.initialise();
        // A reload resets the model, so resets are counted as reloads. The spy starts after
        // initialise, which leaves the first load out of the count.
        QSignalSpy reloads(&page.listModel(), &QAbstractItemModel::modelReset);

        // The page's own command reloads once, whether the book said it changed or not.
        page.deleteSelected(); // nothing selected: nothing stored
        // Nothing was stored, yet the page reloads, so it does not rely on the book's signal for
        // its own commands.
        QCOMPARE(reloads.size(), 1);
        selectRows(page, {0});
        page.deleteSelected();
        // A delete that was stored adds one reload, not two: the page must not reload for the
        // book's signal and then once more for its own command.
        QCOMPARE(reloads.size(), 2);
        QCOMPARE(column(page, 0), QStringList{"6"});

        // A change made elsewhere (an import) is listed at once; one that was not stored is not.
        QSignalSpy changes(&book, &qelvo::PhoneBook::changed);
        // Two entries stored in one call give one signal and one reload. The page takes no part in
        // this call, so its list can follow only through the book.
        QVERIFY(book.store(KV_JOURNAL_PHONEBOOK_IMPORT, {{7, "C"}, {6, "D"}}, nullptr));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(reloads.size(), 3);
        QCOMPARE(column(page, 1), QStringList({"D", "C"}));
        device.phoneBookReadOnly = true;
        // A refused change sends no signal and leaves the list alone, so both counts stay where
        // they were.
        QVERIFY(!book.removeAll(nullptr));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(reloads.size(), 3);
        QCOMPARE(prompts.texts.size(), 1); // the refused change, told once
    }

    void everyChangeIsJournalledAsTheActionThatMadeIt() {
        qelvo::test::PromptRecorder prompts; // the auto-add question is answered Yes
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        device.phoneBook = {{5, "A"}, {6, "B"}};
        device.desktops = {qelvo::test::makeTerminal("D7", 7, "Seven")};
        CPhoneBookDlg page(device, book);
        page.initialise();
        // Both editors are made before any action runs; edited keeps ID 5 and the name A that it
        // was opened with.
        CAddPhoneBook added(book), edited(book, 5, "A");
        added.findChild<QLineEdit*>("idEdit")->setText("9");
        qelvo::PhoneBookImportPlan plan;
        plan.ok = true;
        // The plan is filled by hand, marked ok and given one added row, so the import runs
        // without a file or a preview.
        plan.rows = {{{8, "H"}, qelvo::PhoneBookImportRow::Kind::Added, {}}};

        // The actions share one book and run in this order: auto-add brings ID 7, the editor ID 9,
        // the import ID 8. The delete needs a row to select, so it comes before the one that
        // empties the book.
        const std::pair<std::function<void()>, int> actions[] = {
            {[&] { page.autoAdd(); }, KV_JOURNAL_PHONEBOOK_AUTO_ADD},
            {[&] { added.store(); }, KV_JOURNAL_PHONEBOOK_ADD},
            {[&] { edited.store(); }, KV_JOURNAL_PHONEBOOK_EDIT},
            {[&] { book.import(plan, nullptr); }, KV_JOURNAL_PHONEBOOK_IMPORT},
            {[&] {
                 // Row 0 is ID 5, the lowest ID in the book at this point.
                 selectRows(page, {0});
                 page.deleteSelected();
             },
             KV_JOURNAL_PHONEBOOK_DELETE},
            {[&] { page.deleteAll(); }, KV_JOURNAL_PHONEBOOK_DELETE_ALL},
        };
        for (const auto& [act, action] : actions) {
            // The bracket stands around the whole group.
            QStringList order;
            // Notes how many journal calls had been made when the update group opens and when it
            // closes. The journal's begin makes the count 1 and its end would make it 2, so 1 and
            // 1 mean that the group lies wholly between them; a group opened too early would give
            // 0.
            device.onCall = [&](const QString& call) {
                if (call.startsWith("dbBegin") || call.startsWith("dbEnd"))
                    order << QString::number(device.journalCalls.size());
            };
            device.journalCalls.clear();
            act();
            // Exactly one pair for each action, however many entries it stores, and the number is
            // that of the action that was run.
            QCOMPARE(device.journalCalls,
                     QStringList({QStringLiteral("journalBeginAction %1").arg(action), "journalEndAction"}));
            QCOMPARE(order, QStringList({"1", "1"}));
        }
        // The one prompt is the auto-add question; the other five actions succeed without a word.
        QVERIFY(prompts.texts.size() == 1);
        QCOMPARE(device.phoneBook.size(), 0u);
    }
};

QTEST_MAIN(PageTest)
#include "PageTest.moc"
