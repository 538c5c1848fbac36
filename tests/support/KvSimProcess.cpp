#include "KvSimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace qelvo::test {

KvSimProcess::KvSimProcess(QStringList flags) : flags_(std::move(flags)) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
}

KvSimProcess::~KvSimProcess() {
    stop();
}

QString KvSimProcess::executable() {
    const QByteArray fromEnv = qgetenv("QELVO_KVSIM");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
#ifdef QELVO_KVSIM_PATH
    return QStringLiteral(QELVO_KVSIM_PATH);
#else
    return QStringLiteral("kvsim");
#endif
}

bool KvSimProcess::start(int timeoutMs) {
    // --quit-on-eof: should the test die, kvsim ends with it instead of lingering.
    process_.start(executable(), QStringList{"--listen", "127.0.0.1:0", "--quit-on-eof"} + flags_);
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(executable(), process_.errorString());
        return false;
    }
    QByteArray line;
    if (!readLine(line, timeoutMs) || !line.startsWith("ready ")) {
        process_.waitForFinished(1000);
        error_ = QStringLiteral("kvsim did not get ready: %1 %2")
                     .arg(QString::fromUtf8(line), QString::fromLocal8Bit(process_.readAllStandardError()));
        stop();
        return false;
    }
    port_ = static_cast<quint16>(line.mid(6).trimmed().toUInt());
    return port_ != 0;
}

void KvSimProcess::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.write("quit\n");
    process_.closeWriteChannel();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

bool KvSimProcess::running() const {
    return process_.state() == QProcess::Running;
}

QByteArray KvSimProcess::deviceAddr() const {
    return "127.0.0.1:" + QByteArray::number(port_);
}

bool KvSimProcess::readLine(QByteArray& line, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!process_.canReadLine()) {
        const qint64 left = deadline.remainingTime();
        if ((left <= 0 || !process_.waitForReadyRead(static_cast<int>(left))) && !process_.canReadLine())
            return false;
    }
    line = process_.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    return true;
}

QStringList KvSimProcess::command(const QString& line, int timeoutMs) {
    QStringList reply;
    if (!running())
        return reply;
    process_.write(line.toUtf8() + '\n');
    QByteArray l;
    while (readLine(l, timeoutMs)) {
        reply << QString::fromUtf8(l);
        if (l == "ok" || l.startsWith("error"))
            return reply;
    }
    return {};
}

bool KvSimProcess::ok(const QString& line) {
    const QStringList reply = command(line);
    return !reply.isEmpty() && reply.last() == QLatin1String("ok");
}

QList<QJsonObject> KvSimProcess::list() {
    QList<QJsonObject> devices;
    QStringList reply = command(QStringLiteral("list"));
    if (reply.isEmpty() || reply.last() != QLatin1String("ok"))
        return devices;
    reply.removeLast();
    for (const QString& l : reply)
        devices << QJsonDocument::fromJson(l.toUtf8()).object();
    return devices;
}

QJsonObject KvSimProcess::device(const QString& serial) {
    for (const QJsonObject& d : list())
        if (d.value(QLatin1String("serial")).toString() == serial)
            return d;
    return {};
}

QString KvSimProcess::errorText() const {
    return error_ + QString::fromLocal8Bit(const_cast<QProcess&>(process_).readAllStandardError());
}

void pointServiceAt(const KvSimProcess& sim, const QTemporaryDir& dir, const QByteArray& localAddr) {
    qputenv("KVSERVICE_DEVICE_ADDR", sim.deviceAddr());
    qputenv("KVSERVICE_LOCAL_ADDR", localAddr);
    qputenv("KVSERVICE_DB", QFile::encodeName(dir.filePath("phonebook.sqlite")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
}

} // namespace qelvo::test
