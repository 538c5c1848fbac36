/*
 * Edits which handset serves which tables, stores such plans by name, exchanges them as CSV and
 * writes them to the handsets. m_plan holds the working state, and the two table models show it
 * from the handset's side and from the table's side. A change to m_plan must be followed by a
 * refresh of the affected models and by planChanged(), which updates the warning about unserved
 * tables. Nothing reaches a handset until apply(), which opens a CBulkSettingsDlg for the handsets
 * that differ and then feeds the successful writes back into the plan.
 */
#include "venue/ui/CServicePlanDlg.h"

#include "device/Csv.h"
#include "ui/AccessibleNames.h"
#include "ui/FileChooser.h"
#include "ui/PromptBox.h"
#include "venue/ServicePlanStore.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/DialogWidgets.h"

#include "ui_CServicePlanDlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableView>

#include <algorithm>
#include <set>

using namespace qelvo::venue;

namespace {} // namespace

// Both models are built over m_plan, which the initialisers fill first. The views get their models
// before anything touches their selection, and the lists are refreshed before the first row is
// selected.
CServicePlanDlg::CServicePlanDlg(Ports ports, std::vector<SelectedDevice> handsets,
                                 std::vector<int> desktopIds, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CServicePlanDlg>()),
      m_run(ports.get<qelvo::ports::DeviceLink>(), ports.get<qelvo::ports::JournalPort>(),
            ports.get<qelvo::ports::RosterPort>()),
      m_plans(ports.get<qelvo::ports::PlanPort>()), m_plan(std::move(handsets), std::move(desktopIds)),
      m_handsets(m_plan), m_tables(m_plan) {
    m_ui->setupUi(this);
    // A screen reader names a box by the caption it is the buddy of; its own name is the text shown.
    qelvo::ui::nameAfterCaption(m_ui->planNameBox, m_ui->planNameCaption);
    qelvo::ui::nameAfterCaption(m_ui->listBox, m_ui->listCaption);
    qelvo::ui::nameAfterCaption(m_ui->moveTargetBox, m_ui->moveCaption);
    // lineEdit() is null for a box that is not editable, so planNameBox has to stay editable in
    // the form.
    m_ui->planNameBox->lineEdit()->setPlaceholderText(
        QCoreApplication::translate("qelvo::plan", "如 午市、晚市"));
    m_ui->planNameBox->lineEdit()->setMaxLength(PlanNameMaxChars);
    const struct {
        QPushButton* button;
        bool (CServicePlanDlg::*act)();
    } actions[] = {
        {m_ui->saveButton, &CServicePlanDlg::savePlan},
        {m_ui->loadButton, &CServicePlanDlg::loadPlan},
        {m_ui->deleteButton, &CServicePlanDlg::deletePlan},
        {m_ui->importButton, &CServicePlanDlg::importPlan},
        {m_ui->exportButton, &CServicePlanDlg::exportPlan},
    };
    // The pointer is copied into the lambda because the array ends with the constructor. The
    // wrapper also drops the bool result, which the buttons have no use for.
    for (const auto& a : actions)
        connect(a.button, &QPushButton::clicked, this, [this, act = a.act] { (this->*act)(); });

    QTableView* handsetView = m_ui->handsetView;
    setUpRowList(handsetView);
    handsetView->setModel(&m_handsets);
    handsetView->setSelectionMode(QAbstractItemView::SingleSelection);
    handsetView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Room for the longest user name beside the ID; the lists share what is left.
    handsetView->setColumnWidth(PlanHandsetModel::HandsetColumn, 130);
    handsetView->setColumnWidth(PlanHandsetModel::PriorityColumn, 140);
    handsetView->setColumnWidth(PlanHandsetModel::SecondaryColumn, 140);
    handsetView->horizontalHeader()->setSectionResizeMode(PlanHandsetModel::PriorityColumn,
                                                          QHeaderView::Stretch);
    handsetView->horizontalHeader()->setSectionResizeMode(PlanHandsetModel::SecondaryColumn,
                                                          QHeaderView::Stretch);
    QTableView* tableView = m_ui->tableView;
    setUpRowList(tableView);
    tableView->setModel(&m_tables);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setColumnWidth(PlanTableModel::TableColumn, 110);
    tableView->setColumnWidth(PlanTableModel::PriorityColumn, 150);
    m_ui->split->setStretchFactor(0, 3);
    m_ui->split->setStretchFactor(1, 2);

    connect(m_ui->assignButton, &QPushButton::clicked, this, &CServicePlanDlg::assignTables);
    connect(m_ui->moveButton, &QPushButton::clicked, this, &CServicePlanDlg::moveTables);
    connect(m_ui->applyButton, &QPushButton::clicked, this, &CServicePlanDlg::apply);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);

    connect(&m_handsets, &PlanHandsetModel::editRefused, this,
            [this](const QString& why) { qelvo::ui::prompt(this, why); });
    // The handset model made this edit itself, so the table side and the warning are what remain
    // to be brought up to date.
    connect(&m_handsets, &PlanHandsetModel::planEdited, this, [this] {
        m_tables.refresh();
        planChanged();
    });
    // Tables picked on the right are the ones "分配" hands out.
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QModelIndexList rows = m_ui->tableView->selectionModel()->selectedRows();
        // selectedRows() promises no order, so the rows are sorted to make the text follow the
        // list rather than the order of clicking. With nothing selected the field is emptied.
        std::sort(rows.begin(), rows.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        QStringList tables;
        for (const QModelIndex& r : rows)
            tables << QString::number(m_tables.tableAt(r.row()));
        m_ui->tablesEdit->setText(tables.join(u','));
    });

    m_handsets.refresh();
    m_tables.refresh();
    // Entries are added in handset order because moveTables() passes the box's index to the plan
    // as the handset's index.
    for (int i = 0; i < m_plan.handsetCount(); ++i)
        m_ui->moveTargetBox->addItem(m_plan.handsetText(i));
    // Gives "分配" and "移交" a current handset from the start; without it currentHandset() would
    // return -1.
    if (m_plan.handsetCount() > 0)
        handsetView->selectRow(0);
    refreshNames();
    planChanged();
}

