/*
 * Shows the whole roster as a sortable, filterable table and starts the work on its devices from
 * there: opening settings, bulk writes, copies, moves, plans, snapshots and removal. The table
 * shows m_filter, which lies over m_model, which reads the roster, so a row of the table must pass
 * through mapToSource before it names a device. Most commands collect the current or selected
 * rows, drop devices without a reported record and hand copies to a dialog. Roster and model
 * signals refresh the count, the problem list and the enabled state of the commands that depend on
 * replaced or changed devices.
 */
#include "app/COverviewDlg.h"

#include "ui_COverviewDlg.h"

#include "app/CDeviceDlg.h"
#include "app/OverviewModel.h"
#include "basestation/CBsCfgDlg.h"
#include "device/ports/DeviceLink.h"
#include "device/text/OsUser.h"
#include "terminal/CDesktopCfg.h"
#include "terminal/CHeadsetCfg.h"
#include "ui/PromptBox.h"
#include "ui/ReportList.h"
#include "venue/DriftWatch.h"
#include "venue/Roster.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/CCopySettingsDlg.h"
#include "venue/ui/CServicePlanDlg.h"
#include "venue/ui/CSnapshotCompareDlg.h"
#include "venue/ui/CSnapshotSaveDlg.h"
#include "venue/ui/CVenueMoveDlg.h"
#include "venue/ui/OldDeviceSettings.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <map>

namespace {
// The kinds of the kind box, in its order after "全部类型".
constexpr qelvo::venue::DeviceKind kKinds[] = {qelvo::venue::DeviceKind::BaseStation,
                                               qelvo::venue::DeviceKind::Desktop,
                                               qelvo::venue::DeviceKind::Handset};
} // namespace

