#include "app/CQelvoDlg.h"

#include "ui_CQelvoDlg.h"

#include "app/CAboutDlg.h"
#include "app/CJournalDlg.h"
#include "app/DataActions.h"
#include "app/JournalProblem.h"
#include "app/StatusLine.h"
#include "app/VenueWatch.h"
#include "basestation/BsListModel.h"
#include "basestation/CBsListDlg.h"
#include "device/ReportRelay.h"
#include "device/ports/BookPort.h"
#include "device/ports/DeviceLink.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/PhoneBook.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "ui/PromptBox.h"
#include "venue/BookChanges.h"

#include <QAction>
#include <QApplication>
#include <QShortcut>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>

CQelvoDlg::CQelvoDlg(Needs ports, QWidget* parent, Roster roster)
    : QDialog(parent), m_ui(std::make_unique<Ui::CQelvoDlg>()), m_ports(ports),
      m_bookPort(ports.get<qelvo::ports::BookPort>()), m_journal(ports.get<qelvo::ports::JournalPort>()) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The icon is the application's, set once the window is up (CQelvoApp::openWindow).

    // A window manager's system menu cannot be extended, so the about command lives in the context
    // menu of the window and of the tab bar, and answers Alt+A anywhere in the window.
    m_aboutAction = new QAction(tr("关于 Qelvo(&A)..."), this);
    m_aboutAction->setObjectName(QStringLiteral("aboutAction"));
    m_aboutAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_A));
    m_aboutAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_aboutAction, &QAction::triggered, this, &CQelvoDlg::showAbout);
    addAction(m_aboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    m_ui->tabWidget->tabBar()->addAction(m_aboutAction);
    m_ui->tabWidget->tabBar()->setContextMenuPolicy(Qt::ActionsContextMenu);

    // A journal that stops recording is told once, whichever thread or window met the failure.
    new qelvo::JournalProblemWatch(m_journal, this);

    // The pages are built first and published to the relay before any of them starts its work, so
    // that no report can arrive for a page that is not yet known.
    m_bsPage = new CBsListDlg(m_ports.get<qelvo::ports::DeviceLink>());
    m_terminalPage = new CTerminalListDlg(m_ports);
    m_phoneBook = new qelvo::PhoneBook(m_ports, this);
    m_phoneBookPage = new CPhoneBookDlg(m_ports, *m_phoneBook);
    qelvo::relay::setBsPage(m_bsPage);
    qelvo::relay::setTerminalPage(m_terminalPage);

    // The CSV commands stand above the journal and about commands in both context menus, a
    // separator between.
    auto* dataActions = new DataActions(*m_phoneBook, m_terminalPage->model(), m_bsPage->model(), this);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    insertMenuCommands(dataActions->actions() << separator);
    m_journalAction = new QAction(tr("操作记录(&J)..."), this);
    m_journalAction->setObjectName(QStringLiteral("journalAction"));
    m_journalAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    m_journalAction->setShortcutContext(Qt::WindowShortcut);
    // Buttons and toolbars show the command without its mnemonic and dots.
    m_journalAction->setIconText(tr("操作记录"));
    connect(m_journalAction, &QAction::triggered, this, &CQelvoDlg::showJournal);
    insertMenuCommands({m_journalAction});

    m_ui->tabWidget->addTab(m_bsPage, tr("基站列表"));
    m_ui->tabWidget->addTab(m_terminalPage, tr("终端列表"));
    m_ui->tabWidget->addTab(m_phoneBookPage, tr("通讯录"));

    m_bsPage->initialise();
    m_terminalPage->initialise();
    m_phoneBookPage->initialise();

    m_ui->tabWidget->setCurrentIndex(BaseStationTab);
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &CQelvoDlg::onTabChanged);

    // The venue at a glance: the status line goes below the tab control, which keeps its place and
    // size; the window grows by the line.
    m_venueWatch = new qelvo::VenueWatch(*this, m_ports,
                                         {m_terminalPage, m_phoneBook, roster == Roster::AfterFirstPaint});
    // Above the journal, which keeps its place next to the about command.
    insertAction(m_journalAction, m_venueWatch->overviewAction());
    m_ui->tabWidget->tabBar()->insertAction(m_journalAction, m_venueWatch->overviewAction());
    m_venueWatch->setConsoleCommands(QList<QAction*>{m_journalAction, separator} << dataActions->actions(),
                                     [this](const QString& filter) { showJournalOf(filter); });
    placeStatusRow();

    // The tab control's keys, from wherever the focus is in the window: the focus usually sits in a
    // page's list, which takes Ctrl+PageDown and Ctrl+PageUp for itself.
    const std::pair<QKeySequence, int> pageKeys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& [keys, step] : pageKeys)
        connect(new QShortcut(keys, this), &QShortcut::activated, this,
                [this, step = step] { turnPage(step); });
}

CQelvoDlg::~CQelvoDlg() {
    qelvo::relay::setBsPage(nullptr);
    qelvo::relay::setTerminalPage(nullptr);
}

