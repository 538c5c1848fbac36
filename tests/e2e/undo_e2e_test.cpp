// "撤销此修改" over the real libraries against kvsim on loopback, with the window's own timer: a
// terminal write and a CSV import undone leave kvsim and the book as they were, byte for byte; a
// batch undone leaves out the handset its write never reached; a record changed in the database
// is refused.

#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "phonebook/PhoneBook.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"
#include "tests/support/VenueSteps.h"
#include "venue/JournalUndo.h"
#include "venue/WriteEngine.h"
#include "venue/ui/CUndoDlg.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <cstring>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::KvSimProcess;

namespace {

constexpr int RunTimeoutMs = 30000;
// Nine digits, so that a search for it in the previews and the journal cannot hit an ID or a
// channel by chance.
constexpr uint32_t NewPassword = 765432198;
// The book keeps names as GBK bytes while the imported CSV is UTF-8, so 王五 written to the file has
// to come back from the book as exactly these four bytes.
const QByteArray Wang = "\xCD\xF5\xCE\xE5";  // 王五 in GBK
const QByteArray Zhang = "\xD5\xC5\xC8\xFD"; // 张三

std::vector<JournalRef> journalOf(ports::JournalPort& journal) {
    std::vector<JournalRef> all;
    for (const ports::JournalEntry& e : journal.journalEntries().value)
        all.push_back({e.id, e.time, e.action, e.serial, e.deviceId, e.changes, e.outcome});
    return all;
}

// Takes the first match, so it relies on the journal being listed newest first. An empty serial
// matches every device. Without a match the result is an empty entry with id 0, which is why
// callers check the id before planning an undo.
JournalRef newest(const std::vector<JournalRef>& journal, int action, const QByteArray& serial = {}) {
    for (const JournalRef& e : journal)
        if (e.action == action && (serial.isEmpty() || e.serial == serial))
            return e;
    return {};
}

/** Runs the engine on a timer of its own, as a window would, until the run ends. */
bool runEngine(WriteEngine& engine, std::vector<WriteTarget> targets, const QString& description) {
    QTimer timer;
    timer.setInterval(engine.options().periodMs);
    QObject::connect(&timer, &QTimer::timeout, &engine, &WriteEngine::tick);
    // The spy is in place before the run starts. Ticks come only from the timer, which needs the
    // event loop that wait() runs, so no tick can end the run before the wait begins.
    QSignalSpy finished(&engine, &WriteEngine::finished);
    engine.start(std::move(targets), description);
    timer.start();
    return finished.wait(RunTimeoutMs);
}

/** Runs sql on the phone-book file beside the library's own connection, with blob bound as ?1. */
bool changeDatabase(const QString& path, const char* sql, const QByteArray& blob = {}, qint64 entry = 0) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK;
    // The library has the same file open; a lock it holds is waited out for up to five seconds.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
    if (ok) {
        // The blob is bound as ?1 and the entry number as ?2, whether or not the statement uses
        // both; a statement that names only ?2 still has two parameter slots.
        sqlite3_bind_blob(stmt, 1, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, entry);
        // Exactly one row must change, so an entry number that matches nothing counts as a failure
        // even though the statement itself ran.
        ok = sqlite3_step(stmt) == SQLITE_DONE && sqlite3_changes(db) == 1;
    }
    // Reached on every path: SQLite accepts a null statement here, and a connection that failed to
    // open still has to be closed.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

// Here ?1 is the entry number, unlike in changeDatabase. An error and a missing row both give an
// empty array, so callers check the size or the content.
QByteArray readBlob(const QString& path, const char* sql, qint64 entry) {
    sqlite3* db = nullptr;
    QByteArray blob;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(stmt, 1, entry);
        // The column's memory belongs to the statement, so the bytes are copied out before it is
        // finalized.
        if (sqlite3_step(stmt) == SQLITE_ROW)
            blob = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                              sqlite3_column_bytes(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return blob;
}

// Joins the text of all cells so that one search covers the whole table. The separator keeps the
// end of one cell and the start of the next from forming a false match.
QString everyText(const QAbstractItemModel& model) {
    QString all;
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            all += model.index(row, column).data().toString() + u'|';
    return all;
}

} // namespace

// The tests share one simulator, one journal and one phone book, and journal entries pile up from
// test to test. Each test therefore looks for its entry by action, and by serial where devices are
// written, just after making it.
class UndoE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{
        {"--desktops", "2", "--handsets", "2", "--base-stations", "1", "--announce-ms", "200"}};
    qelvo::ports::LibraryPorts m_device;

