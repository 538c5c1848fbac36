#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace qelvo::ui {

enum class FileMode { Open, Save };

/**
 * Asks the operator for a CSV file to read (Open) or to write (Save, suggesting suggestedName and
 * adding ".csv" when no suffix is typed). Empty when the operator cancels.
 */
QString chooseCsvFile(QWidget* owner, FileMode mode, const QString& caption,
                      const QString& suggestedName = {});

/** Replaces the real file dialog, as setPromptHandler does the box; an empty handler restores it. */
using FileChooserHandler = std::function<QString(FileMode mode, const QString& caption)>;
FileChooserHandler setFileChooserHandler(FileChooserHandler handler);

} // namespace qelvo::ui
