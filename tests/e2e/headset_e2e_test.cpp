// The handset dialog opened from the terminal page, against kvsim over loopback with real timers.

#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "terminal/ApplySequence.h"
#include "terminal/CHeadsetCfg.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using qelvo::test::KvSimProcess;
using qelvo::test::PromptRecorder;

namespace {

// The serial ties the steps together: it must match the one in the venue text below, since the row
// lookup and kvsim's device query both go by it.
const QString HandsetSerial = QStringLiteral("HS-E2E-0001");

// The handset's lists as the venue holds them: the second one with its marker first.
const char* const Venue = R"({
  "terminals": [
    {"serial": "HS-E2E-0001", "id": 1500, "user_name": "王五", "channel": 60, "comm_password": 123456,
     "roam_mode": 1, "roam_list": [1, 2, 3, 4, 5, 6], "priority_tables": [3, 4],
     "secondary_tables": [4095, 9], "phone_book_crc": [4660, 22136, 0, 65535], "reserved0": 77}
  ]
})";

// What the dialog showed when it opened.
struct Shown {
    QString serial, id, userName;
    // A combo box index is never below -1, so -2 can only mean that no snapshot was taken.
    int firstMode = -2, secondMode = -2;
    QStringList firstSlots, secondSlots;
    // These start as true so that a check for a disabled slot 20 cannot pass on an unfilled
    // struct.
    bool firstSlot20Enabled = true, secondSlot20Enabled = true;
};

// Reads the widgets by object name, so those names must stay as the dialog gives them. It copies
// plain values because the results are compared after the dialog has closed.
Shown snapshot(const CHeadsetCfg& dlg) {
    Shown s;
    s.serial = dlg.findChild<QLabel*>("serialText")->text();
    s.id = dlg.findChild<QLineEdit*>("idEdit")->text();
    s.userName = dlg.findChild<QLineEdit*>("userNameEdit")->text();
    s.firstMode = dlg.findChild<QComboBox*>("firstModeBox")->currentIndex();
    s.secondMode = dlg.findChild<QComboBox*>("secondModeBox")->currentIndex();
    for (int k = 1; k <= 20; ++k) {
        s.firstSlots << dlg.findChild<QLineEdit*>(QStringLiteral("firstSlotEdit%1").arg(k))->text();
        s.secondSlots << dlg.findChild<QLineEdit*>(QStringLiteral("secondSlotEdit%1").arg(k))->text();
    }
    s.firstSlot20Enabled = dlg.findChild<QLineEdit*>("firstSlotEdit20")->isEnabled();
    s.secondSlot20Enabled = dlg.findChild<QLineEdit*>("secondSlotEdit20")->isEnabled();
    return s;
}

// Builds the 20 expected slot texts: front, then "0" up to slot 19, then slot20. With {"3", "4"}
// and "0" that is 3, 4 and eighteen zeros. Slot 20 is separate because the list's 4095 marker is
// shown there.
QStringList slotTexts(std::initializer_list<const char*> front, const char* slot20) {
    QStringList texts;
    for (const char* t : front)
        texts << QString::fromLatin1(t);
    while (texts.size() < 19)
        texts << QStringLiteral("0");
    return texts << QString::fromLatin1(slot20);
}

// A missing or non-array value gives an empty list, which then fails the comparison with an
// expected list.
QList<int> numbers(const QJsonValue& array) {
    QList<int> out;
    for (const QJsonValue& v : array.toArray())
        out << v.toInt();
    return out;
}

// The list as the handset holds it: entries from the front without gaps, zeros up to 20.
QList<int> packed(std::initializer_list<int> front) {
    QList<int> out(front);
    while (out.size() < 20)
        out << 0;
    return out;
}

} // namespace

