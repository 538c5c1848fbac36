#pragma once

#include "device/ports/PlanPort.h"
#include "venue/ServicePlan.h"
#include "venue/WriteEngine.h"
#include "venue/ui/ServicePlanModels.h"

#include <QDialog>

#include <memory>
#include <vector>

class CBulkSettingsDlg;

namespace Ui {
class CServicePlanDlg;
}

/**
 * "服务安排": every handset's two served-table lists, and every table with the handsets serving it,
 * the tables served by nobody marked. Lists are edited in the grid, tables assigned to a handset
 * and a handset's tables moved to another; plans are kept by name in the database and moved in and
 * out as CSV. "应用..." writes the handsets whose lists change in one run of "批量设置"'s preview
 * and verdicts, after saying which tables the plan leaves unserved.
 */
class CServicePlanDlg final : public QDialog {
    Q_OBJECT
public:
    /** What the window keeps its plans in, and what its runs write through. */
    using Ports = qelvo::ports::Ports<qelvo::ports::DeviceLink, qelvo::ports::JournalPort,
                                      qelvo::ports::RosterPort, qelvo::ports::PlanPort>;

    /** handsets with the records they last reported; desktopIds the venue's tables. */
    CServicePlanDlg(Ports ports, std::vector<qelvo::venue::SelectedDevice> handsets,
                    std::vector<int> desktopIds, QWidget* parent = nullptr);
    ~CServicePlanDlg() override;

    qelvo::venue::ServicePlan& plan() { return m_plan; }
    /** Names the tables (the desktop units' names, by ID) in the grid. */
    void setTableNames(std::map<int, QString> names);
    const qelvo::venue::PlanHandsetModel& handsetModel() const { return m_handsets; }
    const qelvo::venue::PlanTableModel& tableModel() const { return m_tables; }
    /** The name in the plan box, trimmed. */
    QString planName() const;
    void setPlanName(const QString& name);

    /** "分配": the tables of the table box to the handset of the current row, in the chosen list. */
    bool assignTables();
    /** "移交": the current row's handset's tables to the handset chosen in the move box. */
    bool moveTables();
    bool savePlan();
    bool loadPlan();
    bool deletePlan();
    bool exportPlan();
    bool importPlan();
    /**
     * The preview and run of the plan, or null (after telling the operator) when nothing changes or
     * the operator stops at the unserved tables. "应用..." runs it modally.
     */
    std::unique_ptr<CBulkSettingsDlg> makeRun(qelvo::venue::EngineOptions options = {});
    /** After a run: the handsets it confirmed hold their plan now ("待写入" goes). */
    void takeVerdicts(CBulkSettingsDlg& run);

private:
    void planChanged();
    void refreshNames();
    void apply();
    int currentHandset() const;

    std::unique_ptr<Ui::CServicePlanDlg> m_ui;
    qelvo::venue::EnginePorts m_run;
    qelvo::ports::PlanPort& m_plans;
    qelvo::venue::ServicePlan m_plan;
    qelvo::venue::PlanHandsetModel m_handsets;
    qelvo::venue::PlanTableModel m_tables;
};

namespace qelvo::venue {
/** Opens "服务安排" modally; the overview calls this. tableNames: the desktop units' names by ID. */
void openServicePlan(CServicePlanDlg::Ports ports, std::vector<SelectedDevice> handsets,
                     std::vector<int> desktopIds, QWidget* parent, std::map<int, QString> tableNames = {});
} // namespace qelvo::venue