// The window is built in a fixed order: filter over model, table over filter, then the
// connections. The connections to the selection model depend on it, since a view gets its
// selection model when its model is set.
COverviewDlg::COverviewDlg(Needs ports, qelvo::venue::Roster& roster, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::COverviewDlg>()), m_ports(ports), m_roster(roster),
      m_model(new qelvo::OverviewModel(roster, this)), m_filter(new qelvo::OverviewFilter(this)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    m_filter->setSourceModel(m_model);

    QTableView* list = m_ui->deviceTable;
    list->setModel(m_filter);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    // Fixed row heights keep a 3000-row table from measuring every row.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // One width for each column in the model's order; a column added to the model without a number
    // here would get a width of 0.
    const int widths[qelvo::OverviewModel::ColumnCount] = {90, 60, 110, 170, 60, 70, 110, 300};
    for (int column = 0; column < qelvo::OverviewModel::ColumnCount; ++column)
        list->setColumnWidth(column, widths[column]);
    // The last column fills the rest of the window, so its 300 is only a starting value.
    list->horizontalHeader()->setStretchLastSection(true);
    list->setSortingEnabled(true);
    // Comes after sorting is switched on, so the header's arrow and the order of the rows both
    // start with the ID.
    list->sortByColumn(qelvo::OverviewModel::IdColumn, Qt::AscendingOrder);

    connect(list, &QTableView::doubleClicked, this, &COverviewDlg::openCurrent);
    qelvo::ui::openOnEnter(list, [this] { openCurrent(); });

    // The commands stand in the menu bar and the toolbar, and the list's context menu keeps them.
    m_applyOldAction = m_ui->applyOldSettingsAction;
    // Each action is paired with the method it runs, so a new command needs one line here to be
    // connected and to join the list's menu in this order.
    const std::pair<QAction*, void (COverviewDlg::*)()> commands[] = {
        {m_ui->deviceDetailsAction, &COverviewDlg::showDetails},
        {m_ui->bulkSettingsAction, &COverviewDlg::bulkSettings},
        {m_ui->copySettingsAction, &COverviewDlg::copySettings},
        {m_ui->applyOldSettingsAction, &COverviewDlg::applyOldSettings},
        {m_ui->venueMoveAction, &COverviewDlg::venueMove},
        {m_ui->servicePlanAction, &COverviewDlg::servicePlan},
        {m_ui->removeFromRosterAction, &COverviewDlg::removeSelected},
    };
    for (const auto& [action, command] : commands) {
        connect(action, &QAction::triggered, this, command);
        // Besides filling the context menu, this lets the action's shortcut work while the list
        // has the focus.
        list->addAction(action);
    }
    // A device changed at the device: its new settings taken as known, or the old ones put back.
    m_adoptAction = new QAction(QCoreApplication::translate("qelvo::overview", "采用设备设置(&K)"), this);
    m_adoptAction->setObjectName(QStringLiteral("adoptDeviceSettingsAction"));
    m_adoptAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    m_adoptAction->setIconText(QCoreApplication::translate("qelvo::overview", "采用设备设置"));
    m_restoreAction = new QAction(QCoreApplication::translate("qelvo::overview", "恢复原设置(&T)..."), this);
    m_restoreAction->setObjectName(QStringLiteral("restoreSettingsAction"));
    m_restoreAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    m_restoreAction->setIconText(QCoreApplication::translate("qelvo::overview", "恢复原设置"));
    connect(m_adoptAction, &QAction::triggered, this, &COverviewDlg::adoptDeviceSettings);
    connect(m_restoreAction, &QAction::triggered, this, &COverviewDlg::restoreSettings);
    // Beside "套用旧设备设置" in the menu and the toolbar, the other answer to a device's own settings.
    for (QWidget* holder : {static_cast<QWidget*>(m_ui->deviceMenu), static_cast<QWidget*>(m_ui->toolBar)}) {
        // The position is worked out for each holder on its own, since the menu and the toolbar
        // may hold different actions.
        const QList<QAction*> held = holder->actions();
        // With the old-settings action at index 3 of 7, the pair goes in before index 4. If it is
        // the last one, the null below appends the pair; if it is not there, indexOf gives -1 and
        // the pair goes to the front.
        const qsizetype afterOld = held.indexOf(m_ui->applyOldSettingsAction) + 1;
        holder->insertActions(afterOld < held.size() ? held[afterOld] : nullptr,
                              {m_adoptAction, m_restoreAction});
    }
    // The list got its actions in the loop above, so the remove action is already there to insert
    // before.
    list->insertActions(m_ui->removeFromRosterAction, {m_adoptAction, m_restoreAction});
    connect(m_ui->undoAction, &QAction::triggered, this, &COverviewDlg::undoFromJournal);
    connect(m_ui->saveSnapshotAction, &QAction::triggered, this, &COverviewDlg::saveSnapshot);
    connect(m_ui->compareSnapshotsAction, &QAction::triggered, this, &COverviewDlg::compareSnapshots);
    // Delete acts on the list's selection only, so that it still edits the filter text.
    m_ui->removeFromRosterAction->setShortcutContext(Qt::WidgetShortcut);
    // The list builds its context menu from its own actions, so their order there is the order in
    // the menu.
    list->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(m_ui->filterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter->setText(text);
        showCount();
    });
    connect(m_ui->offlineOnlyCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_filter->setOfflineOnly(on);
        showCount();
    });
    connect(m_ui->problemsOnlyCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_filter->setProblemsOnly(on);
        showCount();
    });
    connect(m_ui->kindCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index 0 is "全部类型" and -1 means no choice; both show every kind. Index 1 becomes
        // kKinds[0], the base station, and index 3 becomes kKinds[2], the handset, so the box and
        // the array must keep the same order.
        m_filter->setKind(index <= 0 ? qelvo::OverviewFilter::AllKinds : static_cast<int>(kKinds[index - 1]));
        showCount();
    });
    // The rows of the filter also change without the operator, when devices come, go or start to
    // match, so the count follows its signals too.
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &COverviewDlg::showCount);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &COverviewDlg::showCount);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &COverviewDlg::showCount);
    connect(&roster, &qelvo::venue::Roster::countsChanged, this, &COverviewDlg::showProblems);
    // The offer follows the current row and the replacements each publish finds.
    connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &COverviewDlg::showOldSettingsOffer);
    // A sort, a filter change or new data can alter the current row or what is known of it without
    // a currentRowChanged, so the offer is worked out again on each of these.
    connect(m_filter, &QAbstractItemModel::dataChanged, this, &COverviewDlg::showOldSettingsOffer);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &COverviewDlg::showOldSettingsOffer);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, &COverviewDlg::showOldSettingsOffer);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &COverviewDlg::showOldSettingsOffer);
    connect(m_filter, &QAbstractItemModel::dataChanged, this, &COverviewDlg::showDriftOffer);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &COverviewDlg::showDriftOffer);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, &COverviewDlg::showDriftOffer);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &COverviewDlg::showDriftOffer);
    // The drift offer also looks at the selection, unlike the old-settings offer, so it needs this
    // signal as well.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &COverviewDlg::showDriftOffer);
    connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &COverviewDlg::showDriftOffer);

    // Texts that tell how long ago something happened grow old without any signal from the roster;
    // they are renewed every 30 seconds.
    auto* ages = new QTimer(this);
    ages->setInterval(30000);
    connect(ages, &QTimer::timeout, m_model, &qelvo::OverviewModel::refreshAges);
    ages->start();

    // The signals report changes only, so the first state has to be shown by hand.
    showCount();
    showProblems();
    showOldSettingsOffer();
    showDriftOffer();
}

