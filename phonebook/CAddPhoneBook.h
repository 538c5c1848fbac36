#pragma once

#include "device/api/InstallationRanges.h"

#include "ui/FieldLimits.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <memory>

class QKeyEvent;

namespace qelvo {
class PhoneBook;
}
namespace Ui {
class CAddPhoneBook;
}

/**
 * "通讯录编辑": one phone-book entry, an ID and a user name. "设置" stores it under the ID shown,
 * replacing any entry with that ID, and closes the editor.
 */
class CAddPhoneBook final : public QDialog {
    Q_OBJECT
public:
    static constexpr int IdMin = qelvo::ranges::PhoneBookIdMin;
    static constexpr int IdMax = qelvo::ranges::PhoneBookIdMax;
    static constexpr int IdMaxChars = qelvo::ui::limits::PhoneBookIdChars;
    static constexpr int UserNameMaxChars = qelvo::ui::limits::PhoneBookNameChars;

    /** A new entry: ID 0, empty name. */
    explicit CAddPhoneBook(qelvo::PhoneBook& book, QWidget* parent = nullptr);
    /** An existing entry; name is NUL-terminated device text of at most 19 bytes. */
    CAddPhoneBook(qelvo::PhoneBook& book, int id, const char* name, QWidget* parent = nullptr);
    ~CAddPhoneBook() override;

    /** The members as the last "设置" left them. */
    int id() const { return m_id; }
    const QString& userName() const { return m_userName; }

    /** The "设置" press. */
    void store();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool readForm();

    qelvo::PhoneBook& m_book;
    std::unique_ptr<Ui::CAddPhoneBook> m_ui;
    int m_id = 0;
    int m_journalAction;      // a new entry is journalled as an add, a pre-filled one as an edit
    QByteArray m_loadedBytes; // the name as it was handed over, at most 19 bytes
    QString m_userName;
    QString m_loadedName;
};
