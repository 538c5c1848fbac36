#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAbstractItemModel;
class QAction;
class QWidget;
namespace qelvo {
class PhoneBook;
}

/**
 * The commands that move data in and out as CSV files: the phone book both ways, the terminal and
 * base-station lists out. Each asks for the file, does the work and tells the operator in a "提示"
 * box owned by owner when it did not succeed (and how many entries an import took). An import is
 * shown in "导入预览" before anything is stored.
 */
class DataActions final : public QObject {
    Q_OBJECT
public:
    // The Chinese source texts; the menu shows them translated.
    static inline const QString ImportPhoneBookText = QStringLiteral(QT_TR_NOOP("导入通讯录(&I)..."));
    static inline const QString ExportPhoneBookText = QStringLiteral(QT_TR_NOOP("导出通讯录(&E)..."));
    static inline const QString ExportTerminalsText = QStringLiteral(QT_TR_NOOP("导出终端列表(&T)..."));
    static inline const QString ExportBaseStationsText = QStringLiteral(QT_TR_NOOP("导出基站列表(&S)..."));

    DataActions(qelvo::PhoneBook& book, const QAbstractItemModel& terminals,
                const QAbstractItemModel& baseStations, QWidget* owner);

    /** The commands in the order a menu shows them. */
    QList<QAction*> actions() const { return m_actions; }

    void importPhoneBook();
    void exportPhoneBook();
    void exportTerminals();
    void exportBaseStations();

private:
    void addAction(const QString& text, const char* objectName, void (DataActions::*slot)());
    void reportExportFailure(const QString& error);
    void exportList(const QString& caption, const QString& suggestedName, const QAbstractItemModel& model);

    qelvo::PhoneBook& m_book;
    const QAbstractItemModel& m_terminals;
    const QAbstractItemModel& m_baseStations;
    QWidget* m_owner;
    QList<QAction*> m_actions;
};
