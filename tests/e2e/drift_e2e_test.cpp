// Settings changed at the devices themselves, over the real libraries against kvsim with real
// timers: three devices changed through kvsim's control channel are three marks in the overview,
// three journal entries and one notice; one is put back through a run, the others taken as known.

#include "app/OverviewModel.h"
#include "tests/e2e/OverviewRoad.h"
#include "tests/support/JournalRows.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"
#include "tests/support/SupervisionRig.h"
#include "venue/ui/CBulkSettingsDlg.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using qelvo::OverviewModel;
using qelvo::test::RecordingNotifier;

namespace {

const QString kChanged = QStringLiteral("设备端被改动");

} // namespace

class DriftE2eTest : public QObject {
    Q_OBJECT

    qelvo::test::OverviewRoad m_road;
    qelvo::ports::LibraryPorts& m_device = m_road.device;
    RecordingNotifier m_notifier;

    QString shown(const QString& serial, int column) const { return m_road.shown(serial, column); }
    QString tip(const QString& serial) const {
        return m_road.shown(serial, OverviewModel::StateColumn, Qt::ToolTipRole);
    }
    int marked() const {
        int n = 0;
        for (const qelvo::venue::RosterEntry& d : m_road.watch->roster().devices())
            n += d.drift.has_value();
        return n;
    }
    QStringList driftNotices() const { return m_notifier.notices.filter(kChanged + ": "); }
    int driftEntries() {
        int n = 0;
        for (const qelvo::test::JournalRow& row : qelvo::test::readJournal(m_device))
            n += row.action == KV_JOURNAL_DEVICE_STATE && row.changes.startsWith(kChanged);
        return n;
    }
    void select(const QStringList& serials) {
        QTableView* table = m_road.table();
        table->clearSelection();
        for (const QString& serial : serials)
            table->selectionModel()->select(table->model()->index(m_road.rowOf(serial), 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->selectionModel()->setCurrentIndex(table->model()->index(m_road.rowOf(serials.first()), 0),
                                                 QItemSelectionModel::NoUpdate);
    }
    QAction* action(const char* name) const {
        return m_road.watch->overview()->findChild<QAction*>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase() {
        // Base stations back from a change at their page within a second.
        const QString failed = m_road.start({"--base-stations", "1", "--desktops", "2", "--handsets", "2",
                                             "--announce-ms", "300", "--restart-ms", "1000"},
                                            &m_notifier);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase() { m_road.stop(); }

    void threeDevicesChangedAtTheDeviceAreThreeMarksAndOneNotice() {
        m_road.terminalPage->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!m_road.terminalPage->isDiscovering(), 20000);
        for (const char* serial : {"SIMBS00001", "SIMDT00002", "SIMHS00001", "SIMHS00002"})
            QTRY_COMPARE_WITH_TIMEOUT(shown(QString::fromLatin1(serial), OverviewModel::StateColumn),
                                      QStringLiteral("在线"), 10000);
        const QJsonObject handset = m_road.sim->device("SIMHS00001");

        // At the devices: a handset's menu, a desktop unit's, a base station's own page.
        QVERIFY(m_road.sim->ok(R"(change SIMHS00001 {"roam_list": [4, 5], "comm_password": 777})"));
        QVERIFY(m_road.sim->ok(R"(change SIMDT00002 {"user_name": "吧台"})"));
        QVERIFY(m_road.sim->ok(R"(change SIMBS00001 {"gateway": "192.168.1.254"})"));
        QTRY_COMPARE_WITH_TIMEOUT(marked(), 3, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(driftNotices().size(), 1, 15000);
        QCOMPARE(driftNotices(),
                 QStringList{kChanged + QStringLiteral(": 3 台设备的设置在设备端被改动，见设备总览")});
        QCOMPARE(driftEntries(), 3);
        const QString roamList = handset.value("roam_list").toVariant().toStringList().join(u',');
        QTRY_VERIFY2_WITH_TIMEOUT(
            shown("SIMHS00001", OverviewModel::ProblemColumn)
                .contains(QStringLiteral("通讯密码 已修改；漫游列表 %1 -> 4,5,0,0,0,0").arg(roamList)),
            qPrintable(shown("SIMHS00001", OverviewModel::ProblemColumn)), 5000);
        QVERIFY(tip("SIMHS00001").contains(kChanged));
        QVERIFY(!shown("SIMHS00001", OverviewModel::ProblemColumn).contains(QStringLiteral("777")));
        QVERIFY(shown("SIMBS00001", OverviewModel::ProblemColumn)
                    .contains(QStringLiteral("网关地址 192.168.1.1 -> 192.168.1.254")));
        QVERIFY(shown("SIMHS00002", OverviewModel::ProblemColumn).isEmpty());
        // The same settings heard again and again are nothing new.
        QTest::qWait(3000);
        QCOMPARE(driftNotices().size(), 1);
        QCOMPARE(driftEntries(), 3);

        // The handset gets its old settings back through a run: our write is no change at the device.
        select({QStringLiteral("SIMHS00001")});
        QAction* restore = action("restoreSettingsAction");
        QVERIFY(restore && restore->isEnabled());
        // A picture of the marks for a person to look at, when asked for.
        if (const QByteArray shot = qgetenv("QELVO_DRIFT_SHOT"); !shot.isEmpty()) {
            m_road.watch->overview()->findChild<QTreeWidget*>(QStringLiteral("problemsList"))->expandAll();
            m_road.watch->overview()->resize(1500, 560);
            QVERIFY(m_road.watch->overview()->grab().save(QString::fromLocal8Bit(shot)));
        }
        const qelvo::test::RunSeen run = qelvo::test::runToEnd(restore);
        QVERIFY(run.shown && run.ended);
        QCOMPARE(run.previewRows, 2); // the password and the roaming list
        QCOMPARE(run.summary, QStringLiteral("1 成功 / 0 失败"));
        const QJsonObject back = m_road.sim->device("SIMHS00001");
        for (const char* field : {"roam_list", "comm_password"})
            QVERIFY2(back.value(field) == handset.value(field), field);
        QTRY_COMPARE_WITH_TIMEOUT(marked(), 2, 5000);

        // The others are taken as known: the marks go, the journal keeps it.
        select({QStringLiteral("SIMDT00002"), QStringLiteral("SIMBS00001")});
        QAction* adopt = action("adoptDeviceSettingsAction");
        QVERIFY(adopt && adopt->isEnabled());
        adopt->trigger();
        QCOMPARE(marked(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!tip("SIMDT00002").contains(kChanged), 5000);
        QCOMPARE(qelvo::test::newestJournal(m_device, KV_JOURNAL_DEVICE_STATE, QStringLiteral("SIMBS00001"))
                     .changes.section(u'\n', 0, 0),
                 QStringLiteral("采用设备设置"));
        QTest::qWait(3000);
        QCOMPARE(marked(), 0);
        QCOMPARE(driftNotices().size(), 1);
        QCOMPARE(driftEntries(), 3);
    }
};

QTEST_MAIN(DriftE2eTest)
#include "drift_e2e_test.moc"
