#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace qelvo::test {

/**
 * kvsim as a child process for end-to-end tests: it listens on a free loopback port, is driven
 * through its control channel and is stopped when this object goes.
 *
 *   KvSimProcess sim({"--desktops", "3", "--handsets", "2", "--restart-ms", "200"});
 *   QVERIFY2(sim.start(), qPrintable(sim.errorText()));
 *   pointServiceAt(sim, dir);   // before KvSrvInitialize
 *   sim.command("offline SIMHS00001");
 *   for (const QJsonObject& device : sim.list()) ...
 */
class KvSimProcess {
public:
    explicit KvSimProcess(QStringList flags = {});
    ~KvSimProcess();
    KvSimProcess(const KvSimProcess&) = delete;
    KvSimProcess& operator=(const KvSimProcess&) = delete;

    /** The kvsim of this build; QELVO_KVSIM in the environment overrides it. */
    static QString executable();

    /**
     * Starts kvsim on 127.0.0.1 and waits for its "ready" line: on a free port the first time, on
     * the port it had before when it is started again.
     */
    bool start(int timeoutMs = 10000);
    /** The flags of the next start(), after --listen. */
    void setFlags(QStringList flags) { flags_ = std::move(flags); }
    /** Sends "quit" and waits; kills it if it does not end. */
    void stop();
    /** Ends kvsim with SIGKILL, as a crash would, and reaps it. */
    void kill();
    bool running();

    quint16 port() const { return port_; }
    /** "127.0.0.1:PORT", the value for KVSERVICE_DEVICE_ADDR. */
    QByteArray deviceAddr() const;

    /**
     * Sends one control line and returns the reply lines up to and including the closing "ok" or
     * "error ..." line; empty if kvsim did not answer in time.
     */
    QStringList command(const QString& line, int timeoutMs = 10000);
    /** True when the command's reply closed with "ok". */
    bool ok(const QString& line);
    /** The "list" reply: one object per device (kind, serial, online, id, user_name, ...). */
    QList<QJsonObject> list();
    /** The device with that serial from "list"; empty if there is none. */
    QJsonObject device(const QString& serial);

    /**
     * The venue key file kvsim runs with: with QELVO_TEST_VENUE_KEY=1 in the environment, start()
     * makes one of its own and gives it to every device (--venue-key). Empty otherwise.
     */
    QString venueKeyFile() const { return keyFile_; }
    /**
     * With QELVO_TEST_WIRE_VERSION=4 as well, the venue speaks keys per device: start() also makes
     * a console signing key, gives kvsim its public key, and this is the secret one for the console.
     */
    QString signingKeyFile() const { return signingFile_; }

    /** What kvsim wrote to stderr, and why start() failed. */
    QString errorText();

private:
    bool readLine(QByteArray& line, int timeoutMs);
    bool waitForExit(int timeoutMs);
    void drainStderr();
    void closePipes();

    QStringList flags_;
    std::unique_ptr<QTemporaryDir> keyDir_;
    QString keyFile_;
    QString signingFile_;
    // Spawned with posix_spawn rather than QProcess: Qt forks its children with a raw clone that
    // ThreadSanitizer cannot follow, and the threaded tests must run under it.
    int pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    QByteArray outBuffer_, errBuffer_;
    quint16 port_ = 0;
    QString error_;
};

/**
 * Points the device libraries of this process at sim, before KvSrvInitialize(): the console binds
 * localAddr, and its phone book and XDG config and data directories are in dir, so that nothing of
 * the user's is read or written. The console holds sim's venue key, if it has one.
 */
void pointServiceAt(const KvSimProcess& sim, const QTemporaryDir& dir,
                    const QByteArray& localAddr = "127.0.0.1:0");

} // namespace qelvo::test
