#pragma once

#include <QObject>
#include <QString>

class CQelvoDlg;
class QAbstractItemModel;
class QAction;
namespace qelvo {
class KvDevice;
}

/**
 * The main window's commands that move data in and out as CSV files: the phone book both ways,
 * the terminal and base-station lists out. Each asks for the file, does the work and tells the
 * operator in a "提示" box when it did not succeed (and how many entries an import took).
 */
class DataActions final : public QObject {
    Q_OBJECT
public:
    // The Chinese source texts; the menu shows them translated.
    static inline const QString ImportPhoneBookText = QStringLiteral(QT_TR_NOOP("导入通讯录..."));
    static inline const QString ExportPhoneBookText = QStringLiteral(QT_TR_NOOP("导出通讯录..."));
    static inline const QString ExportTerminalsText = QStringLiteral(QT_TR_NOOP("导出终端列表..."));
    static inline const QString ExportBaseStationsText = QStringLiteral(QT_TR_NOOP("导出基站列表..."));

    DataActions(CQelvoDlg& window, qelvo::KvDevice& device);

    QAction* importPhoneBookAction() const { return m_importPhoneBook; }
    QAction* exportPhoneBookAction() const { return m_exportPhoneBook; }
    QAction* exportTerminalsAction() const { return m_exportTerminals; }
    QAction* exportBaseStationsAction() const { return m_exportBaseStations; }

    void importPhoneBook();
    void exportPhoneBook();
    void exportTerminals();
    void exportBaseStations();

private:
    QAction* addAction(const QString& text, const char* objectName, void (DataActions::*slot)());
    void reportExportFailure(const QString& error);
    void exportList(const QString& caption, const QString& suggestedName, const QAbstractItemModel& model);

    CQelvoDlg& m_window;
    qelvo::KvDevice& m_device;
    QAction* m_importPhoneBook;
    QAction* m_exportPhoneBook;
    QAction* m_exportTerminals;
    QAction* m_exportBaseStations;
};
