#include "PromptBox.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace qelvo::ui {

namespace {
PromptHandler g_handler;
}

PromptAnswer prompt(QWidget* owner, const QString& text, PromptButtons buttons) {
    if (g_handler)
        return g_handler(owner, text, buttons);

    QMessageBox box(owner);
    box.setWindowTitle(PromptCaption);
    box.setText(text);
    if (buttons == PromptButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        return box.exec() == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
    return PromptAnswer::Ok;
}

PromptHandler setPromptHandler(PromptHandler handler) {
    PromptHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
    return previous;
}

} // namespace qelvo::ui
