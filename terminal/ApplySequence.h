#pragma once

#include "device/api/records.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/JournalPort.h"
#include "device/ports/Ports.h"

#include <QObject>
#include <QString>

class QDialog;
class QPushButton;
class QTimer;

namespace qelvo {

namespace venue {
class WriteEngine;
}

/**
 * Writes a terminal's record and waits for the terminal to confirm, on a 400 ms timer owned by the
 * settings dialog: the write engine's run of one device, paced step by step with one attempt, so
 * tick 1 forgets the terminal and drops its row, ticks 2-5 send the record, ticks 6-16 ask the
 * terminal to report and look for it, tick 17 gives up. The verdict is shown in a "提示" box after
 * the timer has stopped, then the dialog closes itself.
 */
class ApplySequence final : public QObject {
    Q_OBJECT
public:
    /** What the sequence uses; the terminal dialogs and the page that opens them take the same. */
    using Needs = ports::Ports<ports::DeviceLink, ports::JournalPort>;

    static constexpr int PeriodMs = 400;
    static constexpr int Writes = 4;
    static constexpr int ConfirmationAttempts = 11;
    /** ApplyTicks value at which the failure verdict is given (the 17th tick). */
    static constexpr int FailureAt = 1 + Writes + ConfirmationAttempts;

    // Chinese source texts; the boxes show them translated.
    static inline const QString SuccessText = QStringLiteral(QT_TR_NOOP("设置成功。"));
    static inline const QString FailureText = QStringLiteral(QT_TR_NOOP("设置失败。"));
    /** Shown instead of starting when the dialog's record names no terminal (its read found nothing). */
    static inline const QString NoRecordText = QStringLiteral(
        QT_TR_NOOP("未能读取该终端的当前设置，无法写入。\n请刷新终端列表，待终端重新上线后再试。"));

    /** record and setButton belong to dialog and outlive the sequence. */
    ApplySequence(Needs ports, QDialog& dialog, TerminalCfg& record, QPushButton* setButton);

    /**
     * Starts the timer, sets ApplyTicks to 0 and disables "设置" for the rest of the dialog's life.
     * A record with an empty Serial is refused instead: NoRecordText is shown, nothing is sent, the
     * button stays enabled, and false is returned.
     */
    bool start();
    /** One step; the timer calls it, tests call it directly. Does nothing unless running. */
    void tick();

    int applyTicks() const { return m_applyTicks; }
    bool isRunning() const { return m_running; }

private:
    void finish();
    void stop();

    venue::WriteEngine* m_engine;
    QDialog& m_dialog;
    TerminalCfg& m_record;
    QPushButton* m_setButton;
    QTimer* m_timer;
    int m_applyTicks = 0;
    bool m_running = false;
};

} // namespace qelvo
