#pragma once

#include "device/ServiceStart.h"

#include <QStringList>

class QWidget;

namespace qelvo::startup {

/**
 * Tells each start-up problem in its own "提示" box over the main window, in order, once it is up.
 * Every part of start-up that finds something the operator must know adds its text to the list.
 */
void tell(QWidget* window, const QStringList& problems);

} // namespace qelvo::startup
