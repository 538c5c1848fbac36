// The list models behind the report lists keep Qt's rules for a model through every change they
// make: QAbstractItemModelTester checks each signal against the rows before and after it.

#include "app/JournalModel.h"
#include "basestation/BsListModel.h"
#include "phonebook/TextListModel.h"
#include "tests/support/FakeKvDevice.h"

#include <QAbstractItemModelTester>
#include <QTest>

using qelvo::test::FakeKvDevice;

namespace {

// Takes three list models through appends, removals, replacements, filters and reloads while a
// QAbstractItemModelTester watches. The tester is attached right after the model is built and
// before its first change, because it can judge only the signals sent after it connects. It turns
// a broken rule into a QtTest failure, and the QCOMPAREs between the steps check the rows
// themselves, which the tester knows nothing about.
constexpr auto Reporting = QAbstractItemModelTester::FailureReportingMode::QtTest;

BsListModel::Row bsRow(const char* serial) {
    return {"60", "123456", "10.0.0.1", QString::fromLatin1(serial), QByteArray(serial)};
}

} // namespace

class ModelRulesTest : public QObject {
    Q_OBJECT

private slots:
    void baseStationRowsAppendedRemovedAndCleared() {
        BsListModel model;
        QAbstractItemModelTester tester(&model, Reporting);
        for (const char* serial : {"BS-1", "BS-2", "BS-3", "BS-4"})
            model.append(bsRow(serial));
        model.removeAt(1);
        model.removeAt(-1); // outside the table: nothing happens
        // rowCount() is 3 here, one past the last row, so both ends of the range are tried.
        model.removeAt(model.rowCount());
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.cell(1, BsListModel::SerialColumn), QStringLiteral("BS-3"));
        model.removeAt(model.rowCount() - 1);
        model.clear();
        // The second clear meets an empty table, where announcing the removal of rows 0 to -1
        // would break Qt's rules.
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        model.append(bsRow("BS-5"));
        QCOMPARE(model.findSerial("BS-5"), 0);
    }

    void textRowsReplacedGrownShrunkAndCleared() {
        qelvo::TextListModel model({"ID", "用户名"});
        QAbstractItemModelTester tester(&model, Reporting);
        model.setRows({{"1", "A"}, {"2", "B"}}, {"A", "B"});
        // Grows from two rows to three and leaves out the bytes, so the "A" kept for row 0 has to
        // go.
        model.setRows({{"3", "C"}, {"4", "D"}, {"5", "E"}});
        QCOMPARE(model.rowBytes(0), QByteArray());
        model.setRows({{"6", "F"}});
        QCOMPARE(model.text(0, 1), QStringLiteral("F"));
        model.clear();
        model.clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void journalRowsLoadedFilteredAndReloaded() {
        FakeKvDevice device;
        device.journal = {
            {3, "2026-12-21 12:02:00", KV_JOURNAL_DOWNLOAD, "", 0, "通讯录: 2 条", "1 成功 / 1 失败"},
            {2, "2026-12-21 12:01:00", KV_JOURNAL_TERMINAL_WRITE, "HS-1", 1001, "频道: 60 -> 70",
             "设置失败。"},
            {1, "2026-12-21 12:00:00", KV_JOURNAL_PHONEBOOK_EDIT, "", 5, "ID 5: 张三 -> 李四", "已保存"},
        };
        JournalModel model;
        QAbstractItemModelTester tester(&model, Reporting);
        QVERIFY(model.load(device));
        QCOMPARE(model.rowCount(), 3);
        // Lower case on purpose: it must still find the serial "HS-1".
        model.setFilter(QStringLiteral("hs-1"));
        QCOMPARE(model.rowCount(), 1);
        model.setFilter(QStringLiteral("nothing matches this"));
        QCOMPARE(model.rowCount(), 0);
        model.setFilter({});
        QCOMPARE(model.rowCount(), 3);
        device.journal.pop_back();
        // "12:0" is part of every entry's time, so both entries left after pop_back pass the
        // filter.
        model.setFilter(QStringLiteral("12:0"));
        QVERIFY(model.load(device)); // reloaded under a filter
        QCOMPARE(model.rowCount(), 2);
        device.journal.clear();
        QVERIFY(model.load(device));
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_MAIN(ModelRulesTest)
#include "ModelRulesTest.moc"
