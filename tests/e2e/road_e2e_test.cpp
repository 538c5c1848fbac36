// The operator's typical road through the main window's real widgets, with the real libraries and
// kvsim as a child process, on real timers: refresh the terminals, rename a handset and change the
// tables it serves, see it listed again; fill the phone book from the desktop units and download it.

#include "app/CQelvoDlg.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "phonebook/CPhoneBookDlg.h"
#include "terminal/CHeadsetCfg.h"
#include "tests/e2e/RoadSteps.h"
#include "tests/support/KvSimProcess.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

using namespace qelvo;
using qelvo::test::KvSimProcess;

namespace {

// The demo's venue.
constexpr int Desktops = 12;
constexpr int Handsets = 6;

QList<int> numbers(const QJsonValue& array) {
    QList<int> out;
    for (const QJsonValue& v : array.toArray())
        out << v.toInt();
    return out;
}

} // namespace

class RoadE2eTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--base-stations", "3", "--desktops", QString::number(Desktops), "--handsets",
                        QString::number(Handsets)}};
    qelvo::ports::LibraryPorts m_device;
    std::unique_ptr<CQelvoDlg> m_window;

    CTerminalListDlg& terminals() { return *m_window->terminalPage(); }
    void showTab(CQelvoDlg::Tab tab) { m_window->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(tab); }

private slots:
    void initTestCase() {
        Q_INIT_RESOURCE(qelvo); // the window icon, as the console loads it
        QString why;
        m_window = test::startConsole(m_sim, m_dir, m_device, CQelvoDlg::BaseStationTab, why);
        QVERIFY2(m_window, qPrintable(why));
    }

    void cleanupTestCase() {
        m_window.reset();
        m_sim.stop();
    }

    void theTypicalRoad() {
        // "刷新": every terminal of the venue, in ID order, as the devices hold them.
        showTab(CQelvoDlg::TerminalTab);
        QVERIFY(test::refreshAndWait(terminals()));
        QList<uint32_t> expectedIds;
        for (uint32_t id = 1; id <= Desktops; ++id)
            expectedIds << id;
        for (uint32_t id = 1000; id < 1000 + Handsets; ++id)
            expectedIds << id;
        QCOMPARE(test::listedIds(terminals().model()), expectedIds);
        for (int row = 0; row < terminals().model().rowCount(); ++row) {
            const TerminalRow& t = terminals().model().terminal(row);
            QCOMPARE(m_sim.device(t.serial).value("user_name").toString(), t.userName);
        }

        // A handset gets a new name and serves other tables.
        const TerminalRow& handset = terminals().model().terminal(Desktops + 2); // ID 1002
        const QString serial = handset.serial;
        QVERIFY(handset.userName != QStringLiteral("小王"));
        const QStringList prompts = test::applyToRow<CHeadsetCfg>(terminals(), serial, [](CHeadsetCfg& dlg) {
            dlg.findChild<QLineEdit*>("userNameEdit")->setText(QStringLiteral("小王"));
            dlg.findChild<QLineEdit*>("firstSlotEdit1")->setText("8");
            dlg.findChild<QLineEdit*>("firstSlotEdit2")->setText("11");
            dlg.findChild<QComboBox*>("secondModeBox")->setCurrentIndex(1); // "全部服务"
        });
        QCOMPARE(prompts, QStringList{ApplySequence::SuccessText});
        const QJsonObject held = m_sim.device(serial);
        QCOMPARE(held.value("user_name").toString(), QStringLiteral("小王"));
        QCOMPARE(numbers(held.value("priority_tables")).mid(0, 3), (QList<int>{8, 11, 0}));
        QCOMPARE(numbers(held.value("secondary_tables")).value(0), 4095);

        // Its row comes back with its next report, with the new name, in its place.
        QTRY_VERIFY_WITH_TIMEOUT(terminals().model().rowOfSerial(serial.toLatin1()) >= 0,
                                 test::RoadTimeoutMs);
        const int row = terminals().model().rowOfSerial(serial.toLatin1());
        QCOMPARE(terminals().model().terminal(row).userName, QStringLiteral("小王"));
        QCOMPARE(test::listedIds(terminals().model()), expectedIds);

        // "自动添加" takes the desktop units the library knows; the download reaches every handset.
        showTab(CQelvoDlg::PhoneBookTab);
        CPhoneBookDlg& book = *m_window->phoneBookPage();
        {
            test::PromptRecorder answers; // answers Yes
            book.findChild<QPushButton*>("autoAddButton")->click();
            QCOMPARE(answers.texts, QStringList{CPhoneBookDlg::AutoAddQuestion});
        }
        QCOMPARE(book.listModel().rowCount(), Desktops);
        test::PromptRecorder none;
        const test::Verdicts verdicts = test::download(book);
        QVERIFY2(none.texts.isEmpty(), qPrintable(none.texts.join('|')));
        test::Verdicts expected;
        for (int id = 1000; id < 1000 + Handsets; ++id)
            expected[id] = DownloadSequence::SuccessText;
        QCOMPARE(verdicts, expected);
    }
};

QTEST_MAIN(RoadE2eTest)
#include "road_e2e_test.moc"
