/*
 * Explains an unanswered refresh or a failed send from the service's link status.
 * RefreshWatch::start has to run before the refresh, since troubleText tells only what was counted
 * after that snapshot.
 */
#include "LinkTrouble.h"

#include "KvDevice.h"

#include <QStringList>

#include <cstring>

namespace qelvo {

namespace {

KvSrvLinkStatus readLink(KvDevice& device) {
    KvSrvLinkStatus status{};
    // A link that cannot be read is taken as running: only what it says is ever told.
    if (device.linkStatus(&status) != 0) {
        // A failed call may have filled part of the record; clearing it keeps stray counts out of
        // the message.
        status = {};
        status.Running = 1;
    }
    return status;
}

} // namespace

void RefreshWatch::start() {
    m_start = readLink(m_device);
}

QString RefreshWatch::troubleText() const {
    const KvSrvLinkStatus now = readLink(m_device);
    QStringList reasons;
    if (!now.Running) {
        reasons << ServiceDownText;
    } else {
        // A counter lower than at the start gives 0 instead of wrapping: going from 5 to 2 would
        // otherwise read as 18446744073709551613.
        const auto since = [](unsigned long long before, unsigned long long after) {
            return after > before ? after - before : 0ULL;
        };
        const std::pair<unsigned long long, const char*> refusals[] = {
            {since(m_start.RefusedKey, now.RefusedKey), "%1 个数据包因密钥不符被拒绝"},
            {since(m_start.RefusedUnkeyed, now.RefusedUnkeyed), "%1 个数据包因未带密钥被拒绝"},
            {since(m_start.RefusedReplayed, now.RefusedReplayed), "%1 个数据包因重放被拒绝"},
            {since(m_start.BadVersion, now.BadVersion), "%1 个数据包因协议版本不符被拒绝"},
        };
        for (const auto& [count, text] : refusals)
            if (count > 0)
                reasons << QString::fromUtf8(text).arg(count);
    }
    // Silence alone is not reported as trouble: with the service running and no new refusals, the
    // text stays empty.
    if (reasons.isEmpty())
        return {};
    return QStringLiteral("刷新没有收到任何应答：%1。").arg(reasons.join(QStringLiteral("；")));
}

QString sendFailureReason(KvDevice& device) {
    const KvSrvLinkStatus status = readLink(device);
    if (!status.Running)
        return ServiceDownText;
    if (status.LastSendError != 0)
        return QStringLiteral("网络发送失败（%1）")
            .arg(QString::fromLocal8Bit(std::strerror(status.LastSendError)));
    return QStringLiteral("网络发送失败");
}

} // namespace qelvo
