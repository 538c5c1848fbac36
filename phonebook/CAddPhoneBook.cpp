#include "CAddPhoneBook.h"

#include "ui_CAddPhoneBook.h"

#include "DialogKeys.h"
#include "FormReader.h"
#include "KvDevice.h"
#include "PhoneBookUpdate.h"
#include "TextRules.h"
#include "TypingLimit.h"

#include <QMetaObject>

CAddPhoneBook::CAddPhoneBook(qelvo::KvDevice& device, QWidget* parent)
    : CAddPhoneBook(device, 0, nullptr, parent) {}

CAddPhoneBook::CAddPhoneBook(qelvo::KvDevice& device, int id, const char* name, QWidget* parent)
    : QDialog(parent), m_device(device), m_ui(std::make_unique<Ui::CAddPhoneBook>()), m_id(id),
      m_userName(qelvo::text::fromDevice(name, PHONE_BOOK_NAME_SIZE)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());

    m_ui->idEdit->setText(QString::number(m_id));
    m_ui->userNameEdit->setText(m_userName);
    qelvo::TypingLimit::install(m_ui->idEdit, IdMaxChars);
    qelvo::TypingLimit::install(m_ui->userNameEdit, UserNameMaxChars);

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

    char name[PHONE_BOOK_NAME_SIZE];
    qelvo::text::copyToDevice(name, sizeof name, m_userName);
    // One group, so that a console stopped between the two calls cannot lose the entry. A store
    // that failed leaves the editor open with what was typed; the operator has been told why.
    if (!qelvo::updatePhoneBook(m_device, this, [&] {
            m_device.dbDeletePhoneBook(m_id);
            m_device.dbInsertPhoneBook(m_id, name);
        }))
        return;
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}
