#include "venue/StatusText.h"

#include <QCoreApplication>
#include <QStringList>

namespace qelvo::venue {

QString statusText(const VenueCounts& c, int bookEntries, const KvSrvHealth& health, bool healthKnown) {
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

} // namespace qelvo::venue
