/*
 * Builds the status text from the venue's counts and shows it in a label that acts as a button.
 * statusText() only formats what it is given; StatusLine sets the text when it differs and emits
 * clicked() for a mouse click or a key.
 */
#include "app/StatusLine.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>

namespace qelvo {

// The four counts are shown even at zero; warnings follow only when they apply. Two of three base
// stations online begin the line with "基站 2/3 在线".
QString statusText(const venue::VenueCounts& c, int bookEntries, const KvSrvHealth& health,
                   bool healthKnown) {
    const QString dot = QStringLiteral(" · ");
    QString text =
        QCoreApplication::translate("qelvo::status", "基站 %1/%2 在线").arg(c.bsOnline).arg(c.bsKnown) + dot +
        QCoreApplication::translate("qelvo::status", "桌面机 %1/%2")
            .arg(c.desktopOnline)
            .arg(c.desktopKnown) +
        dot +
        QCoreApplication::translate("qelvo::status", "手持机 %1/%2")
            .arg(c.handsetOnline)
            .arg(c.handsetKnown) +
        dot +
        QCoreApplication::translate("qelvo::status", "通讯录 %1/%2").arg(bookEntries).arg(kPhoneBookCapacity);
    QStringList warnings;
    // health is read only when healthKnown is true; otherwise a service not yet asked would be
    // reported as stopped.
    if (healthKnown && !health.Running)
        warnings << QCoreApplication::translate("qelvo::status", "设备服务未运行");
    if (c.fallen > 0)
        warnings << QCoreApplication::translate("qelvo::status", "%1 台设备离线").arg(c.fallen);
    if (c.noAnswer > 0)
        warnings << QCoreApplication::translate("qelvo::status", "%1 台设备未响应").arg(c.noAnswer);
    if (healthKnown && health.Unauthenticated > 0)
        warnings
            << QCoreApplication::translate("qelvo::status", "未认证数据包 %1").arg(health.Unauthenticated);
    if (c.problems > 0)
        warnings << QCoreApplication::translate("qelvo::status", "问题 %1").arg(c.problems);
    for (const QString& w : warnings)
        text += dot + w;
    return text;
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("statusLine"));
    // Plain text keeps Qt from reading the line as markup.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    // The line can be reached with Tab, but a click does not move the focus to it.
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
    // The release must fall inside the label, so dragging off it cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void StatusLine::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        // The key is used up here; others go on to the label, which lets them reach the parent.
        return;
    }
    QLabel::keyPressEvent(event);
}

} // namespace qelvo
