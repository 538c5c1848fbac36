#pragma once

#include "venue/DownloadSequence.h"
#include "venue/PhoneBookBlock.h"

#include <QWidget>

#include <memory>

class QMenu;
namespace qelvo {
class PhoneBook;
class TextListModel;
} // namespace qelvo
namespace Ui {
class CPhoneBookDlg;
}

/**
 * The phone-book page: the entries of the service's phone book, reloaded from the database after
 * every command of the page and after every change the book stores for anyone else; fills the book
 * from the known desktop units, edits and deletes entries, and opens the download into the handsets.
 */
class CPhoneBookDlg final : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesktopCapacity = 40;

    static inline const QString AutoAddQuestion =
        QStringLiteral(QT_TR_NOOP("桌面机搜索完毕，是否直接载入通讯录!"));
    static inline const QString TooManyText = QStringLiteral(QT_TR_NOOP("通讯录数目不可大于40条!"));
    static_assert(qelvo::PhoneBookDownloadMaxEntries == 40, "TooManyText names the download's limit");
    static inline const QString EmptyText = QStringLiteral(QT_TR_NOOP("通讯录为空!"));

    CPhoneBookDlg(qelvo::DownloadSequence::Needs ports, qelvo::PhoneBook& book, QWidget* parent = nullptr);
    ~CPhoneBookDlg() override;

    /** One-time start of the page's work, run by the main window after every page exists. */
    void initialise();
    bool isInitialised() const { return m_initialised; }

    const qelvo::TextListModel& listModel() const { return *m_model; }

    // The page's commands, as the buttons, the list and its menu run them.
    void reloadList();
    void autoAdd();
    void manualAdd();
    void editSelected();
    void deleteSelected();
    void deleteAll();
    void download();

private:
    void showContextMenu();

    qelvo::DownloadSequence::Needs m_ports;
    qelvo::PhoneBook& m_book;
    bool m_inCommand = false; // a command of the page runs, which reloads the list when it is done
    std::unique_ptr<Ui::CPhoneBookDlg> m_ui;
    qelvo::TextListModel* m_model;
    QMenu* m_menu = nullptr;
    bool m_initialised = false;
};
