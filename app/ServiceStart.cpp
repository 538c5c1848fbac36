/*
 * Hands each problem to a prompt of its own, in list order.
 */
#include "app/ServiceStart.h"

#include "ui/PromptBox.h"

namespace qelvo::startup {

void tell(QWidget* window, const QStringList& problems) {
    for (const QString& problem : problems)
        ui::prompt(window, problem);
}

} // namespace qelvo::startup