// Defined here because destroying m_ui needs the complete Ui::COverviewDlg.
COverviewDlg::~COverviewDlg() = default;

// The actions stay with their owner: adding them to a menu or a widget does not take them over.
void COverviewDlg::addConsoleCommands(const QList<QAction*>& actions) {
    for (QAction* action : actions) {
        m_ui->dataMenu->addAction(action);
        // A command of the main window's answers its shortcut here too.
        addAction(action);
    }
}

// m_openJournal is a callback that may be unset, and then the command does nothing. It gets the
// current device's serial text to look for, or an empty text when no row is current.
void COverviewDlg::undoFromJournal() {
    if (!m_openJournal)
        return;
    const QModelIndex current = m_ui->deviceTable->currentIndex();
    m_openJournal(current.isValid() ? m_model->device(m_filter->mapToSource(current).row()).serialText
                                    : QString());
}

void COverviewDlg::saveSnapshot() {
    // The snapshot is taken from the database: what the roster heard since its last write goes first.
    m_roster.flush();
    CSnapshotSaveDlg dialog(m_ports.get<qelvo::ports::SnapshotPort>(),
                            QString::fromStdString(qelvo::textcore::osUserName()), this);
    dialog.exec();
}

void COverviewDlg::compareSnapshots() {
    // Written out first for the same reason as in saveSnapshot: the comparison should see what the
    // roster heard last.
    m_roster.flush();
    CSnapshotCompareDlg dialog(m_ports, this);
    // The dialog's wish to restore is passed on as this window's own signal; nothing is restored
    // here.
    connect(&dialog, &CSnapshotCompareDlg::restoreRequested, this, &COverviewDlg::restoreRequested);
    // When loading fails the dialog is not shown at all.
    if (dialog.load())
        dialog.exec();
}

QTableView* COverviewDlg::table() const {
    return m_ui->deviceTable;
}

// The first number is what the filter lets through and the second the whole roster, as in "12 /
// 340".
void COverviewDlg::showCount() {
    m_ui->countLabel->setText(QCoreApplication::translate("qelvo::overview", "%1 / %2 台")
                                  .arg(m_filter->rowCount())
                                  .arg(m_model->rowCount()));
}

// The list is rebuilt from nothing on each change. Which lines were open is remembered by problem
// kind, because the items themselves are deleted by clear().
void COverviewDlg::showProblems() {
    const auto& problems = m_roster.problems();
    m_ui->problemsLabel->setText(
        QCoreApplication::translate("qelvo::overview", "问题 %1").arg(problems.size()));
    // A kind many devices share is one line, its devices below it; what was open stays open.
    QSet<int> expanded;
    for (int i = 0; i < m_ui->problemsList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_ui->problemsList->topLevelItem(i);
        if (item->isExpanded() && item->childCount() > 0)
            expanded.insert(item->data(0, Qt::UserRole).toInt());
    }
    m_ui->problemsList->clear();
    QList<QTreeWidgetItem*> lines;
    for (const qelvo::venue::ProblemGroup& g : qelvo::venue::groupProblems(problems)) {
        auto* line = new QTreeWidgetItem(QStringList{g.text});
        // The kind is kept in the item so that the next rebuild can recognise the line; its text
        // may have changed by then.
        line->setData(0, Qt::UserRole, static_cast<int>(g.kind));
        // A problem with a single member is told by the line itself, so a child would only repeat
        // it.
        if (g.members.size() > 1)
            for (const qelvo::venue::Problem& p : g.members)
                line->addChild(new QTreeWidgetItem(QStringList{p.text}));
        lines << line;
    }
    // A line can be opened only once it is in the tree, so the expanding comes after the adding.
    m_ui->problemsList->addTopLevelItems(lines);
    for (QTreeWidgetItem* line : lines)
        if (expanded.contains(line->data(0, Qt::UserRole).toInt()))
            line->setExpanded(true);
}

