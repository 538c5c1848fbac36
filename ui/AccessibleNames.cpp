/*
 * Derives accessible names from visible captions, so that a screen reader announces a field by the
 * label beside it.
 */
#include "ui/AccessibleNames.h"

#include <QLabel>
#include <QWidget>

namespace qelvo::ui {

QString captionName(const QString& caption) {
    QString name = caption.trimmed();
    // Handles ASCII and full-width colons, also several in a row.
    while (name.endsWith(u':') || name.endsWith(u'：'))
        name.chop(1);
    return name;
}

void nameAfterCaption(QWidget* field, QLabel* caption) {
    caption->setBuddy(field);
    field->setAccessibleName(captionName(caption->text()));
}

QString numberedName(const QString& name, int number) {
    return QStringLiteral("%1 %2").arg(name).arg(number);
}

} // namespace qelvo::ui
