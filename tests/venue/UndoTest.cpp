// "撤销此修改" over the recording double: the plan of each entry kind, the preview, and the run.

#include "phonebook/PhoneBook.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"
#include "venue/JournalUndo.h"
#include "venue/ui/CUndoDlg.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <cstring>
#include <list>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;
using qelvo::test::PromptRecorder;

namespace {

// Both are nine-digit values that the tests can look for as plain digits in the preview, the
// journal calls and the verdicts. They also fit the 1 to 999999999 rule, so a plan holding either
// is not refused for its password.
constexpr uint32_t OldPassword = 987654321;
constexpr uint32_t NewPassword = 123456789;
// Names are kept as raw GBK bytes, two per character, because the phone book tests compare exact
// bytes and not decoded text.
const QByteArray Zhang = "\xD5\xC5\xC8\xFD"; // 张三 in GBK
const QByteArray Li = "\xC0\xEE\xCB\xC4";    // 李四

/** The double with what the journal kept for each entry's undo. */
struct UndoDevice : FakeKvDevice {
    // One ID of a phone book entry. An empty optional means the ID had no entry on that side. With
    // beforeKnown false, an empty before means its content was not recorded, which undo must
    // refuse instead of treating as a deletion.
    struct Book {
        int id;
        bool beforeKnown;
        std::optional<QByteArray> before, after;
    };
    // The record is value-initialised, so a test that sets only Form leaves Problem at zero, which
    // undoRecord passes on as no problem.
    struct Kept {
        KvJournalUndo undo{};
        QByteArray detail;
        std::vector<Book> book;
    };
    // Keyed by journal entry ID. An ID that is absent here reads back as not recorded, which
    // differs from an ID present with an empty record.
    std::map<long long, Kept> kept;
    // False makes undoRecord return a failed status, the case of a journal that cannot be read at
    // all, whatever kept holds.
    bool undoReadable = true;

    // Keeps a usable terminal record for entry id. Problem is left as it was, zero for a new ID,
    // and a second call for the same ID replaces both sides.
    void keepTerminal(long long id, const TerminalCfg& before, const TerminalCfg& after) {
        Kept& k = kept[id];
        k.undo.Form = KV_UNDO_TERMINAL;
        k.undo.TerminalBefore = before;
        k.undo.TerminalAfter = after;
    }
    // Answers in three ways: a failed status when the journal is unreadable, a good status with
    // KV_UNDO_NOT_RECORDED for an unknown ID, or the kept record with its own Problem. A caller
    // therefore has to look at both the status and the problem.
    ports::Result<ports::UndoRecord> undoRecord(qint64 entryId) override {
        if (!undoReadable)
            return {{}, ports::Status::fail(ports::Failure::Failed)};
        ports::UndoRecord undo;
        undo.entryId = entryId;
        // Uses find because operator[] would insert an empty Kept, and an entry with nothing kept
        // would then read back with no problem set.
        const auto it = kept.find(entryId);
        if (it == kept.end()) {
            undo.problem = KV_UNDO_NOT_RECORDED;
            return {undo, {}};
        }
        const KvJournalUndo& k = it->second.undo;
        undo.form = k.Form;
        undo.problem = k.Problem;
        undo.detail = QString::fromUtf8(it->second.detail);
        undo.bsBefore = k.BsBefore;
        undo.bsAfter = k.BsAfter;
        undo.terminalBefore = k.TerminalBefore;
        undo.terminalAfter = k.TerminalAfter;
        // Only the before side can be unknown in this double, since Book has no such flag for
        // after, so true is passed for each row.
        for (const Book& b : it->second.book)
            undo.book.push_back({b.id, b.beforeKnown, b.before, true, b.after});
        return {undo, {}};
    }
};

// Every entry gets the same time, so only the IDs and the position in a test's list tell which
// entry is older.
JournalRef entry(qint64 id, int action, const QByteArray& serial = {}, const QString& changes = {}) {
    return {id, QStringLiteral("2026-12-21 12:00:00"), action, serial, 0, changes, QString()};
}

// Hands planUndo the double's phone book as it stands at that moment. Tests that plan only device
// writes pass an empty BookNow instead.
BookNow bookOf(const FakeKvDevice& device) {
    BookNow now;
    now.entries = device.phoneBook;
    return now;
}

// Files the whole record as raw bytes under its kind and serial, so a second call for one serial
// replaces the first. The size is given explicitly because the struct can hold zero bytes, and
// QByteArray makes its own copy, so the record need not outlive the call.
void putInRoster(FakeKvDevice& device, const TerminalCfg& record) {
    device.roster[{KV_ROSTER_TERMINAL, record.Serial}] = {
        KV_ROSTER_TERMINAL,
        record.Serial,
        static_cast<int>(record.Id),
        {},
        QByteArray(reinterpret_cast<const char*>(&record), sizeof record)};
}

// Works on a copy, so the caller's record keeps its tables. Writing starts at slot 0 and slots
// past the list keep their old values: seven tables over a record with five replace those five and
// fill two more. The list must not be longer than PriorityTables.
TerminalCfg withTables(TerminalCfg cfg, std::initializer_list<uint16_t> tables) {
    std::copy(tables.begin(), tables.end(), cfg.PriorityTables);
    return cfg;
}

// Joins the display texts row by row with a bar after each cell, so a test can match neighbouring
// cells of one row, such as a field name followed by its change, in a single search.
QString everyText(const QAbstractItemModel& model) {
    QString all;
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            all += model.index(row, column).data().toString() + u'|';
    return all;
}

} // namespace

