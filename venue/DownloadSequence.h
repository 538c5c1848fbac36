#pragma once

#include "device/api/records.h"
#include "device/ports/BookPort.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/JournalPort.h"
#include "device/ports/Ports.h"
#include "venue/PhoneBookBlock.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class QTimer;

namespace qelvo {

/** One handset's line in the verification result. */
struct HandsetVerdict {
    uint32_t id = 0;
    bool ok = false;
    /** false: online when the run started and silent since; the book went out, its arrival is unknown. */
    bool heard = true;

    friend bool operator==(const HandsetVerdict&, const HandsetVerdict&) = default;
};

/**
 * Downloads the phone book into the handsets and checks what they hold. The packet phase (200 ms
 * timer) sends each of the four blocks four times, then forgets every online terminal; the
 * verification phase (1000 ms timer) asks the terminals to report seven times and, after the
 * seventh request, compares each online handset's four block CRCs with those just sent. A handset
 * that was online when the run started and has not answered by then is listed as sent: the blocks
 * went out to it, and nothing tells whether they arrived.
 */
class DownloadSequence final : public QObject {
    Q_OBJECT
public:
    /** What the download uses; its dialog and the phone-book page that opens it take the same. */
    using Needs = ports::Ports<ports::DeviceLink, ports::BookPort, ports::JournalPort>;

    static constexpr int PacketPeriodMs = 200;
    static constexpr int VerifyPeriodMs = 1000;
    static constexpr int CopiesPerBlock = 4;
    /** PacketTicks value of the tick that ends the packet phase (one idle tick after the 16 packets). */
    static constexpr int PacketPhaseEnd = PhoneBookBlockCount * CopiesPerBlock + 1;
    /** VerifyTicks value of the tick that verifies, right after the seventh discovery request. */
    static constexpr int VerifyAt = 6;

    static inline const QString SuccessText = QStringLiteral(QT_TR_NOOP("成功"));
    static inline const QString FailureText = QStringLiteral(QT_TR_NOOP("失败"));
    static inline const QString SentText = QStringLiteral(QT_TR_NOOP("已发送"));
    /** SuccessText, FailureText or SentText, untranslated. */
    static const QString& verdictText(const HandsetVerdict& verdict);
    /** The journal's outcome of a run ended before its verdict, followed by the verdicts so far. */
    static inline const QString InterruptedText = QStringLiteral("已中断");

    enum class State { Idle, Sending, Verifying };
    enum class StartResult {
        Started,
        EmptyBook, ///< nothing to send; the sequence stays idle
        Refused, ///< the phone book cannot be read or packed whole; refusalText() says why, nothing was sent
    };

    explicit DownloadSequence(Needs ports, QObject* parent = nullptr);

    /**
     * Reads and packs the phone book, records its CRCs in blockCrc(), notes the handsets online now
     * and starts the packet phase.
     */
    StartResult start();
    /**
     * Stops both timers where the run stands; what was sent stays sent. A run stopped before its
     * verdict is journalled as interrupted, with the handsets that have answered so far.
     */
    void stop();

    /** One step of each phase; the timers call them, tests call them directly. */
    void packetTick();
    void verifyTick();

    State state() const { return m_state; }
    int packetTicks() const { return m_packetTicks; }
    int verifyTicks() const { return m_verifyTicks; }
    int progress() const { return m_progress; }
    /** The verification's result, in ascending ID order; kept until the next run's first verify tick. */
    const std::vector<HandsetVerdict>& verdicts() const { return m_verdicts; }
    const PhoneBookBlocks& blocks() const { return m_blocks; }
    const QString& refusalText() const { return m_refusal; }
    /** Whether the last Refused came of the PIN (nothing was packed or sent), not of the book. */
    bool pinRefused() const { return m_pinRefused; }
    QTimer* packetTimer() const { return m_packetTimer; }
    QTimer* verifyTimer() const { return m_verifyTimer; }

    /** The journal's outcome of a run: "n 成功 / m 失败", then the failed IDs. */
    static QString journalText(const std::vector<HandsetVerdict>& verdicts);

    /** The operator's explanation of why a phone book was not downloaded. */
    static QString refusalTextFor(const PackProblem& problem);

signals:
    void stateChanged(qelvo::DownloadSequence::State state);
    void progressChanged(int progress);
    void verdictsChanged();

private:
    void setState(State state);
    void setProgress(int progress);
    void placeVerdicts(std::vector<HandsetVerdict> arrived);
    void verify(std::span<const TerminalCfg> answered);
    /** Whether a handset reports the CRCs of the blocks just sent. */
    static bool holdsSentBook(const TerminalCfg& record);

    /** A handset online when the run started: it is owed a line in the result. */
    struct Expected {
        std::string serial;
        uint32_t id = 0;
    };

    ports::DeviceLink& m_link;
    ports::BookPort& m_book;
    ports::JournalPort& m_journal;
    QTimer* m_packetTimer;
    QTimer* m_verifyTimer;
    PhoneBookBlocks m_blocks{};
    State m_state = State::Idle;
    int m_packetTicks = 0;
    int m_verifyTicks = 0;
    int m_progress = 0;
    std::vector<HandsetVerdict> m_verdicts;
    std::vector<Expected> m_expected;
    QString m_refusal;
    bool m_pinRefused = false;
};

} // namespace qelvo