CServicePlanDlg::~CServicePlanDlg() = default;

// The trimmed name is the one used for saving, loading, deleting and exporting, so blanks around
// the typed text do not make a different plan.
QString CServicePlanDlg::planName() const {
    return m_ui->planNameBox->currentText().trimmed();
}

void CServicePlanDlg::setPlanName(const QString& name) {
    m_ui->planNameBox->setEditText(name);
}

// -1 means that no row is current. The callers pass it on to m_plan unchecked and show whatever
// reason comes back.
int CServicePlanDlg::currentHandset() const {
    const QModelIndex current = m_ui->handsetView->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Updates the warning line alone; callers refresh the models themselves. The style has to be
// cleared in the good case, or the text would stay red after the last gap was filled.
void CServicePlanDlg::planChanged() {
    const std::vector<int> unserved = m_plan.unservedTables();
    if (unserved.empty()) {
        m_ui->unservedLabel->setStyleSheet({});
        m_ui->unservedLabel->setText(QCoreApplication::translate("qelvo::plan", "每个桌台都有手持机服务。"));
    } else {
        m_ui->unservedLabel->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
        m_ui->unservedLabel->setText(QCoreApplication::translate("qelvo::plan", "无人服务的桌台（%1 个）：%2")
                                         .arg(unserved.size())
                                         .arg(tablesRangeText(unserved)));
    }
}

// Accepts commas of both widths and white space in any mix, so "3, 5，8" gives 3, 5 and 8, and
// doubled separators are skipped. The whole input is parsed before the plan is touched, so one bad
// part, such as 0, 1000 or "3-8", leaves the plan as it was.
bool CServicePlanDlg::assignTables() {
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    std::vector<int> tables;
    for (const QString& part : m_ui->tablesEdit->text().split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const int t = part.toInt(&ok);
        if (!ok || t < 1 || t > 999) {
            qelvo::ui::prompt(
                this,
                QCoreApplication::translate("qelvo::plan", "桌台号须为 1 到 999 之间的整数：%1").arg(part));
            m_ui->tablesEdit->setFocus();
            return false;
        }
        tables.push_back(t);
    }
    // Index 1 is the secondary list; any other index, even -1 for no choice, means the priority
    // list.
    const PlanList list = m_ui->listBox->currentIndex() == 1 ? PlanList::Secondary : PlanList::Priority;
    // assign() answers with a reason, and an empty string means success. The refreshes below are
    // for that case.
    const QString why = m_plan.assign(currentHandset(), list, tables);
    if (!why.isEmpty()) {
        qelvo::ui::prompt(this, why);
        return false;
    }
    m_handsets.refresh();
    m_tables.refresh();
    planChanged();
    return true;
}

bool CServicePlanDlg::moveTables() {
    // Remembered before the refreshes so that the same handset can be selected again after them.
    const int from = currentHandset();
    const QString why = m_plan.move(from, m_ui->moveTargetBox->currentIndex());
    if (!why.isEmpty()) {
        qelvo::ui::prompt(this, why);
        return false;
    }
    m_handsets.refresh();
    m_tables.refresh();
    planChanged();
    m_ui->handsetView->selectRow(from);
    return true;
}

void CServicePlanDlg::refreshNames() {
    // Clearing an editable box also clears its text, and adding the first item puts that item's
    // name there. The typed text is therefore saved first and put back last.
    const QString typed = m_ui->planNameBox->currentText();
    std::vector<StoredPlan> plans;
    const PlanStoreResult r = listPlans(m_plans, plans);
    m_ui->planNameBox->clear();
    for (const StoredPlan& p : plans)
        m_ui->planNameBox->addItem(p.name);
    m_ui->planNameBox->setEditText(typed);
    // A database that cannot list plans is told when the operator saves or loads one.
    (void)r;
}

bool CServicePlanDlg::savePlan() {
    const QString name = planName();
    if (const QString problem = planNameProblem(name); !problem.isEmpty()) {
        qelvo::ui::prompt(this, problem);
        m_ui->planNameBox->setFocus();
        return false;
    }
    // findText() matches the exact text and case by default, so "Lunch" does not ask about
    // replacing "lunch". The check covers the names last loaded by refreshNames().
    if (m_ui->planNameBox->findText(name) >= 0 &&
        qelvo::ui::prompt(
            this,
            QCoreApplication::translate("qelvo::plan", "已有名为“%1”的计划，要用现在的安排替换它吗？")
                .arg(name),
            qelvo::ui::PromptButtons::YesNo) != qelvo::ui::PromptAnswer::Yes)
        return false;
    // The namespace is spelled out because the member function of the same name hides the free
    // one; the same holds in loadPlan() and deletePlan().
    const PlanStoreResult r = qelvo::venue::savePlan(m_plans, name, m_plan.entries());
    if (!r.ok) {
        qelvo::ui::prompt(this, r.error);
        return false;
    }
    // The list is reloaded first, since refreshNames() puts back whatever was typed; setting the
    // name afterwards replaces that with the trimmed form.
    refreshNames();
    setPlanName(name);
    qelvo::ui::prompt(this, QCoreApplication::translate("qelvo::plan", "计划“%1”已保存（%2 台手持机）。")
                                .arg(name)
                                .arg(m_plan.handsetCount()));
    return true;
}

bool CServicePlanDlg::loadPlan() {
    const QString name = planName();
    std::vector<PlanEntry> entries;
    const PlanStoreResult r = qelvo::venue::loadPlan(m_plans, name, entries);
    if (!r.ok) {
        qelvo::ui::prompt(this, r.error);
        return false;
    }
    std::vector<PlanEntry> missing;
    // A non-empty answer is the reason the entries were refused. Entries whose handset is not on
    // the roster do not count as a refusal: they are collected in missing and told after the rest
    // has been shown.
    const QString damaged = m_plan.takeEntries(entries, &missing);
    if (!damaged.isEmpty()) {
        qelvo::ui::prompt(this, damaged);
        return false;
    }
    m_handsets.refresh();
    m_tables.refresh();
    planChanged();
    if (!missing.empty()) {
        QStringList ids;
        for (const PlanEntry& e : missing)
            ids << QString::number(e.id);
        qelvo::ui::prompt(
            this, QCoreApplication::translate("qelvo::plan", "计划“%1”中有 %2 台手持机不在名册中，已略过：%3")
                      .arg(name)
                      .arg(missing.size())
                      .arg(ids.join(QStringLiteral(", "))));
    }
    return true;
}

bool CServicePlanDlg::deletePlan() {
    const QString name = planName();
    if (name.isEmpty()) {
        qelvo::ui::prompt(this, QCoreApplication::translate("qelvo::plan", "请先选择要删除的计划。"));
        return false;
    }
    if (qelvo::ui::prompt(this, QCoreApplication::translate("qelvo::plan", "删除计划“%1”？").arg(name),
                          qelvo::ui::PromptButtons::YesNo) != qelvo::ui::PromptAnswer::Yes)
        return false;
    const PlanStoreResult r = qelvo::venue::deletePlan(m_plans, name);
    if (!r.ok) {
        qelvo::ui::prompt(this, r.error);
        return false;
    }
    // The order is the reverse of savePlan(): refreshNames() keeps the current text, so the
    // deleted name must be cleared before it runs.
    setPlanName({});
    refreshNames();
    return true;
}

// Exports the plan as it stands in the window, saved or not; the plan's name merely suggests the
// file name, with a general title when it is empty.
bool CServicePlanDlg::exportPlan() {
    const QString suggested =
        planName().isEmpty() ? QCoreApplication::translate("qelvo::plan", "服务安排") : planName();
    const QString path = qelvo::ui::chooseCsvFile(this, qelvo::ui::FileMode::Save,
                                                  QCoreApplication::translate("qelvo::plan", "导出服务安排"),
                                                  suggested + ".csv");
    // An empty path means that the chooser was cancelled, which needs no message.
    if (path.isEmpty())
        return false;
    QString error;
    if (!qelvo::csv::writeFile(path, m_plan.csvRows(), &error)) {
        qelvo::ui::prompt(this,
                          QCoreApplication::translate("qelvo::plan", "无法导出服务安排：%1").arg(error));
        return false;
    }
    return true;
}

bool CServicePlanDlg::importPlan() {
    const QString path = qelvo::ui::chooseCsvFile(this, qelvo::ui::FileMode::Open,
                                                  QCoreApplication::translate("qelvo::plan", "导入服务安排"));
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    QString error;
    // PlanFileMaxBytes bounds how much is read, so a wrongly chosen huge file is refused instead
    // of being loaded.
    if (!qelvo::csv::readFile(path, PlanFileMaxBytes, &bytes, &error)) {
        qelvo::ui::prompt(this,
                          QCoreApplication::translate("qelvo::plan", "无法导入服务安排：%1").arg(error));
        return false;
    }
    int line = 0;
    const std::optional<std::vector<PlanEntry>> entries =
        m_plan.readCsv(qelvo::csv::decode(bytes), &line, &error);
    // Parsing yields either a full set of entries or none, so a file with a bad line leaves the
    // current plan alone.
    if (!entries) {
        qelvo::ui::prompt(this,
                          QCoreApplication::translate("qelvo::plan", "无法导入服务安排：%1").arg(error));
        return false;
    }
    m_plan.takeEntries(*entries, nullptr);
    m_handsets.refresh();
    m_tables.refresh();
    planChanged();
    qelvo::ui::prompt(
        this, QCoreApplication::translate("qelvo::plan", "已导入 %1 台手持机的服务桌台列表；尚未写入手持机。")
                  .arg(entries->size()));
    return true;
}

// Prepares the write without starting it. Null means either that no handset differs from the plan
// or that the operator declined because of unserved tables. The first case is checked first, so
// the question is not asked when there is nothing to write.
std::unique_ptr<CBulkSettingsDlg> CServicePlanDlg::makeRun(EngineOptions options) {
    DeviceChanges changes;
    // The selection holds just the handsets that need writing, and changes is filled alongside it
    // in the same order; the two must stay matched when they are handed on.
    std::vector<SelectedDevice> selection = m_plan.changedHandsets(changes);
    if (selection.empty()) {
        qelvo::ui::prompt(this, QCoreApplication::translate(
                                    "qelvo::plan", "每台手持机的服务桌台列表都已与此安排相同，无需写入。"));
        return nullptr;
    }
    const std::vector<int> unserved = m_plan.unservedTables();
    if (!unserved.empty() &&
        qelvo::ui::prompt(
            this,
            QCoreApplication::translate("qelvo::plan", "此安排下有 %1 个桌台无人服务：%2\n仍要应用吗？")
                .arg(unserved.size())
                .arg(tablesRangeText(unserved)),
            qelvo::ui::PromptButtons::YesNo) != qelvo::ui::PromptAnswer::Yes)
        return nullptr;
    const QString name = planName();
    auto run = std::make_unique<CBulkSettingsDlg>(m_run, std::move(selection), this, options);
    run->setWindowTitle(QCoreApplication::translate("qelvo::plan", "服务安排"));
    run->previewChanges(std::move(changes),
                        name.isEmpty()
                            ? QCoreApplication::translate("qelvo::plan", "服务安排")
                            : QCoreApplication::translate("qelvo::plan", "服务安排：%1").arg(name));
    return run;
}

// Takes the written record of each handset that succeeded into the plan. One that failed or was
// stopped keeps its old record, so it can still show up as different the next time the plan is
// applied.
void CServicePlanDlg::takeVerdicts(CBulkSettingsDlg& run) {
    const WriteEngine& engine = run.engine();
    for (int i = 0; i < engine.count(); ++i)
        if (engine.result(i).verdict == Verdict::Succeeded)
            m_plan.takeRecord(engine.target(i).serial, engine.target(i).terminal);
    m_handsets.refresh();
}

void CServicePlanDlg::apply() {
    if (std::unique_ptr<CBulkSettingsDlg> run = makeRun()) {
        // The result of exec() is ignored on purpose: a run closed halfway has still written some
        // handsets, and their verdicts are read whichever way the window closed. The window object
        // outlives exec(), so its engine can still be asked.
        run->exec();
        takeVerdicts(*run);
    }
}

// The constructor has already filled the table list without names, so it has to be refreshed once
// they are known.
void CServicePlanDlg::setTableNames(std::map<int, QString> names) {
    m_plan.setTableNames(std::move(names));
    m_tables.refresh();
}

namespace qelvo::venue {

void openServicePlan(CServicePlanDlg::Ports ports, std::vector<SelectedDevice> handsets,
                     std::vector<int> desktopIds, QWidget* parent, std::map<int, QString> tableNames) {
    // Checked before the window is built, so it opens with at least one handset to assign tables
    // to.
    if (handsets.empty()) {
        qelvo::ui::prompt(parent,
                          QCoreApplication::translate("qelvo::plan", "名册中没有报告过设置的手持机。"));
        return;
    }
    CServicePlanDlg dialog(ports, std::move(handsets), std::move(desktopIds), parent);
    dialog.setTableNames(std::move(tableNames));
    dialog.exec();
}

} // namespace qelvo::venue
