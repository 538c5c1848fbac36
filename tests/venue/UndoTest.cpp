// "撤销此修改" over the recording double: the plan of each entry kind, the preview, and the run.

#include "phonebook/PhoneBook.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"
#include "venue/JournalUndo.h"
#include "venue/ui/CUndoDlg.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <list>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeBs;
using qelvo::test::makeTerminal;
using qelvo::test::PromptRecorder;

namespace {

constexpr uint32_t OldPassword = 987654321;
constexpr uint32_t NewPassword = 123456789;
const QByteArray Zhang = "\xD5\xC5\xC8\xFD"; // 张三 in GBK
const QByteArray Li = "\xC0\xEE\xCB\xC4";    // 李四

/** The double with what the journal kept for each entry's undo. */
struct UndoDevice : FakeKvDevice {
    struct Book {
        int id;
        bool beforeKnown;
        std::optional<QByteArray> before, after;
    };
    struct Kept {
        KvJournalUndo undo{};
        QByteArray detail;
        std::vector<Book> book;
    };
    std::map<long long, Kept> kept;
    bool undoReadable = true;

    void keepTerminal(long long id, const TerminalCfg& before, const TerminalCfg& after) {
        Kept& k = kept[id];
        k.undo.Form = KV_UNDO_TERMINAL;
        k.undo.TerminalBefore = before;
        k.undo.TerminalAfter = after;
    }
    int journalGetUndo(long long entryId, KvJournalUndoVisitor visit, void* context) override {
        if (!undoReadable)
            return 1;
        KvJournalUndo undo{};
        std::vector<KvJournalBookChange> changes;
        const auto it = kept.find(entryId);
        if (it == kept.end()) {
            undo.Problem = KV_UNDO_NOT_RECORDED;
        } else {
            undo = it->second.undo;
            undo.Detail = it->second.detail.constData();
            for (const Book& b : it->second.book)
                changes.push_back({b.id, b.beforeKnown, b.before ? b.before->constData() : nullptr, 1,
                                   b.after ? b.after->constData() : nullptr});
            undo.BookChanges = changes.data();
            undo.BookChangeCount = static_cast<int>(changes.size());
        }
        undo.EntryId = entryId;
        if (!undo.Detail)
            undo.Detail = "";
        visit(&undo, context);
        return 0;
    }
};

JournalRef entry(qint64 id, int action, const QByteArray& serial = {}, const QString& changes = {}) {
    return {id, QStringLiteral("2026-12-21 12:00:00"), action, serial, 0, changes, QString()};
}

BookNow bookOf(const FakeKvDevice& device) {
    BookNow now;
    now.entries = device.phoneBook;
    return now;
}

QString everyText(const QAbstractItemModel& model) {
    QString all;
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            all += model.index(row, column).data().toString() + u'|';
    return all;
}

} // namespace

