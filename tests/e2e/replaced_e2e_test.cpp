// A handset swapped for a spare, over the real libraries against kvsim with real timers: the
// handset falls silent, a unit with a new serial answers with its ID, the overview offers the old
// settings, writes them through the engine, and the old handset leaves the roster.

#include "app/OverviewModel.h"
#include "device/ports/DeviceLink.h"
#include "terminal/CTerminalListDlg.h"
#include "tests/e2e/OverviewRoad.h"
#include "tests/support/JournalRows.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"
#include "venue/ui/CBulkSettingsDlg.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

using qelvo::OverviewModel;
using qelvo::test::KvSimProcess;

namespace {

struct SilentNotifier final : qelvo::venue::Notifier {
    void notify(const QString&, const QString&) override {}
};

// What the old handset's settings are: everything but its serial, ID, word +0 and phone-book CRCs.
constexpr const char* kSettings[] = {"user_name_hex", "channel",         "comm_password",   "roam_mode",
                                     "roam_list",     "priority_tables", "secondary_tables"};

} // namespace

class ReplacedE2eTest : public QObject {
    Q_OBJECT

    qelvo::test::OverviewRoad m_road;
    qelvo::ports::LibraryPorts& m_device = m_road.device;
    std::unique_ptr<KvSimProcess>& m_sim = m_road.sim;
    CTerminalListDlg*& m_terminalPage = m_road.terminalPage;
    qelvo::VenueWatch*& m_watch = m_road.watch;
    SilentNotifier m_notifier;

    int rowOf(const QString& serial) const { return m_road.rowOf(serial); }
    QString shown(const QString& serial, int column) const { return m_road.shown(serial, column); }

private slots:
    void initTestCase() {
        const QString failed = m_road.start(
            {"--base-stations", "1", "--desktops", "2", "--handsets", "2", "--announce-ms", "300"},
            &m_notifier);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase() { m_road.stop(); }

    void aSpareTakesTheSettingsOfTheHandsetItReplaces() {
        m_terminalPage->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!m_terminalPage->isDiscovering(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shown("SIMHS00001", OverviewModel::StateColumn), QStringLiteral("在线"),
                                  10000);
        const QJsonObject old = m_sim->device("SIMHS00001");

        QVERIFY(m_sim->ok("offline SIMHS00001"));
        QTRY_COMPARE_WITH_TIMEOUT(shown("SIMHS00001", OverviewModel::StateColumn), QStringLiteral("离线"),
                                  15000);
        // The spare comes with factory settings of its own and the missing handset's ID.
        QVERIFY(
            m_sim->ok(R"(add terminal {"serial": "SPARE-1", "id": 1000, "user_name": "备用", "channel": 61, )"
                      R"("comm_password": 555, "roam_mode": 0, "roam_list": [9], "priority_tables": [2], )"
                      R"("reserved0": 7})"));
        QTRY_COMPARE_WITH_TIMEOUT(shown("SPARE-1", OverviewModel::StateColumn), QStringLiteral("在线"),
                                  15000);
        QTRY_VERIFY_WITH_TIMEOUT(m_watch->roster().replacementOf("SPARE-1") != nullptr, 5000);
        const QString line = QStringLiteral("手持机 1000（SPARE-1）替换了离线的 SIMHS00001（%1）")
                                 .arg(old.value("user_name").toString());
        QTRY_VERIFY_WITH_TIMEOUT(shown("SPARE-1", OverviewModel::ProblemColumn).contains(line), 5000);

        QTableView* table = m_watch->overview()->table();
        table->setCurrentIndex(table->model()->index(rowOf("SPARE-1"), 0));
        QAction* apply = m_watch->overview()->findChild<QAction*>(QStringLiteral("applyOldSettingsAction"));
        QVERIFY(apply && apply->isEnabled());

        qelvo::test::PromptRecorder prompts; // Yes: the old handset leaves the roster
        const qelvo::test::RunSeen run = qelvo::test::runToEnd(apply);
        QVERIFY(run.shown && run.ended);
        QCOMPARE(run.previewRows,
                 6); // name, channel, password, roaming mode and list, first list: what differs
        QCOMPARE(run.summary, QStringLiteral("1 成功 / 0 失败"));
        QCOMPARE(prompts.texts,
                 QStringList{QStringLiteral(
                     "SPARE-1 已套用旧设备 SIMHS00001 的设置。从名册中删除旧设备 SIMHS00001？")});

        // kvsim holds the old handset's settings for the new serial, which keeps its own identity.
        const QJsonObject spare = m_sim->device("SPARE-1");
        for (const char* field : kSettings)
            QVERIFY2(spare.value(field) == old.value(field), field);
        QCOMPARE(spare.value("id").toInt(), 1000);
        QCOMPARE(spare.value("reserved0").toInt(), 7);

        QTRY_COMPARE_WITH_TIMEOUT(rowOf("SIMHS00001"), -1, 5000);
        QCOMPARE(m_watch->roster().indexOf(KV_ROSTER_TERMINAL, "SIMHS00001"), -1);
        const qelvo::test::JournalRow batch = qelvo::test::newestJournal(m_device, KV_JOURNAL_BATCH);
        QVERIFY2(batch.changes.startsWith(QStringLiteral("套用旧设备设置：SIMHS00001 -> SPARE-1\n")),
                 qPrintable(batch.changes));
        QCOMPARE(batch.outcome, QStringLiteral("1 成功 / 0 失败"));
    }
};

QTEST_MAIN(ReplacedE2eTest)
#include "replaced_e2e_test.moc"
