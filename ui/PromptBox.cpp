#include "ui/PromptBox.h"

#include "device/Translated.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace qelvo::ui {

namespace {
PromptHandler g_handler;

// Room for the caption beside the title bar's icon and buttons, which QMessageBox does not count
// when it sizes itself to a short message, so a window manager would cut "提示" short.
constexpr int TitleBarAllowance = 200;
constexpr int MinimumWidth = 260;

void widenForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const int width = std::max(
        MinimumWidth, box.fontMetrics().horizontalAdvance(i18n::translated("qelvo::ui", PromptCaption)) +
                          TitleBarAllowance);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}
} // namespace

PromptAnswer prompt(QWidget* owner, const QString& text, PromptButtons buttons) {
    if (g_handler)
        return g_handler(owner, text, buttons);

    QMessageBox box(owner);
    box.setWindowTitle(i18n::translated("qelvo::ui", PromptCaption));
    // Paths and names from the devices or the user are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    widenForCaption(box);
    if (buttons == PromptButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("qelvo::ui", "是(&Y)"));
        box.button(QMessageBox::No)->setText(QCoreApplication::translate("qelvo::ui", "否(&N)"));
        return box.exec() == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QCoreApplication::translate("qelvo::ui", "确定"));
    box.exec();
    return PromptAnswer::Ok;
}

PromptHandler setPromptHandler(PromptHandler handler) {
    PromptHandler previous = std::move(g_handler);
    g_handler = std::move(handler);
    return previous;
}

} // namespace qelvo::ui
