#include "app/VenueWatch.h"

#include "app/COverviewDlg.h"
#include "app/StatusLine.h"
#include "device/ports/BookPort.h"
#include "device/ports/DeviceLink.h"
#include "phonebook/PhoneBook.h"
#include "terminal/CTerminalListDlg.h"
#include "ui/PromptBox.h"
#include "venue/ui/CRestoreDlg.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

namespace qelvo {

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::notify(const QString& title, const QString& text) {
    // Without a system tray the alert is dropped, and the caller isn't told.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_tray) {
        m_tray = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/icons/qelvo.svg")));
        m_tray->setToolTip(QCoreApplication::translate("qelvo::overview", "餐娱内通管理软件"));
        // showMessage() does nothing for a hidden icon, so the icon is shown once here and stays
        // for later alerts.
        m_tray->show();
    }
    m_tray->showMessage(title, text, QSystemTrayIcon::Warning);
}

VenueWatch::VenueWatch(QWidget& window, Needs ports, Sources sources, venue::Notifier* notifier,
                       std::optional<venue::Supervisor::Options> given)
    : QObject(&window), m_window(window), m_ports(ports), m_book(sources.book) {
    auto& link = ports.get<ports::DeviceLink>();
    venue::Supervisor::Options options = given ? std::move(*given) : venue::Supervisor::serviceOptions(link);
    if (!notifier) {
        m_ownNotifier = std::make_unique<DesktopNotifier>();
        notifier = m_ownNotifier.get();
    }
    if (!options.operatorBusy) {
        // A refresh, or a modal dialog over the main window (a write's apply sequence, the
        // download), is the operator's time on the network. The main window runs modal itself.
        options.operatorBusy = [terminal = sources.terminal, main = &window] {
            const QWidget* modal = QApplication::activeModalWidget();
            return (terminal && terminal->isDiscovering()) || (modal && modal != main);
        };
    }
    m_roster = new venue::Roster(ports.get<ports::RosterPort>(), {}, this);
    m_supervisor = new venue::Supervisor(*m_roster, {link, ports.get<ports::JournalPort>()}, notifier,
                                         std::move(options), this);

    m_line = new StatusLine(&window);
    connect(m_line, &StatusLine::clicked, this, &VenueWatch::showOverview);
    m_action = new QAction(QCoreApplication::translate("qelvo::overview", "设备总览(&V)..."), this);
    m_action->setObjectName(QStringLiteral("overviewAction"));
    m_action->setIconText(QCoreApplication::translate("qelvo::overview", "设备总览"));
    m_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_action->setShortcutContext(Qt::WindowShortcut);
    connect(m_action, &QAction::triggered, this, &VenueWatch::showOverview);

    connect(m_roster, &venue::Roster::countsChanged, this, &VenueWatch::updateLine);
    connect(m_roster, &venue::Roster::rosterFailed, this, [this](const QString& why) {
        if (bookUnusable())
            return;
        ui::prompt(&m_window, QCoreApplication::translate(
                                  "qelvo::overview",
                                  "设备名册无法保存：%1\n设备总览仍然显示，但本次听到的设备不会被记住。")
                                  .arg(why));
    });

    // Every report and removal request the relay carries, with the pages or without them.
    m_roster->listenToRelay();
    if (m_book) {
        connect(m_book, &PhoneBook::changed, this, &VenueWatch::readBook);
        readBook();
    }

    // What was heard reaches the roster when the window closes, not only at the next tick.
    window.installEventFilter(this);

    if (!sources.rosterLater)
        readRoster();
    auto* health = new QTimer(this);
    health->setInterval(venue::Supervisor::TickMs);
    connect(health, &QTimer::timeout, this, &VenueWatch::updateLine);
    health->start();
    m_supervisor->start();
    updateLine();
}

// The window may go first; Qt drops a filter that is deleted from the lists it is in.
VenueWatch::~VenueWatch() = default;

void VenueWatch::readRoster() {
    QString why;
    int read = 0;
    m_rosterNote.clear();
    if (m_roster->loadRoster(&why, &read))
        return;
    m_rosterNote =
        QCoreApplication::translate(
            "qelvo::overview", "设备名册无法完整读取：%1\n设备总览只显示读出的 %2 台设备和本次听到的设备。")
            .arg(why)
            .arg(read);
    // A database the main window tells of (and offers to rebuild) carries this note in its own box.
    if (!bookUnusable())
        QTimer::singleShot(0, this, [this, note = m_rosterNote] { ui::prompt(&m_window, note); });
}

// The main window already tells the operator that the database cannot be used.
bool VenueWatch::bookUnusable() {
    return m_ports.get<ports::BookPort>().bookState().usable != ports::Failure::None;
}

bool VenueWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_window && (event->type() == QEvent::Close || event->type() == QEvent::Hide))
        m_roster->flush();
    return QObject::eventFilter(watched, event);
}

void VenueWatch::readBook() {
    if (!m_book)
        return;
    // A read that stopped short is told by the phone-book page, which reads the book as well.
    const PhoneBookRead read = m_book->read();
    std::vector<venue::BookEntry> book;
    book.reserve(read.entries.size());
    for (const PhoneBookEntry& entry : read.entries)
        book.push_back(venue::bookEntry(entry.id, entry.name));
    m_bookEntries = static_cast<int>(book.size());
    m_roster->setBook(std::move(book));
    updateLine();
}

void VenueWatch::updateLine() {
    const std::optional<KvSrvHealth> health = m_ports.get<ports::DeviceLink>().serviceState();
    m_line->setLine(
        statusText(m_roster->counts(), m_bookEntries, health.value_or(KvSrvHealth{}), health.has_value()));
}

void VenueWatch::showOverview() {
    if (!m_overview) {
        m_overview = new COverviewDlg(m_ports, *m_roster, &m_window);
        m_overview->setAttribute(Qt::WA_DeleteOnClose);
        m_overview->addConsoleCommands(m_consoleCommands);
        m_overview->setJournalOpener(m_openJournal);
        connect(m_overview, &COverviewDlg::restoreRequested, m_overview,
                [this](const venue::RestoreSelection& selection) {
                    // Asked from the comparison, which stays open (modal) behind the restore.
                    QWidget* over = QApplication::activeModalWidget();
                    if (CRestoreDlg* restore = CRestoreDlg::open(m_ports, m_ports.get<ports::SnapshotPort>(),
                                                                 selection, over ? over : m_overview))
                        restore->exec();
                });
    }
    m_overview->show();
    m_overview->raise();
    m_overview->activateWindow();
}

} // namespace qelvo
