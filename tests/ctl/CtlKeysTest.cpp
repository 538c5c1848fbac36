// qelvoctl keys export as an installer runs it: the file it writes lets a device end of that
// serial, and only of that serial, speak with a console holding the venue's keys.

#include "device/service/wire/DeviceLink.h"
#include "device/service/wire/Protocol.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

using namespace qelvo::wire;

namespace {

struct Ran {
    // Stays -1 when the run did not finish, so it matches none of the exit codes the tests expect
    // (0, 1 and 3).
    int exitCode = -1;
    QString err;
};

class CtlKeys : public ::testing::Test {
protected:
    // Must be declared before venue and sign: their initialisers call path(), which reads dir, and
    // members are initialised in declaration order.
    QTemporaryDir dir;
    std::string venue = path("venue.key");
    std::string sign = path("console.sign");

    // Runs before each test on a new fixture, so every test has its own directory and newly
    // written keys. The ASSERTs stop a test whose key files could not be made.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        std::string error;
        ASSERT_TRUE(writeNewVenueKeyFile(venue, &error)) << error;
        ASSERT_TRUE(writeNewSigningKeyFile(sign, &error)) << error;
    }

    std::string path(const char* name) const { return QFile::encodeName(dir.filePath(name)).toStdString(); }

    // Runs qelvoctl to its end with the fixture's key files named in its environment. An empty
    // venueFile means the fixture's own venue key; a test passes another path to make that key
    // unavailable.
    Ran ctl(const QStringList& arguments, const std::string& venueFile = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KVSERVICE_VENUE_KEY_FILE", QString::fromStdString(venueFile.empty() ? venue : venueFile));
        env.insert("KVSERVICE_SIGNING_KEY_FILE", QString::fromStdString(sign));
        env.insert("LANGUAGE", "en");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QELVO_CTL_PATH), arguments);
        Ran ran;
        // False after ten seconds, and also when the program could not be started; either way the
        // caller gets the default Ran.
        if (!process.waitForFinished(10000)) {
            process.kill();
            // Waits for the killed process to end, so that the QProcess is not destroyed while it
            // still runs.
            process.waitForFinished();
            return ran;
        }
        ran.exitCode = process.exitCode();
        ran.err = QString::fromUtf8(process.readAllStandardError());
        return ran;
    }

    /** The console as the service runs it, from the same key files. */
    ConsoleLink console() {
        KeyFileResult read = readVenueKeyFile(venue);
        SigningSeed seed;
        KeyFileResult why;
        EXPECT_TRUE(read.key && readSigningKeyFile(sign, seed, why));
        return ConsoleLink(*read.key, seed, 77, 5000);
    }
};

// The same serial gives the same bytes, so a test can compare an opened message with a second
// call. The serial and its terminator must fit in cfg.Serial, as strcpy does not check.
std::vector<std::uint8_t> reportOf(const char* serial) {
    TerminalCfg cfg{};
    std::strcpy(cfg.Serial, serial);
    cfg.Id = 1000;
    return encode(TerminalReport{0, cfg});
}

// The serial is what the device claims and is not compared with the file here, which lets a test
// pair one serial's key file with another's name.
DeviceEnd deviceFrom(const std::string& file, const char* serial) {
    DeviceKey key{};
    ConsolePublicKey pub{};
    KeyFileResult why;
    EXPECT_TRUE(readDeviceKeyFile(file, key, pub, why)) << why.reason;
    return DeviceEnd(serial, key, pub, 9, 1000);
}

} // namespace

TEST_F(CtlKeys, TheExportedFileLetsOnlyItsOwnSerialSpeak) {
    const std::string a = path("HS-A.key");
    const std::string b = path("HS-B.key");
    ASSERT_EQ(ctl({"keys", "export", "HS-A", QString::fromStdString(a)}).exitCode, 0);
    ASSERT_EQ(ctl({"keys", "export", "HS-B", QString::fromStdString(b)}).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kDeviceKeyFileSize));

    ConsoleLink link = console();
    std::vector<std::uint8_t> plain;
    DeviceEnd deviceA = deviceFrom(a, "HS-A");
    ASSERT_EQ(link.open(deviceA.seal(reportOf("HS-A")), plain), AuthError::None);
    EXPECT_EQ(plain, reportOf("HS-A"));
    TerminalCfg write{};
    std::strcpy(write.Serial, "HS-A");
    EXPECT_EQ(deviceA.open(link.seal(encode(TerminalWrite{write})), plain), AuthError::None);
    EXPECT_EQ(deviceA.open(link.seal(encode(TerminalDiscoveryAll{3})), plain), AuthError::None);

    // B's file held by a device that says it is A: the console takes nothing of it.
    DeviceEnd posing = deviceFrom(b, "HS-A");
    EXPECT_EQ(link.open(posing.seal(reportOf("HS-A")), plain), AuthError::BadMac);
}

TEST_F(CtlKeys, AnExistingFileIsReplacedOnlyWithForceAndOnlyIfItIsAFile) {
    const QString file = dir.filePath("HS-A.key");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("kept");
    // Closing flushes the four bytes to disk before qelvoctl looks at the file; the size of 4
    // checked after the refusal depends on it.
    old.close();
    const Ran refused = ctl({"keys", "export", "HS-A", file});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.startsWith("qelvoctl: ")) << refused.err.toStdString();
    EXPECT_EQ(QFile(file).size(), 4);

    ASSERT_EQ(ctl({"keys", "export", "--force", "HS-A", file}).exitCode, 0);
    EXPECT_EQ(QFile(file).size(), static_cast<qint64>(kDeviceKeyFileSize));
    DeviceEnd device = deviceFrom(QFile::encodeName(file).toStdString(), "HS-A");
    std::vector<std::uint8_t> plain;
    EXPECT_EQ(console().open(device.seal(reportOf("HS-A")), plain), AuthError::None);

    // A link is the operator's: even --force leaves it and what it points at.
    const QString link = dir.filePath("link.key");
    ASSERT_TRUE(QFile::link(file, link));
    // Exports HS-B, not HS-A, through a link whose target holds HS-A's key.
    EXPECT_EQ(ctl({"keys", "export", "--force", "HS-B", link}).exitCode, 1);
    // Would fail if the export had put a regular file in the link's place.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    deviceFrom(QFile::encodeName(file).toStdString(), "HS-A"); // still A's
}

TEST_F(CtlKeys, WithoutTheVenueKeyNothingIsWritten) {
    const QString file = dir.filePath("HS-A.key");
    // missing.key is never created, so the venue key cannot be read: exit 3, unlike the 1 for a
    // refused serial or target.
    const Ran ran = ctl({"keys", "export", "HS-A", file}, path("missing.key"));
    EXPECT_EQ(ran.exitCode, 3);
    EXPECT_FALSE(QFile::exists(file));
    // The venue key is readable in this run, so the 28-character serial is what gets refused.
    EXPECT_EQ(ctl({"keys", "export", QString(28, u'S'), file}).exitCode, 1); // too long a serial
    EXPECT_FALSE(QFile::exists(file));
}
