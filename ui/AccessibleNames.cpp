#include "ui/AccessibleNames.h"

#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

namespace qelvo::ui {

QString captionName(const QString& caption) {
    QString name = caption.trimmed();
    while (name.endsWith(u':') || name.endsWith(u'：'))
        name.chop(1);
    // A screen reader says the words, not the shortcut key: "快照(&A)" reads "快照", "&Name" "Name".
    static const QRegularExpression keyAfter(QStringLiteral("\\s*\\(&[^&)]\\)$"));
    name.remove(keyAfter);
    static const QRegularExpression keyWithin(QStringLiteral("&(.)"));
    name.replace(keyWithin, QStringLiteral("\\1"));
    return name.trimmed();
}

void nameAfterCaption(QWidget* field, QLabel* caption) {
    caption->setBuddy(field);
    field->setAccessibleName(captionName(caption->text()));
}

QString numberedName(const QString& name, int number) {
    return QStringLiteral("%1 %2").arg(name).arg(number);
}

} // namespace qelvo::ui
