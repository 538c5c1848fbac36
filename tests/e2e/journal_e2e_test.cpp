// "操作记录" open over the real libraries while entries come in: one this process stores, told at
// once, and one qelvoctl stores on the same database, found by the window's look at the newest
// entry (called here, not waited for).

#include "app/CJournalDlg.h"
#include "app/JournalFeed.h"
#include "app/JournalModel.h"
#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"
#include "tests/support/VenueSteps.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using qelvo::test::KvSimProcess;

class JournalE2eTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--desktops", "1", "--handsets", "1", "--base-stations", "1"}};
    qelvo::ports::LibraryPorts m_device;

private slots:
    void initTestCase() { QVERIFY2(qelvo::test::startVenue(m_sim, m_dir), qPrintable(m_sim.errorText())); }
    void cleanupTestCase() { m_sim.stop(); }

    void entriesOfThisProcessAndOfQelvoctlComeIn() {
        QVERIFY(m_device.note(KV_JOURNAL_DEVICE_STATE, "SIMHS00001", 1000, QStringLiteral("离线")).ok());
        qelvo::test::PromptRecorder prompts;
        CJournalDlg dialog(m_device);
        const int before = dialog.model().rowCount();
        QVERIFY(before >= 1);
        QSignalSpy changed(&dialog.feed(), &qelvo::JournalFeed::changed);

        QVERIFY(m_device.note(KV_JOURNAL_DEVICE_STATE, "SIMHS00001", 1000, QStringLiteral("恢复在线")).ok());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(dialog.model().rowCount(), before + 1);
        QCOMPARE(dialog.model().entryAt(0).changes, QStringLiteral("恢复在线"));

        const QString csv = m_dir.filePath(QStringLiteral("book.csv"));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ID,Name\r\n7,Zhao\r\n");
        file.close();
        QProcess ctl;
        ctl.start(QStringLiteral(QELVO_CTL_PATH), {"phonebook", "import", csv});
        QVERIFY(ctl.waitForFinished(20000));
        QCOMPARE(ctl.exitCode(), 0);

        // Nothing tells of another program's entry but the look at the newest.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(dialog.model().rowCount(), before + 1);
        dialog.feed().poll();
        QCOMPARE(changed.count(), 2);
        QVERIFY(dialog.model().rowCount() > before + 1);
        QVERIFY2(dialog.model().entryAt(0).changes.contains(QStringLiteral("Zhao")),
                 qPrintable(dialog.model().entryAt(0).changes));
        QVERIFY(prompts.texts.isEmpty());
    }
};

QTEST_MAIN(JournalE2eTest)
#include "journal_e2e_test.moc"
