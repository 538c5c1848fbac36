/*
 * Runs kvsim as a child process with its three standard streams on pipes and talks to it in lines:
 * a command goes to its stdin, and the reply is read from its stdout up to a closing line. start()
 * spawns the child and learns the port from its ready line; port and key files are kept for a
 * later start. A pid_ above zero stands for a child not yet reaped, and a closed descriptor is -1.
 * Waiting also drains stderr, because a child blocked on a full pipe could neither answer nor
 * exit.
 */
#include "tests/support/KvSimProcess.h"

#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/VenueKey.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qelvo::test {

namespace {

// Resets fd to -1, so that a second call does nothing instead of closing a descriptor that has
// been given the same number since.
void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Reads what is there without blocking; false at end of file or on an error.
bool readAvailable(int fd, QByteArray& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // An empty pipe gives EAGAIN and is still open; a read of 0 bytes is end of file. Bytes
        // read before either are already in into, also when this returns false.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace

KvSimProcess::KvSimProcess(QStringList flags) : flags_(std::move(flags)) {}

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
    if (pid_ > 0)
        stop();
    error_.clear();
    outBuffer_.clear();
    errBuffer_.clear();

    // Keys are made once. keyFile_ stays set, so a kvsim started again runs with the same key
    // files as before.
    if (qEnvironmentVariableIntValue("QELVO_TEST_VENUE_KEY") == 1 && keyFile_.isEmpty()) {
        keyDir_ = std::make_unique<QTemporaryDir>();
        const QString file = keyDir_->filePath(QStringLiteral("venue.key"));
        std::string why;
        if (!keyDir_->isValid() || !wire::writeNewVenueKeyFile(QFile::encodeName(file).toStdString(), &why)) {
            error_ = QStringLiteral("cannot make a venue key: %1").arg(QString::fromStdString(why));
            return false;
        }
        keyFile_ = file;
        if (qEnvironmentVariableIntValue("QELVO_TEST_WIRE_VERSION") == wire::kDeviceKeyedVersion) {
            const QString sign = keyDir_->filePath(QStringLiteral("console.sign"));
            if (!wire::writeNewSigningKeyFile(QFile::encodeName(sign).toStdString(), &why)) {
                error_ = QStringLiteral("cannot make a signing key: %1").arg(QString::fromStdString(why));
                return false;
            }
            signingFile_ = sign;
        }
    }

    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the original descriptors out of the child, while the copies made by dup2
    // below stay open there. Without it kvsim would inherit the write end of its own stdin and
    // never see end of file on it.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("cannot make pipes: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    // --quit-on-eof: should the test die, kvsim ends with it instead of lingering.
    const QByteArray listen = "127.0.0.1:" + QByteArray::number(port_);
    std::vector<QByteArray> args{QFile::encodeName(executable()), "--listen", listen, "--quit-on-eof"};
    if (!keyFile_.isEmpty()) {
        args.push_back("--venue-key");
        args.push_back(QFile::encodeName(keyFile_));
    }
    if (!signingFile_.isEmpty()) {
        for (const QByteArray& a :
             {QByteArray("--wire-version"), QByteArray("4"), QByteArray("--console-key"),
              QFile::encodeName(signingFile_ + QStringLiteral(".pub"))})
            args.push_back(a);
    }
    for (const QString& flag : flags_)
        args.push_back(flag.toLocal8Bit());
    // These pointers lead into the byte arrays of args, so args must not change until the spawn
    // has returned.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // The error comes back as the return value, not in errno. posix_spawn does not search PATH, so
    // a bare "kvsim" is looked for in the working directory.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps only its own ends. If out[1] were still open here, reading stdout_ would
    // not reach end of file when kvsim exits.
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    if (rc != 0) {
        closePipes();
        error_ = QStringLiteral("cannot start %1: %2")
                     .arg(executable(), QString::fromLocal8Bit(std::strerror(rc)));
        return false;
    }
    pid_ = pid;
    ::fcntl(stdout_, F_SETFL, O_NONBLOCK);
    ::fcntl(stderr_, F_SETFL, O_NONBLOCK);
    // A kvsim that died must not take the test with it through SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);

    QByteArray line;
    if (!readLine(line, timeoutMs) || !line.startsWith("ready ")) {
        // A child that is about to exit gets a second to do so, which lets its last stderr output
        // into the message. stop() then ends one that is still alive.
        waitForExit(1000);
        drainStderr();
        error_ = QStringLiteral("kvsim did not get ready: %1 %2")
                     .arg(QString::fromUtf8(line), QString::fromLocal8Bit(errBuffer_));
        stop();
        return false;
    }
    // The port follows the six characters of "ready ": the line "ready 40123" gives 40123. Text
    // that is not a number gives 0, and start() returns false.
    port_ = static_cast<quint16>(line.mid(6).trimmed().toUInt());
    return port_ != 0;
}

void KvSimProcess::stop() {
    if (pid_ <= 0) {
        closePipes();
        return;
    }
    // kvsim is told to end twice, by this line and by end of file on its stdin. The result of the
    // write does not matter, since the child may be gone already.
    static const char quit[] = "quit\n";
    (void)!::write(stdin_, quit, sizeof quit - 1);
    closeFd(stdin_);
    if (!waitForExit(3000))
        kill();
    closePipes();
}

void KvSimProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // The wait reaps the child; without it a zombie would remain and pid_ would still name it.
        waitForExit(3000);
    }
    closePipes();
}