// Opens the settings window that fits the current device, which must be online; otherwise the
// operator is told its state. Reached by double-click and by Enter.
void COverviewDlg::openCurrent() {
    const QModelIndex current = m_ui->deviceTable->currentIndex();
    if (!current.isValid())
        return;
    const qelvo::venue::RosterEntry& d = m_model->device(m_filter->mapToSource(current).row());
    if (d.state != qelvo::venue::DeviceState::Online) {
        qelvo::ui::prompt(
            this, QCoreApplication::translate("qelvo::overview", "%1 %2 现在%3，无法打开它的设置。")
                      .arg(qelvo::OverviewModel::kindText(d), d.idText.isEmpty() ? d.serialText : d.idText,
                           qelvo::venue::stateText(d.state)));
        return;
    }
    // The settings dialogs, addressed by the serial's own bytes, as the pages open them.
    char serial[HW_SERIAL_SIZE] = {};
    // The array is zero-filled and qstrncpy ends the text within its size, so a serial too long
    // for it is cut rather than written past the end.
    qstrncpy(serial, d.serial.constData(), sizeof serial);
    // The kind and the serial are copied out here, because the entry may move in the roster while
    // a dialog runs. Nothing below reads d again.
    const qelvo::venue::DeviceKind kind = d.venueKind;
    if (kind == qelvo::venue::DeviceKind::BaseStation) {
        // The console's device object is every port too (LibraryPorts, the tests' fakes).
        CBsCfgDlg dialog(m_ports.get<qelvo::ports::DeviceLink>(), serial, this);
        dialog.exec();
    } else if (kind == qelvo::venue::DeviceKind::Desktop) {
        CDesktopCfg dialog(m_ports, this);
        dialog.setSerial(serial);
        dialog.exec();
    } else {
        // Every kind other than the base station and the desktop ends here.
        CHeadsetCfg dialog(m_ports, this);
        dialog.setSerial(serial);
        dialog.exec();
    }
}

// Works for offline devices as well, since it shows what the roster and the journal hold. The page
// receives the kind and serial, not the row, and finds the device itself.
void COverviewDlg::showDetails() {
    const QModelIndex current = m_ui->deviceTable->currentIndex();
    if (!current.isValid()) {
        qelvo::ui::prompt(this, QCoreApplication::translate("qelvo::overview", "请先选择一台设备。"));
        return;
    }
    const qelvo::venue::RosterEntry& d = m_model->device(m_filter->mapToSource(current).row());
    CDeviceDlg page(m_ports.get<qelvo::ports::JournalPort>(), m_roster, d.kind, d.serial, this);
    page.exec();
}

// Returns kinds and serials instead of rows, because rows shift as soon as one device is removed.
// The selection model gives no set order, so the rows are sorted into the order the operator sees.
std::vector<std::pair<int, QByteArray>> COverviewDlg::selectedDevices() const {
    QModelIndexList rows = m_ui->deviceTable->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::pair<int, QByteArray>> chosen;
    for (const QModelIndex& index : rows) {
        const qelvo::venue::RosterEntry& d = m_model->device(m_filter->mapToSource(index).row());
        chosen.emplace_back(d.kind, d.serial);
    }
    return chosen;
}

void COverviewDlg::removeSelected() {
    const std::vector<std::pair<int, QByteArray>> chosen = selectedDevices();
    if (chosen.empty())
        return;
    if (qelvo::ui::prompt(this,
                          QCoreApplication::translate("qelvo::overview", "从名册中删除选中的 %1 台设备？")
                              .arg(chosen.size()),
                          qelvo::ui::PromptButtons::YesNo) != qelvo::ui::PromptAnswer::Yes)
        return;
    for (const auto& [kind, serial] : chosen) {
        QString why;
        // Stops at the first failure and keeps what was done: if the second of three cannot be
        // removed, the first is gone and the third remains.
        if (!m_roster.remove(kind, serial, &why)) {
            qelvo::ui::prompt(
                this, QCoreApplication::translate("qelvo::overview", "无法从名册中删除：%1").arg(why));
            return;
        }
    }
}

