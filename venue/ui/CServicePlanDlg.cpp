#include "venue/ui/CServicePlanDlg.h"

#include "device/Csv.h"
#include "ui/AccessibleNames.h"
#include "ui/FileChooser.h"
#include "ui/PromptBox.h"
#include "venue/ServicePlanStore.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/DialogWidgets.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using namespace qelvo::venue;

namespace {} // namespace

CServicePlanDlg::CServicePlanDlg(Ports ports, std::vector<SelectedDevice> handsets,
                                 std::vector<int> desktopIds, QWidget* parent)
    : QDialog(parent), m_run(ports.get<qelvo::ports::DeviceLink>(), ports.get<qelvo::ports::JournalPort>(),
                             ports.get<qelvo::ports::RosterPort>()),
      m_plans(ports.get<qelvo::ports::PlanPort>()), m_plan(std::move(handsets), std::move(desktopIds)),
      m_handsets(m_plan), m_tables(m_plan) {
    setObjectName(QStringLiteral("CServicePlanDlg"));
    setWindowTitle(QCoreApplication::translate("qelvo::plan", "服务安排"));
    resize(860, 560);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildPlanBar());

    auto* split = new QSplitter(Qt::Horizontal, this);
    m_handsetView = rowListView("handsetView", split);
    m_handsetView->setModel(&m_handsets);
    m_handsetView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_handsetView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_handsetView->setColumnWidth(PlanHandsetModel::HandsetColumn, 100);
    m_handsetView->setColumnWidth(PlanHandsetModel::PriorityColumn, 140);
    m_handsetView->setColumnWidth(PlanHandsetModel::SecondaryColumn, 140);
    m_tableView = rowListView("tableView", split);
    m_tableView->setModel(&m_tables);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setColumnWidth(PlanTableModel::TableColumn, 50);
    m_tableView->setColumnWidth(PlanTableModel::PriorityColumn, 120);
    split->addWidget(m_handsetView);
    split->addWidget(m_tableView);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    layout->addWidget(buildEditBar());
    m_unserved = new QLabel(this);
    m_unserved->setObjectName(QStringLiteral("unservedLabel"));
    m_unserved->setWordWrap(true);
    layout->addWidget(m_unserved);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* applyButton =
        dialogButton(QCoreApplication::translate("qelvo::plan", "应用..."), "applyButton", this);
    QPushButton* closeButton =
        dialogButton(QCoreApplication::translate("qelvo::plan", "关闭"), "closeButton", this);
    buttons->addWidget(applyButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    connect(applyButton, &QPushButton::clicked, this, &CServicePlanDlg::apply);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    connect(&m_handsets, &PlanHandsetModel::editRefused, this,
            [this](const QString& why) { qelvo::ui::prompt(this, why); });
    connect(&m_handsets, &PlanHandsetModel::planEdited, this, [this] {
        m_tables.refresh();
        planChanged();
    });
    // Tables picked on the right are the ones "分配" hands out.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
        std::sort(rows.begin(), rows.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        QStringList tables;
        for (const QModelIndex& r : rows)
            tables << QString::number(m_tables.tableAt(r.row()));
        m_tablesEdit->setText(tables.join(u','));
    });

    m_handsets.refresh();
    m_tables.refresh();
    for (int i = 0; i < m_plan.handsetCount(); ++i)
        m_moveTarget->addItem(m_plan.handsetText(i));
    if (m_plan.handsetCount() > 0)
        m_handsetView->selectRow(0);
    refreshNames();
    planChanged();
}

CServicePlanDlg::~CServicePlanDlg() = default;