void CQelvoDlg::placeStatusRow() {
    // The two windows a shift manager opens most, as buttons at the line's end.
    m_overviewButton = new QToolButton(this);
    m_overviewButton->setObjectName(QStringLiteral("overviewButton"));
    m_overviewButton->setDefaultAction(m_venueWatch->overviewAction());
    m_journalButton = new QToolButton(this);
    m_journalButton->setObjectName(QStringLiteral("journalButton"));
    m_journalButton->setDefaultAction(m_journalAction);
    const QRect tabs = m_ui->tabWidget->geometry();
    // Two lines: a long line (English, many warnings) wraps beside the buttons instead of being cut.
    const int lineHeight = std::max(2 * fontMetrics().height() + 6, m_overviewButton->sizeHint().height());
    const int top = tabs.bottom() + 4;
    int right = tabs.right() + 1;
    for (QToolButton* button : {m_journalButton, m_overviewButton}) {
        const int width = button->sizeHint().width();
        right -= width;
        button->setGeometry(right, top, width, lineHeight);
        right -= 4;
    }
    m_venueWatch->statusLine()->setWordWrap(true);
    m_venueWatch->statusLine()->setGeometry(tabs.left(), top, right - tabs.left(), lineHeight);
    const int buttonHeight = m_overviewButton->sizeHint().height();
    for (QToolButton* button : {m_journalButton, m_overviewButton})
        button->setGeometry(button->x(), top + (lineHeight - buttonHeight) / 2, button->width(),
                            buttonHeight);
    resize(width(), height() + lineHeight + 4);
}

void CQelvoDlg::insertMenuCommands(const QList<QAction*>& actions) {
    insertActions(m_aboutAction, actions);
    m_ui->tabWidget->tabBar()->insertActions(m_aboutAction, actions);
}

void CQelvoDlg::turnPage(int step) {
    const int count = m_ui->tabWidget->count();
    if (count > 0)
        m_ui->tabWidget->setCurrentIndex((m_ui->tabWidget->currentIndex() + step + count) % count);
}

void CQelvoDlg::onTabChanged(int index) {
    // QTabWidget already shows only the current page; hiding explicitly keeps the rule visible.
    const QList<QWidget*> pages{m_bsPage, m_terminalPage, m_phoneBookPage};
    for (int i = 0; i < pages.size(); ++i)
        pages[i]->setVisible(i == index);
}

void CQelvoDlg::showJournal() {
    showJournalOf(QString());
}

void CQelvoDlg::showJournalOf(const QString& filter) {
    // Over the window it was asked from, the overview's as well as this one.
    QWidget* over = QApplication::activeWindow();
    CJournalDlg journal(m_ports, over ? over : this);
    if (!filter.isEmpty())
        journal.showOnly(filter);
    journal.exec();
}

void CQelvoDlg::showAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CQelvoDlg::reportPhoneBookProblem() {
    using qelvo::ports::Failure;
    const qelvo::ports::BookState state = m_bookPort.bookState();
    if (state.usable == Failure::None)
        return;
    const QString reason = m_bookPort.bookError();
    if (state.usable == Failure::Damaged) {
        offerRebuild(state.path, reason);
        return;
    }
    const QString text =
        state.usable == Failure::ReadOnly
            ? tr("通讯录数据库是只读的：\n%1\n原因：%2\n通讯录可以查看和下载，但修改不会被保存。")
            : tr("通讯录数据库无法打开或已损坏：\n%1\n原因：%2\n通讯录的修改不会被保存。");
    qelvo::ui::prompt(this, text.arg(state.path, reason));
}

void CQelvoDlg::offerRebuild(const QString& file, const QString& reason) {
    const QString question =
        tr("通讯录数据库文件已损坏：\n%1\n原因：%"
           "2\n通讯录仍可查看、导出和下载，但修改不会被保存，操作记录也已停用。\n\n"
           "是否修复？修复会把仍能读出的通讯录和操作记录复制到一个新文件，原文件改名后保留在旁边。");
    // The roster lives in the same file: what its read lost is told here, not in a box of its own.
    const QString rosterNote = m_venueWatch ? m_venueWatch->rosterNote() : QString();
    const QString reasons = rosterNote.isEmpty() ? reason : reason + QLatin1Char('\n') + rosterNote;
    if (qelvo::ui::prompt(this, question.arg(file, reasons), qelvo::ui::PromptButtons::YesNo) !=
        qelvo::ui::PromptAnswer::Yes)
        return;
    const qelvo::ports::Result<QString> rebuilt = m_bookPort.rebuildBook();
    if (rebuilt.ok()) {
        qelvo::ui::prompt(this, tr("通讯录数据库文件已修复。损坏的原文件保留为：\n%1").arg(rebuilt.value));
        if (m_venueWatch) {
            m_venueWatch->readRoster();
            m_venueWatch->readBook();
        }
    } else {
        qelvo::ui::prompt(this, tr("通讯录数据库文件未能修复：%1\n通讯录仍可查看、导出和下载。")
                                    .arg(qelvo::storeReasonText(rebuilt.status)));
    }
    m_phoneBookPage->reloadList();
}
