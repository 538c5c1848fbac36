#include "terminal/ApplySequence.h"

#include "device/Translated.h"
#include "ui/PromptBox.h"
#include "venue/WriteEngine.h"

#include <QDialog>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

namespace qelvo {

namespace {

QString dialogVerdict(venue::Verdict verdict) {
    return i18n::translated("qelvo::ApplySequence", verdict == venue::Verdict::Succeeded
                                                        ? ApplySequence::SuccessText
                                                        : ApplySequence::FailureText);
}

// The dialog's pace: one call a tick, a single attempt, no copy after the first ones; its journal
// entry is the single write's own, with the verdict the box shows.
venue::EngineOptions dialogOptions() {
    venue::EngineOptions o;
    o.maxInFlight = 1;
    o.periodMs = ApplySequence::PeriodMs;
    o.attempts = 1;
    o.terminalWrites = ApplySequence::Writes;
    o.resendEvery = 0;
    o.terminalConfirmTicks = ApplySequence::FailureAt - 1;
    o.stepByStep = true;
    o.batchEntry = false;
    o.outcomeText = dialogVerdict;
    return o;
}

} // namespace

ApplySequence::ApplySequence(Needs ports, QDialog& dialog, TerminalCfg& record, QPushButton* setButton)
    : QObject(&dialog),
      m_engine(new venue::WriteEngine(ports.get<ports::DeviceLink>(), ports.get<ports::JournalPort>(),
                                      dialogOptions(), this)),
      m_dialog(dialog), m_record(record), m_setButton(setButton), m_timer(new QTimer(this)) {
    m_timer->setInterval(PeriodMs);
    connect(m_timer, &QTimer::timeout, this, &ApplySequence::tick);
    connect(m_engine, &venue::WriteEngine::finished, this, &ApplySequence::finish);
    // Closing the dialog mid-sequence stops it silently; what was sent stays sent.
    connect(&m_dialog, &QDialog::finished, this, &ApplySequence::stop);
}

bool ApplySequence::start() {
    // Without a serial every call would address nobody, and the verdict would be meaningless.
    if (m_record.Serial[0] == '\0') {
        ui::prompt(&m_dialog, i18n::translated("qelvo::ApplySequence", NoRecordText));
        return false;
    }
    venue::WriteTarget target;
    target.kind = venue::DeviceKind::Desktop;
    target.terminal = m_record;
    if (!m_engine->start({target}, {}))
        return false;
    m_timer->start();
    m_applyTicks = 0;
    m_running = true;
    if (m_setButton)
        m_setButton->setEnabled(false);
    return true;
}

void ApplySequence::stop() {
    m_timer->stop();
    m_running = false;
}

void ApplySequence::tick() {
    if (!m_running)
        return;
    m_engine->tick();
    ++m_applyTicks;
}

void ApplySequence::finish() {
    stop();
    ui::prompt(&m_dialog, dialogVerdict(m_engine->result(0).verdict));
    QMetaObject::invokeMethod(&m_dialog, &QDialog::reject, Qt::QueuedConnection);
}

} // namespace qelvo