QWidget* CServicePlanDlg::buildPlanBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* nameCaption = new QLabel(QCoreApplication::translate("qelvo::plan", "计划:"), bar);
    row->addWidget(nameCaption);
    m_nameBox = new QComboBox(bar);
    m_nameBox->setObjectName(QStringLiteral("planNameBox"));
    m_nameBox->setEditable(true);
    m_nameBox->setInsertPolicy(QComboBox::NoInsert);
    m_nameBox->setMinimumWidth(160);
    // A screen reader names a box by the caption it is the buddy of; its own name is the text shown.
    qelvo::ui::nameAfterCaption(m_nameBox, nameCaption);
    m_nameBox->lineEdit()->setPlaceholderText(QCoreApplication::translate("qelvo::plan", "如 午市、晚市"));
    m_nameBox->lineEdit()->setMaxLength(PlanNameMaxChars);
    row->addWidget(m_nameBox);
    const struct {
        const char* text;
        const char* name;
        bool (CServicePlanDlg::*act)();
    } actions[] = {
        {QT_TRANSLATE_NOOP("qelvo::plan", "保存"), "saveButton", &CServicePlanDlg::savePlan},
        {QT_TRANSLATE_NOOP("qelvo::plan", "载入"), "loadButton", &CServicePlanDlg::loadPlan},
        {QT_TRANSLATE_NOOP("qelvo::plan", "删除"), "deleteButton", &CServicePlanDlg::deletePlan},
        {QT_TRANSLATE_NOOP("qelvo::plan", "导入..."), "importButton", &CServicePlanDlg::importPlan},
        {QT_TRANSLATE_NOOP("qelvo::plan", "导出..."), "exportButton", &CServicePlanDlg::exportPlan},
    };
    for (const auto& a : actions) {
        QPushButton* b = dialogButton(QCoreApplication::translate("qelvo::plan", a.text), a.name, bar);
        connect(b, &QPushButton::clicked, this, [this, act = a.act] { (this->*act)(); });
        row->addWidget(b);
    }
    row->addStretch(1);
    return bar;
}

QWidget* CServicePlanDlg::buildEditBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QCoreApplication::translate("qelvo::plan", "桌台:"), bar));
    m_tablesEdit = new QLineEdit(bar);
    m_tablesEdit->setObjectName(QStringLiteral("tablesEdit"));
    m_tablesEdit->setAccessibleName(QCoreApplication::translate("qelvo::plan", "要分配的桌台"));
    m_tablesEdit->setPlaceholderText(QCoreApplication::translate("qelvo::bulk", "桌台号，以逗号分隔"));
    row->addWidget(m_tablesEdit, 1);
    auto* listCaption = new QLabel(QCoreApplication::translate("qelvo::plan", "列表:"), bar);
    row->addWidget(listCaption);
    m_listBox = new QComboBox(bar);
    m_listBox->setObjectName(QStringLiteral("listBox"));
    qelvo::ui::nameAfterCaption(m_listBox, listCaption);
    m_listBox->addItems({QCoreApplication::translate("qelvo::bulk", "优先服务桌台列表"),
                         QCoreApplication::translate("qelvo::bulk", "次优服务桌台列表")});
    row->addWidget(m_listBox);
    QPushButton* assign =
        dialogButton(QCoreApplication::translate("qelvo::plan", "分配给选中手持机"), "assignButton", bar);
    connect(assign, &QPushButton::clicked, this, &CServicePlanDlg::assignTables);
    row->addWidget(assign);
    row->addSpacing(12);
    auto* moveCaption = new QLabel(QCoreApplication::translate("qelvo::plan", "移交到:"), bar);
    row->addWidget(moveCaption);
    m_moveTarget = new QComboBox(bar);
    m_moveTarget->setObjectName(QStringLiteral("moveTargetBox"));
    qelvo::ui::nameAfterCaption(m_moveTarget, moveCaption);
    row->addWidget(m_moveTarget);
    QPushButton* move = dialogButton(QCoreApplication::translate("qelvo::plan", "移交"), "moveButton", bar);
    connect(move, &QPushButton::clicked, this, &CServicePlanDlg::moveTables);
    row->addWidget(move);
    return bar;
}

QString CServicePlanDlg::planName() const {
    return m_nameBox->currentText().trimmed();
}

void CServicePlanDlg::setPlanName(const QString& name) {
    m_nameBox->setEditText(name);
}

