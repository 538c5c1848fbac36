#include "venue/DownloadSequence.h"

#include "device/DiscoverySeq.h"
#include "device/TextRules.h"
#include "device/text/TextCore.h"

#include <QTimer>

#include <algorithm>
#include <iterator>
#include <new>
#include <unordered_set>

namespace qelvo {

namespace {

std::string serialOf(const TerminalCfg& record) {
    return textcore::serialString(record.Serial);
}

} // namespace

DownloadSequence::DownloadSequence(Needs ports, QObject* parent)
    : QObject(parent), m_link(ports.get<ports::DeviceLink>()), m_book(ports.get<ports::BookPort>()),
      m_journal(ports.get<ports::JournalPort>()), m_packetTimer(new QTimer(this)),
      m_verifyTimer(new QTimer(this)) {
    m_packetTimer->setInterval(PacketPeriodMs);
    m_verifyTimer->setInterval(VerifyPeriodMs);
    connect(m_packetTimer, &QTimer::timeout, this, &DownloadSequence::packetTick);
    connect(m_verifyTimer, &QTimer::timeout, this, &DownloadSequence::verifyTick);
}

QString DownloadSequence::refusalTextFor(const PackProblem& problem) {
    const QString entry = tr("通讯录第%1条（ID %2，用户名“%3”）")
                              .arg(problem.entryNumber)
                              .arg(problem.entry.id)
                              .arg(text::fromDevice(problem.entry.name));
    if (problem.kind == PackProblem::Kind::TooManyEntries)
        return entry + tr("超出了可下载的%1条，通讯录未下载。").arg(PhoneBookDownloadMaxEntries);
    const int first = (problem.entryNumber - 1) / EntriesPerBlock * EntriesPerBlock + 1;
    return entry + tr("放不进下载块，通讯录未下载。\n第%1至%2条共用一个下载块（%3字节），"
                      "请缩短其中的用户名后再试。")
                       .arg(first)
                       .arg(first + EntriesPerBlock - 1)
                       .arg(PhoneBookBlockTextMax);
}

DownloadSequence::StartResult DownloadSequence::start() {
    m_pinRefused = false;
    const PhoneBookRead book = readPhoneBook(m_book);
    // A book cut short by a failure is not sent: the handsets would take it for the whole book.
    if (book.failed()) {
        m_refusal = phoneBookReadFailureText(tr("通讯录未下载"), book.failure);
        return StartResult::Refused;
    }
    if (book.entries.empty())
        return StartResult::EmptyBook;

    PackResult packed = packPhoneBook(book.entries);
    if (packed.problem) {
        m_refusal = refusalTextFor(*packed.problem);
        return StartResult::Refused;
    }
    // Asked for the PIN (when one is set) before anything goes out: a refusal leaves the handsets as
    // they were and is journalled as the download's entry.
    if (const ports::Status open = m_link.openWrites(); !open) {
        m_refusal = open.detail;
        m_pinRefused = true;
        m_journal.note(KV_JOURNAL_DOWNLOAD, {}, 0,
                       QStringLiteral("%1：%2").arg(QStringLiteral("写入被拒绝"), open.detail));
        return StartResult::Refused;
    }
    m_refusal.clear();
    m_blocks = packed.blocks;
    blockCrc() = blockCrcs(m_link, m_blocks);
    // Read before the packet phase ends by forgetting every terminal: a handset that hears nothing
    // of the run would otherwise vanish from the result instead of being shown as failed.
    m_expected.clear();
    for (const TerminalCfg& record : m_link.onlineHeadsets())
        m_expected.push_back({serialOf(record), record.Id});

    m_verifyTimer->stop();
    m_packetTimer->start();
    m_packetTicks = 0;
    setProgress(0);
    setState(State::Sending);
    return StartResult::Started;
}

void DownloadSequence::stop() {
    m_packetTimer->stop();
    m_verifyTimer->stop();
    if (m_state != State::Idle) {
        // A run ended early says so, with the verdicts of the handsets that have answered by now.
        QString outcome = InterruptedText;
        if (m_state == State::Verifying) {
            const std::vector<TerminalCfg> answered = m_link.onlineHeadsets();
            std::vector<HandsetVerdict> verdicts;
            for (const TerminalCfg& record : answered)
                verdicts.push_back({record.Id, holdsSentBook(record)});
            std::sort(verdicts.begin(), verdicts.end(),
                      [](const HandsetVerdict& a, const HandsetVerdict& b) { return a.id < b.id; });
            outcome += QStringLiteral("：") + journalText(verdicts);
        }
        m_journal.setOutcome(KV_JOURNAL_DOWNLOAD, {}, outcome);
    }
    setState(State::Idle);
}

void DownloadSequence::packetTick() {
    if (m_state != State::Sending)
        return;
    const int index = m_packetTicks / CopiesPerBlock;
    if (index < PhoneBookBlockCount)
        m_link.downloadBlock(QByteArray(m_blocks[static_cast<std::size_t>(index)].bytes, PhoneBookBlockSize),
                             index);
    if (m_packetTicks >= PacketPhaseEnd) {
        m_packetTimer->stop();
        m_verifyTicks = 0;
        setProgress(50);
        m_link.forgetTerminals();
        m_verifyTimer->start();
        setState(State::Verifying);
    }
    ++m_packetTicks;
}

void DownloadSequence::verifyTick() {
    if (m_state != State::Verifying)
        return;
    if (!m_verdicts.empty()) {
        m_verdicts.clear();
        emit verdictsChanged();
    }
    m_link.discoverTerminals(nextDiscoverySeq());
    if (m_verifyTicks >= VerifyAt) {
        std::vector<TerminalCfg> answered;
        try {
            answered = m_link.onlineHeadsets();
        } catch (const std::bad_alloc&) {
            // A record buffer that cannot be had now is tried again a second later, after another request.
            return;
        }
        verify(answered);
        m_verifyTimer->stop();
        setProgress(100);
        setState(State::Idle);
    }
    ++m_verifyTicks;
}

bool DownloadSequence::holdsSentBook(const TerminalCfg& record) {
    const std::array<uint16_t, PhoneBookBlockCount>& sent = blockCrc();
    bool ok = true;
    for (int k = 0; k < PhoneBookBlockCount; ++k)
        ok = ok && record.PhoneBookCrc[k] == sent[static_cast<std::size_t>(k)];
    return ok;
}

void DownloadSequence::verify(std::span<const TerminalCfg> answered) {
    std::unordered_set<std::string> heard;
    heard.reserve(answered.size());
    std::vector<HandsetVerdict> arrived;
    arrived.reserve(answered.size() + m_expected.size());
    for (const TerminalCfg& record : answered) {
        arrived.push_back({record.Id, holdsSentBook(record)});
        heard.insert(serialOf(record));
    }
    for (const Expected& handset : m_expected)
        if (!heard.count(handset.serial))
            arrived.push_back({handset.id, false, false});
    placeVerdicts(std::move(arrived));
    if (!m_verdicts.empty())
        emit verdictsChanged();
    m_journal.setOutcome(KV_JOURNAL_DOWNLOAD, {}, journalText(m_verdicts));
}

const QString& DownloadSequence::verdictText(const HandsetVerdict& verdict) {
    return verdict.ok ? SuccessText : verdict.heard ? FailureText : SentText;
}

QString DownloadSequence::journalText(const std::vector<HandsetVerdict>& verdicts) {
    QStringList failed, silent;
    for (const HandsetVerdict& v : verdicts)
        if (!v.heard)
            silent << QString::number(v.id);
        else if (!v.ok)
            failed << QString::number(v.id);
    QString text = QStringLiteral("%1 成功 / %2 失败")
                       .arg(verdicts.size() - failed.size() - silent.size())
                       .arg(failed.size());
    if (!silent.isEmpty())
        text += QStringLiteral(" / %1 已发送").arg(silent.size());
    if (!failed.isEmpty())
        text += QStringLiteral("，失败 ID：") + failed.join(QStringLiteral(", "));
    if (!silent.isEmpty())
        text += QStringLiteral("，已发送未应答 ID：") + silent.join(QStringLiteral(", "));
    return text;
}

void DownloadSequence::placeVerdicts(std::vector<HandsetVerdict> arrived) {
    // Each handset goes above every listed one whose ID is not lower, so equal IDs stack newest
    // first: the same order as the arrivals reversed and sorted stably by ID, merged in ahead of
    // equal IDs already listed. Thousands of handsets are placed without a scan for each.
    const auto byId = [](const HandsetVerdict& a, const HandsetVerdict& b) { return a.id < b.id; };
    std::reverse(arrived.begin(), arrived.end());
    std::stable_sort(arrived.begin(), arrived.end(), byId);
    std::vector<HandsetVerdict> placed;
    placed.reserve(arrived.size() + m_verdicts.size());
    std::merge(arrived.begin(), arrived.end(), m_verdicts.begin(), m_verdicts.end(),
               std::back_inserter(placed), byId);
    m_verdicts = std::move(placed);
}

void DownloadSequence::setState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void DownloadSequence::setProgress(int progress) {
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged(progress);
}

} // namespace qelvo