// Copies the selected devices' records in the order shown, so a dialog can work on them while the
// roster changes. The result may be shorter than the selection, or empty.
std::vector<qelvo::venue::SelectedDevice> COverviewDlg::selectionToWrite() const {
    QModelIndexList rows = m_ui->deviceTable->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<qelvo::venue::SelectedDevice> chosen;
    for (const QModelIndex& index : rows) {
        const qelvo::venue::RosterEntry& d = m_model->device(m_filter->mapToSource(index).row());
        // Only what the device itself reported can be written back whole; a row without it is left out.
        if (d.known.hasRecord)
            chosen.push_back(d.known);
    }
    return chosen;
}

void COverviewDlg::bulkSettings() {
    std::vector<qelvo::venue::SelectedDevice> chosen = selectionToWrite();
    // Empty when nothing is selected, but also when none of the selected devices has a record yet.
    if (chosen.empty()) {
        qelvo::ui::prompt(this, QCoreApplication::translate("qelvo::overview", "请先选择要设置的设备。"));
        return;
    }
    qelvo::venue::openBulkSettings(m_ports, std::move(chosen), this);
}

// Picks the source handset and opens the copy window with the whole selection. The current row is
// searched for among the chosen devices, so a current row outside the selection does not become
// the source.
void COverviewDlg::copySettings() {
    const std::vector<qelvo::venue::SelectedDevice> chosen = selectionToWrite();
    // The window starts from the current row's handset, or the selection's first; it shows the
    // source and lets the operator pick another there.
    const QModelIndex current = m_ui->deviceTable->currentIndex();
    const QByteArray currentSerial =
        current.isValid() ? m_model->device(m_filter->mapToSource(current).row()).serial : QByteArray();
    const auto handset = [](const qelvo::venue::SelectedDevice& d) {
        return d.kind == qelvo::venue::DeviceKind::Handset;
    };
    auto from = std::find_if(chosen.begin(), chosen.end(), [&](const qelvo::venue::SelectedDevice& d) {
        return handset(d) && d.serial == currentSerial;
    });
    // With a base station as the current row and two handsets selected, the first search finds
    // nothing and this one takes the upper handset.
    if (from == chosen.end())
        from = std::find_if(chosen.begin(), chosen.end(), handset);
    // Still at the end after both searches, so the selection holds no handset with a record.
    if (from == chosen.end()) {
        qelvo::ui::prompt(this, QCoreApplication::translate("qelvo::overview",
                                                            "请选择要互相复制设置的手持机（至少两台）。"));
        return;
    }
    // The source goes in by reference into chosen, which must not be changed between the search
    // and this call.
    qelvo::venue::openCopySettings(m_ports, *from, chosen, this);
}

// Gathers the whole roster, whatever the filter or the selection shows, since a venue moves as
// one.
std::vector<qelvo::venue::MoveDevice> COverviewDlg::venueToMove() const {
    std::vector<qelvo::venue::MoveDevice> venue;
    for (const qelvo::venue::RosterEntry& d : m_roster.devices()) {
        // Only what the device itself reported can be written back whole; a row without it is left out.
        if (!d.known.hasRecord)
            continue;
        qelvo::venue::MoveDevice device;
        device.record = d.known;
        // The flag is set from the roster's present state, so that the move starts from what this
        // window shows.
        device.record.online = d.state == qelvo::venue::DeviceState::Online;
        venue.push_back(device);
    }
    return venue;
}

void COverviewDlg::venueMove() {
    std::vector<qelvo::venue::MoveDevice> venue = venueToMove();
    // The roster may well hold devices at this point; what is missing is a record from at least
    // one of them.
    if (venue.empty()) {
        qelvo::ui::prompt(this, QCoreApplication::translate(
                                    "qelvo::overview", "名册中还没有报告过设置的设备：请先刷新设备列表。"));
        return;
    }
    qelvo::venue::openVenueMove(m_ports, std::move(venue), this);
}

void COverviewDlg::servicePlan() {
    // Every handset of the roster, not only the selection: a plan lays out the whole venue.
    std::vector<qelvo::venue::SelectedDevice> handsets;
    std::vector<int> tables;
    std::map<int, QString> tableNames;
    for (const qelvo::venue::RosterEntry& d : m_roster.devices()) {
        // A desktop counts as a table even without a record, as only its ID and name are used. If
        // two share an ID, both stand in tables but the later name is the one kept.
        if (d.venueKind == qelvo::venue::DeviceKind::Desktop) {
            tables.push_back(d.id);
            tableNames[d.id] = d.name;
            continue;
        }
        // A handset without a record is left out, because the plan is handed records.
        if (d.venueKind == qelvo::venue::DeviceKind::Handset && d.known.hasRecord)
            handsets.push_back(d.known);
    }
    // Ordered by the ID in the reported record, so the plan does not depend on the roster's order.
    std::sort(handsets.begin(), handsets.end(),
              [](const auto& a, const auto& b) { return a.terminal.Id < b.terminal.Id; });
    qelvo::venue::openServicePlan(m_ports, std::move(handsets), std::move(tables), this,
                                  std::move(tableNames));
}

