/*
 * Shows the phone book as a list and runs the commands on it: add, edit, delete and download. The
 * constructor only builds the widgets; initialise has to run before the list has a model and the
 * buttons do anything. The commands that change the book share one pattern: they set m_inCommand,
 * work through PhoneBook or the editor, and end with reloadList, which reads the whole book again.
 * Edit and delete find their entry by the id and bytes the model keeps for each row, not by the
 * text in the cells.
 */
#include "phonebook/CPhoneBookDlg.h"

#include "ui_CPhoneBookDlg.h"

#include "device/TextRules.h"
#include "device/ports/DeviceLink.h"
#include "phonebook/CAddPhoneBook.h"
#include "phonebook/CPhoneBookDownload.h"
#include "phonebook/PhoneBook.h"
#include "phonebook/TextListModel.h"
#include "ui/PromptBox.h"
#include "ui/ReportList.h"
#include "venue/PhoneBookEntries.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QScopedValueRollback>

#include <algorithm>

CPhoneBookDlg::CPhoneBookDlg(qelvo::DownloadSequence::Needs ports, qelvo::PhoneBook& book, QWidget* parent)
    : QWidget(parent), m_ports(ports), m_book(book), m_ui(std::make_unique<Ui::CPhoneBookDlg>()),
      m_model(new qelvo::TextListModel(
          {QStringLiteral("ID"), QCoreApplication::translate("CPhoneBookDlg", "用户名")}, this)) {
    m_ui->setupUi(this);
}

CPhoneBookDlg::~CPhoneBookDlg() = default;

void CPhoneBookDlg::initialise() {
    // A second call must not connect the signals again, or one click would run its command twice.
    if (m_initialised)
        return;
    m_initialised = true;

    m_ui->phoneBookList->setModel(m_model);
    qelvo::ui::setUpReportList(m_ui->phoneBookList, m_model->columnCount());
    m_ui->phoneBookList->setContextMenuPolicy(Qt::CustomContextMenu);

    m_menu = new QMenu(QCoreApplication::translate("CPhoneBookDlg", "删除"), this);
    m_menu->setObjectName(QStringLiteral("phoneBookMenu"));
    QAction* remove = m_menu->addAction(QCoreApplication::translate("CPhoneBookDlg", "删除"));
    remove->setObjectName(QStringLiteral("deleteAction"));

    connect(m_ui->autoAddButton, &QPushButton::clicked, this, &CPhoneBookDlg::autoAdd);
    connect(m_ui->manualAddButton, &QPushButton::clicked, this, &CPhoneBookDlg::manualAdd);
    connect(m_ui->deleteAllButton, &QPushButton::clicked, this, &CPhoneBookDlg::deleteAll);
    connect(m_ui->downloadButton, &QPushButton::clicked, this, &CPhoneBookDlg::download);
    connect(m_ui->phoneBookList, &QTableView::doubleClicked, this, &CPhoneBookDlg::editSelected);
    connect(m_ui->phoneBookList, &QWidget::customContextMenuRequested, this, &CPhoneBookDlg::showContextMenu);
    connect(remove, &QAction::triggered, this, &CPhoneBookDlg::deleteSelected);
    // A change signalled during a command is skipped, since the command reloads at its end anyway.
    // This also keeps the rows still while an editor is open; changes from elsewhere reload at
    // once.
    connect(&m_book, &qelvo::PhoneBook::changed, this, [this] {
        if (!m_inCommand)
            reloadList();
    });

    reloadList();
}

void CPhoneBookDlg::reloadList() {
    const qelvo::PhoneBookRead book = m_book.read();
    QList<QStringList> rows;
    QList<QByteArray> names;
    QList<int> ids;
    for (const qelvo::PhoneBookEntry& entry : book.entries) {
        rows.append({QString::number(entry.id), qelvo::text::fromDevice(entry.name)});
        names.append(entry.name);
        ids.append(entry.id);
    }
    // The three lists run in parallel: entry i of each belongs to row i.
    m_model->setRows(std::move(rows), std::move(names), std::move(ids));
    m_book.tellReadFailure(book, this);
}

