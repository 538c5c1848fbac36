#pragma once

// Steps of the operator's road that the end-to-end tests share: a refresh, listing one terminal,
// opening a terminal's dialog from its row and pressing "设置", and a phone-book download with its
// verdicts.

#include "app/CQelvoDlg.h"
#include "device/api/KvService.h"
#include "device/ports/DeviceLink.h"
#include "phonebook/CPhoneBookDlg.h"
#include "phonebook/CPhoneBookDownload.h"
#include "phonebook/TextListModel.h"
#include "terminal/ApplySequence.h"
#include "terminal/CTerminalListDlg.h"
#include "terminal/TerminalListModel.h"
#include "tests/support/KvSimProcess.h"
#include "tests/support/PromptRecorder.h"
#include "venue/DownloadSequence.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace qelvo::test {

// A discovery run is 21 ticks of 400 ms, an apply sequence at most 17, a download about 10.6 s;
// allow for a slow machine.
constexpr int RoadTimeoutMs = 30000;

/**
 * Starts sim, points the libraries of this process at it (files in dir), starts the service and
 * shows the main window on tab; null, with why, when any of it fails.
 */
inline std::unique_ptr<CQelvoDlg> startConsole(KvSimProcess& sim, const QTemporaryDir& dir,
                                               CQelvoDlg::Needs device, CQelvoDlg::Tab tab, QString& why) {
    if (!dir.isValid() || !sim.start()) {
        why = QStringLiteral("kvsim did not start: ") + sim.errorText();
        return nullptr;
    }
    pointServiceAt(sim, dir);
    if (KvSrvInitialize() != 0) {
        why = QStringLiteral("the service did not start");
        return nullptr;
    }
    auto window = std::make_unique<CQelvoDlg>(device);
    window->show();
    window->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(tab);
    if (!QTest::qWaitForWindowExposed(window.get())) {
        why = QStringLiteral("the main window was not shown");
        return nullptr;
    }
    return window;
}

/** Presses the terminal page's "刷新" and waits until its run of discovery requests has ended. */
inline bool refreshAndWait(CTerminalListDlg& page) {
    auto* refresh = page.findChild<QPushButton*>(QStringLiteral("terminalRefreshButton"));
    if (!refresh)
        return false;
    QTest::mouseClick(refresh, Qt::LeftButton);
    return QTest::qWaitFor([&] { return refresh->isEnabled(); }, RoadTimeoutMs);
}

/**
 * Lists one terminal on the page without a whole "刷新" (a case's set-up, not what it tests): a
 * discovery request every 200 ms until the terminal's report has given it a row.
 */
inline bool listTerminal(CTerminalListDlg& page, ports::DeviceLink& link, const QString& serial) {
    return QTest::qWaitFor(
        [&] {
            if (page.model().rowOfSerial(serial.toLatin1()) >= 0)
                return true;
            link.discoverTerminals(nextDiscoverySeq());
            QTest::qWait(200);
            return page.model().rowOfSerial(serial.toLatin1()) >= 0;
        },
        RoadTimeoutMs);
}

inline QList<uint32_t> listedIds(const TerminalListModel& model) {
    QList<uint32_t> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.terminal(row).id;
    return ids;
}

/**
 * Double-clicks the row of serial, which opens dialog D; fill(dialog) edits it and its "设置" is
 * pressed. onTick(applyTicks) runs after every tick of the apply sequence. Returns the "提示"
 * texts shown until the dialog closed, or a line saying why nothing was opened.
 */
template <class D>
QStringList applyToRow(CTerminalListDlg& page, const QString& serial, const std::function<void(D&)>& fill,
                       const std::function<void(int applyTicks)>& onTick = {}) {
    auto* list = page.findChild<QTableView*>(QStringLiteral("terminalList"));
    const int row = page.model().rowOfSerial(serial.toLatin1());
    if (!list || row < 0)
        return {QStringLiteral("no row for ") + serial};
    PromptRecorder prompts;
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened = true;
        QTimer::singleShot(RoadTimeoutMs, dialog, &QDialog::reject); // never hang the suite
        ApplySequence& sequence = dialog->applySequence();
        if (onTick)
            if (auto* timer = sequence.findChild<QTimer*>())
                QObject::connect(timer, &QTimer::timeout, dialog,
                                 [&sequence, onTick] { onTick(sequence.applyTicks()); });
        fill(*dialog);
        QTest::mouseClick(dialog->template findChild<QPushButton*>(QStringLiteral("setButton")),
                          Qt::LeftButton);
    });
    list->scrollTo(list->model()->index(row, TerminalListModel::IdColumn));
    const QRect cell = list->visualRect(list->model()->index(row, TerminalListModel::IdColumn));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    if (!opened)
        return {QStringLiteral("no dialog opened for ") + serial};
    return prompts.texts;
}

using Verdicts = std::map<int, QString>; // handset ID -> "成功" / "失败"

/**
 * Presses the phone-book page's "下载" and waits in the dialog until its run has ended; returns
 * the verdicts it listed. onPacketTick runs after each packet tick with the tick count so far.
 */
inline Verdicts download(CPhoneBookDlg& page, const std::function<void(int packetTicks)>& onPacketTick = {}) {
    Verdicts verdicts;
    bool ended = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CPhoneBookDownload*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        DownloadSequence& sequence = dialog->sequence();
        if (onPacketTick)
            QObject::connect(sequence.packetTimer(), &QTimer::timeout, dialog,
                             [&sequence, onPacketTick] { onPacketTick(sequence.packetTicks()); });
        QObject::connect(
            &sequence, &DownloadSequence::stateChanged, dialog, [&, dialog](DownloadSequence::State state) {
                if (state != DownloadSequence::State::Idle || ended)
                    return;
                ended = true;
                for (int row = 0; row < dialog->resultModel().rowCount(); ++row)
                    verdicts[dialog->resultModel().text(row, 0).toInt()] = dialog->resultModel().text(row, 1);
                dialog->reject();
            });
        QTimer::singleShot(RoadTimeoutMs, dialog, &QDialog::reject);
    });
    page.findChild<QPushButton*>(QStringLiteral("downloadButton"))->click();
    if (!ended)
        qWarning("the download did not end");
    return verdicts;
}

} // namespace qelvo::test
