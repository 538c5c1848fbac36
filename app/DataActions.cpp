/*
 * Builds the four menu commands and runs the CSV import and exports behind them. A handler first
 * asks for a path and takes an empty one as a cancel. The import then goes step by step: read the
 * file, make an opening plan, show the preview, store the plan the preview holds. The exports
 * write through the phone book or straight from a table model, and share one failure message; a
 * successful export says nothing.
 */
#include "app/DataActions.h"

#include "device/Csv.h"
#include "phonebook/CImportPreviewDlg.h"
#include "phonebook/PhoneBook.h"
#include "ui/FileChooser.h"
#include "ui/PromptBox.h"
#include "ui/ReportList.h"

#include <QAction>
#include <QCoreApplication>
#include <QWidget>

DataActions::DataActions(qelvo::PhoneBook& book, const QAbstractItemModel& terminals,
                         const QAbstractItemModel& baseStations, QWidget* owner)
    : QObject(owner), m_book(book), m_terminals(terminals), m_baseStations(baseStations), m_owner(owner) {
    // The order of these calls is the order of actions(), and so of the menu.
    addAction(ImportPhoneBookText, "importPhoneBookAction", &DataActions::importPhoneBook);
    addAction(ExportPhoneBookText, "exportPhoneBookAction", &DataActions::exportPhoneBook);
    addAction(ExportTerminalsText, "exportTerminalsAction", &DataActions::exportTerminals);
    addAction(ExportBaseStationsText, "exportBaseStationsAction", &DataActions::exportBaseStations);
}

void DataActions::addAction(const QString& text, const char* objectName, void (DataActions::*slot)()) {
    // The text is itself the translation key, so it goes back to UTF-8 for tr(), which looks it up
    // in the context "DataActions"; the messages below use "qelvo::DataActions".
    auto* action = new QAction(tr(text.toUtf8().constData()), this);
    action->setObjectName(QString::fromLatin1(objectName));
    connect(action, &QAction::triggered, this, slot);
    m_actions.append(action);
}

void DataActions::reportExportFailure(const QString& error) {
    qelvo::ui::prompt(m_owner, QCoreApplication::translate("qelvo::DataActions", "导出失败：%1").arg(error));
}

void DataActions::importPhoneBook() {
    const QString path = qelvo::ui::chooseCsvFile(
        m_owner, qelvo::ui::FileMode::Open, QCoreApplication::translate("qelvo::DataActions", "导入通讯录"));
    if (path.isEmpty())
        return;
    const qelvo::PhoneBookImportSource source = m_book.readImport(path);
    if (!source.refusal.isEmpty()) {
        qelvo::ui::prompt(m_owner, source.refusal);
        return;
    }
    // Planned from the bytes already read, not from the file again. The preview gets the same
    // bytes and current entries, and starts with the encoding found here.
    const qelvo::PhoneBookImportPlan opening = qelvo::openingPlan(source.bytes, source.current);
    if (!opening.ok) {
        qelvo::ui::prompt(m_owner, qelvo::phoneBookImportRefusalText(opening.refusal()));
        return;
    }
    // Nothing is stored before the operator has seen the file as it will be stored.
    CImportPreviewDlg preview(path, source.bytes, source.current, opening.encoding, m_owner);
    if (preview.exec() != QDialog::Accepted)
        return;
    // The phone-book page reloads itself when the book says it changed.
    const qelvo::PhoneBookImportResult result = m_book.import(preview.plan(), m_owner);
    if (!result.message.isEmpty())
        qelvo::ui::prompt(m_owner, result.message);
}

void DataActions::exportPhoneBook() {
    const QString path = qelvo::ui::chooseCsvFile(
        m_owner, qelvo::ui::FileMode::Save, QCoreApplication::translate("qelvo::DataActions", "导出通讯录"),
        QCoreApplication::translate("qelvo::DataActions", "通讯录.csv"));
    QString error;
    // After a cancel exportTo() is not called, so no failure is reported either.
    if (!path.isEmpty() && !m_book.exportTo(path, &error))
        reportExportFailure(error);
}

void DataActions::exportList(const QString& caption, const QString& suggestedName,
                             const QAbstractItemModel& model) {
    const QString path = qelvo::ui::chooseCsvFile(m_owner, qelvo::ui::FileMode::Save, caption, suggestedName);
    QString error;
    // The model is read only now, so the file holds the rows as they stand after the chooser
    // closes.
    if (!path.isEmpty() && !qelvo::csv::writeFile(path, qelvo::ui::reportRows(model), &error))
        reportExportFailure(error);
}

void DataActions::exportTerminals() {
    exportList(QCoreApplication::translate("qelvo::DataActions", "导出终端列表"),
               QCoreApplication::translate("qelvo::DataActions", "终端列表.csv"), m_terminals);
}

void DataActions::exportBaseStations() {
    exportList(QCoreApplication::translate("qelvo::DataActions", "导出基站列表"),
               QCoreApplication::translate("qelvo::DataActions", "基站列表.csv"), m_baseStations);
}
