// The venue-wide channel and password change over the real libraries against kvsim playing the
// radio (a terminal is reached only through a base station on its own setting), with a real timer.

#include "device/KvDevice.h"
#include "device/api/KvService.h"
#include "tests/support/JournalRows.h"
#include "tests/support/KvSimProcess.h"
#include "venue/VenueMove.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::KvSimProcess;

namespace {

constexpr int Devices = 8; // two base stations, three desktop units, three handsets
constexpr int RunTimeoutMs = 60000;

} // namespace

// The two tests form a chain and run in the order declared: the first takes the venue from channel
// 60 to 77, and the second starts from 77 and goes on to 88. Each of them reads the venue anew, as
// the records have changed in between.
class VenueMoveE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--radio", "--base-stations", "2", "--desktops", "3", "--handsets", "3",
                        "--restart-ms", "1500", "--announce-ms", "200"}};
    KvLibraryDevice m_device;

    /** Every simulated device with the record the service heard from it, as the roster would hold it. */
    std::vector<MoveDevice> readVenue() {
        std::vector<MoveDevice> venue;
        for (const QJsonObject& d : m_sim.list()) {
            MoveDevice m;
            const QString kind = d.value("kind").toString();
            // Any kind other than the two named here is taken as a desktop unit.
            m.record.kind = kind == "base_station" ? DeviceKind::BaseStation
                            : kind == "handset"    ? DeviceKind::Handset
                                                   : DeviceKind::Desktop;
            m.record.serial = d.value("serial").toString().toLatin1();
            m.online = d.value("online").toBool();
            venue.push_back(m);
        }
        // One pass asks all terminals to report under a new sequence number, waits, and then
        // fetches each record. A single device not yet heard fails the pass, and the next one
        // starts over for the whole venue. Offline devices are passed over, since waiting for
        // their answer would use up the whole timeout.
        const auto allHeard = [&] {
            m_device.allTerminalConfigDiscovery(nextDiscoverySeq());
            QTest::qWait(150);
            for (MoveDevice& d : venue) {
                if (!d.online)
                    continue;
                const char* serial = d.record.serial.constData();
                // A base station's record goes into record.bs and a terminal's into
                // record.terminal, each through its own lookup.
                const bool heard = d.record.kind == DeviceKind::BaseStation
                                       ? m_device.findOnlineBsCfg(serial, &d.record.bs) != 0
                                       : m_device.findOnlineTerminalCfg(serial, &d.record.terminal) != 0;
                if (!heard)
                    return false;
            }
            return true;
        };
        // The void lambda is there because the macro returns without a value when it times out,
        // which readVenue() itself could not do.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(allHeard(), 15000); }();
        return venue;
    }

    // The move advances only through tick(), so it is given a timer here. The spy is in place
    // before start(), and wait() runs the event loop that the timer needs. A timeout marks the
    // test as failed but returns only from this helper, so the caller's checks still run.
    void run(VenueMove& move) {
        QTimer timer;
        timer.setInterval(100);
        connect(&timer, &QTimer::timeout, &move, &VenueMove::tick);
        QSignalSpy finished(&move, &VenueMove::finished);
        move.start();
        timer.start();
        QVERIFY(finished.wait(RunTimeoutMs));
    }

    EngineOptions options() const {
        EngineOptions o;
        // At the 100 ms of the timer in run(), 15 ticks last about 1.5 s.
        o.terminalConfirmTicks = 15; // keeps an offline terminal's two attempts short
        return o;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        test::pointServiceAt(m_sim, m_dir);
        KvSrvInitialize();
    }

    void cleanupTestCase() { m_sim.stop(); }

    void whenEveryDeviceAnswersNoneIsStranded() {
        const std::vector<MoveDevice> venue = readVenue();
        QCOMPARE(venue.size(), size_t{Devices});
        VenueMove move(m_device, options());
        // Each side is a channel and an optional password. Left empty, the password is not
        // changed: the next test still finds the old one on the device that it leaves behind.
        move.plan(venue, {60, {}}, {77, {}});
        run(move);
        QVERIFY(move.stranded().empty());
        QCOMPARE(move.movedCount(), Devices);
        for (const QJsonObject& d : m_sim.list()) {
            QCOMPARE(d.value("channel").toInt(), 77);
            // Not every device carries this field, so it is checked only where the simulator
            // reports it.
            if (d.contains("in_reach"))
                QVERIFY(d.value("in_reach").toBool());
        }
        const test::JournalRow batch = test::newestJournal(m_device, KV_JOURNAL_BATCH);
        QVERIFY(batch.changes.contains(QStringLiteral("频道: 60 -> 77")));
    }

    void theOneOfflineIsExactlyTheOneStranded() {
        const QByteArray off = "SIMHS00002";
        // Read before the device goes offline, so the plan still counts it as online, with a full
        // record, and the move finds out only while it is running.
        const std::vector<MoveDevice> venue = readVenue();
        QVERIFY(m_sim.ok("offline " + QString::fromLatin1(off)));
        VenueMove move(m_device, options());
        move.plan(venue, {77, {}}, {88, {246810}});
        run(move);

        const std::vector<int> stranded = move.stranded();
        QCOMPARE(stranded.size(), size_t{1});
        // stranded() holds indices into devices(), not serials.
        const MoveDevice& d = move.devices()[static_cast<size_t>(stranded.front())];
        QCOMPARE(d.record.serial, off);
        QVERIFY(move.advice(stranded.front()).contains(QStringLiteral("重试")));
        for (const QJsonObject& device : m_sim.list()) {
            // The silent device must keep both old values, 77 and 123456, while the other seven
            // hold 88 and 246810. A mix of old and new on any of them would fail here.
            const bool isOff = device.value("serial").toString().toLatin1() == off;
            QCOMPARE(device.value("channel").toInt(), isOff ? 77 : 88);
            QCOMPARE(device.value("comm_password").toInt(), isOff ? 123456 : 246810);
        }
        // The password changed, and the journal never says to what.
        const test::JournalRow batch = test::newestJournal(m_device, KV_JOURNAL_BATCH);
        QVERIFY(batch.changes.contains(QStringLiteral("通讯密码: 已修改")));
        QVERIFY(!batch.changes.contains(QStringLiteral("246810")));
        QVERIFY(m_sim.ok("online " + QString::fromLatin1(off)));
    }
};

// There are no widgets here, so an application object without a GUI is enough for the timers and
// the event loop.
QTEST_GUILESS_MAIN(VenueMoveE2eTest)
#include "venuemove_e2e_test.moc"
