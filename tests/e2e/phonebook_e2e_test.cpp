// The phone-book page and the download dialog over the real libraries against kvsim on loopback,
// with their real timers: the book is filled from the simulated desktop units and downloaded into
// the simulated handsets, whose CRCs kvsim reports.

#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/CPhoneBookDownload.h"
#include "phonebook/PhoneBook.h"
#include "phonebook/TextListModel.h"
#include "tests/support/JournalRows.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"
#include "venue/DownloadSequence.h"
#include "venue/PhoneBookBlock.h"
#include "venue/PhoneBookCsv.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

using namespace qelvo;
using qelvo::test::KvSimProcess;

namespace {

constexpr int Desktops = 25;
constexpr int Handsets = 6;
// A download is 18 ticks of 200 ms and 7 of 1000 ms, about 10.6 s; allow for a slow machine.
constexpr int DownloadTimeoutMs = 30000;

using Verdicts = std::map<int, QString>; // handset ID -> "成功" / "失败"

} // namespace

class PhoneBookE2eTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    KvSimProcess m_sim{{"--desktops", QString::number(Desktops), "--handsets", QString::number(Handsets)}};
    qelvo::ports::LibraryPorts m_device;
    PhoneBook m_book{m_device};
    std::unique_ptr<CPhoneBookDlg> m_page;

    /**
     * Presses the page's "下载" and waits in the dialog until its run has ended. onPacketTick runs
     * after each packet tick with the tick count so far.
     */
    Verdicts download(std::function<void(int packetTicks)> onPacketTick = {}) {
        Verdicts verdicts;
        bool ended = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CPhoneBookDownload*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            DownloadSequence& sequence = dialog->sequence();
            if (onPacketTick)
                connect(sequence.packetTimer(), &QTimer::timeout, dialog,
                        [&sequence, onPacketTick] { onPacketTick(sequence.packetTicks()); });
            connect(&sequence, &DownloadSequence::stateChanged, dialog,
                    [&, dialog](DownloadSequence::State state) {
                        if (state != DownloadSequence::State::Idle || ended)
                            return;
                        ended = true;
                        for (int row = 0; row < dialog->resultModel().rowCount(); ++row)
                            verdicts[dialog->resultModel().text(row, 0).toInt()] =
                                dialog->resultModel().text(row, 1);
                        dialog->reject();
                    });
            QTimer::singleShot(DownloadTimeoutMs, dialog, &QDialog::reject); // never hang the suite
        });
        m_page->findChild<QPushButton*>("downloadButton")->click();
        if (!ended)
            qWarning("the download did not end");
        return verdicts;
    }

    /** Each handset's four block CRCs as kvsim holds them, by serial. */
    std::map<QString, std::array<uint16_t, 4>> handsetCrcs() {
        std::map<QString, std::array<uint16_t, 4>> crcs;
        for (const QJsonObject& device : m_sim.list()) {
            if (device.value("kind").toString() != QStringLiteral("handset"))
                continue;
            const QJsonArray held = device.value("phone_book_crc").toArray();
            std::array<uint16_t, 4> values{};
            for (int k = 0; k < 4 && k < held.size(); ++k)
                values[static_cast<std::size_t>(k)] = static_cast<uint16_t>(held.at(k).toInt());
            crcs[device.value("serial").toString()] = values;
        }
        return crcs;
    }

    /** The simulated terminal with that ID, as "list" shows it; empty if there is none. */
    QJsonObject simTerminal(int id) {
        for (const QJsonObject& device : m_sim.list())
            if (device.value("kind").toString() != QStringLiteral("base_station") &&
                device.value("id").toInt() == id)
                return device;
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        test::pointServiceAt(m_sim, m_dir);
        KvSrvInitialize();
        QCOMPARE(m_device.bookState().usable, ports::Failure::None);

        m_page = std::make_unique<CPhoneBookDlg>(m_device, m_book);
        m_page->resize(812, 527);
        m_page->initialise();
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QCOMPARE(m_page->listModel().rowCount(), 0);
    }

    void cleanupTestCase() {
        m_page.reset();
        m_sim.stop();
    }

    void autoAddTakesTheDesktopUnitsTheLibraryKnows() {
        // The library knows the units that answered a discovery.
        m_device.discoverTerminals(nextDiscoverySeq());
        QTRY_VERIFY_WITH_TIMEOUT(
            int(m_device.onlineDesktops(CPhoneBookDlg::DesktopCapacity).size()) == Desktops, 5000);

        test::PromptRecorder prompts; // answers Yes
        m_page->findChild<QPushButton*>("autoAddButton")->click();
        QCOMPARE(prompts.texts, QStringList{CPhoneBookDlg::AutoAddQuestion});
        QCOMPARE(m_page->listModel().rowCount(), Desktops);
        QCOMPARE(m_page->listModel().text(0, 0), QStringLiteral("1"));
        QCOMPARE(m_page->listModel().text(24, 0), QStringLiteral("25"));
        QCOMPARE(m_page->listModel().text(24, 1), simTerminal(25).value("user_name").toString());

        const test::JournalRow added = test::newestJournal(m_device, KV_JOURNAL_PHONEBOOK_AUTO_ADD);
        QCOMPARE(added.outcome, QStringLiteral("已保存"));
        const QStringList lines = added.changes.split(u'\n');
        QCOMPARE(lines.size(), Desktops);
        QCOMPARE(lines.last(),
                 QStringLiteral("ID 25: (无) -> ") + simTerminal(25).value("user_name").toString());
    }

    void everyHandsetTakesTheBook() {
        test::PromptRecorder prompts;
        const Verdicts verdicts = download();
        QVERIFY(prompts.texts.isEmpty());
        Verdicts expected;
        for (int id = 1000; id < 1000 + Handsets; ++id)
            expected[id] = DownloadSequence::SuccessText;
        QCOMPARE(verdicts, expected);

        const auto held = handsetCrcs();
        QCOMPARE(static_cast<int>(held.size()), Handsets);
        for (const auto& [serial, crcs] : held)
            QVERIFY2(crcs == blockCrc(), qPrintable(serial));
        // 25 entries: blocks 0-2 hold text, block 3 is empty and has the CRC of no bytes.
        QCOMPARE(blockCrc()[3], static_cast<uint16_t>(m_device.blockCrc({})));
        QVERIFY(blockCrc()[1] != blockCrc()[3]);
    }

    void aHandsetThatMissesABlockFails() {
        // A changed entry in block 1, so that a handset still holding the last book differs there.
        m_device.removeEntry(15);
        m_device.insertEntry(15, "Changed");
        m_page->reloadList();
        const QString lossy = simTerminal(1002).value("serial").toString();
        QVERIFY(!lossy.isEmpty());

        // The handset hears nothing while block 1's four copies go out (ticks 4 to 7). It hears again
        // two ticks later: the last copy may still wait in kvsim's socket when a command arrives
        // right behind it; block 2 still has two copies left then.
        bool commandsOk = true;
        const Verdicts verdicts = download([&](int packetTicks) {
            if (packetTicks == 4)
                commandsOk = m_sim.ok("loss 1 " + lossy) && commandsOk;
            else if (packetTicks == 10)
                commandsOk = m_sim.ok("loss 0 " + lossy) && commandsOk;
        });
        QVERIFY(commandsOk);
        Verdicts expected;
        for (int id = 1000; id < 1000 + Handsets; ++id)
            expected[id] = id == 1002 ? DownloadSequence::FailureText : DownloadSequence::SuccessText;
        QCOMPARE(verdicts, expected);
        QCOMPARE(test::newestJournal(m_device, KV_JOURNAL_DOWNLOAD).outcome,
                 QStringLiteral("%1 成功 / 1 失败，失败 ID：1002").arg(Handsets - 1));

        for (const auto& [serial, crcs] : handsetCrcs()) {
            if (serial != lossy) {
                QVERIFY2(crcs == blockCrc(), qPrintable(serial));
                continue;
            }
            QCOMPARE(crcs[0], blockCrc()[0]);
            QVERIFY(crcs[1] != blockCrc()[1]);
            QCOMPARE(crcs[2], blockCrc()[2]);
            QCOMPARE(crcs[3], blockCrc()[3]);
        }
    }

    void aHandsetThatHearsNothingIsListedAsSent() {
        // Every handset is online when the run starts (the last run's verification heard them all);
        // one then hears and says nothing, so it answers none of the seven requests either: the book
        // went out to it, and nothing tells whether it arrived.
        const QString deaf = simTerminal(1004).value("serial").toString();
        QVERIFY(m_sim.ok("loss 1 " + deaf));
        const Verdicts verdicts = download();
        QVERIFY(m_sim.ok("loss 0 " + deaf));
        Verdicts expected;
        for (int id = 1000; id < 1000 + Handsets; ++id)
            expected[id] = id == 1004 ? DownloadSequence::SentText : DownloadSequence::SuccessText;
        QCOMPARE(verdicts, expected);
    }

    void theBookGoesOutAsCsvAndComesBackWhole() {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.csv");
        QString error;
        const std::vector<PhoneBookEntry> before = readPhoneBook(m_device).entries;
        QVERIFY(before.size() > 10);
        QVERIFY2(m_book.exportTo(path, &error), qPrintable(error));

        test::PromptRecorder prompts;
        m_page->findChild<QPushButton*>("deleteAllButton")->click();
        QCOMPARE(m_page->listModel().rowCount(), 0);
        const PhoneBookImportSource source = m_book.readImport(path);
        QVERIFY2(source.refusal.isEmpty(), qPrintable(source.refusal));
        const PhoneBookImportResult result =
            m_book.import(openingPlan(source.bytes, source.current), m_page.get());
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(prompts.texts.isEmpty());
        QVERIFY(readPhoneBook(m_device).entries == before); // the device's bytes, GBK names included

        const test::JournalRow imported = test::newestJournal(m_device, KV_JOURNAL_PHONEBOOK_IMPORT);
        QCOMPARE(imported.outcome, QStringLiteral("已保存"));
        QCOMPARE(imported.changes.count(u'\n') + 1, static_cast<int>(before.size()));
        QCOMPARE(test::newestJournal(m_device, KV_JOURNAL_PHONEBOOK_DELETE_ALL).changes.count(u'\n') + 1,
                 static_cast<int>(before.size()));
    }
};

QTEST_MAIN(PhoneBookE2eTest)
#include "phonebook_e2e_test.moc"
