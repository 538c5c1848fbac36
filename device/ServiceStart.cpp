#include "device/ServiceStart.h"

#include "device/FileRefusal.h"
#include "device/TextRules.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>

namespace qelvo::startup {

namespace {

QString sourceText(const KvSrvStartProblem& problem) {
    const QString source = QString::fromUtf8(problem.source);
    if (source.isEmpty())
        return QCoreApplication::translate("qelvo::startup", "默认值");
    if (source.startsWith(QLatin1String("KVSERVICE_")))
        return QCoreApplication::translate("qelvo::startup", "环境变量 %1").arg(source);
    return QCoreApplication::translate("qelvo::startup", "配置文件 %1").arg(source);
}

// Why the service could not read a file, as its codes say it.
files::FileFailure fileFailure(const KvSrvStartProblem& problem) {
    files::FileFailure f;
    f.error = static_cast<files::FileError>(problem.fileError);
    f.kind = static_cast<files::FileKind>(problem.fileKind);
    f.sysError = problem.sysError;
    if (problem.fileError == KV_SRV_FILE_MISSING) {
        f.danglingLink = true;
        f.linkTarget = problem.detail;
    } else if (problem.fileError == KV_SRV_FILE_TOO_LARGE) {
        f.limit = std::strtoull(problem.detail, nullptr, 10);
    }
    return f;
}

QString venueKeyText(const KvSrvStartProblem& problem) {
    const QString detail = QString::fromUtf8(problem.detail);
    switch (problem.keyError) {
    case KV_SRV_KEY_MISSING:
        return QCoreApplication::translate("qelvo::startup", "文件不存在");
    case KV_SRV_KEY_UNREADABLE:
        if (problem.fileError == KV_SRV_FILE_CANNOT_OPEN)
            return QCoreApplication::translate("qelvo::startup", "无法打开文件（%1）")
                .arg(i18n::systemErrorText(problem.sysError));
        return i18n::fileRefusalText(fileFailure(problem));
    case KV_SRV_KEY_NO_PLACE:
        return QCoreApplication::translate("qelvo::startup",
                                           "未设置 HOME 和 XDG_CONFIG_HOME，无法确定场所密钥文件的位置");
    case KV_SRV_KEY_NOT_OWNER:
        return QCoreApplication::translate("qelvo::startup", "文件不属于当前用户");
    case KV_SRV_KEY_OPEN_TO_OTHERS:
        return QCoreApplication::translate("qelvo::startup",
                                           "其他用户可以访问该文件（权限 %1），请执行 chmod 600")
            .arg(detail);
    case KV_SRV_KEY_WRONG_SIZE:
        return detail.isEmpty()
                   ? QCoreApplication::translate("qelvo::startup", "文件应为 32 字节，实际更长")
                   : QCoreApplication::translate("qelvo::startup", "文件应为 32 字节，实为 %1 字节")
                         .arg(detail);
    default:
        return detail;
    }
}

QString reasonText(const KvSrvStartProblem& problem, const QString& charset) {
    const QString detail = QString::fromUtf8(problem.detail);
    switch (problem.reason) {
    case KV_SRV_BAD_ADDRESS:
        return QCoreApplication::translate("qelvo::startup", "不是可用的地址（应为“主机:端口”）：%1")
            .arg(detail);
    case KV_SRV_BIND_FAILED:
        // The system's errno says why; the service's own line is kept only when it gave none.
        return QCoreApplication::translate("qelvo::startup", "无法绑定：%1")
            .arg(problem.sysError != 0 ? i18n::systemErrorText(problem.sysError) : detail);
    case KV_SRV_UNKNOWN_CHARSET:
        return QCoreApplication::translate("qelvo::startup",
                                           "不是系统认识的字符集；设备服务和控制台都改用 %1")
            .arg(charset);
    case KV_SRV_CHARSET_NOT_ASCII:
        return QCoreApplication::translate(
                   "qelvo::startup", "不是 ASCII 字符保持不变的 8 位字符集（可用 GBK、GB18030、BIG5、UTF-8 "
                                     "等）；设备服务和控制台都改用 %1")
            .arg(charset);
    case KV_SRV_VENUE_KEY_REFUSED:
        // Keys per device also need the console's signing key, refused by the same file rules.
        if (std::strcmp(problem.key, "signing_key_file") == 0)
            return QCoreApplication::translate("qelvo::startup", "不能用作控制台签名密钥：%1")
                .arg(venueKeyText(problem));
        return QCoreApplication::translate("qelvo::startup", "不能用作场所密钥：%1")
            .arg(venueKeyText(problem));
    default:
        return detail;
    }
}

} // namespace

QString serviceProblemText(const std::vector<KvSrvStartProblem>& problems, bool running,
                           const QString& charset) {
    QStringList lines;
    if (!running)
        lines << QCoreApplication::translate(
            "qelvo::startup", "设备服务未能启动：控制台收不到任何设备，列表会一直是空的，也无法设置设备。");
    for (const KvSrvStartProblem& problem : problems) {
        if (problem.reason == KV_SRV_CONFIG_FILE_REFUSED) {
            lines << QCoreApplication::translate("qelvo::startup", "配置文件 %1 无法读取：%2。")
                         .arg(QString::fromUtf8(problem.value), i18n::fileRefusalText(fileFailure(problem)));
            continue;
        }
        lines << QCoreApplication::translate("qelvo::startup", "设置 %1（%2）的值“%3”%4。")
                     .arg(QString::fromUtf8(problem.key), sourceText(problem),
                          QString::fromUtf8(problem.value), reasonText(problem, charset));
    }
    lines << QCoreApplication::translate("qelvo::startup", "请修正设置后重新启动本软件。");
    return lines.join(QLatin1Char('\n'));
}

void settleDeviceCharset() {
    // Names on screen and in the devices use the character set the service settled on.
    char charset[64] = {};
    if (KvSrvGetCharset(charset, sizeof charset) != 0 || !text::setDeviceCharset(charset))
        qWarning("qelvo: the device character set %s cannot be used here; keeping %s", charset,
                 text::deviceCharset().constData());
}

ServiceStartResult startService() {
    ServiceStartResult result;
    result.running = KvSrvInitialize() == 0;
    settleDeviceCharset();
    for (int index = 0;; ++index) {
        KvSrvStartProblem problem{};
        if (KvSrvGetStartProblem(index, &problem) != 0)
            break;
        result.problems.push_back(problem);
    }
    if (!result.running || !result.problems.empty())
        result.text =
            serviceProblemText(result.problems, result.running, QString::fromLatin1(text::deviceCharset()));
    return result;
}

QStringList startDeviceService() {
    const ServiceStartResult started = startService();
    if (started.text.isEmpty())
        return {};
    return {started.text};
}

} // namespace qelvo::startup