// Takes one handset through a full round: kvsim serves its lists, the dialog shows and changes
// them, kvsim is asked what it now holds, and a second opening shows the result.
class HeadsetE2eTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Created in initTestCase, because its arguments need the path of the venue file written
    // there. Being declared after m_dir, it is destroyed before the directory is removed.
    std::unique_ptr<KvSimProcess> m_sim;
    qelvo::ports::LibraryPorts m_device;

    // Opens the handset from the page and runs work inside its modal loop. A dialog still open after
    // the deadline is closed, so a broken run fails instead of hanging.
    bool openFromPage(CTerminalListDlg& page, const std::function<void(CHeadsetCfg&)>& work) {
        auto* list = page.findChild<QTableView*>("terminalList");
        const int row = page.model().rowOfSerial(HandsetSerial.toLatin1());
        if (!list || row < 0)
            return false;
        // The page opens whatever is selected, so the handset's row must be the only selection.
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return qelvo::test::runModal<CHeadsetCfg>([&] { page.openSelectedTerminal(); }, work);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QFile venue(m_dir.filePath("venue.json"));
        QVERIFY(venue.open(QIODevice::WriteOnly));
        venue.write(Venue);
        // Closing flushes the text to disk before kvsim is started on the file.
        venue.close();

        m_sim = std::make_unique<KvSimProcess>(QStringList{"--venue", venue.fileName()});
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
        // Must come before KvSrvInitialize, so that the service comes up pointed at this kvsim.
        qelvo::test::pointServiceAt(*m_sim, m_dir);
        QCOMPARE(KvSrvInitialize(), 0);
    }

    void servedTablesReachTheHandsetAndComeBack() {
        CTerminalListDlg page(m_device);
        // Published before the refresh, so that the handset's reports have a page to go to. The
        // guard below is declared after page and therefore runs before page is destroyed, also
        // when a failed check returns early.
        qelvo::relay::setTerminalPage(&page);
        // The service thread posts to the page; it must not see it after it is gone, whatever fails.
        const std::unique_ptr<void, void (*)(void*)> unpublish(
            &page, [](void*) { qelvo::relay::setTerminalPage(nullptr); });
        page.resize(812, 550);
        page.show();
        page.initialise();
        page.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(page.model().rowOfSerial(HandsetSerial.toLatin1()) >= 0, 10000);

        PromptRecorder prompts;
        // Filled inside the modal loop but checked afterwards: a failing QCOMPARE in the lambda
        // would return from the lambda only, not from the test.
        Shown first;
        QVERIFY(openFromPage(page, [&](CHeadsetCfg& dlg) {
            first = snapshot(dlg);
            // Mode 1 adds the marker to a list that had none. The zero in slot 2 and the jump to
            // slot 11 leave gaps that the write has to close.
            dlg.findChild<QComboBox*>("firstModeBox")->setCurrentIndex(1);
            dlg.findChild<QLineEdit*>("firstSlotEdit1")->setText("21");
            dlg.findChild<QLineEdit*>("firstSlotEdit2")->setText("0");
            dlg.findChild<QLineEdit*>("firstSlotEdit3")->setText("23");
            dlg.findChild<QLineEdit*>("firstSlotEdit11")->setText("999");
            dlg.findChild<QPushButton*>("setButton")->click();
        }));
        QCOMPARE(first.serial, HandsetSerial);
        QCOMPARE(first.id, QStringLiteral("1500"));
        QCOMPARE(first.userName, QStringLiteral("王五"));
        QCOMPARE(first.firstMode, 0);
        QCOMPARE(first.firstSlots, slotTexts({"3", "4"}, "0"));
        QVERIFY(first.firstSlot20Enabled);
        QCOMPARE(first.secondMode, 1);
        // The stored list starts 4095, 9. The marker is shown in slot 20, its old place reads 0,
        // and 9 stays in slot 2.
        QCOMPARE(first.secondSlots, slotTexts({"0", "9"}, "4095"));
        QVERIFY(!first.secondSlot20Enabled);
        QCOMPARE(prompts.texts, QStringList{qelvo::ApplySequence::SuccessText});

        const QJsonObject held = m_sim->device(HandsetSerial);
        // Slots 21, 0, 23, zeros, 999 lose their gaps, and the marker follows the last entry: 21,
        // 23, 999, 4095.
        QCOMPARE(numbers(held["priority_tables"]), packed({21, 23, 999, 4095}));
        // This list was not edited, yet the write reorders it too: 4095, 9 becomes 9, 4095.
        QCOMPARE(numbers(held["secondary_tables"]), packed({9, 4095}));
        // From here on, fields the test did not edit must come through the write with their old
        // values.
        QCOMPARE(held["id"].toInt(), 1500);
        QCOMPARE(held["roam_mode"].toInt(), 1);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(numbers(held["roam_list"]), (QList<int>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(numbers(held["phone_book_crc"]), (QList<int>{4660, 22136, 0, 65535}));
        QCOMPARE(held["reserved0"].toInt(), 77);

        // The row dropped by the write returns with the handset's next report; reopening shows the lists.
        QTRY_VERIFY_WITH_TIMEOUT(page.model().rowOfSerial(HandsetSerial.toLatin1()) >= 0, 10000);
        Shown again;
        QVERIFY(openFromPage(page, [&](CHeadsetCfg& dlg) {
            again = snapshot(dlg);
            dlg.reject();
        }));
        QCOMPARE(again.firstMode, 1);
        QCOMPARE(again.firstSlots, slotTexts({"21", "23", "999"}, "4095"));
        QVERIFY(!again.firstSlot20Enabled);
        QCOMPARE(again.secondMode, 1);
        // After packing, 9 is shown in slot 1, where the first opening had it in slot 2.
        QCOMPARE(again.secondSlots, slotTexts({"9"}, "4095"));
        QVERIFY(!again.secondSlot20Enabled);
        QCOMPARE(prompts.texts.size(), 1); // closing without "设置" writes nothing and says nothing
    }
};

QTEST_MAIN(HeadsetE2eTest)
#include "headset_e2e_test.moc"
