// "服务安排": the plan model (assign, move, unserved tables, CSV both ways), the plans kept in a
// scratch phone-book database, and the window handing a plan to "批量设置"'s preview and run.

#include "device/Csv.h"
#include "device/api/KvServicePlans.h"
#include "device/ports/LibraryPorts.h"
#include "tests/support/FakeKvDevice.h"
#include "tests/support/PromptRecorder.h"
#include "ui/FileChooser.h"
#include "venue/ServedTables.h"
#include "venue/ServicePlanStore.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/CServicePlanDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::FakeKvDevice;
using qelvo::test::makeTerminal;
using qelvo::test::PromptRecorder;

namespace {

// Handset n gets serial "HSn", ID 1000 + n and user name "An", so handset(2) is HS2, ID 1002, A2,
// which the expected texts below rely on. The lists are copied from the front with no length
// check, so a caller must not pass more tables than the record's arrays hold.
SelectedDevice handset(int n, std::vector<uint16_t> priority = {}, std::vector<uint16_t> secondary = {}) {
    SelectedDevice d;
    d.kind = DeviceKind::Handset;
    d.serial = "HS" + QByteArray::number(n);
    d.terminal = makeTerminal(d.serial, 1000 + static_cast<uint32_t>(n), "A" + QByteArray::number(n));
    std::copy(priority.begin(), priority.end(), d.terminal.PriorityTables);
    std::copy(secondary.begin(), secondary.end(), d.terminal.SecondaryTables);
    return d;
}

// Starts from an all-zero list and fills the front, since zero is an unused slot. Comparisons with
// a planned list therefore cover the whole array: order counts, and a stray table left behind the
// expected ones fails the test.
ServedList list(std::vector<uint16_t> entries) {
    ServedList l{};
    std::copy(entries.begin(), entries.end(), l.begin());
    return l;
}

// Both ends are included: range(100, 118) gives 19 tables.
std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int t = from; t <= to; ++t)
        out.push_back(t);
    return out;
}

/** Tables 1..6; handset 1 serves 1,2 (and 5 second), handset 2 serves 3, handset 3 nothing. */
ServicePlan smallVenue() {
    // Tables 4 and 6 are left without a handset, and the tests count on that. Indexes into the
    // plan start at zero, so index 0 is ID 1001 and index 2 is ID 1003, the handset that starts
    // empty.
    return ServicePlan({handset(1, {1, 2}, {5}), handset(2, {3}), handset(3)}, range(1, 6));
}

/** The recording double with the service library's plans on the test's database. */
class PlanDevice : public FakeKvDevice {
public:
    // Just the four plan calls go to the real library. Terminal writes and journal calls stay with
    // the recording base class, where the window tests read them back.
    ports::LibraryPorts library;

    ports::Status savePlan(const QString& name, const std::vector<ports::PlanHandset>& handsets) override {
        return library.savePlan(name, handsets);
    }
    ports::Result<std::vector<ports::PlanName>> listPlans() override { return library.listPlans(); }
    ports::Result<std::vector<ports::PlanHandset>> loadPlan(const QString& name) override {
        return library.loadPlan(name);
    }
    ports::Status deletePlan(const QString& name) override { return library.deletePlan(name); }
};

// Goes through UTF-8 bytes as a file's contents would. A decoding failure such as an unclosed
// quote travels inside the result, and readCsv is what reports it.
csv::ReadResult csvText(const QString& text) {
    return csv::decode(text.toUtf8());
}

} // namespace

// Lets a test data column hold a list of table numbers, as unservedTables does for its expected
// result.
Q_DECLARE_METATYPE(std::vector<int>)

class ServicePlanTest : public QObject {
    Q_OBJECT

private:
    // Shared by the whole run, so a stored plan outlives the test function that saved it. The
    // storage test expects exactly one plan in the list and therefore has to stay ahead of
    // planNames, which saves several and deletes none.
    QTemporaryDir m_dir;

private slots:
    // Runs before every other test function, so the environment already points into the scratch
    // directory when the first device or dialog is made.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        qputenv("KVSERVICE_DB", QFile::encodeName(m_dir.filePath("phonebook.sqlite")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    }