    TerminalCfg heard(const QByteArray& serial) {
        KnownDevice d;
        d.serial = serial;
        // QVERIFY leaves its function with a bare return, which a function returning a record
        // cannot have, so it sits in a lambda of its own. On failure the test is marked failed,
        // but heard still returns, with whatever record it has.
        [&] { QVERIFY(test::hearAll(m_device, {&d}, 10000)); }();
        return d.terminal;
    }

private slots:
    void initTestCase() { QVERIFY2(test::startVenue(m_sim, m_dir), qPrintable(m_sim.errorText())); }

    void cleanupTestCase() { m_sim.stop(); }

    void undoOfATerminalWriteLeavesKvsimAsItWas() {
        const QByteArray serial = "SIMHS00001";
        const QJsonObject before = m_sim.device(QString::fromLatin1(serial));
        QVERIFY(!before.isEmpty());

        WriteTarget t;
        t.kind = DeviceKind::Handset;
        t.serial = serial;
        // Starts from the record the handset itself reports, so the fields not set below are
        // written back unchanged.
        t.terminal = heard(serial);
        t.terminal.Channel = 71;
        t.terminal.CommPassword = NewPassword;
        t.terminal.RoamMode = 1;
        t.terminal.PriorityTables[0] = 9;
        // Cleared first, so a shorter name leaves no tail of the old one behind its four bytes.
        std::memset(t.terminal.UserName, 0, sizeof t.terminal.UserName);
        std::memcpy(t.terminal.UserName, Zhang.constData(), static_cast<size_t>(Zhang.size()));
        {
            // The block ends this engine and its timer before the dialog runs an engine of its own
            // on the same device ports.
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
        // The last argument is the phone book as it stands now; it stays empty because a terminal
        // write touches no book entry.
        const UndoPlan plan = planUndo(m_device, write, journal, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));

        PhoneBook book(m_device);
        CUndoDlg dialog(m_device, book, plan);
        const QString preview = everyText(dialog.preview());
        QVERIFY(!preview.contains(QString::number(NewPassword)));
        // The old password is what the undo writes back, so the preview must not show it any more
        // than the new one.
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
        // The undo runs as a batch, so the newest batch entry is its own, and its text opens with
        // the number of the entry it undid: "撤销 #12" for entry 12.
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
        // The file changes ID 5, adds ID 6 and leaves out ID 7. An ID missing from the file stays
        // in the book, so the import ends with three entries.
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
        // entries is optional, so it has to hold a map before the loop can dereference it. The
        // planner gets the book as it stands after the import.
        now.entries.emplace();
        for (const PhoneBookEntry& e : book.read().entries)
            (*now.entries)[e.id] = e.name;
        const UndoPlan plan = planUndo(m_device, import, journal, now);
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        // ID 5 gets its old name back and ID 6 is removed; ID 7 was not changed by the import and
        // is not part of the plan.
        QCOMPARE(plan.book.size(), size_t{2});

        CUndoDlg dialog(m_device, book, plan);
        QVERIFY(dialog.startUndo());
        // Compared without waiting for an engine: a book undo is complete when startUndo returns,
        // unlike the device undos, which need timer ticks.
        QCOMPARE(book.read().entries, before.entries);
        QCOMPARE(newest(journalOf(m_device), KV_JOURNAL_PHONEBOOK_UNDO).changes,
                 QStringLiteral("ID 5: 王五 -> 张三\nID 6: Six -> (已删除)"));
    }

