/*
 * Turns the link's counters into sentences for the operator. RefreshWatch keeps the reading made
 * by start() and reports only what was refused after it; sendFailureReason looks at a single fresh
 * reading. troubleText() does not check whether anything answered, so it is for a caller who knows
 * that nothing did.
 */
#include "device/ports/LinkTrouble.h"

#include "device/Translated.h"
#include "device/ports/DeviceLink.h"

#include <QStringList>

#include <cstring>

namespace qelvo {

void RefreshWatch::start() {
    m_start = m_link.linkCounts();
}

QString RefreshWatch::troubleText() const {
    const KvSrvLinkStatus now = m_link.linkCounts();
    QStringList reasons;
    if (!now.Running) {
        reasons << i18n::translated("qelvo::LinkTrouble", ServiceDownText);
    } else {
        // A counter below its first reading, as after a restart of the service, counts as 0; plain
        // unsigned subtraction would wrap to a huge number. From 10 to 13 gives 3, from 10 to 2
        // gives 0.
        const auto since = [](unsigned long long before, unsigned long long after) {
            return after > before ? after - before : 0ULL;
        };
        const std::pair<unsigned long long, const char*> refusals[] = {
            {since(m_start.RefusedKey, now.RefusedKey),
             QT_TRANSLATE_NOOP("qelvo::LinkTrouble", "%1 个数据包因密钥不符被拒绝")},
            {since(m_start.RefusedUnkeyed, now.RefusedUnkeyed),
             QT_TRANSLATE_NOOP("qelvo::LinkTrouble", "%1 个数据包因未带密钥被拒绝")},
            {since(m_start.RefusedReplayed, now.RefusedReplayed),
             QT_TRANSLATE_NOOP("qelvo::LinkTrouble", "%1 个数据包因重放被拒绝")},
            {since(m_start.BadVersion, now.BadVersion),
             QT_TRANSLATE_NOOP("qelvo::LinkTrouble", "%1 个数据包因协议版本不符被拒绝")},
        };
        for (const auto& [count, text] : refusals)
            if (count > 0)
                reasons << QCoreApplication::translate("qelvo::LinkTrouble", text).arg(count);
    }
    if (reasons.isEmpty())
        return {};
    return QCoreApplication::translate("qelvo::LinkTrouble", "刷新没有收到任何应答：%1。")
        .arg(reasons.join(QCoreApplication::translate("qelvo::LinkTrouble", "；", "between two reasons")));
}

QString sendFailureReason(ports::DeviceLink& link) {
    const KvSrvLinkStatus status = link.linkCounts();
    if (!status.Running)
        return i18n::translated("qelvo::LinkTrouble", ServiceDownText);
    // The number is read as an errno value, and its text is copied at once because strerror may
    // reuse its buffer.
    if (status.LastSendError != 0)
        return QCoreApplication::translate("qelvo::LinkTrouble", "网络发送失败（%1）")
            .arg(QString::fromLocal8Bit(std::strerror(status.LastSendError)));
    return QCoreApplication::translate("qelvo::LinkTrouble", "网络发送失败");
}

} // namespace qelvo