class UndoTest : public QObject {
    Q_OBJECT

private slots:
    // Only the fields the entry changed go back; a later change to another field stays, and the
    // password travels in the record alone.
    void aTerminalWritePutsBackTheFieldsItChangedOverWhatTheDeviceHoldsNow() {
        UndoDevice device;
        TerminalCfg before = makeTerminal("HS1", 1001, "A", 60, OldPassword);
        TerminalCfg after = makeTerminal("HS1", 1001, "A", 70, NewPassword);
        device.keepTerminal(2, before, after);
        TerminalCfg now = after;
        now.RoamMode = 1; // changed later, elsewhere
        device.onlineTerminals["HS1"] = now;

        const UndoPlan plan = planUndo(
            device, entry(2, KV_JOURNAL_TERMINAL_WRITE, "HS1", "频道: 60 -> 70\n通讯密码: 已修改"), {}, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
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
        QVERIFY(!item.rows[0].changedSince);
        QVERIFY(item.rows[1].password);

        PhoneBook book(device);
        CUndoDlg dialog(device, book, plan);
        const QString shown = everyText(dialog.preview());
        QVERIFY2(shown.contains(QStringLiteral("通讯密码|已修改")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("设备的其他设置此后有改动，予以保留")), qPrintable(shown));
        QCOMPARE(dialog.preview().devicesChangedSince(), 1);
        for (uint32_t secret : {OldPassword, NewPassword})
            QVERIFY2(!shown.contains(QString::number(secret)), qPrintable(shown));

        QVERIFY(dialog.startUndo());
        for (int i = 0; i < 5 && dialog.engine().isRunning(); ++i)
            dialog.tick();
        QVERIFY(!device.terminalWrites.empty());
        const TerminalCfg& sent = device.terminalWrites.front();
        QCOMPARE(sent.Channel, uint8_t{60});
        QCOMPARE(sent.CommPassword, OldPassword);
        QCOMPARE(sent.RoamMode, uint8_t{1});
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
        QTest::newRow("as the entry left it") << 70 << false << "70 -> 60"
                                              << "";
        QTest::newRow("changed since") << 80 << true << "80 -> 60"
                                       << "此后已被改动，撤销将覆盖";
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
        QVERIFY(plan.devices[0].currentKnown);
        QCOMPARE(plan.devices[0].rows.size(), size_t{2}); // 频道, 区域密码
    }

    // Each ID gets its exact bytes back, or loses the entry it did not have; one action of the book.
    void aPhoneBookChangeRestoresEveryIdAsOneUndoAction() {
        UndoDevice device;
        device.kept[5].undo.Form = KV_UNDO_PHONEBOOK;
        device.kept[5].book = {{5, true, Zhang, Li},
                               {6, true, std::nullopt, QByteArray("Ada")},
                               {7, true, QByteArray("Bo"), QByteArray("Bo")}};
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
        device.journalCalls.clear();
        QVERIFY(dialog.startUndo());
        QCOMPARE(device.phoneBook, (std::map<int, QByteArray>{{5, Zhang}, {9, "Keep"}}));
        QCOMPARE(device.journalCalls.first(),
                 QStringLiteral("journalBeginAction %1").arg(KV_JOURNAL_PHONEBOOK_UNDO));
        QCOMPARE(prompts.texts.size(), 1);
    }

    // A batch undoes each device's own write of that run; a device it sent nothing is left out.
    void aBatchUndoesTheWriteOfEachOfItsDevices() {
        UndoDevice device;
        for (const char* serial : {"HS1", "HS2", "HS3"}) {
            device.onlineTerminals[serial] = makeTerminal(serial, 1001, "A", 77, 555);
        }
        device.keepTerminal(9, makeTerminal("HS1", 1001, "A", 60, 555),
                            makeTerminal("HS1", 1001, "A", 77, 555));
        device.keepTerminal(8, makeTerminal("HS2", 1002, "A", 61, 555),
                            makeTerminal("HS2", 1002, "A", 77, 555));
        device.keepTerminal(6, makeTerminal("HS3", 1003, "A", 62, 555),
                            makeTerminal("HS3", 1003, "A", 77, 555));
        const std::vector<JournalRef> journal = {
            entry(10, KV_JOURNAL_BATCH, {}, "频道 -> 77\nHS1: 成功\nHS2: 失败（未响应）\nHS3: 已取消"),
            entry(9, KV_JOURNAL_TERMINAL_WRITE, "HS1"),
            entry(8, KV_JOURNAL_TERMINAL_WRITE, "HS2"),
            entry(7, KV_JOURNAL_BATCH, {}, "频道 -> 77\nHS3: 成功"),
            entry(6, KV_JOURNAL_TERMINAL_WRITE, "HS3"),
        };
        const UndoPlan plan = planUndo(device, journal[0], journal, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        QCOMPARE(plan.devices.size(), size_t{2});
        QCOMPARE(plan.devices[0].target.terminal.Channel, uint8_t{60});
        QCOMPARE(plan.devices[1].target.terminal.Channel, uint8_t{61});
        QCOMPARE(plan.notes.size(), 1);
        QVERIFY(plan.notes[0].startsWith("HS3"));
        QCOMPARE(batchSerials(journal[3].changes), (std::vector<QByteArray>{"HS3"}));
    }

    // A write journalled while the undo key could not be had kept its records without passwords:
    // the other fields are undone, the device keeps its own passwords, and the preview says which.
    void anEntryKeptWithoutItsPasswordsUndoesTheRestAndSaysSo_data() {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<bool>("heard");
        QTest::addColumn<QString>("said"); // the note, or the refusal when the plan is refused
        QTest::newRow("channel only")
            << "频道: 60 -> 70" << true << "HS1：此记录写入时密码未为撤销保存：密码保持现值";
        QTest::newRow("password changed too") << "频道: 60 -> 70\n通讯密码: 已修改" << true
                                              << "HS1：此记录写入时密码未为撤销保存：它改过的密码无法恢复";
        QTest::newRow("device not heard")
            << "频道: 60 -> 70" << false << "无法撤销：此记录写入时密码未为撤销保存";
        QTest::newRow("password only") << "通讯密码: 已修改" << true << "无法撤销：此记录只改了密码";
    }
    void anEntryKeptWithoutItsPasswordsUndoesTheRestAndSaysSo() {
        QFETCH(QString, changes);
        QFETCH(bool, heard);
        QFETCH(QString, said);
        UndoDevice device;
        const bool channelChanged = changes.contains(QStringLiteral("频道"));
        device.keepTerminal(2, makeTerminal("HS1", 1001, "A", 60, 0),
                            makeTerminal("HS1", 1001, "A", channelChanged ? 70 : 60, 0));
        device.kept[2].undo.Problem = KV_UNDO_PASSWORDS_NOT_KEPT;
        if (heard)
            device.onlineTerminals["HS1"] = makeTerminal("HS1", 1001, "A", 70, NewPassword);
        const UndoPlan plan = planUndo(device, entry(2, KV_JOURNAL_TERMINAL_WRITE, "HS1", changes), {}, {});
        if (said.startsWith(QStringLiteral("无法撤销"))) {
            QVERIFY(!plan.ok());
            QVERIFY2(plan.refusal.startsWith(said), qPrintable(plan.refusal));
            QVERIFY(plan.devices.empty());
            QVERIFY2(plan.notes.isEmpty(), qPrintable(plan.notes.join(u'\n')));
            return;
        }
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));
        QCOMPARE(plan.devices.size(), size_t{1});
        const DeviceUndoItem& item = plan.devices[0];
        QCOMPARE(item.target.terminal.Channel, uint8_t{60});
        QCOMPARE(item.target.terminal.CommPassword, NewPassword); // never the 0 of the kept record
        QCOMPARE(item.rows.size(), size_t{1});
        QVERIFY(!item.changedSince);
        QCOMPARE(plan.notes.size(), 1);
        QVERIFY2(plan.notes[0].startsWith(said), qPrintable(plan.notes[0]));

        PhoneBook book(device);
        CUndoDlg dialog(device, book, plan);
        auto* notes = dialog.findChild<QLabel*>(QStringLiteral("notesLabel"));
        QVERIFY(notes);
        QVERIFY2(notes->text().contains(said), qPrintable(notes->text()));
    }

