#include "ScreenshotTour.h"

#include "CBsListDlg.h"
#include "CPhoneBookDlg.h"
#include "CQelvoDlg.h"
#include "CTerminalListDlg.h"
#include "PromptBox.h"
#include "TerminalListModel.h"
#include "TextListModel.h"
#include "VenueWatch.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <functional>

namespace {

// Base stations announce every second; a terminal discovery run takes 21 ticks of 400 ms; a
// download 18 ticks of 200 ms and 7 of 1000 ms.
constexpr int SettleMs = 2500;
constexpr int DiscoveryRunMs = 9500;
constexpr int PerTabMs = 600;
constexpr int DialogMs = 800;
constexpr int DownloadRunMs = 12500;

const char* const TabFiles[] = {"1-base-stations.png", "2-terminals.png", "3-phone-book.png"};

using Step = std::function<void()>;

void showTab(CQelvoDlg* window, int tab) {
    if (auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget")))
        tabs->setCurrentIndex(tab);
}

/**
 * Runs open(), which shows a modal dialog and returns when it closes; after settleMs inside its
 * loop the dialog is saved to path and closed. Then next runs. Without a dialog next runs at once.
 */
void shootDialog(CQelvoDlg* window, const QString& path, const Step& open, int settleMs, const Step& next) {
    QTimer::singleShot(settleMs, window, [path] {
        if (QWidget* dialog = QApplication::activeModalWidget(); dialog && dialog->isWindow()) {
            dialog->grab().save(path);
            dialog->close();
        }
    });
    open();
    QTimer::singleShot(PerTabMs, window, next);
}

void shootTabs(CQelvoDlg* window, QString dir, int tab, Step next) {
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    if (!tabs || tab >= tabs->count()) {
        next();
        return;
    }
    showTab(window, tab);
    QTimer::singleShot(PerTabMs, window, [window, dir, tab, next] {
        window->grab().save(QDir(dir).filePath(QString::fromLatin1(TabFiles[tab])));
        shootTabs(window, dir, tab + 1, next);
    });
}

void shootBaseStationDialog(CQelvoDlg* window, QString dir, Step next) {
    CBsListDlg* page = window->baseStationPage();
    auto* list = page ? page->findChild<QTableView*>(QStringLiteral("bsList")) : nullptr;
    if (!list || list->model()->rowCount() == 0) {
        next();
        return;
    }
    showTab(window, CQelvoDlg::BaseStationTab);
    list->selectRow(0);
    shootDialog(
        window, QDir(dir).filePath("4-base-station-dialog.png"), [page] { page->openSelected(); }, DialogMs,
        next);
}

void shootHandsetDialog(CQelvoDlg* window, QString dir, Step next) {
    CTerminalListDlg* page = window->terminalPage();
    auto* list = page ? page->findChild<QTableView*>(QStringLiteral("terminalList")) : nullptr;
    int row = 0;
    while (page && row < page->model().rowCount() && page->model().terminal(row).id < 1000)
        ++row;
    if (!list || row >= page->model().rowCount()) {
        next();
        return;
    }
    showTab(window, CQelvoDlg::TerminalTab);
    list->selectRow(row);
    shootDialog(
        window, QDir(dir).filePath("5-handset-dialog.png"), [page] { page->openSelectedTerminal(); },
        DialogMs, next);
}

void shootDownload(CQelvoDlg* window, QString dir, Step next) {
    CPhoneBookDlg* page = window->phoneBookPage();
    if (!page) {
        next();
        return;
    }
    showTab(window, CQelvoDlg::PhoneBookTab);
    // An empty book is filled from the desktop units first, so that the download has something to send.
    if (page->listModel().rowCount() == 0) {
        qelvo::ui::PromptHandler previous = qelvo::ui::setPromptHandler(
            [](QWidget*, const QString&, qelvo::ui::PromptButtons) { return qelvo::ui::PromptAnswer::Yes; });
        page->autoAdd();
        qelvo::ui::setPromptHandler(std::move(previous));
    }
    shootDialog(
        window, QDir(dir).filePath("6-download-dialog.png"), [page] { page->download(); }, DownloadRunMs,
        next);
}

// The overview tour: the demo takes devices offline after the refresh; the checks see them go.
constexpr int OverviewSettleMs = 36000;

void clickRefresh(CQelvoDlg* w) {
    if (auto* refresh =
            w->terminalPage() ? w->findChild<QPushButton*>(QStringLiteral("terminalRefreshButton")) : nullptr)
        refresh->click();
}

void startOverviewTour(CQelvoDlg* w, const QString& dir) {
    QTimer::singleShot(SettleMs, w, [w] { clickRefresh(w); });
    QTimer::singleShot(OverviewSettleMs, w, [w, dir] {
        w->grab().save(QDir(dir).filePath(QStringLiteral("8-main-window-3000.png")));
        qelvo::VenueWatch* watch = w->venueWatch();
        if (!watch) {
            w->reject();
            return;
        }
        watch->showOverview();
        if (auto* offline = watch->overview()->findChild<QCheckBox*>(QStringLiteral("offlineOnlyCheck")))
            offline->setChecked(true);
        QTimer::singleShot(DialogMs, w, [w, dir, watch] {
            watch->overview()->grab().save(QDir(dir).filePath(QStringLiteral("9-overview-offline-3000.png")));
            watch->overview()->close();
            w->reject();
        });
    });
}

} // namespace

void startScreenshotTour(CQelvoDlg& window, const QString& dir) {
    QDir().mkpath(dir);
    CQelvoDlg* w = &window;
    if (qEnvironmentVariable("QELVO_SCREENSHOT_TOUR") == QStringLiteral("overview")) {
        startOverviewTour(w, dir);
        return;
    }
    QTimer::singleShot(SettleMs, w, [w, dir] {
        // Let the terminal page run one discovery so that its tab shows the venue's terminals.
        clickRefresh(w);
        QTimer::singleShot(DiscoveryRunMs, w, [w, dir] {
            shootTabs(w, dir, 0, [w, dir] {
                shootBaseStationDialog(w, dir, [w, dir] {
                    shootHandsetDialog(w, dir, [w, dir] { shootDownload(w, dir, [w] { w->reject(); }); });
                });
            });
        });
    });
}
