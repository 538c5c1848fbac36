// The terminal page and the desktop-unit dialog over the real libraries against kvsim on loopback,
// with their real timers.

#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "terminal/ApplySequence.h"
#include "terminal/CDesktopCfg.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "tests/support/JournalRows.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace qelvo;
using qelvo::test::KvSimProcess;
using qelvo::test::PromptRecorder;

namespace {

// A whole discovery run is 21 ticks of 400 ms; allow for a slow machine.
constexpr int RunTimeoutMs = 20000;

// The text typed into the dialog's four fields, in the order the tests' brace lists give it:
// {"500", "新桌", "70", "654321"} is ID 500, the name, channel 70 and the password.
struct Edits {
    QString id, userName, channel, password;
};

} // namespace

// Qt Test runs the slots in declaration order on one page and one simulator, and the tests build
// on each other: the two write tests pick their rows from the list that the refresh test filled,
// so neither can run alone.
class TerminalE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--desktops", "3", "--handsets", "2"}};
    qelvo::ports::LibraryPorts m_device;
    std::unique_ptr<CTerminalListDlg> m_page;

    QTableView* list() const { return m_page->findChild<QTableView*>("terminalList"); }
    QPushButton* refreshButton() const { return m_page->findChild<QPushButton*>("terminalRefreshButton"); }

    // The button itself marks the run: disabled by the click, enabled again at the end. A failed
    // check returns from this helper only, so the caller still goes on to its own comparisons.
    void refreshAndWait() {
        QTest::mouseClick(refreshButton(), Qt::LeftButton);
        QVERIFY(!refreshButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(refreshButton()->isEnabled(), RunTimeoutMs);
    }

    /** Opens the row's dialog by a double click, types edits, presses "设置", returns the verdicts. */
    QStringList applyToRow(const QByteArray& serial, const Edits& edits, int* applyTicks) {
        const int row = m_page->model().rowOfSerial(serial);
        // The message comes back in place of a verdict, so the caller's comparison fails and
        // prints the serial.
        if (row < 0)
            return {QStringLiteral("no row for ") + QString::fromLatin1(serial)};
        PromptRecorder prompts;
        // Queued before the double click, because the dialog is modal and blocks the code below
        // until it closes; the timer fires inside the dialog's own event loop. The captured locals
        // stay alive for the same reason.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CDesktopCfg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // With the dialog as context the timer dies with it. If it does fire, the list holds
            // no verdict and the caller's comparison fails.
            QTimer::singleShot(RunTimeoutMs, dialog, &QDialog::reject); // never hang the suite
            // Reads the counter while the dialog still exists. The prompt comes before the
            // deciding tick is counted, hence the + 1: a counter of 16 gives the 17 ticks of a
            // failed write. Without a prompt the caller's value stays as it was.
            prompts.onPrompt = [dialog, applyTicks](const QString&) {
                *applyTicks = dialog->applySequence().applyTicks() + 1;
            };
            dialog->findChild<QLineEdit*>("idEdit")->setText(edits.id);
            dialog->findChild<QLineEdit*>("userNameEdit")->setText(edits.userName);
            dialog->findChild<QLineEdit*>("channelEdit")->setText(edits.channel);
            dialog->findChild<QLineEdit*>("passwordEdit")->setText(edits.password);
            QTest::mouseClick(dialog->findChild<QPushButton*>("setButton"), Qt::LeftButton);
        });
        // Item views take mouse input on their viewport, and visualRect gives the cell in that
        // widget's coordinates, so both clicks go there.
        const QRect cell = list()->visualRect(list()->model()->index(row, TerminalListModel::IdColumn));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, cell.center());
        return prompts.texts;
    }

    QList<uint32_t> listedIds() const {
        QList<uint32_t> ids;
        for (int row = 0; row < m_page->model().rowCount(); ++row)
            ids << m_page->model().terminal(row).id;
        return ids;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        // The simulator must be running and the service pointed at it before KvSrvInitialize, and
        // the page comes only after the library is up.
        test::pointServiceAt(m_sim, m_dir);
        KvSrvInitialize();

        m_page = std::make_unique<CTerminalListDlg>(m_device);
        m_page->resize(812, 527);
        relay::setTerminalPage(m_page.get());
        m_page->initialise();
        m_page->show();
        // The clicks are aimed at cell positions, so the window has to be on screen and laid out
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    }

    void cleanupTestCase() {
        // The relay holds a plain pointer to the page, so it is cleared before the page is
        // destroyed; a late report then has no dead page to reach.
        relay::setTerminalPage(nullptr);
        m_page.reset();
        m_sim.stop();
    }

    void refreshListsEverySimulatedTerminalInIdOrder() {
        refreshAndWait();
        // Three desktop units hold IDs from 1 and two handsets IDs from 1000. The order is by ID,
        // whatever order the reports arrived in.
        QCOMPARE(listedIds(), (QList<uint32_t>{1, 2, 3, 1000, 1001}));
        for (int row = 0; row < m_page->model().rowCount(); ++row) {
            const TerminalRow& t = m_page->model().terminal(row);
            const QJsonObject device = m_sim.device(t.serial);
            QCOMPARE(device.value("id").toInt(), static_cast<int>(t.id));
            QCOMPARE(device.value("user_name").toString(), t.userName);
            QCOMPARE(device.value("channel").toInt(), t.channel);
            QCOMPARE(device.value("comm_password").toInt(), t.commPassword);
        }
    }

    void rewritingADesktopUnitSucceedsAndItsRowReturns() {
        // Row 1 is ID 2 in the list the refresh test left. The serial is kept as a copy, because
        // the row leaves the list during the write.
        const QByteArray serial = m_page->model().terminal(1).deviceSerial; // ID 2
        int ticks = 0;
        const QStringList verdicts = applyToRow(serial, {"500", "新桌", "70", "654321"}, &ticks);
        QCOMPARE(verdicts, QStringList{ApplySequence::SuccessText});
        // A unit that does not answer fails on tick 17, so a success has to arrive by tick 16.
        QVERIFY2(ticks >= 6 && ticks <= 16, qPrintable(QString::number(ticks)));

        // The unit holds the new values, and its next report lists it in its new place.
        const QJsonObject device = m_sim.device(serial);
        QCOMPARE(device.value("id").toInt(), 500);
        QCOMPARE(device.value("user_name").toString(), QStringLiteral("新桌"));
        QCOMPARE(device.value("channel").toInt(), 70);
        QCOMPARE(device.value("comm_password").toInt(), 654321);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->model().rowOfSerial(serial) >= 0, RunTimeoutMs);
        // Looked up again by serial, since the new ID moves the row: ID 2 stood at index 1, ID 500
        // stands at index 2, behind 1 and 3.
        const TerminalRow& row = m_page->model().terminal(m_page->model().rowOfSerial(serial));
        QCOMPARE(row.id, 500u);
        QCOMPARE(row.userName, QStringLiteral("新桌"));
        QCOMPARE(row.channel, 70);
        QCOMPARE(row.commPassword, 654321);
        QCOMPARE(listedIds(), (QList<uint32_t>{1, 3, 500, 1000, 1001}));

        // One journal entry for the four copies of the record, with the verdict; no password value.
        int entries = 0;
        for (const test::JournalRow& row : test::readJournal(m_device))
            entries += row.action == KV_JOURNAL_TERMINAL_WRITE && row.serial == serial;
        QCOMPARE(entries, 1);
        const test::JournalRow written = test::newestJournal(m_device, KV_JOURNAL_TERMINAL_WRITE, serial);
        QCOMPARE(written.outcome, ApplySequence::SuccessText);
        QCOMPARE(written.deviceId, 500);
        const QStringList changes = written.changes.split(u'\n');
        QVERIFY2(changes.contains("ID: 2 -> 500"), qPrintable(written.changes));
        // The old name is not fixed here, so only the end of the line is checked. value(0) gives
        // an empty string when no line matches, which fails the check without reading past the
        // list.
        QVERIFY2(changes.filter("用户名: ").value(0).endsWith(" -> 新桌"), qPrintable(written.changes));
        QVERIFY2(changes.contains("通讯密码: 已修改"), qPrintable(written.changes));
        QVERIFY(!written.changes.contains("654321"));
    }

    void aUnitThatWentOfflineFailsAfterSeventeenTicks() {
        // Row 0 is still ID 1, because the test before moved only the unit with ID 2.
        const QByteArray serial = m_page->model().terminal(0).deviceSerial; // ID 1
        QVERIFY(m_sim.ok("offline " + serial));
        int ticks = 0;
        const QStringList verdicts = applyToRow(serial, {"9", "x", "60", "1"}, &ticks);
        QCOMPARE(verdicts, QStringList{ApplySequence::FailureText});
        QCOMPARE(ticks, 17);
        QCOMPARE(m_sim.device(serial).value("id").toInt(), 1); // nothing reached it
        QCOMPARE(m_page->model().rowOfSerial(serial), -1);     // dropped on tick 1, not back
        QCOMPARE(test::newestJournal(m_device, KV_JOURNAL_TERMINAL_WRITE, serial).outcome,
                 ApplySequence::FailureText);
        QVERIFY(m_sim.ok("online " + serial));
    }
};

QTEST_MAIN(TerminalE2eTest)
#include "terminal_e2e_test.moc"