// The command is enabled only while the current device is known to replace another one.
void COverviewDlg::showOldSettingsOffer() {
    const QModelIndex current = m_ui->deviceTable->currentIndex();
    m_applyOldAction->setEnabled(
        current.isValid() &&
        m_roster.replacementOf(m_model->device(m_filter->mapToSource(current).row()).serial) != nullptr);
}

// Writes the replaced device's settings to its replacement, then offers to remove the old one from
// the roster. The steps run in order: find the pair, check both records, write, check that the
// pair still stands, ask, remove.
void COverviewDlg::applyOldSettings() {
    const QModelIndex current = m_ui->deviceTable->currentIndex();
    if (!current.isValid())
        return;
    // Copies: the roster's rows move while the run's window is open.
    const qelvo::venue::RosterEntry unit = m_model->device(m_filter->mapToSource(current).row());
    const qelvo::venue::Replacement* found = m_roster.replacementOf(unit.serial);
    // Checked again although the action is greyed out without a replacement: the old device may
    // also have left the roster. The check makes the row looked up below valid.
    if (!found || m_roster.indexOf(KV_ROSTER_TERMINAL, found->oldSerial) < 0) {
        qelvo::ui::prompt(this, QCoreApplication::translate(
                                    "qelvo::overview", "%1 %2 没有替换离线的设备，没有可套用的旧设备设置。")
                                    .arg(qelvo::OverviewModel::kindText(unit), unit.idText));
        return;
    }
    // The serial is copied because found points into the roster's own data, which may change once
    // a window is open.
    const QByteArray oldSerial = found->oldSerial;
    const int oldRow = m_roster.indexOf(KV_ROSTER_TERMINAL, oldSerial);
    const qelvo::venue::RosterEntry old = m_roster.devices()[static_cast<std::size_t>(oldRow)];
    // Fills out and returns true only if the device has reported a record; otherwise out stays
    // untouched.
    const auto toWrite = [](const qelvo::venue::RosterEntry& d, qelvo::venue::SelectedDevice& out) {
        if (!d.known.hasRecord)
            return false;
        out = d.known;
        return true;
    };
    qelvo::venue::SelectedDevice from, to;
    // The old device is checked first, as there is nothing to wait for if it has no record, while
    // the new one may still report.
    if (!toWrite(old, from)) {
        qelvo::ui::prompt(
            this, QCoreApplication::translate("qelvo::overview", "旧设备 %1 没有保存的设置，无法套用。")
                      .arg(old.serialText));
        return;
    }
    if (!toWrite(unit, to)) {
        qelvo::ui::prompt(
            this, QCoreApplication::translate("qelvo::overview", "%1 %2 还没有报告它的设置，请稍后再试。")
                      .arg(qelvo::OverviewModel::kindText(unit), unit.idText));
        return;
    }
    // A null result means that the new device already has these settings, so no window opens and
    // the text says so.
    std::unique_ptr<CBulkSettingsDlg> run = qelvo::venue::makeOldSettingsRun(m_ports, from, to, this);
    QString done;
    if (run) {
        run->exec();
        // Anything but one device written successfully ends here: the old entry stays, as it may
        // be the only copy of the settings.
        if (run->engine().count() != 1 || run->engine().result(0).verdict != qelvo::venue::Verdict::Succeeded)
            return;
        done = QCoreApplication::translate("qelvo::overview", "%1 已套用旧设备 %2 的设置。");
    } else {
        done = QCoreApplication::translate("qelvo::overview", "%1 已有旧设备 %2 的设置，无需写入。");
    }
    // An old device that answers again is no longer replaced: it stays in the roster.
    const qelvo::venue::Replacement* still = m_roster.replacementOf(unit.serial);
    // The replacement is looked up afresh, because the run's window may have been open for long.
    // It must still name the same old serial, or only the result is told and no removal is
    // offered.
    if (!still || still->oldSerial != oldSerial) {
        qelvo::ui::prompt(this, done.arg(unit.serialText, old.serialText));
        return;
    }
    // Result and question share one box, so the operator answers a single prompt.
    const QString ask =
        done.arg(unit.serialText, old.serialText) +
        QCoreApplication::translate("qelvo::overview", "从名册中删除旧设备 %1？").arg(old.serialText);
    if (qelvo::ui::prompt(this, ask, qelvo::ui::PromptButtons::YesNo) != qelvo::ui::PromptAnswer::Yes)
        return;
    QString why;
    if (!m_roster.remove(KV_ROSTER_TERMINAL, oldSerial, &why))
        qelvo::ui::prompt(this,
                          QCoreApplication::translate("qelvo::overview", "无法从名册中删除：%1").arg(why));
}

