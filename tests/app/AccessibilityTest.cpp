#include "app/CQelvoDlg.h"
#include "app/StatusLine.h"
#include "basestation/CBsCfgDlg.h"
#include "basestation/CBsListDlg.h"
#include "device/ReportRelay.h"
#include "phonebook/CAddPhoneBook.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/CPhoneBookDownload.h"
#include "phonebook/PhoneBook.h"
#include "terminal/CDesktopCfg.h"
#include "terminal/CHeadsetCfg.h"
#include "terminal/CTerminalListDlg.h"
#include "tests/support/FakeKvDevice.h"
#include "ui/Ipv4Edit.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/CServicePlanDlg.h"
#include "venue/ui/CSnapshotCompareDlg.h"
#include "venue/ui/CSnapshotSaveDlg.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include <memory>

using qelvo::test::FakeKvDevice;

namespace {

qelvo::venue::SelectedDevice selected(qelvo::venue::DeviceKind kind, int n) {
    qelvo::venue::SelectedDevice d;
    d.kind = kind;
    d.serial = "DEV" + QByteArray::number(n);
    if (kind == qelvo::venue::DeviceKind::BaseStation)
        d.bs = qelvo::test::makeBs(60, 555);
    else
        d.terminal = qelvo::test::makeTerminal(d.serial, 1000 + static_cast<uint32_t>(n), "A");
    return d;
}

// The name a screen reader reads for a field. On this platform a combo box's accessible name is
// its current text, and it is named by the label it is labelled by; the same holds for our fields.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface)
        return {};
    if (qobject_cast<QComboBox*>(widget)) {
        const auto labels = iface->relations(QAccessible::Label);
        if (labels.size() != 1 || widget->accessibleName().isEmpty())
            return QStringLiteral("<no single label>");
        // The label's text, as our own fields show it: without the colon, and without the shortcut key
        // a Chinese caption keeps in brackets after its words ("快照(&A)", which Qt reads "快照(A)").
        QString label = labels.first().first->text(QAccessible::Name);
        label.chop(label.endsWith(u':') ? 1 : 0);
        static const QRegularExpression key(QStringLiteral("\\s*\\(&?[A-Za-z0-9]\\)$"));
        label.remove(key);
        return label == widget->accessibleName() ? widget->accessibleName()
                                                 : QStringLiteral("<label differs>");
    }
    return iface->text(QAccessible::Name);
}

// The fields of a dialog a person can put the focus in that a screen reader would read unnamed.
QStringList unnamedFields(QWidget& dialog) {
    QStringList unnamed;
    // The search covers the whole widget tree, so fields inside group boxes or pages are found
    // too. Whatever it finds has a parent widget, which the lines below rely on.
    for (QWidget* field : dialog.findChildren<QWidget*>()) {
        const bool isField = qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field) ||
                             qobject_cast<Ipv4Edit*>(field);
        if (!isField || qobject_cast<QComboBox*>(field->parentWidget())) // a combo box's own line edit
            continue;
        // A marker from accessibleName() counts as unnamed like an empty name does, so a real
        // caption must not begin with "<".
        if (accessibleName(field).isEmpty() || accessibleName(field).startsWith(u'<'))
            unnamed << field->parentWidget()->objectName() + QStringLiteral("/") + field->objectName();
    }
    return unnamed;
}

// Each entry of rows holds one text per column, in the order of headers.
struct Table {
    QStringList headers;
    QList<QStringList> rows;
};

