#include "DataActions.h"

#include "BsListModel.h"
#include "CBsListDlg.h"
#include "CImportPreviewDlg.h"
#include "CPhoneBookDlg.h"
#include "CQelvoDlg.h"
#include "CTerminalListDlg.h"
#include "Csv.h"
#include "FileChooser.h"
#include "PhoneBookCsv.h"
#include "PromptBox.h"
#include "ReportList.h"
#include "TerminalListModel.h"

#include <QAction>

DataActions::DataActions(CQelvoDlg& window, qelvo::KvDevice& device)
    : QObject(&window), m_window(window), m_device(device),
      m_importPhoneBook(
          addAction(ImportPhoneBookText, "importPhoneBookAction", &DataActions::importPhoneBook)),
      m_exportPhoneBook(
          addAction(ExportPhoneBookText, "exportPhoneBookAction", &DataActions::exportPhoneBook)),
      m_exportTerminals(
          addAction(ExportTerminalsText, "exportTerminalsAction", &DataActions::exportTerminals)),
      m_exportBaseStations(
          addAction(ExportBaseStationsText, "exportBaseStationsAction", &DataActions::exportBaseStations)) {}

QAction* DataActions::addAction(const QString& text, const char* objectName, void (DataActions::*slot)()) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(objectName));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void DataActions::reportExportFailure(const QString& error) {
    qelvo::ui::prompt(&m_window, QStringLiteral("导出失败：%1").arg(error));
}

void DataActions::importPhoneBook() {
    const QString path =
        qelvo::ui::chooseCsvFile(&m_window, qelvo::ui::FileMode::Open, QStringLiteral("导入通讯录"));
    if (path.isEmpty())
        return;
    const qelvo::PhoneBookImportSource source = qelvo::readPhoneBookImport(m_device, path);
    if (!source.refusal.isEmpty()) {
        qelvo::ui::prompt(&m_window, source.refusal);
        return;
    }
    const qelvo::PhoneBookImportPlan opening = qelvo::openingPlan(source.bytes, source.current);
    if (!opening.ok) {
        qelvo::ui::prompt(&m_window, qelvo::phoneBookImportRefusalText(opening.refusal()));
        return;
    }
    // Nothing is stored before the operator has seen the file as it will be stored.
    CImportPreviewDlg preview(path, source.bytes, source.current, opening.encoding, &m_window);
    if (preview.exec() != QDialog::Accepted)
        return;
    const qelvo::PhoneBookImportResult result =
        qelvo::storePhoneBookImport(m_device, preview.plan(), &m_window);
    m_window.phoneBookPage()->reloadList();
    if (!result.message.isEmpty())
        qelvo::ui::prompt(&m_window, result.message);
}

void DataActions::exportPhoneBook() {
    const QString path = qelvo::ui::chooseCsvFile(&m_window, qelvo::ui::FileMode::Save,
                                                  QStringLiteral("导出通讯录"), QStringLiteral("通讯录.csv"));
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
    exportList(QStringLiteral("导出终端列表"), QStringLiteral("终端列表.csv"),
               m_window.terminalPage()->model());
}

void DataActions::exportBaseStations() {
    exportList(QStringLiteral("导出基站列表"), QStringLiteral("基站列表.csv"),
               m_window.baseStationPage()->model());
}
