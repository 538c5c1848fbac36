#include "phonebook/CAddPhoneBook.h"

#include "ui_CAddPhoneBook.h"

#include "device/TextRules.h"
#include "device/api/KvService.h"
#include "phonebook/PhoneBook.h"
#include "ui/AccessibleNames.h"
#include "ui/DialogKeys.h"
#include "ui/FormReader.h"
#include "ui/TypingLimit.h"

#include <QMetaObject>

#include <cstring>

CAddPhoneBook::CAddPhoneBook(qelvo::PhoneBook& book, QWidget* parent)
    : CAddPhoneBook(book, 0, nullptr, parent) {}

CAddPhoneBook::CAddPhoneBook(qelvo::PhoneBook& book, int id, const char* name, QWidget* parent)
    : QDialog(parent), m_book(book), m_ui(std::make_unique<Ui::CAddPhoneBook>()), m_id(id),
      m_journalAction(name ? KV_JOURNAL_PHONEBOOK_EDIT : KV_JOURNAL_PHONEBOOK_ADD),
      m_loadedBytes(name ? QByteArray(name, static_cast<qsizetype>(strnlen(name, PHONE_BOOK_NAME_SIZE - 1)))
                         : QByteArray()),
      m_userName(qelvo::text::fromDevice(m_loadedBytes)), m_loadedName(m_userName) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());

    qelvo::ui::nameAfterCaption(m_ui->idEdit, m_ui->idLabel);
    qelvo::ui::nameAfterCaption(m_ui->userNameEdit, m_ui->userNameLabel);

    using qelvo::ui::TypingLimit;
    TypingLimit::install(m_ui->idEdit, IdMaxChars);
    TypingLimit::install(m_ui->userNameEdit, UserNameMaxChars, TypingLimit::Characters::DeviceText);
    TypingLimit::showLoaded(m_ui->idEdit, QString::number(m_id));
    TypingLimit::showLoaded(m_ui->userNameEdit, m_userName);

    // No default button: Enter reads the form and closes without storing (keyPressEvent).
    m_ui->setButton->setAutoDefault(false);
    m_ui->setButton->setDefault(false);
    connect(m_ui->setButton, &QPushButton::clicked, this, &CAddPhoneBook::store);
}

CAddPhoneBook::~CAddPhoneBook() = default;

void CAddPhoneBook::keyPressEvent(QKeyEvent* event) {
    if (!qelvo::ui::handleEnterKey(*this, event, m_ui->setButton, [this] { return readForm(); }))
        QDialog::keyPressEvent(event);
}

bool CAddPhoneBook::readForm() {
    qelvo::ui::FormReader reader(this);
    reader.integer(m_ui->idEdit, m_id).text(m_ui->userNameEdit, m_userName);
    return reader.ok();
}

void CAddPhoneBook::store() {
    if (!readForm())
        return;
    if (m_id < IdMin || m_id > IdMax)
        return;

    char name[PHONE_BOOK_NAME_SIZE] = {};
    // A name the operator left as it was goes back as the bytes it came as, even those the
    // device character set cannot show.
    if (m_userName == m_loadedName)
        std::memcpy(name, m_loadedBytes.constData(), static_cast<std::size_t>(m_loadedBytes.size()));
    else
        qelvo::text::copyToDevice(name, sizeof name, m_userName);
    // A store that failed leaves the editor open with what was typed; the operator has been told why.
    if (!m_book.store(m_journalAction, {{m_id, QByteArray(name)}}, this))
        return;
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}
