/*
 * Asks for a CSV path through Qt's file dialog, or through a replacement handler kept in one
 * variable shared by all callers.
 */
#include "ui/FileChooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>

namespace qelvo::ui {

namespace {
FileChooserHandler g_handler;
}

QString chooseCsvFile(QWidget* owner, FileMode mode, const QString& caption, const QString& suggestedName) {
    // The handler gets neither the owner nor the suggested name, and its answer is returned
    // unchanged.
    if (g_handler)
        return g_handler(mode, caption);
    QFileDialog dialog(owner, caption, QDir::homePath());
    dialog.setNameFilters({QCoreApplication::translate("qelvo::ui", "CSV 文件 (*.csv)"),
                           QCoreApplication::translate("qelvo::ui", "所有文件 (*)")});
    if (mode == FileMode::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        dialog.selectFile(suggestedName);
    } else {
        // Only an existing file can be chosen for reading.
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

FileChooserHandler setFileChooserHandler(FileChooserHandler handler) {
    // The previous handler is moved out before it is overwritten, so the caller can put it back
    // later.
    FileChooserHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
    return previous;
}

} // namespace qelvo::ui
