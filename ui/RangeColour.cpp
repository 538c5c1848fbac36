/*
 * Turns a test on a field's text into its text colour, once at set-up and again on each change,
 * and keeps the verdict in a dynamic property that isPaintedOutOfRange() reads back.
 */
#include "ui/RangeColour.h"

#include "device/TextRules.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>

namespace qelvo::ui {

namespace {
const char* const OutOfRangeProperty = "qelvoOutOfRange";

void paint(QLineEdit* edit, bool outOfRange) {
    QPalette palette = edit->palette();
    // The normal colour comes from the application's palette, since the edit's own may still hold
    // the red.
    palette.setColor(QPalette::Text,
                     outOfRange ? OutOfRangeColour : QApplication::palette(edit).color(QPalette::Text));
    edit->setPalette(palette);
    edit->setProperty(OutOfRangeProperty, outOfRange);
}
} // namespace

void colourOutOfRange(QLineEdit* edit, std::function<bool(const QString& text)> outOfRange) {
    auto apply = [edit, outOfRange = std::move(outOfRange)](const QString& text) {
        paint(edit, outOfRange(text));
    };
    QObject::connect(edit, &QLineEdit::textChanged, edit, apply);
    // Text already in the field sends no textChanged, so it is judged here.
    apply(edit->text());
}

void colourOutsideRange(QLineEdit* edit, int min, int max) {
    colourOutOfRange(edit, [min, max](const QString& text) {
        const int value = text::parseLenient(text);
        return value < min || value > max;
    });
}

bool isPaintedOutOfRange(const QLineEdit* edit) {
    return edit->property(OutOfRangeProperty).toBool() &&
           edit->palette().color(QPalette::Text) == OutOfRangeColour;
}

} // namespace qelvo::ui
