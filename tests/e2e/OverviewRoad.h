#pragma once

// The console's venue watch over the real libraries against kvsim, as the overview's roads start
// it: the two list pages on the relay, supervision with short times, the overview open, and what a
// road reads from its table.

#include "app/COverviewDlg.h"
#include "app/OverviewModel.h"
#include "app/VenueWatch.h"
#include "basestation/CBsListDlg.h"
#include "device/ReportRelay.h"
#include "device/api/KvService.h"
#include "device/ports/LibraryPorts.h"
#include "terminal/CTerminalListDlg.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/ModalDialog.h"
#include "venue/ui/CBulkSettingsDlg.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace qelvo::test {

struct OverviewRoad {
    QTemporaryDir dir;
    std::unique_ptr<KvSimProcess> sim;
    ports::LibraryPorts device;
    std::unique_ptr<QWidget> window;
    CBsListDlg* bsPage = nullptr;
    CTerminalListDlg* terminalPage = nullptr;
    VenueWatch* watch = nullptr;

    /**
     * Starts kvsim with simArgs and the console against it, a check every second, so that a terminal
     * is offline or heard again within seconds; empty, or why it could not.
     */
    QString start(const QStringList& simArgs, venue::Notifier* notifier) {
        if (!dir.isValid())
            return QStringLiteral("no temporary folder");
        sim = std::make_unique<KvSimProcess>(simArgs);
        if (!sim->start())
            return sim->errorText();
        pointServiceAt(*sim, dir);
        if (KvSrvInitialize() != 0)
            return QStringLiteral("the service did not start");
        window = std::make_unique<QWidget>();
        bsPage = new CBsListDlg(device, window.get());
        terminalPage = new CTerminalListDlg(device, window.get());
        relay::setBsPage(bsPage);
        relay::setTerminalPage(terminalPage);
        bsPage->initialise();
        terminalPage->initialise();
        venue::Supervisor::Options options;
        options.supervisionIntervalS = 1;
        options.answerGraceMs = 700;
        options.firstRoundMs = 0;
        options.quietAfterOperatorMs = 500;
        options.operatorBusy = [this] {
            return terminalPage->isDiscovering() || QApplication::activeModalWidget() != nullptr;
        };
        watch = new VenueWatch(*window, device, {terminalPage, nullptr}, notifier, options);
        watch->showOverview();
        return watch->overview() ? QString() : QStringLiteral("no overview");
    }
    void stop() {
        relay::setBsPage(nullptr);
        relay::setTerminalPage(nullptr);
        window.reset();
        sim.reset();
    }

    QTableView* table() const { return watch->overview()->table(); }
    /** The overview's row of serial as shown; -1 when it has none. */
    int rowOf(const QString& serial) const {
        const QAbstractItemModel* model = table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, OverviewModel::SerialColumn).data().toString() == serial)
                return row;
        return -1;
    }
    /** What the overview shows for serial in column (role); empty when it has no such row. */
    QString shown(const QString& serial, int column, int role = Qt::DisplayRole) const {
        const int row = rowOf(serial);
        return row < 0 ? QString() : table()->model()->index(row, column).data(role).toString();
    }
};

/** What a run of the overview showed: its preview's rows and its summary; shown false when it never opened.
 */
struct RunSeen {
    bool shown = false;
    bool ended = false; ///< every device of the run had its verdict in time
    int previewRows = 0;
    QString summary;
};

/** Triggers command, whose run (a CBulkSettingsDlg) is started at once and accepted when it ends. */
inline RunSeen runToEnd(QAction* command) {
    RunSeen seen;
    seen.shown = runModal<CBulkSettingsDlg>(
        [&] { command->trigger(); },
        [&](CBulkSettingsDlg& run) {
            seen.previewRows = run.preview().rowCount();
            QTest::mouseClick(run.findChild<QPushButton*>("startButton"), Qt::LeftButton);
            seen.ended = QTest::qWaitFor([&] { return !run.engine().isRunning(); }, 20000);
            seen.summary = run.summaryText();
            run.accept();
        },
        40000);
    return seen;
}

} // namespace qelvo::test