    void whatCannotBeUndoneSaysWhy_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("problem"); // -1: nothing kept; -2: the journal unreadable
        QTest::addColumn<QString>("why");
        QTest::newRow("download") << int(KV_JOURNAL_DOWNLOAD) << 0 << "此类记录不改动设置或通讯录";
        QTest::newRow("older journal") << int(KV_JOURNAL_TERMINAL_WRITE) << -1 << "未保存撤销所需的原值";
        QTest::newRow("before unknown")
            << int(KV_JOURNAL_TERMINAL_WRITE) << int(KV_UNDO_BEFORE_UNKNOWN) << "写入前设备的设置未知";
        QTest::newRow("sealed, no key")
            << int(KV_JOURNAL_BS_WRITE) << int(KV_UNDO_SEAL_UNAVAILABLE) << "密码无法解封（no key here）";
        QTest::newRow("journal unreadable") << int(KV_JOURNAL_PHONEBOOK_EDIT) << -2 << "操作记录无法读取";
        QTest::newRow("book before unknown")
            << int(KV_JOURNAL_PHONEBOOK_EDIT) << 0 << "ID 5 修改前的内容未知";
    }
    void whatCannotBeUndoneSaysWhy() {
        QFETCH(int, action);
        QFETCH(int, problem);
        QFETCH(QString, why);
        UndoDevice device;
        if (problem == -2)
            device.undoReadable = false;
        if (problem > 0) {
            device.kept[1].undo.Problem = problem;
            device.kept[1].detail = "no key here";
        }
        if (problem == 0) {
            device.kept[1].undo.Form = KV_UNDO_PHONEBOOK;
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
        const BsCfg station = makeBs(70, 555);
        const KvRosterDevice bs{KV_ROSTER_BASE_STATION, "BS1", 0, "", &station, sizeof station, 1, 2};
        QCOMPARE(device.rosterWrite(&bs, 1), 0);
        const TerminalCfg after = makeTerminal("HS1", 1001, "A", 70, 555);
        device.keepTerminal(2, makeTerminal("HS1", 1001, "A", 60, 555), after);
        device.onlineTerminals["HS1"] = after;
        const UndoPlan plan =
            planUndo(device, entry(2, KV_JOURNAL_TERMINAL_WRITE, "HS1", "频道: 60 -> 70"), {}, {});
        QVERIFY2(plan.ok(), qPrintable(plan.refusal));

        PromptRecorder prompts;
        prompts.answers = {ui::PromptAnswer::No};
        PhoneBook book(device);
        EngineOptions o;
        o.terminalConfirmTicks = 4;
        CUndoDlg dialog(device, book, plan, nullptr, o);
        QVERIFY(!dialog.startUndo());
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY2(prompts.texts[0].startsWith(QStringLiteral("所选终端将改到频道 60")),
                 qPrintable(prompts.texts[0]));
        QVERIFY(device.terminalWrites.empty());
        QVERIFY(!dialog.runTimer()->isActive());

        QVERIFY(dialog.startUndo());
        device.onlineTerminals.clear(); // it took the copy and fell out of reach
        for (int i = 0; i < 100 && dialog.engine().isRunning(); ++i)
            dialog.tick();
        QCOMPARE(dialog.summaryText(), QStringLiteral("0 成功 / 0 失败 / 1 已发送"));
    }
};

QTEST_MAIN(UndoTest)
#include "UndoTest.moc"