    void listCellsFollowTheDialogsRules_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("written"); // the cell as a file holds it afterwards
        QTest::newRow("listed") << "5, 9 12" << true << "5 9 12";
        QTest::newRow("marker word") << "全部服务 7 8" << true << "全部服务 7 8";
        // 4095 is the marker's numeric form. It is written back as the word and placed first,
        // wherever it stood in the cell: "7 4095" becomes "全部服务 7".
        QTest::newRow("marker as the number") << "7 4095" << true << "全部服务 7";
        // The form with a plus sign and commas is accepted as input, but the file form uses spaces
        // alone.
        QTest::newRow("shown form") << "全部服务 + 5, 9" << true << "全部服务 5 9";
        QTest::newRow("empty") << "" << true << "";
        QTest::newRow("none word") << "无" << true << "";
        // 999 is the highest table a cell may name; the next two rows step just outside the range
        // at either end.
        QTest::newRow("999") << "999" << true << "999";
        QTest::newRow("1000") << "1000" << false << "";
        QTest::newRow("0") << "0" << false << "";
        QTest::newRow("text") << "5 abc" << false << "";
        QTest::newRow("twenty") << "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20" << true
                                << "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20";
        // A list has twenty slots, so one table more refuses the whole cell instead of cutting it
        // short.
        QTest::newRow("twenty-one") << "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21" << false << "";
        // The marker takes a slot of its own: twenty tables plus the marker would need 21.
        QTest::newRow("twenty beside the marker")
            << "全部服务 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20" << false << "";
    }
    void listCellsFollowTheDialogsRules() {
        QFETCH(QString, cell);
        QFETCH(bool, accepted);
        QFETCH(QString, written);
        QString error;
        // Parsing and writing are checked as a pair: what is compared is the normalised text that
        // listCell makes of the parsed list, not the cell as typed.
        const std::optional<ServedList> parsed = parseListCell(cell, PlanList::Priority, &error);
        QCOMPARE(parsed.has_value(), accepted);
        if (accepted)
            QCOMPARE(listCell(*parsed), written);
        else
            QVERIFY(error.startsWith(QStringLiteral("优先服务桌台列表最多")));
    }

    void assignAddsNewTablesAndRefusesWhatDoesNotFit() {
        ServicePlan plan = smallVenue();
        // Edits return an empty string on success and the reason otherwise. The repeated 4 in the
        // request is dropped, leaving {4, 6}.
        QCOMPARE(plan.assign(2, PlanList::Priority, {4, 6, 4}), QString());
        QCOMPARE(plan.planned(2, PlanList::Priority), list({4, 6}));
        QCOMPARE(plan.assign(0, PlanList::Priority, {2, 6}), QString()); // 2 already there
        QCOMPARE(plan.planned(0, PlanList::Priority), list({1, 2, 6}));
        // Beside the marker a list holds 19 tables: the 20th is refused and nothing changes.
        QVERIFY(plan.setList(1, PlanList::Secondary, list({4095})).isEmpty());
        // Nineteen tables beside the marker set above fill all twenty slots exactly.
        std::vector<int> many = range(100, 118);
        QCOMPARE(plan.assign(1, PlanList::Secondary, many), QString());
        const ServedList before = plan.planned(1, PlanList::Secondary);
        // The marker was in the list first, yet ends up in the last slot: added tables go in ahead
        // of it.
        QCOMPARE(before[19], uint16_t{SERVE_ALL_TABLES});
        // The refusal names the handset by ID and user name, so the operator can tell which list
        // is full.
        const QString why = plan.assign(1, PlanList::Secondary, {200});
        QVERIFY(why.contains(QStringLiteral("1002 A2")));
        QCOMPARE(plan.planned(1, PlanList::Secondary), before);
        // An index of -1 names no handset; it is answered with a reason like other refusals.
        QVERIFY(!plan.assign(-1, PlanList::Priority, {1}).isEmpty());
    }

    void moveHandsOverBothListsAndTheMarker() {
        ServicePlan plan = smallVenue();
        // Gives the source a table and the marker in its second list, so the move has to merge
        // both lists and keep the marker last: {5} and {8, 4095} become {5, 8, 4095}.
        QVERIFY(plan.setList(1, PlanList::Secondary, list({8, 4095})).isEmpty());
        QCOMPARE(plan.move(1, 0), QString());
        QCOMPARE(plan.planned(0, PlanList::Priority), list({1, 2, 3}));
        QCOMPARE(plan.planned(0, PlanList::Secondary), list({5, 8, 4095}));
        // The source is left empty in both lists, so no table is served twice after the move.
        QCOMPARE(plan.planned(1, PlanList::Priority), ServedList{});
        QCOMPARE(plan.planned(1, PlanList::Secondary), ServedList{});
        // Source and target must differ; a handset moved onto itself is refused with a reason.
        QVERIFY(!plan.move(0, 0).isEmpty());

        // A move that would overflow the target changes neither handset.
        QVERIFY(plan.setList(2, PlanList::Priority,
                             list({100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
                                   115, 116, 117, 118}))
                    .isEmpty());
        // The source now holds {1, 2, 3} and the target 19 tables, so the merged list would need
        // 22 slots. The copy is kept to show that the refused move did not empty the source.
        const ServedList source = plan.planned(0, PlanList::Priority);
        QVERIFY(plan.move(0, 2).contains(QStringLiteral("1003 A3")));
        QCOMPARE(plan.planned(0, PlanList::Priority), source);
        // Slot 18 is the last one the target had filled, so its list kept its end as well.
        QCOMPARE(plan.planned(2, PlanList::Priority)[18], uint16_t{118});
    }

    void unservedTables_data() {
        // Selects which change the test body makes to the small venue before asking for unserved
        // tables; 0 makes none.
        QTest::addColumn<int>("edit");
        QTest::addColumn<std::vector<int>>("unserved");
        QTest::newRow("as the records hold them") << 0 << std::vector<int>{4, 6};
        QTest::newRow("a second list serves too") << 1 << std::vector<int>{6};
        // One marker in one handset's second list is enough to cover all tables, including 4 and
        // 6.
        QTest::newRow("全部服务 serves every table") << 2 << std::vector<int>{};
        QTest::newRow("a table named only in a plan is shown") << 3 << std::vector<int>{4, 6};
        // Handset 1003 takes over 1, 2 and 5 from 1001, so the set of served tables stays the
        // same.
        QTest::newRow("a handset's tables moved away stay served") << 4 << std::vector<int>{4, 6};
    }
    void unservedTables() {
        QFETCH(int, edit);
        QFETCH(std::vector<int>, unserved);
        ServicePlan plan = smallVenue();
        if (edit == 1)
            QVERIFY(plan.assign(2, PlanList::Secondary, {4}).isEmpty());
        if (edit == 2)
            QVERIFY(plan.setList(2, PlanList::Secondary, list({4095})).isEmpty());
        if (edit == 3) {
            QVERIFY(plan.assign(2, PlanList::Priority, {50}).isEmpty());
            // Table 50 is not among the venue's 1 to 6. Naming it in a list adds it to the plan's
            // tables, after the others.
            QCOMPARE(plan.tables().back(), 50);
        }
        if (edit == 4)
            QVERIFY(plan.move(0, 2).isEmpty());
        QCOMPARE(plan.unservedTables(), unserved);
        // The model shows the plan as of its last refresh(), so that call has to come after the
        // edits and before rows are read.
        PlanTableModel model(plan);
        model.refresh();
        for (int row = 0; row < model.rowCount(); ++row) {
            // Each row is checked both ways: an unserved table must be marked, and a served one
            // must not be. The text "无人服务" in the priority column has to agree with the flag.
            const bool marked = std::count(unserved.begin(), unserved.end(), model.tableAt(row)) > 0;
            QCOMPARE(model.unservedAt(row), marked);
            QCOMPARE(model.index(row, PlanTableModel::PriorityColumn).data().toString() == "无人服务",
                     marked);
        }
    }

    // Tables by number and their desktop unit's name, the handsets serving them by ID and user name.
    void tableModelNamesTheTablesAndTheServingHandsets() {
        ServicePlan plan = smallVenue();
        // The marker puts handset 1003 in the second column of every table without naming any of
        // them.
        QVERIFY(plan.setList(2, PlanList::Secondary, list({4095})).isEmpty());
        // Table 2 has an empty name and must show as the bare number, with no space behind it.
        plan.setTableNames({{1, QStringLiteral("1号桌")}, {2, QString()}});
        PlanTableModel model(plan);
        model.refresh();
        QCOMPARE(model.tableAt(0), 1);
        QCOMPARE(model.index(0, PlanTableModel::TableColumn).data().toString(), QStringLiteral("1 1号桌"));
        QCOMPARE(model.index(1, PlanTableModel::TableColumn).data().toString(), QStringLiteral("2"));
        QCOMPARE(model.index(0, PlanTableModel::PriorityColumn).data().toString(), QStringLiteral("1001 A1"));
        // Row 4 is table 5. Handset 1003 serves it through the marker and 1001 through its own
        // second list, so both appear in the cell.
        QCOMPARE(model.index(4, PlanTableModel::SecondaryColumn).data().toString(),
                 QStringLiteral("1003 A3, 1001 A1"));
    }

    void changedHandsetsCarryOnlyTheirOwnChangedLists() {
        ServicePlan plan = smallVenue();
        DeviceChanges changes;
        // A plan fresh from the records has nothing to write, so the selection comes back empty.
        QVERIFY(plan.changedHandsets(changes).empty());
        // Handset 1003 is edited before 1001, yet the selection below starts with HS1: it follows
        // the order of the plan, not of the edits.
        QVERIFY(plan.assign(2, PlanList::Priority, {4}).isEmpty());
        QVERIFY(plan.assign(0, PlanList::Secondary, {6}).isEmpty());
        const std::vector<SelectedDevice> selection = plan.changedHandsets(changes);
        QCOMPARE(selection.size(), size_t{2});
        QCOMPARE(selection[0].serial, QByteArray("HS1"));
        // The changes run parallel to the selection, changes[i] belonging to selection[i]. HS2 is
        // unchanged and takes no place, so index 1 is HS3.
        QCOMPARE(changes[0].size(), size_t{1});
        QCOMPARE(changes[0][0].field, BulkField::SecondaryTables);
        QCOMPARE(changes[1][0].field, BulkField::PriorityTables);
        const std::vector<WriteTarget> targets = targetsFor(selection, changes);
        // HS1's second list was {5} and becomes {5, 6}, so the new table lands in slot 1.
        QCOMPARE(targets[0].terminal.SecondaryTables[1], uint16_t{6});
        QCOMPARE(targets[0].terminal.PriorityTables[1], uint16_t{2}); // kept as last read
        QCOMPARE(targets[1].terminal.PriorityTables[0], uint16_t{4});
    }

    void csvRoundTrip() {
        ServicePlan plan = smallVenue();
        QVERIFY(plan.setList(1, PlanList::Secondary, list({7, 4095})).isEmpty());
        const QList<QStringList> rows = plan.csvRows();
        QCOMPARE(rows[0], planCsvHeader());
        // Row 0 is the header, so handset index 1 is in row 2. The marker is written as its word,
        // ahead of table 7, although the list keeps it behind.
        QCOMPARE(rows[2], (QStringList{"1002", "A2", "HS2", "3", "全部服务 7"}));

        ServicePlan other = smallVenue();
        // Makes the receiving plan differ from the exported one, so the comparison at the end can
        // pass only if the import really filled the lists.
        QVERIFY(other.setList(0, PlanList::Priority, ServedList{}).isEmpty());
        QString error;
        int line = -1;
        // readCsv only turns rows into entries and checks them; the plan changes when takeEntries
        // is given the result.
        const auto entries = other.readCsv(csv::decode(csv::encode(rows)), &line, &error);
        QVERIFY2(entries, qPrintable(error));
        QCOMPARE(other.takeEntries(*entries, nullptr), QString());
        for (int i = 0; i < plan.handsetCount(); ++i)
            for (PlanList l : {PlanList::Priority, PlanList::Secondary})
                QCOMPARE(other.planned(i, l), plan.planned(i, l));
    }

    void csvReadsBackTheSerialsItWroteSpacesAndAll() {
        // Two serials differ only by a space at the end; a third starts with one.
        std::vector<SelectedDevice> handsets{handset(1), handset(2), handset(3)};
        // These must survive the file byte for byte: trimmed on the way, all but the first would
        // read as the same serial.
        const QByteArray serials[] = {" HS1", "HS2 ", "HS2"};
        for (size_t i = 0; i < handsets.size(); ++i) {
            handsets[i].serial = serials[i];
            handsets[i].terminal = makeTerminal(serials[i], 1001 + static_cast<uint32_t>(i), "A");
        }
        ServicePlan plan(handsets, range(1, 6));
        // Handset i gets table i + 1, a different list each, so entries swapped between two nearly
        // equal serials would show.
        for (int i = 0; i < plan.handsetCount(); ++i)
            QVERIFY(plan.setList(i, PlanList::Priority, list({static_cast<uint16_t>(i + 1)})).isEmpty());

        ServicePlan other(handsets, range(1, 6));
        QString error;
        const auto entries = other.readCsv(csv::decode(csv::encode(plan.csvRows())), nullptr, &error);
        QVERIFY2(entries, qPrintable(error));
        QCOMPARE(other.takeEntries(*entries, nullptr), QString());
        for (int i = 0; i < plan.handsetCount(); ++i)
            QCOMPARE(other.planned(i, PlanList::Priority), plan.planned(i, PlanList::Priority));
    }

    void aHandEditedSerialCellIsReadWhereItCanMeanOnlyOneHandset_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("handset"); // -1: refused
        // No serial here is " HS1 " as written, so the spaces are dropped and HS1 is the one
        // match.
        QTest::newRow("spaces around a serial that has none") << "1001,, HS1 ,4," << 0;
        QTest::newRow("spaces around the ID") << " 1001 ,,HS1,4," << 0;
        // A cell of nothing but spaces counts as empty, which leaves the ID to name the handset.
        QTest::newRow("only spaces: named by ID") << "1002,,  ,4," << 1;
        // An exact match comes before any trimming: " HS3" is the serial of index 3, even though
        // "HS3 " would fit as well once trimmed.
        QTest::newRow("a serial's own space") << "1004,, HS3,4," << 3;
        // "HS3" followed by two spaces equals no serial exactly, and trimmed it fits both index 2
        // and index 3. The row is refused even though its ID would settle the matter.
        QTest::newRow("two serials fit without the spaces") << "1003,,HS3  ,4," << -1;
    }
    void aHandEditedSerialCellIsReadWhereItCanMeanOnlyOneHandset() {
        QFETCH(QString, row);
        QFETCH(int, handset);
        // The leading :: is needed because the fetched variable named handset hides the function.
        std::vector<SelectedDevice> handsets{::handset(1), ::handset(2), ::handset(3), ::handset(4)};
        handsets[2].serial = "HS3 ";
        handsets[3].serial = " HS3";
        ServicePlan plan(handsets, range(1, 6));
        QString error;
        // The text has no header row; a file may start straight with a handset.
        const auto entries = plan.readCsv(csvText(row + "\r\n"), nullptr, &error);
        QCOMPARE(bool(entries), handset >= 0);
        if (!entries) {
            QVERIFY2(error.contains(QStringLiteral("没有硬件序列号为")), qPrintable(error));
            return;
        }
        QCOMPARE(plan.takeEntries(*entries, nullptr), QString());
        QCOMPARE(plan.planned(handset, PlanList::Priority), list({4}));
    }

    void csvNamesAHandsetBySerialOrByIdAndLeavesTheOthers() {
        ServicePlan plan = smallVenue();
        QString error;
        const auto entries =
            plan.readCsv(csvText("1003,,,6,\r\n1001,whatever,HS1,,4 5\r\n"), nullptr, &error);
        QVERIFY2(entries, qPrintable(error));
        QCOMPARE(plan.takeEntries(*entries, nullptr), QString());
        // Named by ID alone, since the row's serial cell is empty.
        QCOMPARE(plan.planned(2, PlanList::Priority), list({6}));
        // An empty list cell clears the list, here {1, 2}; it does not mean "leave as it is". The
        // user name "whatever" matches no handset and is not held against the row.
        QCOMPARE(plan.planned(0, PlanList::Priority), ServedList{});
        QCOMPARE(plan.planned(0, PlanList::Secondary), list({4, 5}));
        QCOMPARE(plan.planned(1, PlanList::Priority), list({3})); // not in the file
    }

    void badCsvRowsAreRefusedWithTheirLine_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("why");
        const QString header = "ID,用户名,硬件序列号,优先服务桌台列表,次优服务桌台列表\r\n";
        QTest::newRow("too few columns") << header + "1001,A1,HS1,1\r\n" << 2 << "应有 5 列";
        QTest::newRow("too many columns") << header + "1001,A1,HS1,1,2,x\r\n" << 2 << "应有 5 列";
        QTest::newRow("ID not a number") << "1001,A1,HS1,1,\r\nabc,A2,HS2,3,\r\n"
                                         << 2 << "ID 须为 1000 到 3000";
        QTest::newRow("ID of a desktop") << header + "5,,,1,\r\n" << 2 << "ID 须为 1000 到 3000";
        QTest::newRow("ID 999") << header + "999,,,1,\r\n" << 2 << "ID 须为 1000 到 3000";
        QTest::newRow("ID 3001") << header + "3001,,,1,\r\n" << 2 << "ID 须为 1000 到 3000";
        // The ends of the range are handsets' IDs: refused only because no handset here has them.
        QTest::newRow("ID 1000") << header + "1000,,,1,\r\n" << 2 << "没有 ID 为 1000";
        QTest::newRow("ID 3000") << header + "3000,,,1,\r\n" << 2 << "没有 ID 为 3000";
        QTest::newRow("unknown ID") << header + "1009,,,1,\r\n" << 2 << "没有 ID 为 1009";
        QTest::newRow("unknown serial") << header + "1001,,HS9,1,\r\n" << 2 << "没有硬件序列号为 HS9";
        // The serial picks the handset, HS1, and the ID then has to agree with it: HS1 is 1001,
        // not 1002.
        QTest::newRow("serial and ID disagree") << header + "1002,,HS1,1,\r\n"
                                                << 2 << "ID 是 1001，不是 1002";
        // Blank lines count towards the line number: header 1, handset 2, blank 3, repeat 4. The
        // repeat is caught although one row names the handset by serial and the other by ID.
        QTest::newRow("a handset twice") << header + "1001,,HS1,1,\r\n\r\n1001,,,2,\r\n"
                                         << 4 << "已在第 2 行";
        QTest::newRow("table out of range") << header + "1001,,HS1,1 1000,\r\n"
                                            << 2 << "优先服务桌台列表最多";
        QTest::newRow("second list refused") << header + "1001,,HS1,,x\r\n" << 2 << "次优服务桌台列表最多";
        QTest::newRow("unclosed quote") << header + "1001,\"A1,HS1,1,\r\n" << 2 << "";
        // With no row to blame, the line is 0 and the message carries no line prefix.
        QTest::newRow("header only") << header << 0 << "没有手持机";
    }
    void badCsvRowsAreRefusedWithTheirLine() {
        QFETCH(QString, file);
        QFETCH(int, line);
        QFETCH(QString, why);
        ServicePlan plan = smallVenue();
        // A copy to compare with afterwards: reading a bad file must leave the plan's lists as
        // they were.
        const ServicePlan before = plan;
        int errorLine = -1;
        QString error;
        QVERIFY(!plan.readCsv(csvText(file), &errorLine, &error));
        QCOMPARE(errorLine, line);
        if (line > 0)
            QVERIFY2(error.startsWith(QStringLiteral("第 %1 行：").arg(line)), qPrintable(error));
        QVERIFY2(error.contains(why), qPrintable(error));
        for (int i = 0; i < plan.handsetCount(); ++i)
            QCOMPARE(plan.planned(i, PlanList::Priority), before.planned(i, PlanList::Priority));
    }

    void storedPlansComeBackAndDamagedOnesAreRefusedWhole() {
        PlanDevice device;
        ServicePlan plan = smallVenue();
        QVERIFY(plan.assign(2, PlanList::Priority, {4, 6}).isEmpty());
        std::vector<PlanEntry> entries = plan.entries();
        // No handset of the small venue has this serial. It brings the stored plan to four
        // handsets and later has to turn up among those that could not be placed.
        entries.push_back({"HS-GONE", 1999, {list({9}), {}}});
        // The name is stored without its outer spaces, and it is listed and loaded in that form.
        QVERIFY(savePlan(device, QStringLiteral(" 晚市 "), entries).ok);

        std::vector<StoredPlan> plans;
        QVERIFY(listPlans(device, plans).ok);
        QCOMPARE(plans.size(), size_t{1});
        QCOMPARE(plans[0].name, QStringLiteral("晚市"));
        QCOMPARE(plans[0].handsets, 4);

        ServicePlan fresh = smallVenue();
        std::vector<PlanEntry> loaded, missing;
        QVERIFY(loadPlan(device, QStringLiteral("晚市"), loaded).ok);
        // A handset the venue does not have is no failure: its entry goes to the second argument
        // and the others are applied.
        QCOMPARE(fresh.takeEntries(loaded, &missing), QString());
        QCOMPARE(fresh.planned(2, PlanList::Priority), list({4, 6}));
        QCOMPARE(missing.size(), size_t{1});
        QCOMPARE(missing[0].serial, QByteArray("HS-GONE"));

        // A list that the handset dialog would not store is never taken, and no list changes.
        std::vector<PlanEntry> bad = plan.entries();
        // The zero ahead of table 5 leaves a hole in the list, which entries from storage are not
        // allowed to have.
        bad[0].lists[0] = list({0, 5});
        QVERIFY(fresh.takeEntries(bad, nullptr).contains(QStringLiteral("已损坏")));
        QCOMPARE(fresh.planned(0, PlanList::Priority), list({1, 2}));

        // notFound tells an unknown name from other failures, for loading here and for the second
        // deletion below.
        const PlanStoreResult gone = loadPlan(device, QStringLiteral("午市"), loaded);
        QVERIFY(!gone.ok && gone.notFound);
        QVERIFY(deletePlan(device, QStringLiteral("晚市")).ok);
        QVERIFY(deletePlan(device, QStringLiteral("晚市")).notFound);
    }

    void planNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("午市") << "午市" << true;
        QTest::newRow("trimmed") << "  晚市 " << true;
        // The limit counts characters, not bytes: sixteen of this one take 48 bytes in UTF-8 and
        // are still accepted.
        QTest::newRow("sixteen") << QString(16, QChar(0x665A)) << true;
        QTest::newRow("seventeen") << QString(17, u'a') << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("tab inside") << "午\t市" << false;
    }
    void planNames() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(planNameProblem(name).isEmpty(), accepted);
        PlanDevice device;
        // The store applies the name rule itself, so a caller that skips planNameProblem is
        // refused too. A plan without any handsets can be saved.
        const PlanStoreResult r = savePlan(device, name, {});
        QCOMPARE(r.ok, accepted);
        if (!accepted)
            QVERIFY(r.error.contains(QStringLiteral("计划名称须为 1 到 16 个字符")));
    }

    void windowAppliesAPlanThroughThePreviewAfterNamingUnservedTables() {
        PlanDevice device;
        std::vector<SelectedDevice> handsets{handset(1, {1, 2}, {5}), handset(2, {3}), handset(3)};
        for (const SelectedDevice& d : handsets)
            device.onlineTerminals[d.serial] = d.terminal;
        CServicePlanDlg dialog(device, handsets, range(1, 6));
        PromptRecorder prompts;
        // Nothing differs from the records yet, so there is no run to hand out and the operator is
        // told why.
        QVERIFY(!dialog.makeRun());
        QCOMPARE(prompts.texts.last(),
                 QStringLiteral("每台手持机的服务桌台列表都已与此安排相同，无需写入。"));

        // Assign from the grid's own controls: handset 1003 (row 2) takes table 4.
        dialog.findChild<QTableView*>("handsetView")->selectRow(2);
        // Goes through the window's own edit field, so the parsing and the selected row are tested
        // along with the plan.
        dialog.findChild<QLineEdit*>("tablesEdit")->setText("4");
        QVERIFY(dialog.assignTables());
        QCOMPARE(dialog.findChild<QLabel*>("unservedLabel")->text(),
                 QStringLiteral("无人服务的桌台（1 个）：6"));

        // The unserved table 6 makes the window ask first; No must end it without a run and
        // without a single terminal write.
        prompts.answers = {ui::PromptAnswer::No};
        QVERIFY(!dialog.makeRun());
        QCOMPARE(prompts.texts.last(), QStringLiteral("此安排下有 1 个桌台无人服务：6\n仍要应用吗？"));
        QVERIFY(device.terminalWrites.empty());

        dialog.setPlanName(QStringLiteral("晚市"));
        // One attempt and a short wait for confirmation keep the run within the tick limit below.
        EngineOptions o;
        o.terminalConfirmTicks = 4;
        o.attempts = 1;
        // Table 6 is still unserved, but the queued No belonged to the call before, and this one
        // yields a run.
        std::unique_ptr<CBulkSettingsDlg> run = dialog.makeRun(o);
        QVERIFY(run);
        QCOMPARE(run->preview().rowCount(), 1);
        // An empty list is shown as a dash in the preview.
        QCOMPARE(run->preview().changeText(0), QStringLiteral("- -> 4"));
        QCOMPARE(run->preview().data(run->preview().index(0, BulkPreviewModel::DeviceColumn)).toString(),
                 QStringLiteral("HS3 (ID 1003, A3)"));
        run->startRun();
        // The engine advances only as tick() is called here. The limit of 100 makes a run that
        // never ends fail the checks below instead of hanging the test.
        for (int i = 0; i < 100 && run->engine().isRunning(); ++i)
            run->tick();
        QCOMPARE(run->summaryText(), QStringLiteral("1 成功 / 0 失败"));
        QCOMPARE(device.terminalWrites.back().PriorityTables[0], uint16_t{4});
        // The written list still counts as changed: the plan learns of the outcome only through
        // takeVerdicts.
        QVERIFY(dialog.plan().changed(2));
        dialog.takeVerdicts(*run);
        QVERIFY(!dialog.plan().changed(2)); // confirmed: nothing left to write
        QVERIFY(!dialog.makeRun());
        // The calls that returned no run must leave no batch in the journal, so exactly one is
        // expected, headed by the result and the plan's name.
        const QStringList batches = device.journalCalls.filter(QStringLiteral("journalAddBatch"));
        QCOMPARE(batches.size(), 1);
        QVERIFY2(batches[0].startsWith(QStringLiteral("journalAddBatch 1 成功 / 0 失败 | 服务安排：晚市\n")),
                 qPrintable(batches[0]));
    }

    void windowEditsCellsAndSavesLoadsImportsExports() {
        PlanDevice device;
        CServicePlanDlg dialog(device, {handset(1, {1}), handset(2, {2})}, range(1, 3));
        PromptRecorder prompts;
        // The dialog hands out its model as const; the cast lets the test edit cells the way the
        // grid's editor would.
        PlanHandsetModel& cells = const_cast<PlanHandsetModel&>(dialog.handsetModel());
        // A refused cell returns false and shows the reason at once; 1000 is just above the
        // highest table.
        QVERIFY(!cells.setData(cells.index(0, PlanHandsetModel::PriorityColumn), "1 1000"));
        QVERIFY(prompts.texts.last().startsWith(QStringLiteral("优先服务桌台列表最多")));
        // Handset 1001 now serves 1 and 3 and handset 1002 serves 2, which covers all three tables
        // for the label checked below.
        QVERIFY(cells.setData(cells.index(0, PlanHandsetModel::PriorityColumn), "1 3"));
        QCOMPARE(cells.index(0, PlanHandsetModel::PriorityColumn).data().toString(), QStringLiteral("1, 3"));
        QCOMPARE(cells.index(0, PlanHandsetModel::StateColumn).data().toString(), QStringLiteral("待写入"));
        QCOMPARE(dialog.findChild<QLabel*>("unservedLabel")->text(),
                 QStringLiteral("每个桌台都有手持机服务。"));

        dialog.setPlanName(QString());
        // Without a name nothing is saved.
        QVERIFY(!dialog.savePlan());
        dialog.setPlanName(QStringLiteral("午市"));
        QVERIFY(dialog.savePlan());
        QCOMPARE(dialog.findChild<QComboBox*>("planNameBox")->findText(QStringLiteral("午市")), 0);
        // Saving over it asks first; No keeps the stored plan.
        prompts.answers = {ui::PromptAnswer::No};
        QVERIFY(!dialog.savePlan());

        // Both the export and the imports get this path from the handler, so no file dialog opens.
        // The lambda refers to the local variable, so the earlier handler is put back before the
        // function ends.
        const QString path = m_dir.filePath("plan.csv");
        const ui::FileChooserHandler previous =
            ui::setFileChooserHandler([&](ui::FileMode, const QString&) { return path; });
        QVERIFY(dialog.exportPlan());
        // Clears the list so that {1, 3} afterwards can only have come from the file.
        QVERIFY(cells.setData(cells.index(0, PlanHandsetModel::PriorityColumn), ""));
        QVERIFY(dialog.importPlan());
        QCOMPARE(dialog.plan().planned(0, PlanList::Priority), list({1, 3}));
        QFile bad(path);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The second row is wrong twice, a repeated handset and a list that is no number; the
        // repeat is the one reported.
        bad.write("1001,,HS1,1,\r\n1001,,HS1,abc,\r\n");
        bad.close();
        QVERIFY(!dialog.importPlan());
        QCOMPARE(prompts.texts.last(),
                 QStringLiteral("无法导入服务安排：第 2 行：手持机 1001 A1 已在第 1 行。"));
        ui::setFileChooserHandler(previous);

        // Moves the plan away from what was saved, so that loading has to bring {1, 3} back from
        // the store.
        QVERIFY(cells.setData(cells.index(0, PlanHandsetModel::PriorityColumn), "2"));
        QVERIFY(dialog.loadPlan());
        QCOMPARE(dialog.plan().planned(0, PlanList::Priority), list({1, 3}));
        QVERIFY(dialog.deletePlan());
        // Names the deleted plan again explicitly, so the load below fails because the plan is
        // gone and not for lack of a name.
        dialog.setPlanName(QStringLiteral("午市"));
        QVERIFY(!dialog.loadPlan());
        QCOMPARE(prompts.texts.last(), QStringLiteral("无法载入计划“午市”：没有这个名称的计划。"));
    }
};

// Two of the tests build real dialogs, so the full application object is needed here, not the
// GUI-less main.
QTEST_MAIN(ServicePlanTest)
#include "ServicePlanTest.moc"