// Each test fills its own UndoDevice, asks planUndo for a plan and checks it; tests of the preview
// or the run then hand that plan to a CUndoDlg over the same device. A slot ending in _data
// supplies the rows for the slot of the same name.
class UndoTest : public QObject {
    Q_OBJECT

private slots:
    // What undo says is in the operator's language: its own texts and the field names handed in.
    void anEnglishConsoleReadsUndoInEnglish() {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/i18n/qelvo_en.qm")));
        QCoreApplication::installTranslator(&english);
        UndoDevice device;
        const UndoPlan refused = planUndo(device, entry(2, KV_JOURNAL_DEVICE_STATE, "DT1"), {}, {});
        device.keepTerminal(3, makeTerminal("DT1", 5, "A", 60, 555), makeTerminal("DT1", 5, "A", 70, 555));
        const UndoPlan plan = planUndo(device, entry(3, KV_JOURNAL_TERMINAL_WRITE, "DT1"), {}, {});
        // The translator goes before the texts are checked, so the English found below was fixed
        // in the plan when planUndo ran, not looked up when it was read.
        QCoreApplication::removeTranslator(&english);
        QVERIFY2(refused.refusal.startsWith(QStringLiteral("Cannot undo: ")), qPrintable(refused.refusal));
        QVERIFY(plan.ok());
        QCOMPARE(plan.devices[0].rows.front().field, QStringLiteral("Channel"));
    }