    // A bulk run in which one handset was offline: its write never took, so the undo leaves it
    // out and says so, and sends it nothing.
    void undoOfABatchLeavesOutTheHandsetItsWriteNeverReached() {
        const QByteArray reached = "SIMHS00001";
        const QByteArray offline = "SIMHS00002";
        std::vector<WriteTarget> targets;
        // Both handsets are heard while still online; once the second is offline, its record could
        // not be fetched for the target.
        for (const QByteArray& serial : {reached, offline}) {
            WriteTarget t;
            t.kind = DeviceKind::Handset;
            t.serial = serial;
            t.terminal = heard(serial);
            t.terminal.PriorityTables[0] = 5;
            t.terminal.PriorityTables[1] = 9;
            targets.push_back(t);
        }
        // Read before the handset goes offline, to be compared as a whole once it is back.
        const QJsonObject offlineBefore = m_sim.device(QString::fromLatin1(offline));
        const int reachedFirstTable =
            m_sim.device(QString::fromLatin1(reached)).value("priority_tables").toArray().at(0).toInt();
        QVERIFY(m_sim.ok("offline " + QString::fromLatin1(offline)));
        EngineOptions options;
        options.terminalConfirmTicks = 15; // keeps the offline one's two attempts short
        {
            WriteEngine engine(m_device, options);
            QVERIFY(runEngine(engine, targets, QStringLiteral("优先服务桌台列表 -> 5,9")));
            QCOMPARE(engine.summary(), QStringLiteral("1 成功 / 1 失败"));
        }

        const std::vector<JournalRef> journal = journalOf(m_device);
        const JournalRef batch = newest(journal, KV_JOURNAL_BATCH);
        QVERIFY2(batch.changes.contains(QString::fromLatin1(offline) + QStringLiteral(": 失败")),
                 qPrintable(batch.changes));
        const UndoPlan plan = planUndo(m_device, batch, journal, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        // Two handsets were in the batch, but only the one that took the write is planned; the
        // other is named in the notes instead.
        QCOMPARE(plan.devices.size(), size_t{1});
        QCOMPARE(plan.devices[0].target.serial, reached);
        QVERIFY2(plan.notes.join(u'\n').contains(QString::fromLatin1(offline)),
                 qPrintable(plan.notes.join(u'\n')));

        PhoneBook book(m_device);
        CUndoDlg dialog(m_device, book, plan, nullptr, options);
        const QString preview = everyText(dialog.preview());
        QVERIFY2(!preview.contains(QString::fromLatin1(offline)), qPrintable(preview));
        // Zero means the reached handset still holds what the batch wrote, so the undo overwrites
        // no later change.
        QCOMPARE(dialog.preview().changedSinceCount(), 0);
        QSignalSpy finished(&dialog.engine(), &WriteEngine::finished);
        QVERIFY(dialog.startUndo());
        QVERIFY(finished.wait(RunTimeoutMs));
        QCOMPARE(dialog.summaryText(), QStringLiteral("1 成功 / 0 失败"));
        // The engine got a single target, so the offline handset was not even tried; a try would
        // also show as a failure in the summary.
        QCOMPARE(dialog.engine().count(), 1);
        QCOMPARE(m_sim.device(QString::fromLatin1(reached)).value("priority_tables").toArray().at(0).toInt(),
                 reachedFirstTable);
        dialog.accept();
        // Brought back first, so that it is in the same state as when offlineBefore was read and
        // the two objects can be compared whole.
        QVERIFY(m_sim.ok("online " + QString::fromLatin1(offline)));
        QCOMPARE(m_sim.device(QString::fromLatin1(offline)), offlineBefore);
    }

    // An undo record changed outside the console is refused, never written: the before record
    // edited (out of the settings' range, or inside it), the record without its tag, or the entry
    // moved to another device.
    void anUndoRecordChangedOutsideTheConsoleIsRefused_data() {
        // The row names are more than labels: the test searches them for "200", "5000", "tag" and
        // "moved" to choose its edit, so renaming a row changes what it does. The column holds a
        // part of the refusal text expected.
        QTest::addColumn<QString>("why");
        QTest::newRow("channel 200 and ID 5000") << "已损坏";
        QTest::newRow("channel 100") << "已损坏";
        QTest::newRow("tag taken off") << "没有校验码";
        QTest::newRow("moved to another desktop") << "已损坏";
    }
    void anUndoRecordChangedOutsideTheConsoleIsRefused() {
        QFETCH(QString, why);
        const QByteArray tag = QTest::currentDataTag();
        const QByteArray serial = "SIMDT00001";
        WriteTarget t;
        t.kind = DeviceKind::Desktop;
        t.serial = serial;
        t.terminal = heard(serial);
        // The undo is refused, so the unit keeps this channel for the next row. Switching between
        // 71 and 72 makes each write a real change: a unit on 71 goes to 72, and the row after
        // takes it back to 71.
        t.terminal.Channel = t.terminal.Channel == 71 ? 72 : 71;
        {
            WriteEngine engine(m_device);
            QVERIFY(runEngine(engine, {t}, QStringLiteral("e2e")));
            QCOMPARE(engine.result(0).verdict, Verdict::Succeeded);
        }
        const JournalRef write = newest(journalOf(m_device), KV_JOURNAL_TERMINAL_WRITE, serial);
        QVERIFY(write.id != 0);
        const QString file = m_dir.filePath("phonebook.sqlite");
        QByteArray before = readBlob(file, "SELECT before FROM journal_undo WHERE entry_id = ?1", write.id);
        // The stored blob is the raw image of the record, so its size must match before it is
        // copied into the struct, edited and turned back into bytes.
        QCOMPARE(before.size(), qsizetype(sizeof(TerminalCfg)));
        TerminalCfg edited;
        std::memcpy(&edited, before.constData(), sizeof edited);
        // Every row name without "200" gives channel 100, the tag row included, so that row has
        // both an edited record and no tag. The moved row computes the edit but does not store it.
        edited.Channel = tag.contains("200") ? 200 : 100;
        if (tag.contains("5000"))
            edited.Id = 5000;
        before = QByteArray(reinterpret_cast<const char*>(&edited), sizeof edited);
        if (tag.startsWith("moved")) {
            // Only the journal entry's serial changes here; the undo record stays as the console
            // wrote it. The statement does not use ?1, so "x" is just a filler for it.
            QVERIFY(changeDatabase(file, "UPDATE journal SET serial = 'SIMDT00002' WHERE id = ?2", "x",
                                   write.id));
        } else {
            QVERIFY(changeDatabase(file, "UPDATE journal_undo SET before = ?1 WHERE entry_id = ?2", before,
                                   write.id));
        }
        if (tag.startsWith("tag")) {
            // What a console before the tags kept: the box of the passwords alone.
            QByteArray sealed =
                readBlob(file, "SELECT sealed FROM journal_undo WHERE entry_id = ?1", write.id);
            // Cuts the four-byte marker and the 40 bytes after it, 44 in all, and keeps the rest.
            // A value without the marker is stored back unchanged.
            if (sealed.startsWith("QUT1"))
                sealed = sealed.mid(4 + 8 + 32);
            QVERIFY(changeDatabase(file, "UPDATE journal_undo SET sealed = ?1 WHERE entry_id = ?2", sealed,
                                   write.id));
        }

        // Read again after the edit, so that the plan sees the changed entry. It is found by id,
        // because the moved entry no longer carries the serial it was written under.
        const std::vector<JournalRef> journal = journalOf(m_device);
        JournalRef entry;
        for (const JournalRef& e : journal)
            if (e.id == write.id)
                entry = e;
        const UndoPlan plan = planUndo(m_device, entry, journal, {});
        // If the plan is accepted after all, the failure message prints its preview, which shows
        // what would have been written.
        QVERIFY2(!plan.ok(), qPrintable(everyText(UndoPreviewModel(plan))));
        QVERIFY2(plan.refusal.contains(why), qPrintable(plan.refusal));
        // A refused plan must also carry no devices, so there is nothing to write even for a
        // caller that skips ok().
        QVERIFY(plan.devices.empty());
    }
};

QTEST_MAIN(UndoE2eTest)
#include "undo_e2e_test.moc"
