// A venue of 500 terminals behind a network that loses a fifth of the datagrams both ways, against
// kvsim as a child process with real timers: one "刷新" lists every terminal in each of ten seeded
// runs, a written unit still confirms, and the download's verdict is right for every handset. Each
// seed and each of the other two is a CTest entry of its own, so each case sets up what it needs.

#include "app/CQelvoDlg.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LibraryPorts.h"
#include "phonebook/CPhoneBookDlg.h"
#include "terminal/CDesktopCfg.h"
#include "tests/e2e/RoadSteps.h"
#include "tests/support/KvSimProcess.h"
#include "venue/PhoneBookBlock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

using namespace qelvo;
using qelvo::test::KvSimProcess;

namespace {

constexpr int Desktops = 250;
constexpr int Handsets = 250;
constexpr int Runs = 10;

QStringList venueFlags(int seed) {
    return {"--desktops", QString::number(Desktops), "--handsets", QString::number(Handsets), "--loss", "0.2",
            "--seed",     QString::number(seed)};
}

} // namespace

class LossE2eTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    KvSimProcess m_sim{venueFlags(1)};
    qelvo::ports::LibraryPorts m_device;
    std::unique_ptr<CQelvoDlg> m_window;
    int m_runs = 0, m_complete = 0; // seeded refreshes run, and those that listed every terminal

    CTerminalListDlg& terminals() { return *m_window->terminalPage(); }

    QString stats() {
        const QStringList reply = m_sim.command("stats");
        return reply.isEmpty() ? QString() : reply.first();
    }

private slots:
    void initTestCase() {
        QString why;
        m_window = test::startConsole(m_sim, m_dir, m_device, CQelvoDlg::TerminalTab, why);
        QVERIFY2(m_window, qPrintable(why));
    }

    void cleanupTestCase() {
        if (m_runs > 0)
            qInfo("loss 0.2: %d of %d runs listed every terminal", m_complete, m_runs);
        m_window.reset();
        m_sim.stop();
    }

    void oneRefreshListsEveryTerminal_data() {
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= Runs; ++seed)
            QTest::addRow("seed %d", seed) << seed;
    }
    void oneRefreshListsEveryTerminal() {
        QFETCH(int, seed);
        // A fresh venue with its own seed on the same port, so the service keeps talking to it.
        m_sim.stop();
        m_sim.setFlags(venueFlags(seed));
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        QVERIFY(test::refreshAndWait(terminals()));
        const int listed = terminals().model().rowCount();
        ++m_runs;
        m_complete += listed == Desktops + Handsets;
        qInfo("loss 0.2, seed %d: %d of %d terminals listed after one refresh; kvsim %s", seed, listed,
              Desktops + Handsets, qPrintable(stats()));
        QCOMPARE(listed, Desktops + Handsets);
    }

    void aWrittenUnitStillConfirms() {
        QString serial;
        for (const QJsonObject& d : m_sim.list())
            if (d.value("id").toInt() == 7)
                serial = d.value("serial").toString();
        QVERIFY(!serial.isEmpty());
        QVERIFY(test::listTerminal(terminals(), m_device, serial));
        const QStringList prompts = test::applyToRow<CDesktopCfg>(terminals(), serial, [](CDesktopCfg& dlg) {
            dlg.findChild<QLineEdit*>("userNameEdit")->setText(QStringLiteral("七号"));
        });
        QCOMPARE(prompts, QStringList{ApplySequence::SuccessText});
        QCOMPARE(m_sim.device(serial).value("user_name").toString(), QStringLiteral("七号"));
    }

    void everyDownloadVerdictIsRight() {
        // The download goes to the handsets the service knows: run on its own, a refresh finds them.
        if (int(m_device.onlineHeadsets().size()) < Handsets)
            QVERIFY(test::refreshAndWait(terminals()));
        for (int id = 1; id <= 40; ++id)
            QVERIFY(m_device.insertEntry(id, "T" + QByteArray::number(id)).ok());
        CPhoneBookDlg& book = *m_window->phoneBookPage();
        book.reloadList();
        test::PromptRecorder none;
        const test::Verdicts verdicts = test::download(book);
        QVERIFY2(none.texts.isEmpty(), qPrintable(none.texts.join('|')));

        // Right means: "成功" exactly for the handsets that hold all four blocks as sent.
        int held = 0, wrong = 0;
        for (const QJsonObject& d : m_sim.list()) {
            if (d.value("kind").toString() != QStringLiteral("handset"))
                continue;
            const QJsonArray crcs = d.value("phone_book_crc").toArray();
            bool holds = crcs.size() == 4;
            for (int k = 0; k < crcs.size() && holds; ++k)
                holds = crcs.at(k).toInt() == blockCrc()[static_cast<std::size_t>(k)];
            held += holds;
            const auto v = verdicts.find(d.value("id").toInt());
            if (v == verdicts.end() || v->second == DownloadSequence::SentText)
                continue; // never heard in the verification: the console cannot judge it
            if (v->second != (holds ? DownloadSequence::SuccessText : DownloadSequence::FailureText)) {
                ++wrong;
                qWarning("handset %d: %s, but it %s", d.value("id").toInt(), qPrintable(v->second),
                         holds ? "holds the book" : "misses a block");
            }
        }
        qInfo("download under loss 0.2: %d of %d handsets judged, %d hold the whole book, %d verdicts wrong",
              static_cast<int>(verdicts.size()), Handsets, held, wrong);
        QCOMPARE(wrong, 0);
        QVERIFY(static_cast<int>(verdicts.size()) >= Handsets * 95 / 100);
    }
};

QTEST_MAIN(LossE2eTest)
#include "loss_e2e_test.moc"