    // Only the fields the entry changed go back; a later change to another field stays, and the
    // password travels in the record alone.
    void aTerminalWritePutsBackTheFieldsItChangedOverWhatTheDeviceHoldsNow() {
        UndoDevice device;
        TerminalCfg before = makeTerminal("HS1", 1001, "A", 60, OldPassword);
        TerminalCfg after = makeTerminal("HS1", 1001, "A", 70, NewPassword);
        device.keepTerminal(2, before, after);
        // Starting from the entry's after, only RoamMode differs. The plan must take this record
        // as its base and put back Channel and CommPassword; copying the kept before whole would
        // lose the later RoamMode.
        TerminalCfg now = after;
        now.RoamMode = 1; // changed later, elsewhere
        device.onlineTerminals["HS1"] = now;

        const UndoPlan plan = planUndo(
            device, entry(2, KV_JOURNAL_TERMINAL_WRITE, "HS1", "频道: 60 -> 70\n通讯密码: 已修改"), {}, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        // The size is checked before devices[0] is read, since a failing QCOMPARE returns from the
        // test at once.
        QCOMPARE(plan.devices.size(), size_t{1});
        const DeviceUndoItem& item = plan.devices[0];
        QCOMPARE(item.target.kind, DeviceKind::Handset);
        QCOMPARE(item.target.serial, QByteArray("HS1"));
        QCOMPARE(item.target.terminal.Channel, uint8_t{60});
        QCOMPARE(item.target.terminal.CommPassword, OldPassword);
        QCOMPARE(item.target.terminal.RoamMode, uint8_t{1});
        QCOMPARE(QByteArray(item.target.terminal.Serial), QByteArray("HS1"));
        QVERIFY(item.changedSince); // the device's settings are not the entry's after
        QCOMPARE(item.rows.size(), size_t{2});
        QCOMPARE(item.rows[0].field, QStringLiteral("频道"));
        QCOMPARE(item.rows[0].current + " -> " + item.rows[0].restored, QStringLiteral("70 -> 60"));
        // The row's flag covers its own field only: the channel is still the 70 the entry wrote.
        // The item's flag above is set because RoamMode differs from the entry's after.
        QVERIFY(!item.rows[0].changedSince);
        // The row is marked as a password so that the preview can say it was modified without
        // printing either value.
        QVERIFY(item.rows[1].password);

        PhoneBook book(device);
        CUndoDlg dialog(device, book, plan);
        const QString shown = everyText(dialog.preview());
        QVERIFY2(shown.contains(QStringLiteral("通讯密码|已修改")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("设备的其他设置此后有改动，予以保留")), qPrintable(shown));
        QCOMPARE(dialog.preview().devicesChangedSince(), 1);
        for (uint32_t secret : {OldPassword, NewPassword})
            QVERIFY2(!shown.contains(QString::number(secret)), qPrintable(shown));

        // The test drives the engine by calling tick() itself. The limit of five keeps a run that
        // never finishes from hanging the test.
        QVERIFY(dialog.startUndo());
        for (int i = 0; i < 5 && dialog.engine().isRunning(); ++i)
            dialog.tick();
        QVERIFY(!device.terminalWrites.empty());
        // The device is sent a full record, not a list of changes, so RoamMode survives only if
        // the plan carried over the current value.
        const TerminalCfg& sent = device.terminalWrites.front();
        QCOMPARE(sent.Channel, uint8_t{60});
        QCOMPARE(sent.CommPassword, OldPassword);
        QCOMPARE(sent.RoamMode, uint8_t{1});
        // Ends the run if five ticks did not, before its batch entry and verdicts are read.
        dialog.engine().cancel();
        // The run's batch entry names the undo, never the password.
        const QString batch = device.journalCalls.filter("journalAddBatch").join(u'\n');
        QVERIFY2(batch.contains(QStringLiteral("撤销 #2")), qPrintable(batch));
        for (uint32_t secret : {OldPassword, NewPassword})
            QVERIFY(!batch.contains(QString::number(secret)));
        for (const QString& text : everyText(dialog.verdicts()).split(u'|'))
            QVERIFY(!text.contains(QString::number(OldPassword)));
    }

    // What the preview says of each field: changed since (undo overwrites it), or not known.
    void thePreviewMarksFieldsChangedSinceAndDevicesNotHeard_data() {
        QTest::addColumn<int>("nowChannel"); // 0: not online and not in the roster
        QTest::addColumn<bool>("changedSince");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("note");
        // The entry wrote 60 -> 70, so the current channel is compared with 70. A device at 70 is
        // as the entry left it, while one at 80 was changed later and the user is told that undo
        // will overwrite it.
        QTest::newRow("as the entry left it") << 70 << false << "70 -> 60"
                                              << "";
        QTest::newRow("changed since") << 80 << true << "80 -> 60"
                                       << "此后已被改动，撤销将覆盖";
        // An unknown current value does not count as changed since; it gets a note of its own.
        QTest::newRow("not heard") << 0 << false << "未知 -> 60"
                                   << "当前设置未知，按原值写入";
    }
    void thePreviewMarksFieldsChangedSinceAndDevicesNotHeard() {
        QFETCH(int, nowChannel);
        QFETCH(bool, changedSince);
        QFETCH(QString, change);
        QFETCH(QString, note);
        UndoDevice device;
        const TerminalCfg before = makeTerminal("DT1", 5, "A", 60, 555);
        const TerminalCfg after = makeTerminal("DT1", 5, "A", 70, 555);
        device.keepTerminal(3, before, after);
        // For 0 the device is left out of the map altogether. Storing a record with channel 0
        // would make it a device that was heard.
        if (nowChannel)
            device.onlineTerminals["DT1"] =
                makeTerminal("DT1", 5, "A", static_cast<uint8_t>(nowChannel), 555);
        const UndoPlan plan = planUndo(device, entry(3, KV_JOURNAL_TERMINAL_WRITE, "DT1"), {}, {});
        QVERIFY(plan.ok());
        QCOMPARE(plan.devices[0].target.kind, DeviceKind::Desktop);
        QCOMPARE(plan.devices[0].changedSince, changedSince);
        PhoneBook book(device);
        CUndoDlg dialog(device, book, plan);
        const UndoPreviewModel& preview = dialog.preview();
        QCOMPARE(preview.rowCount(), 1);
        QCOMPARE(preview.index(0, UndoPreviewModel::ChangeColumn).data().toString(), change);
        QCOMPARE(preview.index(0, UndoPreviewModel::NoteColumn).data().toString(), note);
        QCOMPARE(preview.changedSinceCount(), changedSince ? 1 : 0);
        // The value to write is 60 in all three rows: what the device holds now affects the marks
        // and notes, not what is restored.
        QCOMPARE(plan.devices[0].target.terminal.Channel, uint8_t{60});
    }

    void aBaseStationWriteFallsBackOnTheRostersRecord() {
        UndoDevice device;
        BsCfg before = makeBs(60, OldPassword);
        before.AreaPassword = 2;
        BsCfg after = makeBs(61, OldPassword);
        after.AreaPassword = 5;
        UndoDevice::Kept& k = device.kept[4];
        k.undo.Form = KV_UNDO_BASE_STATION;
        k.undo.BsBefore = before;
        k.undo.BsAfter = after;
        // Version 7 is set in the roster's copy alone, so finding it in the target shows that the
        // plan was built on the roster's record.
        BsCfg rostered = after;
        rostered.Version = 7;
        device.roster[{KV_ROSTER_BASE_STATION, "BS1"}] = {
            KV_ROSTER_BASE_STATION,
            "BS1",
            0,
            {},
            QByteArray(reinterpret_cast<const char*>(&rostered), sizeof rostered)};
        const UndoPlan plan = planUndo(device, entry(4, KV_JOURNAL_BS_WRITE, "BS1"), {}, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        const WriteTarget& t = plan.devices[0].target;
        QCOMPARE(t.kind, DeviceKind::BaseStation);
        QCOMPARE(t.bs.Channel, 60u);
        QCOMPARE(t.bs.AreaPassword, 2u);
        QCOMPARE(t.bs.Version, 7u);
        // The station is not online, yet its roster record is enough for the current settings to
        // count as known.
        QVERIFY(plan.devices[0].currentKnown);
        // Channel went 60 to 61 and AreaPassword 2 to 5. The communication password is the same on
        // both sides, so it gets no row.
        QCOMPARE(plan.devices[0].rows.size(), size_t{2}); // 频道, 区域密码
    }

    // Each ID gets its exact bytes back, or loses the entry it did not have; one action of the book.
    void aPhoneBookChangeRestoresEveryIdAsOneUndoAction() {
        UndoDevice device;
        device.kept[5].undo.Form = KV_UNDO_PHONEBOOK;
        // ID 5 was overwritten, ID 6 was added by the import, and ID 7 was written with the bytes
        // it already had, so undo has nothing to do for it.
        device.kept[5].book = {{5, true, Zhang, Li},
                               {6, true, std::nullopt, QByteArray("Ada")},
                               {7, true, QByteArray("Bo"), QByteArray("Bo")}};
        // Since the import, ID 6 was renamed and ID 7 is gone. ID 9 is not part of the entry and
        // must survive the undo.
        device.phoneBook = {{5, Li}, {6, "Bob"}, {9, "Keep"}};
        const UndoPlan plan = planUndo(device, entry(5, KV_JOURNAL_PHONEBOOK_IMPORT), {}, bookOf(device));
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        QCOMPARE(plan.book.size(), size_t{2}); // ID 7 did not change
        QVERIFY(!plan.book[0].row.changedSince);
        QVERIFY(plan.book[1].row.changedSince); // "Bob" is not the "Ada" the import left
        QCOMPARE(plan.book[1].row.restored, QStringLiteral("(删除)"));

        PhoneBook book(device);
        CUndoDlg dialog(device, book, plan);
        PromptRecorder prompts;
        // Drops the calls made so far, so that first() below is the first journal call of the undo
        // itself.
        device.journalCalls.clear();
        QVERIFY(dialog.startUndo());
        // ID 5 has its old bytes again and ID 6 is removed although it was renamed later. ID 7 is
        // not brought back, because the entry did not change it.
        QCOMPARE(device.phoneBook, (std::map<int, QByteArray>{{5, Zhang}, {9, "Keep"}}));
        QCOMPARE(device.journalCalls.first(),
                 QStringLiteral("journalBeginAction %1").arg(KV_JOURNAL_PHONEBOOK_UNDO));
        // One prompt serves the whole book, not one for each ID.
        QCOMPARE(prompts.texts.size(), 1);
    }

    // A batch undoes each device's own write of that run, one sent unconfirmed too; a device it
    // sent nothing is left out.
    void aBatchUndoesTheWriteOfEachOfItsDevices() {
        UndoDevice device;
        for (const char* serial : {"HS1", "HS2", "HS3"}) {
            device.onlineTerminals[serial] = makeTerminal(serial, 1001, "A", 77, 555);
        }
        device.keepTerminal(9, makeTerminal("HS1", 1001, "A", 60, 555),
                            makeTerminal("HS1", 1001, "A", 77, 555));
        device.keepTerminal(8, makeTerminal("HS2", 1002, "A", 61, 555),
                            makeTerminal("HS2", 1002, "A", 77, 555));
        // This write of HS3 belongs to the older batch 7. Batch 10 cancelled HS3, so a search by
        // serial alone would wrongly pick this record up.
        device.keepTerminal(6, makeTerminal("HS3", 1003, "A", 62, 555),
                            makeTerminal("HS3", 1003, "A", 77, 555));
        // The list is newest first, with each batch ahead of the writes it made: 10 covers 9 and
        // 8, and 7 covers 6. In a batch's text the first line names the change and each further
        // line gives a serial and its verdict.
        const std::vector<JournalRef> journal = {
            entry(10, KV_JOURNAL_BATCH, {}, "频道 -> 77\nHS1: 成功\nHS2: 已发送\nHS3: 已取消"),
            entry(9, KV_JOURNAL_TERMINAL_WRITE, "HS1"),
            entry(8, KV_JOURNAL_TERMINAL_WRITE, "HS2"),
            entry(7, KV_JOURNAL_BATCH, {}, "频道 -> 77\nHS3: 成功"),
            entry(6, KV_JOURNAL_TERMINAL_WRITE, "HS3"),
        };
        const UndoPlan plan = planUndo(device, journal[0], journal, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        QCOMPARE(plan.devices.size(), size_t{2});
        // The restored channels differ, 60 and 61, which shows that each device got the record of
        // its own write.
        QCOMPARE(plan.devices[0].target.terminal.Channel, uint8_t{60});
        QCOMPARE(plan.devices[1].target.terminal.Channel, uint8_t{61});
        QCOMPARE(plan.notes.size(), 1);
        QVERIFY(plan.notes[0].startsWith("HS3"));
        // The heading line with the field and its new value is not taken for a device; only the
        // serial HS3 comes back.
        QCOMPARE(batchSerials(journal[3].changes), (std::vector<QByteArray>{"HS3"}));
    }

    // A device whose write of the batch did not take has nothing to undo: it is left out, and the
    // preview names it; one whose write went out unconfirmed may hold it, and is undone.
    void aBatchLeavesOutTheDevicesWhoseWriteDidNotTake() {
        UndoDevice device;
        const TerminalCfg before[] = {makeTerminal("HS1", 1001), makeTerminal("HS2", 1002),
                                      makeTerminal("HS3", 1003)};
        // Entries 2, 3 and 4 belong to HS1, HS2 and HS3, hence the index id - 2. The priority
        // tables are the only field that changes.
        for (long long id = 2; id <= 4; ++id)
            device.keepTerminal(id, before[id - 2], withTables(before[id - 2], {5, 9}));
        device.onlineTerminals["HS1"] = withTables(before[0], {5, 9});
        putInRoster(device, before[1]); // offline throughout: the roster holds what it had
        putInRoster(device, before[2]); // not heard since its write went out
        // The roster shows the old tables for both HS2 and HS3, so the device data cannot tell
        // them apart. The batch's verdicts do: HS2 failed and is left out, HS3 was sent and may
        // hold the write.
        const std::vector<JournalRef> journal = {
            entry(5, KV_JOURNAL_BATCH, {},
                  "优先服务桌台列表 -> 5,9\nHS1: 成功\nHS2: 失败（未响应）\nHS3: 已发送"),
            entry(4, KV_JOURNAL_TERMINAL_WRITE, "HS3"),
            entry(3, KV_JOURNAL_TERMINAL_WRITE, "HS2"),
            entry(2, KV_JOURNAL_TERMINAL_WRITE, "HS1"),
        };
        const UndoPlan plan = planUndo(device, journal[0], journal, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        QStringList planned;
        for (const DeviceUndoItem& item : plan.devices)
            planned << QString::fromLatin1(item.target.serial);
        QCOMPARE(planned, (QStringList{"HS1", "HS3"}));
        QCOMPARE(plan.notes.size(), 1);
        QVERIFY2(plan.notes[0].contains(QStringLiteral("HS2")) &&
                     plan.notes[0].contains(QStringLiteral("写入未生效")),
                 qPrintable(plan.notes[0]));

        PhoneBook book(device);
        CUndoDlg dialog(device, book, plan);
        const QString shown = everyText(dialog.preview());
        // The left-out device has no row in the preview table; it appears in the plan's notes and
        // the label that shows them.
        QVERIFY2(!shown.contains(QStringLiteral("HS2")), qPrintable(shown));
        // What the device last told is already the value undo puts back: no later change to overwrite.
        QCOMPARE(dialog.preview().changedSinceCount(), 0);
        QVERIFY2(!shown.contains(QStringLiteral("此后已被改动")), qPrintable(shown));
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("previewLabel"));
        // Two values are restored, one table list each for HS1 and HS3.
        QVERIFY2(label->text().contains(QStringLiteral("将恢复 2 项原值")), qPrintable(label->text()));
        auto* notes = dialog.findChild<QLabel*>(QStringLiteral("notesLabel"));
        QVERIFY(notes && notes->text().contains(QStringLiteral("HS2")));

        QVERIFY(dialog.startUndo());
        for (int i = 0; i < 5 && dialog.engine().isRunning(); ++i)
            dialog.tick();
        for (const TerminalCfg& sent : device.terminalWrites)
            QVERIFY(QByteArray(sent.Serial) != "HS2");
        dialog.engine().cancel();
    }

    // The run button says what it does beside "取消", and every column shows its texts whole.
    void thePreviewReadsWholeAndItsButtonSaysWhatItDoes() {
        UndoDevice device;
        const TerminalCfg before = withTables(makeTerminal("SIMHS00001", 1001), {101, 102, 103, 104, 105});
        const TerminalCfg after = withTables(before, {201, 202, 203, 204, 205, 206, 207});
        device.keepTerminal(2, before, after);
        // Before, after and now hold five, seven and eight tables, all different. That gives the
        // preview a long change text plus the note about a later change, which makes the width
        // check below meaningful.
        device.onlineTerminals["SIMHS00001"] = withTables(before, {301, 302, 303, 304, 305, 306, 307, 308});
        const UndoPlan plan = planUndo(device, entry(2, KV_JOURNAL_TERMINAL_WRITE, "SIMHS00001"), {}, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        PhoneBook book(device);
        CUndoDlg dialog(device, book, plan);
        dialog.show();
        // Column widths are measured only once the window is exposed, when the layout has been
        // applied.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        auto* table = dialog.findChild<QTableView*>(QStringLiteral("previewView"));
        QVERIFY(table);
        const QAbstractItemView* view = table; // where the width a column's cells need is public
        for (int column = 0; column < UndoPreviewModel::ColumnCount; ++column) {
            // A column must fit both its widest cell and its header, so the larger of the two
            // hints is the minimum.
            const int needed =
                std::max(view->sizeHintForColumn(column), table->horizontalHeader()->sectionSizeHint(column));
            QVERIFY2(table->columnWidth(column) >= needed,
                     qPrintable(QStringLiteral("column %1: %2 < %3: %4")
                                    .arg(column)
                                    .arg(table->columnWidth(column))
                                    .arg(needed)
                                    .arg(view->model()->index(0, column).data().toString())));
        }
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("undoButton"))->text(),
                 QStringLiteral("撤销这些修改"));
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"))->text(),
                 QStringLiteral("取消"));
    }

    // A kept record is written only when it keeps the settings dialogs' rules: one edited in the
    // database is refused with the rule it breaks, whatever the device holds.
    void anUndoThatBreaksTheSettingsRulesIsRefused_data() {
        // The row names are input, not just labels: the test reads the device type and the field
        // to break from them. Renaming a row can leave its record valid, and the plan would then
        // be accepted.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("rule");
        QTest::newRow("desktop ID 5000") << int(KV_JOURNAL_TERMINAL_WRITE) << "桌面机的 ID 须为 1 到 999";
        QTest::newRow("desktop channel 200") << int(KV_JOURNAL_TERMINAL_WRITE) << "频道须为 55 到 111";
        // The ID used is 500, which the desktop range 1 to 999 allows but the handset range 1000
        // to 3000 does not, so the rule must depend on the kind of device.
        QTest::newRow("handset ID of a desktop")
            << int(KV_JOURNAL_TERMINAL_WRITE) << "手持机的 ID 须为 1000 到 3000";
        QTest::newRow("handset password 0")
            << int(KV_JOURNAL_TERMINAL_WRITE) << "通讯密码须为 1 到 999999999";
        QTest::newRow("handset table 1500") << int(KV_JOURNAL_TERMINAL_WRITE) << "优先服务桌台列表";
        QTest::newRow("handset roaming 201") << int(KV_JOURNAL_TERMINAL_WRITE) << "漫游列表";
        QTest::newRow("station channel 54") << int(KV_JOURNAL_BS_WRITE) << "频道须为 55 到 111";
        QTest::newRow("station area password 11") << int(KV_JOURNAL_BS_WRITE) << "区域密码须为 0 到 10";
        QTest::newRow("book IDs 0 and 5000") << int(KV_JOURNAL_PHONEBOOK_ADD) << "ID 须为 1 到 999";
    }
    void anUndoThatBreaksTheSettingsRulesIsRefused() {
        QFETCH(int, action);
        QFETCH(QString, rule);
        const QByteArray name = QTest::currentDataTag();
        UndoDevice device;
        QByteArray serial = "X";
        if (action == KV_JOURNAL_TERMINAL_WRITE) {
            const bool desktop = name.startsWith("desktop");
            serial = desktop ? "DT1" : "HS1";
            // Both records start out valid, with channels 60 and 70 inside 55 to 111. The one
            // field spoiled in before is then the only reason to refuse.
            const TerminalCfg after = makeTerminal(serial, desktop ? 5 : 1001, "A", 70, 555);
            TerminalCfg before = makeTerminal(serial, desktop ? 5 : 1001, "A", 60, 555);
            if (name.contains("ID 5000"))
                before.Id = 5000;
            if (name.contains("channel 200"))
                before.Channel = 200;
            if (name.contains("ID of a desktop"))
                before.Id = 500;
            if (name.contains("password 0"))
                before.CommPassword = 0;
            if (name.contains("table 1500"))
                before.PriorityTables[0] = 1500;
            // The bad value sits in the third slot, so a check of the first roaming entry alone
            // would miss it.
            if (name.contains("roaming 201"))
                before.RoamList[2] = 201;
            device.keepTerminal(2, before, after);
            device.onlineTerminals[serial] = after;
        } else if (action == KV_JOURNAL_BS_WRITE) {
            serial = "BS1";
            UndoDevice::Kept& k = device.kept[2];
            k.undo.Form = KV_UNDO_BASE_STATION;
            k.undo.BsAfter = makeBs(70, 555);
            // 54 and 11 lie one step outside the ranges 55 to 111 and 0 to 10. The row that does
            // not test a field gives it a valid value, 60 or 0.
            k.undo.BsBefore = makeBs(name.contains("channel 54") ? 54 : 60, 555);
            k.undo.BsBefore.AreaPassword = name.contains("area password 11") ? 11 : 0;
            device.onlineBs[serial] = k.undo.BsAfter;
        } else {
            device.kept[2].undo.Form = KV_UNDO_PHONEBOOK;
            // Both IDs are empty after the entry, so undo would have to write the names back, at
            // IDs on either side of the range 1 to 999.
            device.kept[2].book = {{0, true, QByteArray("Zero"), std::nullopt},
                                   {5000, true, QByteArray("Big"), std::nullopt}};
        }
        const UndoPlan plan = planUndo(device, entry(2, action, serial), {}, bookOf(device));
        // If the plan is accepted by mistake, the failure message lists the rows it would have
        // restored.
        QVERIFY2(!plan.ok(), qPrintable(everyText(UndoPreviewModel(plan))));
        QVERIFY2(plan.refusal.startsWith(QStringLiteral("无法撤销：")), qPrintable(plan.refusal));
        QVERIFY2(plan.refusal.contains(rule), qPrintable(plan.refusal));
        // 555 is the password in the kept records, and a refusal must not reveal it.
        QVERIFY2(!plan.refusal.contains(QStringLiteral("555")), qPrintable(plan.refusal));
        // A refused plan is empty, so there is nothing left in it that a caller could run.
        QVERIFY(plan.devices.empty() && plan.book.empty());
    }

    void whatCannotBeUndoneSaysWhy_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("problem"); // -1: nothing kept; -2: the journal unreadable
        QTest::addColumn<QString>("why");
        QTest::newRow("download") << int(KV_JOURNAL_DOWNLOAD) << 0 << "此类记录不改动设置或通讯录";
        QTest::newRow("older journal") << int(KV_JOURNAL_TERMINAL_WRITE) << -1 << "未保存撤销所需的原值";
        QTest::newRow("before unknown")
            << int(KV_JOURNAL_TERMINAL_WRITE) << int(KV_UNDO_BEFORE_UNKNOWN) << "写入前设备的设置未知";
        // The text in brackets is the record's own detail, set below to "no key here" and passed
        // through undoRecord into the refusal.
        QTest::newRow("sealed, no key")
            << int(KV_JOURNAL_BS_WRITE) << int(KV_UNDO_SEAL_UNAVAILABLE) << "密码无法解封（no key here）";
        QTest::newRow("book, no key") << int(KV_JOURNAL_PHONEBOOK_IMPORT) << int(KV_UNDO_SEAL_UNAVAILABLE)
                                      << "无法用撤销密钥核对（no key here）";
        // A record without its tag, or one changed since, is never taken on trust.
        QTest::newRow("no tag") << int(KV_JOURNAL_TERMINAL_WRITE) << int(KV_UNDO_UNAUTHENTICATED)
                                << "没有校验码（由较早版本的软件写入";
        QTest::newRow("changed outside") << int(KV_JOURNAL_BS_WRITE) << int(KV_UNDO_ALTERED)
                                         << "已损坏：它与其校验码不符，已在本软件之外被改动";
        QTest::newRow("journal unreadable") << int(KV_JOURNAL_PHONEBOOK_EDIT) << -2 << "操作记录无法读取";
        QTest::newRow("book before unknown")
            << int(KV_JOURNAL_PHONEBOOK_EDIT) << 0 << "ID 5 修改前的内容未知";
    }
    void whatCannotBeUndoneSaysWhy() {
        QFETCH(int, action);
        QFETCH(int, problem);
        QFETCH(QString, why);
        UndoDevice device;
        // The code picks the setup. -2 makes the read fail, -1 matches no branch and so leaves
        // nothing kept, and a positive code is stored as the record's problem. 0 keeps a phone
        // book record whose earlier content is unknown.
        if (problem == -2)
            device.undoReadable = false;
        if (problem > 0) {
            device.kept[1].undo.Problem = problem;
            // The form is matched to the action, so the stored problem is the only thing that
            // stands in the way of the undo.
            device.kept[1].undo.Form = action == KV_JOURNAL_BS_WRITE         ? KV_UNDO_BASE_STATION
                                       : action == KV_JOURNAL_TERMINAL_WRITE ? KV_UNDO_TERMINAL
                                                                             : KV_UNDO_PHONEBOOK;
            device.kept[1].detail = "no key here";
        }
        if (problem == 0) {
            device.kept[1].undo.Form = KV_UNDO_PHONEBOOK;
            // With beforeKnown false the empty before means unknown. Were it true, the same row
            // would be a plain undo that deletes ID 5.
            device.kept[1].book = {{5, false, std::nullopt, Li}};
        }
        const UndoPlan plan = planUndo(device, entry(1, action, "X"), {}, bookOf(device));
        QVERIFY(!plan.ok());
        QVERIFY2(plan.refusal.startsWith(QStringLiteral("无法撤销：")), qPrintable(plan.refusal));
        QVERIFY2(plan.refusal.contains(why), qPrintable(plan.refusal));
        QVERIFY(plan.devices.empty() && plan.book.empty());
    }

