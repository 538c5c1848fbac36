#include "device/ReportRelay.h"

#include <QCoreApplication>
#include <QTest>

#include <cstring>
#include <vector>

using namespace qelvo;

namespace {

// Records the relay's events as they are delivered.
class PageRecorder : public QObject {
public:
    std::vector<QByteArray> reportSerials;
    std::vector<BsCfg> bsReports;
    std::vector<TerminalCfg> terminalReports;
    std::vector<QByteArray> gone;

protected:
    bool event(QEvent* e) override {
        if (e->type() == WM_DEVICE_REPORT) {
            if (auto* bs = dynamic_cast<BsReportEvent*>(e)) {
                reportSerials.push_back(bs->serial);
                bsReports.push_back(bs->cfg);
            } else if (auto* t = dynamic_cast<TerminalReportEvent*>(e)) {
                terminalReports.push_back(t->cfg);
            }
            return true;
        }
        if (e->type() == WM_DEVICE_GONE) {
            gone.push_back(static_cast<DeviceGoneEvent*>(e)->serial);
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

class RelayTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        relay::setBsPage(nullptr);
        relay::setTerminalPage(nullptr);
    }

    void reportsArriveAsCopiesAtTheirOwnPage() {
        PageRecorder bsPage, terminalPage;
        relay::setBsPage(&bsPage);
        relay::setTerminalPage(&terminalPage);

        char serial[HW_SERIAL_SIZE] = "BS-0001";
        BsCfg bs{};
        bs.Channel = 60;
        TerminalCfg terminal{};
        terminal.Id = 1200;
        std::strcpy(terminal.Serial, "HS-1200");

        QVERIFY(relay::bsReportCallback(serial, &bs) != 0);
        QVERIFY(relay::terminalReportCallback(&terminal) != 0);
        // The library may reuse its memory as soon as the callback returns.
        std::strcpy(serial, "CHANGED");
        bs.Channel = 99;
        terminal.Id = 7;
        QCoreApplication::sendPostedEvents();

        QCOMPARE(bsPage.reportSerials.size(), size_t(1));
        QCOMPARE(bsPage.reportSerials[0], QByteArray("BS-0001"));
        QCOMPARE(bsPage.bsReports[0].Channel, 60u);
        QCOMPARE(terminalPage.terminalReports.size(), size_t(1));
        QCOMPARE(terminalPage.terminalReports[0].Id, 1200u);
        QVERIFY(bsPage.terminalReports.empty());
        QVERIFY(terminalPage.bsReports.empty());
    }

    void goneNamesExactlyOneSerialAndNothingForAnEmptyOne() {
        PageRecorder bsPage, terminalPage;
        relay::setBsPage(&bsPage);
        relay::setTerminalPage(&terminalPage);

        QCOMPARE(relay::bsGone(""), 0);
        QCOMPARE(relay::terminalGone(""), 0);
        QCOMPARE(relay::terminalGone(nullptr), 0);
        relay::bsGone("BS-0001");
        // A serial without a terminator inside 28 bytes is cut to 27 characters, never over-read.
        char unterminated[HW_SERIAL_SIZE];
        std::memset(unterminated, 'S', sizeof unterminated);
        relay::terminalGone(unterminated);
        QCoreApplication::sendPostedEvents();

        QCOMPARE(bsPage.gone, std::vector<QByteArray>{"BS-0001"});
        QCOMPARE(terminalPage.gone, std::vector<QByteArray>{QByteArray(27, 'S')});
    }

    void nothingIsPostedBeforeThePagesAreKnown() {
        BsCfg bs{};
        QCOMPARE(relay::bsReportCallback("BS-0001", &bs), 0);
        QCOMPARE(relay::bsReportCallback(nullptr, &bs), 0);
        QCOMPARE(relay::terminalReportCallback(nullptr), 0);
    }
};

QTEST_GUILESS_MAIN(RelayTest)
#include "RelayTest.moc"
