#pragma once

#include "device/api/KvService.h"

#include <QString>

namespace qelvo {

namespace ports {
class DeviceLink;
}

/** What the operator reads when the device service does not run (the Chinese source text). */
inline const QString ServiceDownText =
    QStringLiteral(QT_TRANSLATE_NOOP("qelvo::LinkTrouble", "设备服务未运行"));

/**
 * Why a refresh heard nothing, if the link knows: start() takes a reading of the link when the
 * refresh begins, and troubleText() at its end compares the link with it.
 */
class RefreshWatch {
public:
    explicit RefreshWatch(ports::DeviceLink& link) : m_link(link) {}

    void start();
    /**
     * "刷新没有收到任何应答：" and the reasons: the service is down, or datagrams were refused
     * since start() for their key or their protocol version. Empty when there is no such reason.
     */
    QString troubleText() const;

private:
    ports::DeviceLink& m_link;
    KvSrvLinkStatus m_start{};
};

/** Why a request just failed to go out: the service is down, or the system's reason. */
QString sendFailureReason(ports::DeviceLink& link);

} // namespace qelvo
