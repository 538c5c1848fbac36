#include "CPhoneBookDlg.h"

#include "ui_CPhoneBookDlg.h"

#include "CAddPhoneBook.h"
#include "CPhoneBookDownload.h"
#include "KvDevice.h"
#include "PhoneBookEntries.h"
#include "PhoneBookUpdate.h"
#include "PromptBox.h"
#include "ReportList.h"
#include "TextListModel.h"
#include "TextRules.h"
#include "Translated.h"

#include <QCursor>
#include <QMenu>

#include <algorithm>

CPhoneBookDlg::CPhoneBookDlg(qelvo::KvDevice& device, QWidget* parent)
    : QWidget(parent), m_device(device), m_ui(std::make_unique<Ui::CPhoneBookDlg>()),
      m_model(new qelvo::TextListModel({tr("ID"), tr("用户名")}, this)) {
    m_ui->setupUi(this);
}

CPhoneBookDlg::~CPhoneBookDlg() = default;

void CPhoneBookDlg::initialise() {
    if (m_initialised)
        return;
    m_initialised = true;

    m_ui->phoneBookList->setModel(m_model);
    qelvo::ui::setUpReportList(m_ui->phoneBookList, m_model->columnCount());
    m_ui->phoneBookList->setContextMenuPolicy(Qt::CustomContextMenu);

    m_menu = new QMenu(tr("删除"), this);
    m_menu->setObjectName(QStringLiteral("phoneBookMenu"));
    QAction* remove = m_menu->addAction(tr("删除"));
    remove->setObjectName(QStringLiteral("deleteAction"));

    connect(m_ui->autoAddButton, &QPushButton::clicked, this, &CPhoneBookDlg::autoAdd);
    connect(m_ui->manualAddButton, &QPushButton::clicked, this, &CPhoneBookDlg::manualAdd);
    connect(m_ui->deleteAllButton, &QPushButton::clicked, this, &CPhoneBookDlg::deleteAll);
    connect(m_ui->downloadButton, &QPushButton::clicked, this, &CPhoneBookDlg::download);
    connect(m_ui->phoneBookList, &QTableView::doubleClicked, this, &CPhoneBookDlg::editSelected);
    connect(m_ui->phoneBookList, &QWidget::customContextMenuRequested, this, &CPhoneBookDlg::showContextMenu);
    connect(remove, &QAction::triggered, this, &CPhoneBookDlg::deleteSelected);

    reloadList();
}

void CPhoneBookDlg::reloadList() {
    const qelvo::PhoneBookRead book = qelvo::readPhoneBook(m_device);
    QList<QStringList> rows;
    QList<QByteArray> names;
    QList<int> ids;
    for (const qelvo::PhoneBookEntry& entry : book.entries) {
        rows.append({QString::number(entry.id), qelvo::text::fromDevice(entry.name)});
        names.append(entry.name);
        ids.append(entry.id);
    }
    m_model->setRows(std::move(rows), std::move(names), std::move(ids));
    qelvo::tellPhoneBookReadFailure(m_device, book, this);
}

void CPhoneBookDlg::autoAdd() {
    TerminalCfg desktops[DesktopCapacity] = {};
    // The count is used only within the array, whatever the library answers.
    const int count = std::clamp(m_device.findAllDesktop(desktops, DesktopCapacity), 0, DesktopCapacity);
    if (qelvo::ui::prompt(this, qelvo::i18n::translated("CPhoneBookDlg", AutoAddQuestion),
                          qelvo::ui::PromptButtons::YesNo) == qelvo::ui::PromptAnswer::Yes &&
        count > 0) {
        // All the units or none: a console stopped half-way leaves the book as it was.
        const qelvo::JournalAction journal(m_device, KV_JOURNAL_PHONEBOOK_AUTO_ADD);
        qelvo::updatePhoneBook(m_device, this, [&] {
            for (int i = 0; i < count; ++i) {
                const TerminalCfg& desktop = desktops[i];
                char name[TERMINAL_USER_NAME_SIZE];
                qelvo::text::copyDeviceText(name, sizeof name, desktop.UserName, sizeof desktop.UserName);
                const int id = static_cast<int>(desktop.Id);
                m_device.dbDeletePhoneBook(id);
                m_device.dbInsertPhoneBook(id, name);
            }
        });
    }
    reloadList();
}

void CPhoneBookDlg::manualAdd() {
    CAddPhoneBook editor(m_device, this);
    editor.exec();
    reloadList();
}

void CPhoneBookDlg::editSelected() {
    const int row = qelvo::ui::firstSelectedRow(m_ui->phoneBookList);
    if (row >= 0) {
        const int id = m_model->rowId(row);
        // The name as stored, not as the cell shows it: text would turn bytes the device character
        // set cannot show into '?', and the editor would write those back.
        const QByteArray stored = m_model->rowBytes(row);
        char name[PHONE_BOOK_NAME_SIZE];
        qelvo::text::copyDeviceText(name, sizeof name, stored.constData(),
                                    static_cast<std::size_t>(stored.size()));
        CAddPhoneBook editor(m_device, id, name, this);
        editor.exec();
    }
    reloadList();
}

void CPhoneBookDlg::showContextMenu() {
    m_menu->exec(QCursor::pos());
}

void CPhoneBookDlg::deleteSelected() {
    const int row = qelvo::ui::firstSelectedRow(m_ui->phoneBookList);
    if (row >= 0) {
        const int id = m_model->rowId(row);
        const qelvo::JournalAction journal(m_device, KV_JOURNAL_PHONEBOOK_DELETE);
        qelvo::updatePhoneBook(m_device, this, [&] { m_device.dbDeletePhoneBook(id); });
    }
    reloadList();
}

void CPhoneBookDlg::deleteAll() {
    const qelvo::JournalAction journal(m_device, KV_JOURNAL_PHONEBOOK_DELETE_ALL);
    qelvo::updatePhoneBook(m_device, this, [&] { m_device.dbDeleteAllPhoneBook(); });
    reloadList();
}

void CPhoneBookDlg::download() {
    const int rows = m_model->rowCount();
    if (rows > DownloadMaxEntries) {
        qelvo::ui::prompt(this, qelvo::i18n::translated("CPhoneBookDlg", TooManyText));
        return;
    }
    if (rows == 0) {
        qelvo::ui::prompt(this, qelvo::i18n::translated("CPhoneBookDlg", EmptyText));
        return;
    }
    CPhoneBookDownload dialog(m_device, this);
    dialog.exec();
}