void CPhoneBookDlg::autoAdd() {
    // The flag goes back to its old value when the function returns, after the reloadList at the
    // end, so that reload is still covered.
    const QScopedValueRollback command(m_inCommand, true);
    // The desktops are taken before the question is asked, so a Yes stores those that were online
    // at the click. With none online the question still comes, and Yes stores nothing.
    const std::vector<TerminalCfg> desktops =
        m_ports.get<qelvo::ports::DeviceLink>().onlineDesktops(DesktopCapacity);
    if (qelvo::ui::prompt(this, AutoAddQuestion, qelvo::ui::PromptButtons::YesNo) ==
            qelvo::ui::PromptAnswer::Yes &&
        !desktops.empty()) {
        std::vector<qelvo::PhoneBookEntry> entries;
        for (const TerminalCfg& desktop : desktops) {
            char name[TERMINAL_USER_NAME_SIZE];
            qelvo::text::copyDeviceText(name, sizeof name, desktop.UserName, sizeof desktop.UserName);
            entries.push_back({static_cast<int>(desktop.Id), QByteArray(name)});
        }
        // All the units or none: a console stopped half-way leaves the book as it was.
        m_book.store(KV_JOURNAL_PHONEBOOK_AUTO_ADD, entries, this);
    }
    reloadList();
}

void CPhoneBookDlg::manualAdd() {
    const QScopedValueRollback command(m_inCommand, true);
    CAddPhoneBook editor(m_book, this);
    // The result of exec tells nothing: the editor closes through reject even after a successful
    // store. The list is therefore read again whatever happened.
    editor.exec();
    reloadList();
}

void CPhoneBookDlg::editSelected() {
    const QScopedValueRollback command(m_inCommand, true);
    const int row = qelvo::ui::firstSelectedRow(m_ui->phoneBookList);
    if (row >= 0) {
        const int id = m_model->rowId(row);
        // The name as stored, not as the cell shows it: text would turn bytes the device character
        // set cannot show into '?', and the editor would write those back.
        const QByteArray stored = m_model->rowBytes(row);
        char name[PHONE_BOOK_NAME_SIZE];
        qelvo::text::copyDeviceText(name, sizeof name, stored.constData(),
                                    static_cast<std::size_t>(stored.size()));
        // The name pointer is never null here, even for an empty name, and that is what makes the
        // editor journal an edit instead of an add.
        CAddPhoneBook editor(m_book, id, name, this);
        editor.exec();
    }
    reloadList();
}

void CPhoneBookDlg::showContextMenu() {
    m_menu->exec(QCursor::pos());
}

void CPhoneBookDlg::deleteSelected() {
    const QScopedValueRollback command(m_inCommand, true);
    const int row = qelvo::ui::firstSelectedRow(m_ui->phoneBookList);
    // With no row selected nothing is removed, but the list is still read again.
    if (row >= 0)
        m_book.remove(m_model->rowId(row), this);
    reloadList();
}

void CPhoneBookDlg::deleteAll() {
    const QScopedValueRollback command(m_inCommand, true);
    m_book.removeAll(this);
    reloadList();
}

void CPhoneBookDlg::download() {
    // The count is that of the rows on show, without a new read of the book. Exactly
    // PhoneBookDownloadMaxEntries rows may go on; one more is turned away. m_inCommand is not set
    // here, so the list keeps following changes while the download dialog is open.
    const int rows = m_model->rowCount();
    if (rows > qelvo::PhoneBookDownloadMaxEntries) {
        qelvo::ui::prompt(this, TooManyText);
        return;
    }
    if (rows == 0) {
        qelvo::ui::prompt(this, EmptyText);
        return;
    }
    CPhoneBookDownload dialog(m_ports, this);
    dialog.exec();
}
