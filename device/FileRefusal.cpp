/*
 * Turns the file reader's codes into the operator's words. fileRefusalText picks the sentence by
 * error code and fills in the detail that belongs to it: the link target, the file kind, the size
 * limit or the errno. The texts name no file, so the caller has to say which one was refused.
 */
#include "device/FileRefusal.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>

namespace qelvo::i18n {

namespace {

// Uses the largest unit that divides the size exactly, so the limit is never rounded: 2097152
// gives 2 MiB, 1572864 gives 1536 KiB, and 1500 stays in bytes.
QString sizeText(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QCoreApplication::translate("qelvo::files", "%1 字节").arg(bytes);
}

QString notRegularText(files::FileKind kind) {
    switch (kind) {
    case files::FileKind::Folder:
        return QCoreApplication::translate("qelvo::files", "是文件夹，不是普通文件");
    case files::FileKind::Fifo:
        return QCoreApplication::translate("qelvo::files", "是命名管道（FIFO），不是普通文件");
    case files::FileKind::Device:
        return QCoreApplication::translate("qelvo::files", "是设备文件，不是普通文件");
    case files::FileKind::Socket:
        return QCoreApplication::translate("qelvo::files", "是套接字，不是普通文件");
    case files::FileKind::Other:
        // Shares the general sentence below, which also serves a value outside the enumeration.
        break;
    }
    return QCoreApplication::translate("qelvo::files", "不是普通文件");
}

} // namespace

QString systemErrorText(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("qelvo::files", "没有权限");
    case ENOENT:
        return QCoreApplication::translate("qelvo::files", "不存在");
    case EADDRINUSE:
        return QCoreApplication::translate("qelvo::files", "地址已被其他程序占用");
    case EADDRNOTAVAIL:
        return QCoreApplication::translate("qelvo::files", "本机没有这个地址");
    case ENOSPC:
        return QCoreApplication::translate("qelvo::files", "磁盘已满");
    case EROFS:
        return QCoreApplication::translate("qelvo::files", "文件系统是只读的");
    default:
        return qt_error_string(error);
    }
}

QString fileRefusalText(const files::FileFailure& f) {
    using files::FileError;
    switch (f.error) {
    case FileError::None:
        return {};
    case FileError::Missing:
        // The link itself exists here, so the operator is told which target to look for. The
        // target is held as file-system bytes, hence decodeName.
        if (f.danglingLink)
            return QCoreApplication::translate("qelvo::files", "是指向 %1 的链接，但链接目标不存在")
                .arg(QFile::decodeName(QByteArray::fromStdString(f.linkTarget)));
        return QCoreApplication::translate("qelvo::files", "文件不存在");
    case FileError::CannotOpen:
        return QCoreApplication::translate("qelvo::files", "无法打开（%1）").arg(systemErrorText(f.sysError));
    case FileError::NotRegular:
        return notRegularText(f.kind);
    case FileError::TooLarge:
        return QCoreApplication::translate("qelvo::files", "文件超过 %1").arg(sizeText(f.limit));
    case FileError::ReadFailed:
        return QCoreApplication::translate("qelvo::files", "读取失败（%1）").arg(systemErrorText(f.sysError));
    }
    // Every case above returns, so only a value outside the enumeration gets here. Without a
    // default, the compiler can warn about a new FileError that has no text.
    return {};
}

} // namespace qelvo::i18n