    // An undo that would put a terminal on a channel no base station is on is asked first, as every
    // run of the engine is: "否" leaves the preview; after "是" its silence is "已发送".
    void anUndoThatStrandsATerminalIsAskedFirst() {
        UndoDevice device;
        // The only station is on channel 70, while undo would move HS1 back to 60, where nothing
        // could reach it.
        const BsCfg station = makeBs(70, 555);
        QVERIFY(device.writeRoster({test::stationRow("BS1", station)}).ok());
        const TerminalCfg after = makeTerminal("HS1", 1001, "A", 70, 555);
        device.keepTerminal(2, makeTerminal("HS1", 1001, "A", 60, 555), after);
        device.onlineTerminals["HS1"] = after;
        const UndoPlan plan =
            planUndo(device, entry(2, KV_JOURNAL_TERMINAL_WRITE, "HS1", "频道: 60 -> 70"), {}, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));

        PromptRecorder prompts;
        // Only one answer is scripted, for the first startUndo. The second start relies on the
        // recorder's behaviour with no answer left, which lets the run go ahead.
        prompts.answers = {ui::PromptAnswer::No};
        PhoneBook book(device);
        EngineOptions o;
        // Keeps the wait for a confirmation short, so the run ends well within the 100 ticks
        // allowed below.
        o.terminalConfirmTicks = 4;
        CUndoDlg dialog(device, book, plan, nullptr, o);
        // After a "No", startUndo returns false with nothing written and the timer idle, and the
        // same dialog can be started again.
        QVERIFY(!dialog.startUndo());
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY2(prompts.texts[0].startsWith(QStringLiteral("所选终端将改到频道 60")),
                 qPrintable(prompts.texts[0]));
        QVERIFY(device.terminalWrites.empty());
        QVERIFY(!dialog.runTimer()->isActive());

        QVERIFY(dialog.startUndo());
        // The terminal disappears after the start and before the first tick, so nothing can
        // confirm the new channel. The run must count it as sent, neither a success nor a failure.
        device.onlineTerminals.clear(); // it took the copy and fell out of reach
        for (int i = 0; i < 100 && dialog.engine().isRunning(); ++i)
            dialog.tick();
        QCOMPARE(dialog.summaryText(), QStringLiteral("0 成功 / 0 失败 / 1 已发送"));
    }
};

QTEST_MAIN(UndoTest)
#include "UndoTest.moc"
