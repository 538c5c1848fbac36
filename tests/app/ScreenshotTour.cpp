// Not a test: starts the console's main window against a running venue (scripts/demo --screenshot
// starts kvsim for it) and saves a PNG of each tab and of the dialogs worth a look, then ends.
//   screenshot_tour DIR              the tabs and the dialogs
//   screenshot_tour --overview DIR   the main window with its status line, and the overview
//                                    filtered to the offline devices, once the checks have seen them
//   screenshot_tour --home MS DIR    without a refresh: the main window and the whole overview MS
//                                    after the start, its problem lines of many devices opened
// The tour fills an empty phone book from the desktop units before the download, so it keeps a
// phone book of its own in a scratch directory and never touches the operator's.
#include "app/CQelvoApp.h"
#include "app/CQelvoDlg.h"
#include "app/ServiceStart.h"
#include "app/VenueWatch.h"
#include "basestation/CBsListDlg.h"
#include "device/ReportRelay.h"
#include "device/api/InstallationRanges.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/TextListModel.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "ui/PromptBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

namespace {

// Base stations announce every second; a terminal discovery run takes 21 ticks of 400 ms; a
// download 18 ticks of 200 ms and 7 of 1000 ms.
constexpr int SettleMs = 2500;
constexpr int DiscoveryRunMs = 9500;
constexpr int PerTabMs = 600;
constexpr int DialogMs = 800;
constexpr int DownloadRunMs = 12500;
// The demo takes devices offline after the refresh; the checks need a few rounds to see them go.
constexpr int OverviewSettleMs = 36000;

/**
 * The shots in order. A step does its part and calls next() when it is done (at once or from a
 * timer); a shot is one small function that returns such a step.
 */
class Tour {
public:
    using Step = std::function<void(Tour&)>;

    Tour(CQelvoDlg& window, QString dir) : m_window(window), m_dir(std::move(dir)) {}

    void add(Step step) { m_steps.push_back(std::move(step)); }
    void start() { next(); }
    void next() {
        if (m_done >= m_steps.size()) {
            m_window.reject();
            return;
        }
        const Step step = m_steps[m_done++];
        step(*this);
    }
    void after(int ms, std::function<void()> then) { QTimer::singleShot(ms, &m_window, std::move(then)); }

    CQelvoDlg& window() { return m_window; }
    QString path(const char* file) const { return QDir(m_dir).filePath(QString::fromLatin1(file)); }
    void save(QWidget& widget, const char* file) {
        if (!widget.grab().save(path(file))) {
            std::fprintf(stderr, "screenshot_tour: cannot write %s\n", qPrintable(path(file)));
            m_failed = true;
        }
    }
    bool failed() const { return m_failed; }

    void showTab(int tab) {
        if (auto* tabs = m_window.findChild<QTabWidget*>(QStringLiteral("tabWidget")))
            tabs->setCurrentIndex(tab);
    }

