/*
 * Decides what Enter does in a dialog and returns false for other keys, leaving them to the
 * caller.
 */
#include "ui/DialogKeys.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>

namespace qelvo::ui {

bool handleEnterKey(QDialog& dialog, QKeyEvent* event, QAbstractButton* actionButton,
                    const std::function<bool()>& readForm) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad arrives with KeypadModifier set; without the mask it would be refused as
    // a modified key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!enter || modifiers != Qt::NoModifier)
        return false;
    if (actionButton && dialog.focusWidget() == actionButton) {
        if (actionButton->isEnabled())
            actionButton->click();
        return true;
    }
    if (!readForm || readForm())
        dialog.accept();
    return true;
}

} // namespace qelvo::ui