// Polls every 5 ms instead of blocking, so that the timeout holds and stderr is drained in
// between. ECHILD means there is no such child left to wait for and counts as ended. Without a
// child it returns true at once.
bool KvSimProcess::waitForExit(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (pid_ > 0) {
        const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            pid_ = -1;
            return true;
        }
        if (deadline.hasExpired())
            return false;
        drainStderr();
        QThread::msleep(5);
    }
    return true;
}

// Asks the system each time and reaps a child that has ended, which sets pid_ to -1. The pipes
// stay open, so errorText() can still fetch what kvsim wrote last.
bool KvSimProcess::running() {
    if (pid_ <= 0)
        return false;
    const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = -1;
        return false;
    }
    return true;
}

void KvSimProcess::drainStderr() {
    if (stderr_ >= 0 && !readAvailable(stderr_, errBuffer_))
        closeFd(stderr_);
}

void KvSimProcess::closePipes() {
    // Must come before the closing, or output still in the pipe would be missing from errorText().
    drainStderr();
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
}

QByteArray KvSimProcess::deviceAddr() const {
    return "127.0.0.1:" + QByteArray::number(port_);
}

// Takes one line out of outBuffer_ and waits for more only when no full line is there. With
// "a\nok\n" buffered, the first call gives "a" and the second gives "ok" without polling. When it
// returns false, line is unchanged.
bool KvSimProcess::readLine(QByteArray& line, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype newline = outBuffer_.indexOf('\n');
        if (newline >= 0) {
            line = outBuffer_.left(newline);
            outBuffer_.remove(0, newline + 1);
            return true;
        }
        if (stdout_ < 0)
            return false;
        // With a timeoutMs of -1 the deadline never expires: remainingTime() stays -1, and poll
        // then waits without limit.
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
        const int ready = ::poll(fds, stderr_ >= 0 ? 2 : 1, left < 0 ? -1 : static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return false;
        if (stderr_ >= 0 && fds[1].revents)
            drainStderr();
        if (fds[0].revents && !readAvailable(stdout_, outBuffer_)) {
            closeFd(stdout_); // end of file: what is buffered may still hold a last line
            if (!outBuffer_.contains('\n'))
                return false;
        }
    }
}

QStringList KvSimProcess::command(const QString& line, int timeoutMs) {
    QStringList reply;
    if (!running() || stdin_ < 0)
        return reply;
    const QByteArray bytes = line.toUtf8() + '\n';
    // A write cut short counts as a failure too, because kvsim would have only part of the line.
    if (::write(stdin_, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size())
        return reply;
    QByteArray l;
    // timeoutMs applies to each line, not to the whole reply. If the closing line does not come,
    // the lines read so far are dropped, so a caller gets a complete reply or none.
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

// Each reply line before the closing "ok" is parsed as one JSON object. A venue without devices
// and a failed command both give an empty list.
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

QString KvSimProcess::errorText() {
    drainStderr();
    return error_ + QString::fromLocal8Bit(errBuffer_);
}

// sim must have been started before this: until then its address ends in port 0 and its key file
// names are empty.
void pointServiceAt(const KvSimProcess& sim, const QTemporaryDir& dir, const QByteArray& localAddr) {
    qputenv("KVSERVICE_DEVICE_ADDR", sim.deviceAddr());
    qputenv("KVSERVICE_LOCAL_ADDR", localAddr);
    qputenv("KVSERVICE_DB", QFile::encodeName(dir.filePath("phonebook.sqlite")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    // Variables for keys that sim does not have are removed, so that settings of an earlier sim in
    // the same process do not stay in force.
    if (sim.venueKeyFile().isEmpty())
        qunsetenv("KVSERVICE_VENUE_KEY_FILE");
    else
        qputenv("KVSERVICE_VENUE_KEY_FILE", QFile::encodeName(sim.venueKeyFile()));
    if (sim.signingKeyFile().isEmpty()) {
        qunsetenv("KVSERVICE_WIRE_VERSION");
        qunsetenv("KVSERVICE_SIGNING_KEY_FILE");
    } else {
        qputenv("KVSERVICE_WIRE_VERSION", "4");
        qputenv("KVSERVICE_SIGNING_KEY_FILE", QFile::encodeName(sim.signingKeyFile()));
    }
}

} // namespace qelvo::test
