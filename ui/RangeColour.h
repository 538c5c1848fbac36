#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QLineEdit;

namespace qelvo::ui {

/** The colour of out-of-range field text. */
inline const QColor OutOfRangeColour = QColor(255, 0, 0);

/** Paints the field's text red while outOfRange(text) holds, re-evaluated on every text change. */
void colourOutOfRange(QLineEdit* edit, std::function<bool(const QString& text)> outOfRange);

/** The same rule for a numeric field read leniently (empty or non-numeric text counts as 0). */
void colourOutsideRange(QLineEdit* edit, int min, int max);

/** Whether the field's text is currently painted in OutOfRangeColour. */
bool isPaintedOutOfRange(const QLineEdit* edit);

} // namespace qelvo::ui
