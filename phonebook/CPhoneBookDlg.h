#pragma once

#include <QWidget>

#include <memory>

class QMenu;
namespace qelvo {
class KvDevice;
class TextListModel;
} // namespace qelvo
namespace Ui {
class CPhoneBookDlg;
}

/**
 * The phone-book page: the entries of the service's phone book, reloaded from the database after
 * every change made here; fills the book from the known desktop units, edits and deletes entries,
 * and opens the download into the handsets.
 */
class CPhoneBookDlg final : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesktopCapacity = 40;
    static constexpr int DownloadMaxEntries = 40;

    static inline const QString AutoAddQuestion =
        QStringLiteral(QT_TR_NOOP("桌面机搜索完毕，是否直接载入通讯录!"));
    static inline const QString TooManyText = QStringLiteral(QT_TR_NOOP("通讯录数目不可大于40条!"));
    static inline const QString EmptyText = QStringLiteral(QT_TR_NOOP("通讯录为空!"));

    explicit CPhoneBookDlg(qelvo::KvDevice& device, QWidget* parent = nullptr);
    ~CPhoneBookDlg() override;

    /** One-time start of the page's work, run by the main window after every page exists. */
    void initialise();
    bool isInitialised() const { return m_initialised; }

    const qelvo::TextListModel& listModel() const { return *m_model; }
    QMenu* contextMenu() const { return m_menu; }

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

    qelvo::KvDevice& m_device;
    std::unique_ptr<Ui::CPhoneBookDlg> m_ui;
    qelvo::TextListModel* m_model;
    QMenu* m_menu = nullptr;
    bool m_initialised = false;
};