// What QAccessible says of a list: its column headers and the cell texts of every row.
Table readTable(QTableView* view) {
    Table table;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* cells = iface ? iface->tableInterface() : nullptr;
    // Without a table interface the result stays empty, and the caller's comparison of the headers
    // fails.
    if (!cells)
        return table;
    for (int column = 0; column < cells->columnCount(); ++column)
        table.headers << cells->columnDescription(column);
    for (int row = 0; row < cells->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < cells->columnCount(); ++column) {
            QAccessibleInterface* cell = cells->cellAt(row, column);
            // A missing cell still adds a text, so the ones after it keep their column positions.
            texts << (cell ? cell->text(QAccessible::Name) : QStringLiteral("<none>"));
            // Each cell names its column header too, as a screen reader announces it.
            QAccessibleTableCellInterface* asCell = cell ? cell->tableCellInterface() : nullptr;
            const QList<QAccessibleInterface*> headers =
                asCell ? asCell->columnHeaderCells() : QList<QAccessibleInterface*>{};
            // The cell must name one header, with the same text as the column's description. If
            // not, "60" becomes "60 <header missing>" and no longer equals the expected cell.
            // value() gives an empty string for a column past the end of the list.
            if (headers.size() != 1 ||
                headers.first()->text(QAccessible::Name) != table.headers.value(column))
                texts.last() += QStringLiteral(" <header missing>");
        }
        table.rows << texts;
    }
    return table;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void everyFieldOfEveryDialogIsNamedAfterItsCaption_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        const struct {
            const char* dialog;
            const char* field;
            const char* name;
        } rows[] = {
            {"CBsCfgDlg", "channelEdit", "频道(55-111)"},
            {"CBsCfgDlg", "commPasswordEdit", "通讯密码(1-999999999)"},
            {"CBsCfgDlg", "areaPasswordEdit", "区域密码(0-10)"},
            {"CBsCfgDlg", "ipAddressEdit", "IP地址"},
            {"CBsCfgDlg", "serverAddressEdit", "服务器地址"},
            {"CBsCfgDlg", "proxy3Edit", "代理服务器3"},
            {"CBsCfgDlg", "serialValueLabel", "硬件序列号"},
            {"CDesktopCfg", "idEdit", "ID(1-999)"},
            {"CDesktopCfg", "userNameEdit", "用户名"},
            {"CDesktopCfg", "channelEdit", "频道(55-111)"},
            {"CDesktopCfg", "passwordEdit", "通讯密码(0-999999999)"},
            {"CDesktopCfg", "serialText", "硬件系列号"},
            {"CHeadsetCfg", "idEdit", "ID(1000-3000)"},
            {"CHeadsetCfg", "passwordEdit", "通讯密码(1-999999999)"},
            {"CHeadsetCfg", "roamModeBox", "漫游模式"},
            {"CHeadsetCfg", "roamEdit3", "漫游列表 3"},
            {"CHeadsetCfg", "firstModeBox", "优先服务桌台列表"},
            {"CHeadsetCfg", "firstSlotEdit17", "优先服务桌台列表 17"},
            {"CHeadsetCfg", "secondSlotEdit1", "次优服务桌台列表 1"},
            {"CHeadsetCfg", "secondSlotEdit20", "次优服务桌台列表 20"},
            {"CAddPhoneBook", "idEdit", "ID"},
            {"CAddPhoneBook", "userNameEdit", "用户名"},
            {"CSnapshotSaveDlg", "nameEdit", "快照名称"},
        };
        for (const auto& r : rows)
            QTest::addRow("%s %s", r.dialog, r.field) << r.dialog << r.field << QString::fromUtf8(r.name);
    }
    void everyFieldOfEveryDialogIsNamedAfterItsCaption() {
        QFETCH(QString, dialog);
        QFETCH(QString, field);
        QFETCH(QString, name);
        FakeKvDevice device;
        qelvo::PhoneBook book(device);
        std::unique_ptr<QDialog> window;
        if (dialog == "CBsCfgDlg")
            window = std::make_unique<CBsCfgDlg>(device, "BS-1");
        else if (dialog == "CDesktopCfg")
            window = std::make_unique<CDesktopCfg>(device);
        else if (dialog == "CHeadsetCfg")
            window = std::make_unique<CHeadsetCfg>(device);
        else if (dialog == "CSnapshotSaveDlg")
            window = std::make_unique<CSnapshotSaveDlg>(device, QStringLiteral("kasse"));
        else
            window = std::make_unique<CAddPhoneBook>(book);
        QWidget* target = window->findChild<QWidget*>(field);
        QVERIFY(target);
        QCOMPARE(accessibleName(target), name);

        // And no field of the dialog goes unnamed.
        QCOMPARE(unnamedFields(*window), QStringList());
    }

    void eachOctetOfAnAddressIsNamed() {
        FakeKvDevice device;
        CBsCfgDlg dialog(device, "BS-1");
        auto* gateway = dialog.findChild<Ipv4Edit*>("gatewayEdit");
        // Octets count from 0 in the code and from 1 in the name, so octetEdit(0) is "网关地址 1".
        for (int i = 0; i < Ipv4Edit::Octets; ++i)
            QCOMPARE(accessibleName(gateway->octetEdit(i)), QStringLiteral("网关地址 %1").arg(i + 1));
    }

    void everyListReadsItsRowsWithTheirColumnHeaders() {
        FakeKvDevice device;
        device.phoneBook = {{7, "\xD5\xC5\xC8\xFD"}, {12, "Bar"}};
        CQelvoDlg window(device);
        window.show();
        const BsCfg station = qelvo::test::makeBs(60, 123456, "10.0.0.9");
        const TerminalCfg handset = qelvo::test::makeTerminal("HS-1", 1001, "Ann", 61, 42);
        device.bsCallback("BS-9", &station);
        device.terminalCallback(&handset);
        QCoreApplication::sendPostedEvents();

        const Table stations = readTable(window.findChild<QTableView*>("bsList"));
        QCOMPARE(stations.headers, (QStringList{"频道", "通讯密码", "IP地址", "硬件序列号"}));
        QCOMPARE(stations.rows, (QList<QStringList>{{"60", "123456", "10.0.0.9", "BS-9"}}));

        const Table terminals = readTable(window.findChild<QTableView*>("terminalList"));
        QCOMPARE(terminals.headers.mid(0, 5), (QStringList{"机器类型", "ID", "用户名", "频道", "通讯密码"}));
        QCOMPARE(terminals.rows.size(), 1);
        QCOMPARE(terminals.rows[0].mid(0, 5), (QStringList{"手持机", "1001", "Ann", "61", "42"}));

        const Table book = readTable(window.findChild<QTableView*>("phoneBookList"));
        QCOMPARE(book.headers, (QStringList{"ID", "用户名"}));
        QCOMPARE(book.rows, (QList<QStringList>{{"7", "张三"}, {"12", "Bar"}}));

        CPhoneBookDownload download(device);
        QCOMPARE(accessibleName(download.findChild<QTableView*>("resultList")),
                 QStringLiteral("通讯录下载列表"));
        const Table verdicts = readTable(download.findChild<QTableView*>("resultList"));
        QCOMPARE(verdicts.headers, (QStringList{"ID", "状态"}));
    }

    void theStatusLineIsReadAsShownAndAfterEachChange() {
        // A label whose accessible name is its text: the bridge is told each time the text changes.
        qelvo::StatusLine line;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&line);
        QVERIFY(iface);
        for (const char* shown :
             {"基站 3/3 在线 · 桌面机 12/12 · 手持机 6/6 · 通讯录 12/40",
              "基站 2/3 在线 · 桌面机 12/12 · 手持机 6/6 · 通讯录 12/40 · 1 台设备离线"}) {
            line.setLine(QString::fromUtf8(shown));
            QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(shown));
        }
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("设备总览 (Ctrl+L)"));
    }

    void everyBoxOfTheBulkAndPlanWindowsIsNamedAfterItsField_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("names"); // of its boxes, in their order
        QTest::newRow("批量设置, handsets")
            << "handsets" << QStringList{"频道",     "通讯密码",         "漫游模式",
                                         "漫游列表", "优先服务桌台列表", "次优服务桌台列表"};
        QTest::newRow("批量设置, base stations")
            << "stations" << QStringList{"频道",       "通讯密码",    "子网掩码",    "网关地址",
                                         "服务器地址", "代理服务器1", "代理服务器2", "代理服务器3"};
        QTest::newRow("服务安排") << "plan" << QStringList{"计划", "列表", "移交到"};
        QTest::newRow("比较快照") << "snapshots" << QStringList{"快照", "比较对象"};
    }
    void everyBoxOfTheBulkAndPlanWindowsIsNamedAfterItsField() {
        QFETCH(QString, window);
        QFETCH(QStringList, names);
        using qelvo::venue::DeviceKind;
        FakeKvDevice device;
        const DeviceKind kind = window == "stations" ? DeviceKind::BaseStation : DeviceKind::Handset;
        std::unique_ptr<QDialog> dialog;
        if (window == "snapshots")
            dialog = std::make_unique<CSnapshotCompareDlg>(device);
        else if (window == "plan")
            dialog = std::make_unique<CServicePlanDlg>(
                device, std::vector{selected(kind, 1), selected(kind, 2)}, std::vector<int>{1, 2});
        else
            dialog =
                std::make_unique<CBulkSettingsDlg>(device, std::vector{selected(kind, 1), selected(kind, 2)});
        // Each box shows a choice ("不修改", a handset): only its caption tells what it is for.
        QStringList read;
        for (QComboBox* box : dialog->findChildren<QComboBox*>())
            read << accessibleName(box);
        QCOMPARE(read, names);
        QCOMPARE(unnamedFields(*dialog).join(u' '), QString());
    }
};

// The moc file is included after this because the Q_OBJECT class is defined in a .cpp file; its
// meta-object code needs the full class and would otherwise be missing at link time.
QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