// Adopting works on the whole selection, restoring on the current row alone. With an unchanged
// current row and a changed one elsewhere in the selection, adopting is enabled and restoring is
// not.
void COverviewDlg::showDriftOffer() {
    const QModelIndex current = m_ui->deviceTable->currentIndex();
    const bool currentDrifted =
        current.isValid() && m_model->device(m_filter->mapToSource(current).row()).drift.has_value();
    bool anyDrifted = currentDrifted;
    for (const QModelIndex& index : m_ui->deviceTable->selectionModel()->selectedRows())
        anyDrifted = anyDrifted || m_model->device(m_filter->mapToSource(index).row()).drift.has_value();
    m_adoptAction->setEnabled(anyDrifted);
    m_restoreAction->setEnabled(currentDrifted);
}

void COverviewDlg::adoptDeviceSettings() {
    std::vector<std::pair<int, QByteArray>> chosen = selectedDevices();
    const QModelIndex current = m_ui->deviceTable->currentIndex();
    // With no row selected the current one is taken, matching the offer, which counts the current
    // row too.
    if (chosen.empty() && current.isValid()) {
        const qelvo::venue::RosterEntry& d = m_model->device(m_filter->mapToSource(current).row());
        chosen.emplace_back(d.kind, d.serial);
    }
    int adopted = 0;
    for (const auto& [kind, serial] : chosen) {
        // The row is looked up for each device at the moment of use, and a device that has left
        // the roster is skipped.
        const int row = m_roster.indexOf(kind, serial);
        // Each success adds 1: of five chosen devices with two changed ones, adopted ends at 2.
        // The row test comes first, so a negative row does not reach the call.
        adopted += row >= 0 &&
                   qelvo::venue::adoptDeviceSettings(m_roster, m_ports.get<qelvo::ports::JournalPort>(), row);
    }
    if (adopted == 0) {
        qelvo::ui::prompt(
            this, QCoreApplication::translate("qelvo::overview", "选中的设备没有在设备端被改动的设置。"));
        return;
    }
    // Published once after the loop rather than for each device, and not at all if nothing was
    // adopted.
    m_roster.publish();
}

// Puts the settings confirmed before the change back on the current device, through a run window
// the operator sees. Nothing in the roster is altered here.
void COverviewDlg::restoreSettings() {
    const QModelIndex current = m_ui->deviceTable->currentIndex();
    if (!current.isValid())
        return;
    // A copy: the roster's rows move while the run's window is open.
    const qelvo::venue::RosterEntry d = m_model->device(m_filter->mapToSource(current).row());
    // The shortcut may arrive after the drift has gone, so it is tested again before drift is
    // read.
    if (!d.drift) {
        qelvo::ui::prompt(
            this, QCoreApplication::translate("qelvo::overview", "选中的设备没有在设备端被改动的设置。"));
        return;
    }
    // The confirmed record is what gets written and the known one is what the device has now.
    std::unique_ptr<CBulkSettingsDlg> run =
        qelvo::venue::makeRestoreRun(m_ports, d.drift->confirmed, d.known, this);
    // Without a run there is nothing this window can write back, so the operator is sent to the
    // device's own settings window.
    if (!run) {
        qelvo::ui::prompt(
            this, QCoreApplication::translate("qelvo::overview",
                                              "%1 %2 被改动的设置不能在这里写回，请在它的设置窗口中修改。")
                      .arg(qelvo::OverviewModel::kindText(d), d.idText.isEmpty() ? d.serialText : d.idText));
        return;
    }
    run->exec();
}
