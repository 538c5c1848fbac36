#include "app/StatusLine.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace qelvo {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("statusLine"));
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Its accessible name is the line as shown, and the label tells the bridge of each change; the
    // description is the tool tip, what a click or Enter opens.
    setToolTip(QCoreApplication::translate("qelvo::status", "设备总览 (Ctrl+L)"));
}

void StatusLine::setLine(const QString& line) {
    if (line != text())
        setText(line);
}

void StatusLine::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void StatusLine::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

} // namespace qelvo