int CServicePlanDlg::currentHandset() const {
    const QModelIndex current = m_handsetView->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CServicePlanDlg::planChanged() {
    const std::vector<int> unserved = m_plan.unservedTables();
    if (unserved.empty()) {
        m_unserved->setStyleSheet({});
        m_unserved->setText(QCoreApplication::translate("qelvo::plan", "每个桌台都有手持机服务。"));
    } else {
        m_unserved->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
        m_unserved->setText(QCoreApplication::translate("qelvo::plan", "无人服务的桌台（%1 个）：%2")
                                .arg(unserved.size())
                                .arg(tablesRangeText(unserved)));
    }
}

bool CServicePlanDlg::assignTables() {
    static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
    std::vector<int> tables;
    for (const QString& part : m_tablesEdit->text().split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const int t = part.toInt(&ok);
        if (!ok || t < 1 || t > 999) {
            qelvo::ui::prompt(
                this,
                QCoreApplication::translate("qelvo::plan", "桌台号须为 1 到 999 之间的整数：%1").arg(part));
            m_tablesEdit->setFocus();
            return false;
        }
        tables.push_back(t);
    }
    const PlanList list = m_listBox->currentIndex() == 1 ? PlanList::Secondary : PlanList::Priority;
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
    const int from = currentHandset();
    const QString why = m_plan.move(from, m_moveTarget->currentIndex());
    if (!why.isEmpty()) {
        qelvo::ui::prompt(this, why);
        return false;
    }
    m_handsets.refresh();
    m_tables.refresh();
    planChanged();
    m_handsetView->selectRow(from);
    return true;
}

void CServicePlanDlg::refreshNames() {
    const QString typed = m_nameBox->currentText();
    std::vector<StoredPlan> plans;
    const PlanStoreResult r = listPlans(m_plans, plans);
    m_nameBox->clear();
    for (const StoredPlan& p : plans)
        m_nameBox->addItem(p.name);
    m_nameBox->setEditText(typed);
    // A database that cannot list plans is told when the operator saves or loads one.
    (void)r;
}

bool CServicePlanDlg::savePlan() {
    const QString name = planName();
    if (const QString problem = planNameProblem(name); !problem.isEmpty()) {
        qelvo::ui::prompt(this, problem);
        m_nameBox->setFocus();
        return false;
    }
    if (m_nameBox->findText(name) >= 0 &&
        qelvo::ui::prompt(
            this,
            QCoreApplication::translate("qelvo::plan", "已有名为“%1”的计划，要用现在的安排替换它吗？")
                .arg(name),
            qelvo::ui::PromptButtons::YesNo) != qelvo::ui::PromptAnswer::Yes)
        return false;
    const PlanStoreResult r = qelvo::venue::savePlan(m_plans, name, m_plan.entries());
    if (!r.ok) {
        qelvo::ui::prompt(this, r.error);
        return false;
    }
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
    setPlanName({});
    refreshNames();
    return true;
}

bool CServicePlanDlg::exportPlan() {
    const QString suggested =
        planName().isEmpty() ? QCoreApplication::translate("qelvo::plan", "服务安排") : planName();
    const QString path = qelvo::ui::chooseCsvFile(this, qelvo::ui::FileMode::Save,
                                                  QCoreApplication::translate("qelvo::plan", "导出服务安排"),
                                                  suggested + ".csv");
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
    if (!qelvo::csv::readFile(path, PlanFileMaxBytes, &bytes, &error)) {
        qelvo::ui::prompt(this,
                          QCoreApplication::translate("qelvo::plan", "无法导入服务安排：%1").arg(error));
        return false;
    }
    int line = 0;
    const std::optional<std::vector<PlanEntry>> entries =
        m_plan.readCsv(qelvo::csv::decode(bytes), &line, &error);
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

std::unique_ptr<CBulkSettingsDlg> CServicePlanDlg::makeRun(EngineOptions options) {
    DeviceChanges changes;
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

void CServicePlanDlg::takeVerdicts(CBulkSettingsDlg& run) {
    const WriteEngine& engine = run.engine();
    for (int i = 0; i < engine.count(); ++i)
        if (engine.result(i).verdict == Verdict::Succeeded)
            m_plan.takeRecord(engine.target(i).serial, engine.target(i).terminal);
    m_handsets.refresh();
}

void CServicePlanDlg::apply() {
    if (std::unique_ptr<CBulkSettingsDlg> run = makeRun()) {
        run->exec();
        takeVerdicts(*run);
    }
}

namespace qelvo::venue {

void openServicePlan(CServicePlanDlg::Ports ports, std::vector<SelectedDevice> handsets,
                     std::vector<int> desktopIds, QWidget* parent) {
    if (handsets.empty()) {
        qelvo::ui::prompt(parent,
                          QCoreApplication::translate("qelvo::plan", "名册中没有报告过设置的手持机。"));
        return;
    }
    CServicePlanDlg dialog(ports, std::move(handsets), std::move(desktopIds), parent);
    dialog.exec();
}

} // namespace qelvo::venue
