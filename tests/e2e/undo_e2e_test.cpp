// "撤销此修改" over the real libraries against kvsim on loopback, with the window's own timer: a
// terminal write and a CSV import undone leave kvsim and the book as they were, byte for byte.

#include "device/KvDevice.h"
#include "device/ports/LibraryPorts.h"
#include "device/api/KvService.h"
#include "phonebook/PhoneBook.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"
#include "venue/JournalUndo.h"
#include "venue/WriteEngine.h"
#include "venue/ui/CUndoDlg.h"

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::KvSimProcess;

namespace {

constexpr int RunTimeoutMs = 30000;
constexpr uint32_t NewPassword = 765432198;
const QByteArray Wang = "\xCD\xF5\xCE\xE5";  // 王五 in GBK
const QByteArray Zhang = "\xD5\xC5\xC8\xFD"; // 张三

std::vector<JournalRef> journalOf(KvDevice& device) {
    std::vector<JournalRef> all;
    device.journalRead(
        [](const KvJournalEntry* e, void* context) {
            static_cast<std::vector<JournalRef>*>(context)->push_back(
                {e->Id, QString::fromUtf8(e->Time), e->Action, QByteArray(e->Serial), e->DeviceId,
                 QString::fromUtf8(e->Changes), QString::fromUtf8(e->Outcome)});
            return 0;
        },
        &all);
    return all;
}

JournalRef newest(const std::vector<JournalRef>& journal, int action, const QByteArray& serial = {}) {
    for (const JournalRef& e : journal)
        if (e.action == action && (serial.isEmpty() || e.serial == serial))
            return e;
    return {};
}

QString everyText(const QAbstractItemModel& model) {
    QString all;
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            all += model.index(row, column).data().toString() + u'|';
    return all;
}

} // namespace

class UndoE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{
        {"--desktops", "2", "--handsets", "2", "--base-stations", "1", "--announce-ms", "200"}};
    qelvo::ports::LibraryPorts m_device;

    TerminalCfg heard(const QByteArray& serial) {
        TerminalCfg cfg{};
        const auto found = [&] {
            m_device.terminalConfigDiscovery(nextDiscoverySeq(), serial.constData());
            QTest::qWait(100);
            return m_device.findOnlineTerminalCfg(serial.constData(), &cfg) != 0;
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(found(), 10000); }();
        return cfg;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        test::pointServiceAt(m_sim, m_dir);
        KvSrvInitialize();
    }

    void cleanupTestCase() { m_sim.stop(); }

    void undoOfATerminalWriteLeavesKvsimAsItWas() {
        const QByteArray serial = "SIMHS00001";
        const QJsonObject before = m_sim.device(QString::fromLatin1(serial));
        QVERIFY(!before.isEmpty());

        WriteTarget t;
        t.kind = DeviceKind::Handset;
        t.serial = serial;
        t.terminal = heard(serial);
        t.terminal.Channel = 71;
        t.terminal.CommPassword = NewPassword;
        t.terminal.RoamMode = 1;
        t.terminal.PriorityTables[0] = 9;
        std::memset(t.terminal.UserName, 0, sizeof t.terminal.UserName);
        std::memcpy(t.terminal.UserName, Zhang.constData(), static_cast<size_t>(Zhang.size()));
        {
            WriteEngine engine(m_device);
            QTimer timer;
            timer.setInterval(engine.options().periodMs);
            connect(&timer, &QTimer::timeout, &engine, &WriteEngine::tick);
            QSignalSpy finished(&engine, &WriteEngine::finished);
            engine.start({t}, QStringLiteral("e2e"));
            timer.start();
            QVERIFY(finished.wait(RunTimeoutMs));
            QCOMPARE(engine.result(0).verdict, Verdict::Succeeded);
        }
        QCOMPARE(m_sim.device(QString::fromLatin1(serial)).value("channel").toInt(), 71);

        const std::vector<JournalRef> journal = journalOf(m_device);
        const JournalRef write = newest(journal, KV_JOURNAL_TERMINAL_WRITE, serial);
        QVERIFY(write.id != 0);
        QVERIFY2(write.changes.contains(QStringLiteral("通讯密码: 已修改")), qPrintable(write.changes));
        const UndoPlan plan = planUndo(m_device, write, journal, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));

        PhoneBook book(m_device);
        CUndoDlg dialog(m_device, book, plan);
        const QString preview = everyText(dialog.preview());
        QVERIFY(!preview.contains(QString::number(NewPassword)));
        QVERIFY(!preview.contains(before.value("comm_password").toVariant().toString()));
        QSignalSpy finished(&dialog.engine(), &WriteEngine::finished);
        QVERIFY(dialog.startUndo());
        QVERIFY(dialog.runTimer()->isActive());
        QVERIFY(finished.wait(RunTimeoutMs));
        QCOMPARE(dialog.summaryText(), QStringLiteral("1 成功 / 0 失败"));
        // Every field kvsim holds, the password and the name's bytes included.
        QCOMPARE(m_sim.device(QString::fromLatin1(serial)), before);

        // The undo's own entries name it and never the password.
        const std::vector<JournalRef> after = journalOf(m_device);
        const JournalRef batch = newest(after, KV_JOURNAL_BATCH);
        QVERIFY2(batch.changes.startsWith(QStringLiteral("撤销 #%1").arg(write.id)),
                 qPrintable(batch.changes));
        for (const JournalRef& e : after)
            QVERIFY(!e.changes.contains(QString::number(NewPassword)));
        dialog.accept();
    }

    void undoOfACsvImportLeavesTheBookAsItWas() {
        PhoneBook book(m_device);
        test::PromptRecorder prompts;
        QVERIFY(book.store(KV_JOURNAL_PHONEBOOK_ADD, {{5, Zhang}, {7, "Seven"}}, nullptr));
        const PhoneBookRead before = book.read();
        QVERIFY(!before.failed());

        const QString path = m_dir.filePath("import.csv");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("ID,用户名\r\n5,%1\r\n6,Six\r\n").arg(QStringLiteral("王五")).toUtf8());
        file.close();
        const PhoneBookImportSource source = book.readImport(path);
        QVERIFY2(source.refusal.isEmpty(), qPrintable(source.refusal));
        const PhoneBookImportResult imported =
            book.import(openingPlan(source.bytes, source.current), nullptr);
        QVERIFY2(imported.ok, qPrintable(imported.message));
        QCOMPARE(book.read().entries, (std::vector<PhoneBookEntry>{{5, Wang}, {6, "Six"}, {7, "Seven"}}));

        const std::vector<JournalRef> journal = journalOf(m_device);
        const JournalRef import = newest(journal, KV_JOURNAL_PHONEBOOK_IMPORT);
        QVERIFY(import.id != 0);
        BookNow now;
        now.entries.emplace();
        for (const PhoneBookEntry& e : book.read().entries)
            (*now.entries)[e.id] = e.name;
        const UndoPlan plan = planUndo(m_device, import, journal, now);
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        QCOMPARE(plan.book.size(), size_t{2});

        CUndoDlg dialog(m_device, book, plan);
        QVERIFY(dialog.startUndo());
        QCOMPARE(book.read().entries, before.entries);
        QCOMPARE(newest(journalOf(m_device), KV_JOURNAL_PHONEBOOK_UNDO).changes,
                 QStringLiteral("ID 5: 王五 -> 张三\nID 6: Six -> (已删除)"));
    }
};

QTEST_MAIN(UndoE2eTest)
#include "undo_e2e_test.moc"
