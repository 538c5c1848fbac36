// The venue-wide channel and password change over the real libraries against kvsim playing the
// radio (a terminal is reached only through a base station on its own setting), with a real timer;
// then what the journal's undo and a bulk write make of a venue that the move has left behind.

#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "phonebook/PhoneBook.h"
#include "tests/support/FakeRoster.h"
#include "tests/support/JournalRows.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"
#include "tests/support/VenueSteps.h"
#include "venue/JournalUndo.h"
#include "venue/VenueMove.h"
#include "venue/ui/CBulkSettingsDlg.h"
#include "venue/ui/CUndoDlg.h"

#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace qelvo;
using namespace qelvo::venue;
using qelvo::test::KvSimProcess;

namespace {

constexpr int Devices = 8; // two base stations, three desktop units, three handsets
constexpr int RunTimeoutMs = 60000;

} // namespace

class VenueMoveE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--radio", "--base-stations", "2", "--desktops", "3", "--handsets", "3",
                        "--restart-ms", "1500", "--announce-ms", "200"}};
    qelvo::ports::LibraryPorts m_device;

    /** Every simulated device with the record the service heard from it, as the roster would hold it. */
    std::vector<MoveDevice> readVenue() {
        std::vector<MoveDevice> venue;
        for (const QJsonObject& d : m_sim.list()) {
            MoveDevice m;
            m.record.kind = test::kindOf(d);
            m.record.serial = d.value("serial").toString().toLatin1();
            m.record.online = d.value("online").toBool();
            venue.push_back(m);
        }
        std::vector<KnownDevice*> online;
        for (MoveDevice& d : venue)
            if (d.record.online)
                online.push_back(&d.record);
        [&] { QVERIFY(test::hearAll(m_device, online)); }();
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
    void initTestCase() { QVERIFY2(test::startVenue(m_sim, m_dir), qPrintable(m_sim.errorText())); }

    void cleanupTestCase() { m_sim.stop(); }

    void whenEveryDeviceAnswersNoneIsStranded() {
        const std::vector<MoveDevice> venue = readVenue();
        QCOMPARE(venue.size(), size_t{Devices});
        VenueMove move(m_device, options());
        move.plan(venue, {60, {}}, {77, {}});
        run(move);
        QVERIFY(move.stranded().empty());
        QCOMPARE(move.movedCount(), Devices);
        for (const QJsonObject& d : m_sim.list()) {
            QCOMPARE(d.value("channel").toInt(), 77);
            if (d.contains("in_reach"))
                QVERIFY(d.value("in_reach").toBool());
        }
        const test::JournalRow batch = test::newestJournal(m_device, KV_JOURNAL_VENUE_MOVE);
        QVERIFY(batch.changes.contains(QStringLiteral("频道: 60 -> 77")));
    }

    void theOneOfflineIsExactlyTheOneStranded() {
        const QByteArray off = "SIMHS00002";
        const std::vector<MoveDevice> venue = readVenue();
        QVERIFY(m_sim.ok("offline " + QString::fromLatin1(off)));
        VenueMove move(m_device, options());
        move.plan(venue, {77, {}}, {88, {246810}});
        run(move);

        const std::vector<int> stranded = move.stranded();
        QCOMPARE(stranded.size(), size_t{1});
        const MoveDevice& d = move.devices()[static_cast<size_t>(stranded.front())];
        QCOMPARE(d.record.serial, off);
        QVERIFY(move.advice(stranded.front()).contains(QStringLiteral("重试")));
        for (const QJsonObject& device : m_sim.list()) {
            const bool isOff = device.value("serial").toString().toLatin1() == off;
            QCOMPARE(device.value("channel").toInt(), isOff ? 77 : 88);
            QCOMPARE(device.value("comm_password").toInt(), isOff ? 123456 : 246810);
        }
        // The password changed, and the journal never says to what.
        const test::JournalRow batch = test::newestJournal(m_device, KV_JOURNAL_VENUE_MOVE);
        QVERIFY(batch.changes.contains(QStringLiteral("通讯密码: 已修改")));
        QVERIFY(!batch.changes.contains(QStringLiteral("246810")));
        QVERIFY(m_sim.ok("online " + QString::fromLatin1(off)));
    }

    // The venue is on 88 now, SIMHS00002 left behind on 77. Undoing the move's newest entry, or one
    // terminal's write of it, would take terminals back to 77 while the base stations stay on 88:
    // refused, pointing to the move's roll-back.
    void undoOfTheMoveIsRefusedPointingToItsRollBack() {
        std::vector<JournalRef> journal;
        for (const test::JournalRow& row : test::readJournal(m_device))
            journal.push_back(
                {row.id, {}, row.action, row.serial.toLatin1(), row.deviceId, row.changes, row.outcome});
        const auto newest = [&](const std::function<bool(const JournalRef&)>& is) {
            for (const JournalRef& e : journal)
                if (is(e))
                    return e;
            return JournalRef{};
        };
        const JournalRef stage = newest(
            [](const JournalRef& e) { return e.changes.startsWith(QStringLiteral("更换信道/通讯密码")); });
        const JournalRef write = newest([](const JournalRef& e) {
            return e.action == KV_JOURNAL_TERMINAL_WRITE && e.serial == "SIMDT00001";
        });
        QVERIFY(stage.id != 0 && write.id != 0);
        for (const JournalRef& entry : {stage, write}) {
            const UndoPlan plan = planUndo(m_device, entry, journal, {});
            if (plan.ok()) {
                // What the undo would do: run it as the window does, for the figure.
                test::PromptRecorder prompts;
                PhoneBook book(m_device);
                CUndoDlg dialog(m_device, book, plan);
                QSignalSpy finished(&dialog.engine(), &WriteEngine::finished);
                const bool started = dialog.startUndo();
                if (started)
                    finished.wait(RunTimeoutMs);
                QFAIL(qPrintable(QStringLiteral("undo of #%1 was planned; it ran: %2 (%3 questions asked)")
                                     .arg(entry.id)
                                     .arg(started ? dialog.summaryText() : QStringLiteral("not started"))
                                     .arg(prompts.texts.size())));
            }
            QVERIFY2(plan.refusal.contains(QStringLiteral("“回退...”")), qPrintable(plan.refusal));
        }
        for (const QJsonObject& d : m_sim.list())
            if (d.value("serial").toString() != QStringLiteral("SIMHS00002"))
                QCOMPARE(d.value("channel").toInt(), 88);
    }

    // A bulk write to a channel no base station is on: asked first, and the terminal that took it
    // and fell silent is "已发送", not a failure.
    void aBulkWriteThatStrandsIsAskedAndEndsSent() {
        // The roster as the console's monitor keeps it: the base stations it has heard.
        for (const char* serial : {"SIMBS00001", "SIMBS00002"}) {
            QTRY_VERIFY_WITH_TIMEOUT(m_device.baseStation(serial).has_value(), 15000);
            QVERIFY(m_device.writeRoster({test::stationRow(serial, *m_device.baseStation(serial))}).ok());
        }
        SelectedDevice selected{DeviceKind::Desktop, "SIMDT00001", {}, {}};
        const auto heard = [&] {
            m_device.askTerminal(nextDiscoverySeq(), "SIMDT00001");
            QTest::qWait(150);
            const std::optional<TerminalCfg> found = m_device.terminal("SIMDT00001");
            selected.terminal = found.value_or(TerminalCfg{});
            return found.has_value();
        };
        QTRY_VERIFY_WITH_TIMEOUT(heard(), 15000);
        test::PromptRecorder prompts;
        CBulkSettingsDlg dialog(m_device, {selected});
        const QString channel = QString::number(static_cast<int>(BulkField::Channel));
        dialog.findChild<QComboBox*>("mode_" + channel)->setCurrentIndex(1);
        dialog.findChild<QLineEdit*>("value_" + channel)->setText("99");
        QVERIFY(dialog.showPreview());
        QSignalSpy finished(&dialog.engine(), &WriteEngine::finished);
        dialog.startRun();
        QVERIFY(finished.wait(RunTimeoutMs));
        QCOMPARE(prompts.texts.size(), 1);
        QVERIFY2(prompts.texts[0].startsWith(QStringLiteral("所选终端将改到频道 99")),
                 qPrintable(prompts.texts[0]));
        QCOMPARE(dialog.summaryText(), QStringLiteral("0 成功 / 0 失败 / 1 已发送"));
        const QJsonObject now = m_sim.device(QStringLiteral("SIMDT00001"));
        QCOMPARE(now.value("channel").toInt(), 99);
        QVERIFY(!now.value("in_reach").toBool());
    }
};

QTEST_MAIN(VenueMoveE2eTest)
#include "venuemove_e2e_test.moc"
