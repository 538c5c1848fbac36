/*
 * Gives the ports layer two callbacks, one that asks for the write PIN in a modal input dialog and
 * one that shows a refusal. The ports layer thereby needs no widgets of its own.
 */
#include "app/PinDialog.h"

#include "device/ports/WriteGuard.h"
#include "ui/PromptBox.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QWidget>

namespace qelvo::app {

void installPinDialog() {
    ports::setPinAsker(
        [](const ports::PinRequest& request) -> std::optional<QString> {
            // After a wrong PIN the label says so and gives the tries left; the first time it says
            // why a PIN is needed.
            const QString label =
                request.wrongBefore
                    ? QCoreApplication::translate("qelvo::PinDialog",
                                                  "写入口令不对，还可以再试 %1 次。\n请输入写入口令：")
                          .arg(request.triesLeft)
                    : QCoreApplication::translate("qelvo::PinDialog",
                                                  "修改设备或通讯录需要写入口令。\n请输入写入口令：");
            bool ok = false;
            const QString pin = QInputDialog::getText(
                QApplication::activeWindow(), QCoreApplication::translate("qelvo::PinDialog", "写入口令"),
                label, QLineEdit::Password, QString(), &ok);
            // Cancel gives nullopt, while OK on an empty field gives an empty string: the asker
            // can tell them apart.
            if (!ok)
                return std::nullopt;
            return pin;
        },
        [](const QString& why) {
            ui::prompt(QApplication::activeWindow(),
                       QCoreApplication::translate("qelvo::PinDialog", "写入被拒绝：%1").arg(why));
        });
}

} // namespace qelvo::app
