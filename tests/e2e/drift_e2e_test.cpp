// Settings changed at the devices themselves, over the real libraries against kvsim with real
// timers: three devices changed through kvsim's control channel are three marks in the overview,
// three journal entries and one notice; one is put back through a run, the others taken as known.

#include "app/COverviewDlg.h"
#include "app/OverviewModel.h"
#include "app/VenueWatch.h"
#include "basestation/CBsListDlg.h"
#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "terminal/CTerminalListDlg.h"
#include "tests/support/JournalRows.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/PromptRecorder.h"
#include "venue/ui/CBulkSettingsDlg.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using qelvo::OverviewModel;
using qelvo::test::KvSimProcess;

namespace {

struct RecordingNotifier final : qelvo::venue::Notifier {
    QStringList notices;
    void notify(const QString& title, const QString& text) override { notices << title + ": " + text; }
};

const QString kChanged = QStringLiteral("设备端被改动");

} // namespace

class DriftE2eTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<KvSimProcess> m_sim;
    qelvo::ports::LibraryPorts m_device;
    std::unique_ptr<QWidget> m_window;
    CBsListDlg* m_bsPage = nullptr;
    CTerminalListDlg* m_terminalPage = nullptr;
    qelvo::VenueWatch* m_watch = nullptr;
    RecordingNotifier m_notifier;

    int rowOf(const QString& serial) const {
        const QAbstractItemModel* model = m_watch->overview()->table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, OverviewModel::SerialColumn).data().toString() == serial)
                return row;
        return -1;
    }
    QString shown(const QString& serial, int column) const {
        const int row = rowOf(serial);
        return row < 0 ? QString()
                       : m_watch->overview()->table()->model()->index(row, column).data().toString();
    }
    QString tip(const QString& serial) const {
        return m_watch->overview()
            ->table()
            ->model()
            ->index(rowOf(serial), OverviewModel::StateColumn)
            .data(Qt::ToolTipRole)
            .toString();
    }
    int marked() const {
        int n = 0;
        for (const qelvo::venue::RosterEntry& d : m_watch->roster().devices())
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
        QTableView* table = m_watch->overview()->table();
        table->clearSelection();
        for (const QString& serial : serials)
            table->selectionModel()->select(table->model()->index(rowOf(serial), 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->selectionModel()->setCurrentIndex(table->model()->index(rowOf(serials.first()), 0),
                                                 QItemSelectionModel::NoUpdate);
    }
    QAction* action(const char* name) const {
        return m_watch->overview()->findChild<QAction*>(QString::fromLatin1(name));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_sim = std::make_unique<KvSimProcess>(QStringList{"--base-stations", "1", "--desktops", "2",
                                                           "--handsets", "2", "--announce-ms", "300",
                                                           "--restart-ms", "1000"});
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
        qelvo::test::pointServiceAt(*m_sim, m_dir);
        QCOMPARE(KvSrvInitialize(), 0);

        m_window = std::make_unique<QWidget>();
        m_bsPage = new CBsListDlg(m_device, m_window.get());
        m_terminalPage = new CTerminalListDlg(m_device, m_window.get());
        qelvo::relay::setBsPage(m_bsPage);
        qelvo::relay::setTerminalPage(m_terminalPage);
        m_bsPage->initialise();
        m_terminalPage->initialise();

        // A check every second, so that a terminal's new settings are heard within seconds.
        qelvo::venue::Supervisor::Options options;
        options.supervisionIntervalS = 1;
        options.answerGraceMs = 700;
        options.firstRoundMs = 0;
        options.quietAfterOperatorMs = 500;
        options.operatorBusy = [this] {
            return m_terminalPage->isDiscovering() || QApplication::activeModalWidget() != nullptr;
        };
        m_watch = new qelvo::VenueWatch(*m_window, m_device, {m_terminalPage, nullptr}, &m_notifier, options);
        m_watch->showOverview();
        QVERIFY(m_watch->overview());
    }
    void cleanupTestCase() {
        qelvo::relay::setBsPage(nullptr);
        qelvo::relay::setTerminalPage(nullptr);
        m_window.reset();
        m_sim.reset();
    }

    void threeDevicesChangedAtTheDeviceAreThreeMarksAndOneNotice() {
        m_terminalPage->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!m_terminalPage->isDiscovering(), 20000);
        for (const char* serial : {"SIMBS00001", "SIMDT00002", "SIMHS00001", "SIMHS00002"})
            QTRY_COMPARE_WITH_TIMEOUT(shown(QString::fromLatin1(serial), OverviewModel::StateColumn),
                                      QStringLiteral("在线"), 10000);
        const QJsonObject handset = m_sim->device("SIMHS00001");

        // At the devices: a handset's menu, a desktop unit's, a base station's own page.
        QVERIFY(m_sim->ok(R"(change SIMHS00001 {"roam_list": [4, 5], "comm_password": 777})"));
        QVERIFY(m_sim->ok(R"(change SIMDT00002 {"user_name": "吧台"})"));
        QVERIFY(m_sim->ok(R"(change SIMBS00001 {"gateway": "192.168.1.254"})"));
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
        if (const QByteArray shot = qgetenv("QELVO_DRIFT_SHOT"); !shot.isEmpty()) {
            m_watch->overview()->resize(1100, 520);
            QVERIFY(m_watch->overview()->grab().save(QString::fromLocal8Bit(shot)));
        }

        // The handset gets its old settings back through a run: our write is no change at the device.
        select({QStringLiteral("SIMHS00001")});
        QAction* restore = action("restoreSettingsAction");
        QVERIFY(restore && restore->isEnabled());
        int previewRows = 0;
        QString summary;
        QVERIFY(qelvo::test::runModal<CBulkSettingsDlg>(
            [&] { restore->trigger(); },
            [&](CBulkSettingsDlg& run) {
                previewRows = run.preview().rowCount();
                QTest::mouseClick(run.findChild<QPushButton*>("startButton"), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(!run.engine().isRunning(), 20000);
                summary = run.summaryText();
                run.accept();
            },
            40000));
        QCOMPARE(previewRows, 2); // the password and the roaming list
        QCOMPARE(summary, QStringLiteral("1 成功 / 0 失败"));
        const QJsonObject back = m_sim->device("SIMHS00001");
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
