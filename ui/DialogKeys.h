#pragma once

#include <functional>

class QAbstractButton;
class QDialog;
class QKeyEvent;

namespace qelvo::ui {

/**
 * Enter in a dialog without a default button, as the console's dialogs have it: on the focused
 * action button it presses that button; anywhere else it reads the form (whose prompts keep the
 * dialog open) and then closes the dialog without writing anything. Returns whether it handled the key.
 */
bool handleEnterKey(QDialog& dialog, QKeyEvent* event, QAbstractButton* actionButton,
                    const std::function<bool()>& readForm = {});

} // namespace qelvo::ui