    /**
     * Runs open(), which shows a modal dialog and returns when it closes; after settleMs inside its
     * loop the dialog is saved to file and closed. Then the next step.
     */
    void shootDialog(const char* file, const std::function<void()>& open, int settleMs) {
        after(settleMs, [this, file] {
            if (QWidget* dialog = QApplication::activeModalWidget(); dialog && dialog->isWindow()) {
                save(*dialog, file);
                dialog->close();
            }
        });
        open();
        after(PerTabMs, [this] { next(); });
    }

private:
    CQelvoDlg& m_window;
    QString m_dir;
    std::vector<Step> m_steps;
    std::size_t m_done = 0;
    bool m_failed = false;
};

Tour::Step wait(int ms) {
    return [ms](Tour& tour) { tour.after(ms, [&tour] { tour.next(); }); };
}

// One discovery run, so that the terminal tab shows the venue's terminals.
Tour::Step refreshTerminals() {
    return [](Tour& tour) {
        if (auto* refresh = tour.window().findChild<QPushButton*>(QStringLiteral("terminalRefreshButton")))
            refresh->click();
        tour.after(DiscoveryRunMs, [&tour] { tour.next(); });
    };
}

Tour::Step tab(int index, const char* file) {
    return [index, file](Tour& tour) {
        tour.showTab(index);
        tour.after(PerTabMs, [&tour, file] {
            tour.save(tour.window(), file);
            tour.next();
        });
    };
}

Tour::Step baseStationDialog(const char* file) {
    return [file](Tour& tour) {
        CBsListDlg* page = tour.window().baseStationPage();
        auto* list = page ? page->findChild<QTableView*>(QStringLiteral("bsList")) : nullptr;
        if (!list || list->model()->rowCount() == 0)
            return tour.next();
        tour.showTab(CQelvoDlg::BaseStationTab);
        list->selectRow(0);
        tour.shootDialog(
            file, [page] { page->openSelected(); }, DialogMs);
    };
}

Tour::Step handsetDialog(const char* file) {
    return [file](Tour& tour) {
        CTerminalListDlg* page = tour.window().terminalPage();
        auto* list = page ? page->findChild<QTableView*>(QStringLiteral("terminalList")) : nullptr;
        int row = 0;
        while (page && row < page->model().rowCount() &&
               !qelvo::ranges::isHandsetId(page->model().terminal(row).id))
            ++row;
        if (!list || row >= page->model().rowCount())
            return tour.next();
        tour.showTab(CQelvoDlg::TerminalTab);
        list->selectRow(row);
        tour.shootDialog(
            file, [page] { page->openSelectedTerminal(); }, DialogMs);
    };
}

// The download with its verdicts; an empty book is filled from the desktop units first, so that the
// download has something to send.
Tour::Step download(const char* file) {
    return [file](Tour& tour) {
        CPhoneBookDlg* page = tour.window().phoneBookPage();
        if (!page)
            return tour.next();
        tour.showTab(CQelvoDlg::PhoneBookTab);
        if (page->listModel().rowCount() == 0) {
            qelvo::ui::PromptHandler previous =
                qelvo::ui::setPromptHandler([](QWidget*, const QString&, qelvo::ui::PromptButtons) {
                    return qelvo::ui::PromptAnswer::Yes;
                });
            page->autoAdd();
            qelvo::ui::setPromptHandler(std::move(previous));
        }
        tour.shootDialog(
            file, [page] { page->download(); }, DownloadRunMs);
    };
}

Tour::Step mainWindow(const char* file) {
    return [file](Tour& tour) {
        tour.save(tour.window(), file);
        tour.next();
    };
}

Tour::Step offlineOverview(const char* file) {
    return [file](Tour& tour) {
        qelvo::VenueWatch* watch = tour.window().venueWatch();
        if (!watch)
            return tour.next();
        watch->showOverview();
        if (auto* offline = watch->overview()->findChild<QCheckBox*>(QStringLiteral("offlineOnlyCheck")))
            offline->setChecked(true);
        tour.after(DialogMs, [&tour, watch, file] {
            tour.save(*watch->overview(), file);
            watch->overview()->close();
            tour.next();
        });
    };
}

Tour::Step homeOverview(const char* file) {
    return [file](Tour& tour) {
        qelvo::VenueWatch* watch = tour.window().venueWatch();
        if (!watch)
            return tour.next();
        watch->showOverview();
        watch->overview()->resize(1100, 700);
        if (auto* problems = watch->overview()->findChild<QTreeWidget*>(QStringLiteral("problemsList")))
            problems->expandAll();
        tour.after(DialogMs, [&tour, watch, file] {
            tour.save(*watch->overview(), file);
            watch->overview()->close();
            tour.next();
        });
    };
}

} // namespace

int main(int argc, char** argv) {
    const bool overview = argc == 3 && std::string_view(argv[1]) == "--overview";
    const bool home = argc == 4 && std::string_view(argv[1]) == "--home";
    if (argc != 2 && !overview && !home) {
        std::fputs("usage: screenshot_tour [--overview | --home MS] DIR\n", stderr);
        return 2;
    }
    qelvo::relay::useBatchedWakeUps();
    QApplication app(argc, argv);
    CQelvoApp::prepare(app);
    const QString dir = QString::fromLocal8Bit(argv[argc - 1]);
    QTemporaryDir scratch;
    if (!QDir().mkpath(dir) || !scratch.isValid()) {
        std::fprintf(stderr, "screenshot_tour: cannot make %s or a scratch directory\n", qPrintable(dir));
        return 1;
    }
    qputenv("KVSERVICE_DB", QDir(scratch.path()).filePath(QStringLiteral("phonebook.sqlite")).toLocal8Bit());

    // The shots show what the console shows; what went wrong at start-up is said here as well.
    for (const QString& problem : qelvo::startup::startDeviceService())
        std::fprintf(stderr, "screenshot_tour: %s\n", qPrintable(problem));
    qelvo::ports::LibraryPorts device;
    CQelvoDlg window(device);
    Tour tour(window, dir);
    if (home) {
        tour.add(wait(std::atoi(argv[2])));
        tour.add(mainWindow("home-main.png"));
        tour.add(homeOverview("home-overview.png"));
    } else {
        tour.add(wait(SettleMs));
        tour.add(refreshTerminals());
    }
    if (overview) {
        tour.add(wait(OverviewSettleMs - SettleMs - DiscoveryRunMs));
        tour.add(mainWindow("8-main-window-3000.png"));
        tour.add(offlineOverview("9-overview-offline-3000.png"));
    } else if (!home) {
        tour.add(tab(CQelvoDlg::BaseStationTab, "1-base-stations.png"));
        tour.add(tab(CQelvoDlg::TerminalTab, "2-terminals.png"));
        tour.add(tab(CQelvoDlg::PhoneBookTab, "3-phone-book.png"));
        tour.add(baseStationDialog("4-base-station-dialog.png"));
        tour.add(handsetDialog("5-handset-dialog.png"));
        tour.add(download("6-download-dialog.png"));
    }
    QTimer::singleShot(0, &window, [&tour] { tour.start(); });
    window.exec();
    return tour.failed() ? 1 : 0;
}
