// A shift plan over the real libraries against kvsim on loopback: stored by name in the phone-book
// database, loaded back, and applied to 6 handsets by the bulk run with a real timer.

#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"
#include "tests/support/VenueSteps.h"
#include "venue/ServedTables.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/CServicePlanDlg.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::KvSimProcess;

namespace {

constexpr int Desktops = 8;
constexpr int Handsets = 6;
constexpr int RunTimeoutMs = 30000;

std::vector<int> tablesIn(const QJsonArray& entries) {
    std::vector<int> out;
    for (const QJsonValue& v : entries)
        out.push_back(v.toInt());
    return out;
}

std::vector<int> entriesOf(const ServedList& l) {
    return {l.begin(), l.end()};
}

} // namespace

class PlanE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--desktops", QString::number(Desktops), "--handsets", QString::number(Handsets),
                        "--base-stations", "1", "--announce-ms", "200"}};
    qelvo::ports::LibraryPorts m_device;

    /** The handsets as the service holds them after a discovery, and the desktops' IDs. */
    void readVenue(std::vector<SelectedDevice>& handsets, std::vector<int>& tables) {
        for (const QJsonObject& d : m_sim.list()) {
            if (d.value("kind").toString() == "desktop")
                tables.push_back(d.value("id").toInt());
            if (d.value("kind").toString() != "handset")
                continue;
            SelectedDevice h;
            h.kind = DeviceKind::Handset;
            h.serial = d.value("serial").toString().toLatin1();
            handsets.push_back(h);
        }
        std::vector<KnownDevice*> all;
        for (SelectedDevice& h : handsets)
            all.push_back(&h);
        QVERIFY(test::hearAll(m_device, all, 10000));
    }

private slots:
    void initTestCase() { QVERIFY2(test::startVenue(m_sim, m_dir), qPrintable(m_sim.errorText())); }

    void cleanupTestCase() { m_sim.stop(); }

    void aPlanAppliedToSixHandsetsLeavesEveryListAsPlanned() {
        std::vector<SelectedDevice> handsets;
        std::vector<int> tables;
        readVenue(handsets, tables);
        QCOMPARE(handsets.size(), size_t{Handsets});
        QCOMPARE(tables.size(), size_t{Desktops});

        test::PromptRecorder prompts;
        CServicePlanDlg dialog(m_device, handsets, tables);
        ServicePlan& plan = dialog.plan();
        // Each handset its own section of the eight tables; the last one serves everything second.
        for (int i = 0; i < Handsets; ++i) {
            QVERIFY(plan.setList(i, PlanList::Priority, ServedList{}).isEmpty());
            QVERIFY(plan.setList(i, PlanList::Secondary, ServedList{}).isEmpty());
            QVERIFY(plan.assign(i, PlanList::Priority, {tables[static_cast<size_t>(i)]}).isEmpty());
        }
        QVERIFY(plan.assign(0, PlanList::Secondary, {tables[6], 500}).isEmpty());
        QVERIFY(plan.move(1, 2).isEmpty()); // handset 2 takes over handset 1's section
        QCOMPARE(plan.unservedTables(), (std::vector<int>{tables[7]}));

        // Stored under a name and loaded back into a fresh window, the plan is the same.
        dialog.setPlanName(QStringLiteral("晚市"));
        QVERIFY(dialog.savePlan());
        CServicePlanDlg reopened(m_device, handsets, tables);
        reopened.setPlanName(QStringLiteral("晚市"));
        QVERIFY(reopened.loadPlan());
        for (int i = 0; i < Handsets; ++i)
            for (PlanList l : {PlanList::Priority, PlanList::Secondary})
                QCOMPARE(entriesOf(reopened.plan().planned(i, l)), entriesOf(plan.planned(i, l)));

        std::unique_ptr<CBulkSettingsDlg> run = reopened.makeRun();
        QVERIFY(run);
        QVERIFY(prompts.texts.last().contains(QString::number(tables[7])));
        QSignalSpy finished(&run->engine(), &WriteEngine::finished);
        run->startRun();
        QVERIFY(run->runTimer()->isActive());
        QVERIFY(finished.wait(RunTimeoutMs));
        QCOMPARE(run->summaryText(), QStringLiteral("%1 成功 / 0 失败").arg(run->engine().count()));

        // kvsim holds every list of every handset as planned, the rest of each record as it was.
        for (int i = 0; i < Handsets; ++i) {
            const PlanHandset& h = reopened.plan().handset(i);
            const QJsonObject held = m_sim.device(QString::fromLatin1(h.device.serial));
            QCOMPARE(tablesIn(held.value("priority_tables").toArray()), entriesOf(h.planned[0]));
            QCOMPARE(tablesIn(held.value("secondary_tables").toArray()), entriesOf(h.planned[1]));
            QCOMPARE(held.value("id").toInt(), int(h.device.terminal.Id));
            QCOMPARE(held.value("channel").toInt(), int(h.device.terminal.Channel));
        }
    }
};

QTEST_MAIN(PlanE2eTest)
#include "plan_e2e_test.moc"
