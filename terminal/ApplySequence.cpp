#include "terminal/ApplySequence.h"

#include "device/DiscoverySeq.h"
#include "device/Translated.h"
#include "device/text/TextCore.h"
#include "ui/PromptBox.h"
#include "venue/WriteEngine.h"

#include <QDialog>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

namespace qelvo {

namespace {

QByteArray serialOf(const TerminalCfg& record) {
    const std::string_view serial = textcore::serialView(record.Serial);
    return QByteArray(serial.data(), static_cast<qsizetype>(serial.size()));
}

} // namespace

ApplySequence::ApplySequence(Needs ports, QDialog& dialog, TerminalCfg& record, QPushButton* setButton)
    : QObject(&dialog), m_link(ports.get<ports::DeviceLink>()), m_journal(ports.get<ports::JournalPort>()),
      m_dialog(dialog), m_record(record), m_setButton(setButton), m_timer(new QTimer(this)) {
    m_timer->setInterval(PeriodMs);
    connect(m_timer, &QTimer::timeout, this, &ApplySequence::tick);
    // Closing the dialog mid-sequence stops it silently; what was sent stays sent.
    connect(&m_dialog, &QDialog::finished, this, &ApplySequence::stop);
}

bool ApplySequence::start() {
    // Without a serial every call would address nobody, and the verdict would be meaningless.
    if (m_record.Serial[0] == '\0') {
        ui::prompt(&m_dialog, i18n::translated("qelvo::ApplySequence", NoRecordText));
        return false;
    }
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
    const int step = m_applyTicks;
    const QByteArray serial = serialOf(m_record);
    if (step == 0) {
        m_link.forgetTerminal(serial);
        m_link.dropTerminalRow(serial);
    } else if (step <= Writes) {
        m_link.writeTerminal(m_record);
    } else if (step < FailureAt) {
        m_link.askTerminal(nextDiscoverySeq(), serial);
        // The terminal is back; it confirms the write only if it reports what was written. One that
        // restarted and missed every copy answers with its old settings, which is no success.
        const std::optional<TerminalCfg> reported = m_link.terminal(serial);
        if (reported && venue::WriteEngine::holdsWrittenSettings(*reported, m_record))
            finish(i18n::translated("qelvo::ApplySequence", SuccessText));
    } else {
        finish(i18n::translated("qelvo::ApplySequence", FailureText));
    }
    ++m_applyTicks;
}

void ApplySequence::finish(const QString& verdict) {
    stop();
    m_journal.setOutcome(KV_JOURNAL_TERMINAL_WRITE, serialOf(m_record), verdict);
    ui::prompt(&m_dialog, verdict);
    QMetaObject::invokeMethod(&m_dialog, &QDialog::reject, Qt::QueuedConnection);
}

} // namespace qelvo
