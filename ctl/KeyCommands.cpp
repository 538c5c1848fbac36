#include "ctl/Context.h"

#include "device/api/KvService.h"

#include <QFile>

namespace qelvo::ctl {

int keysExport(const CommandLine& line, QTextStream& out, QTextStream& err) {
    const QString serial = line.arguments[0];
    const QString file = line.arguments[1];
    char error[512] = {};
    const int rc = KvSrvExportDeviceKey(serial.toUtf8().constData(), QFile::encodeName(file).constData(),
                                        line.isSet(Option::Force) ? 1 : 0, error, sizeof error);
    if (rc != 0) {
        err << "qelvoctl: " << tr("设备 %1 的密钥文件未写入：%2").arg(serial, QString::fromUtf8(error))
            << '\n'
            << Qt::flush;
        return rc == 2 ? ExitService : ExitDevices;
    }
    if (!line.isSet(Option::Json))
        out << tr("设备 %1 的密钥文件已写入 %2").arg(serial, file) << '\n' << Qt::flush;
    return ExitOk;
}

} // namespace qelvo::ctl
