#include "DataActions.h"

#include "BsListModel.h"
#include "CBsListDlg.h"
#include "CPhoneBookDlg.h"
#include "CQelvoDlg.h"
#include "CTerminalListDlg.h"
#include "Csv.h"
#include "FileChooser.h"
#include "PhoneBookCsv.h"
#include "PromptBox.h"
#include "ReportList.h"
#include "TerminalListModel.h"
#include "Translated.h"

#include <QAction>

DataActions::DataActions(CQelvoDlg& window, qelvo::KvDevice& device)
    : QObject(&window), m_window(window), m_device(device),
      m_importPhoneBook(addAction(qelvo::i18n::translated("DataActions", ImportPhoneBookText),
                                  "importPhoneBookAction", &DataActions::importPhoneBook)),
      m_exportPhoneBook(addAction(qelvo::i18n::translated("DataActions", ExportPhoneBookText),
                                  "exportPhoneBookAction", &DataActions::exportPhoneBook)),
      m_exportTerminals(addAction(qelvo::i18n::translated("DataActions", ExportTerminalsText),
                                  "exportTerminalsAction", &DataActions::exportTerminals)),
      m_exportBaseStations(addAction(qelvo::i18n::translated("DataActions", ExportBaseStationsText),
                                     "exportBaseStationsAction", &DataActions::exportBaseStations)) {}

QAction* DataActions::addAction(const QString& text, const char* objectName, void (DataActions::*slot)()) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(objectName));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void DataActions::reportExportFailure(const QString& error) {
    qelvo::ui::prompt(&m_window, tr("导出失败：%1").arg(error));
}

void DataActions::importPhoneBook() {
    const QString path = qelvo::ui::chooseCsvFile(&m_window, qelvo::ui::FileMode::Open, tr("导入通讯录"));
    if (path.isEmpty())
        return;
    const qelvo::PhoneBookImportResult result = qelvo::importPhoneBook(m_device, path, &m_window);
    m_window.phoneBookPage()->reloadList();
    if (!result.message.isEmpty())
        qelvo::ui::prompt(&m_window, result.message);
}

void DataActions::exportPhoneBook() {
    const QString path =
        qelvo::ui::chooseCsvFile(&m_window, qelvo::ui::FileMode::Save, tr("导出通讯录"), tr("通讯录.csv"));
    QString error;
    if (!path.isEmpty() && !qelvo::exportPhoneBook(m_device, path, &error))
        reportExportFailure(error);
}

void DataActions::exportList(const QString& caption, const QString& suggestedName,
                             const QAbstractItemModel& model) {
    const QString path =
        qelvo::ui::chooseCsvFile(&m_window, qelvo::ui::FileMode::Save, caption, suggestedName);
    QString error;
    if (!path.isEmpty() && !qelvo::csv::writeFile(path, qelvo::ui::reportRows(model), &error))
        reportExportFailure(error);
}

void DataActions::exportTerminals() {
    exportList(tr("导出终端列表"), tr("终端列表.csv"), m_window.terminalPage()->model());
}

void DataActions::exportBaseStations() {
    exportList(tr("导出基站列表"), tr("基站列表.csv"), m_window.baseStationPage()->model());
}
