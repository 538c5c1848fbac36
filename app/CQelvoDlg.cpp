#include "CQelvoDlg.h"

#include "ui_CQelvoDlg.h"

#include "CAboutDlg.h"
#include "CBsListDlg.h"
#include "CJournalDlg.h"
#include "CPhoneBookDlg.h"
#include "CTerminalListDlg.h"
#include "DataActions.h"
#include "KvDevice.h"
#include "PromptBox.h"
#include "ReportRelay.h"

#include <QAction>
#include <QIcon>
#include <QShortcut>
#include <QTabBar>

CQelvoDlg::CQelvoDlg(qelvo::KvDevice& device, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CQelvoDlg>()), m_device(device) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/icons/qelvo.svg")));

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

    // The CSV commands stand above the about command in both context menus, a separator between.
    m_dataActions = new DataActions(*this, m_device);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    insertMenuCommands({m_dataActions->importPhoneBookAction(), m_dataActions->exportPhoneBookAction(),
                        m_dataActions->exportTerminalsAction(), m_dataActions->exportBaseStationsAction(),
                        separator});
    m_journalAction = new QAction(tr("操作记录(&J)..."), this);
    m_journalAction->setObjectName(QStringLiteral("journalAction"));
    connect(m_journalAction, &QAction::triggered, this, &CQelvoDlg::showJournal);
    insertMenuCommands({m_journalAction});

    // The pages are built first and published to the relay before any of them starts its work, so
    // that no report can arrive for a page that is not yet known.
    m_bsPage = new CBsListDlg(m_device);
    m_terminalPage = new CTerminalListDlg(m_device);
    m_phoneBookPage = new CPhoneBookDlg(m_device);
    qelvo::relay::setBsPage(m_bsPage);
    qelvo::relay::setTerminalPage(m_terminalPage);

    m_ui->tabWidget->addTab(m_bsPage, tr("基站列表"));
    m_ui->tabWidget->addTab(m_terminalPage, tr("终端列表"));
    m_ui->tabWidget->addTab(m_phoneBookPage, tr("通讯录"));

    m_bsPage->initialise();
    m_terminalPage->initialise();
    m_phoneBookPage->initialise();

    m_ui->tabWidget->setCurrentIndex(BaseStationTab);
    connect(m_ui->tabWidget, &QTabWidget::currentChanged, this, &CQelvoDlg::onTabChanged);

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
    CJournalDlg journal(m_device, this);
    journal.exec();
}

void CQelvoDlg::showAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CQelvoDlg::reportPhoneBookProblem() {
    char path[1024] = {};
    const int status = m_device.dbPhoneBookStatus(path, sizeof path);
    if (status == 0)
        return;
    char reason[1024] = {};
    m_device.dbGetPhoneBookError(reason, sizeof reason);
    reason[sizeof reason - 1] = '\0';
    const QString text =
        status == qelvo::PhoneBookReadOnly
            ? tr("通讯录数据库是只读的：\n%1\n原因：%2\n通讯录可以查看和下载，但修改不会被保存。")
            : tr("通讯录数据库无法打开或已损坏：\n%1\n原因：%2\n通讯录的修改不会被保存。");
    qelvo::ui::prompt(this, text.arg(QString::fromUtf8(path), QString::fromUtf8(reason)));
}
