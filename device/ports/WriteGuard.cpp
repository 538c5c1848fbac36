/*
 * Lets a write leave only if the PIN gate is open, and asks the operator for the PIN when it is
 * not. openWrites() looks at the gate's state first and settles what needs no question, then
 * alternates between the asker and the gate's unlock() until there is an outcome. The gate
 * override, the asker and the notice live in one process-wide Guard that the two setters fill;
 * without an override the library's own gate is used.
 */
#include "device/ports/WriteGuard.h"

#include <QCoreApplication>

#include <cstring>

namespace qelvo::ports {

namespace {

class LibraryGate final : public WriteGatePort {
public:
    KvWriteGate state() override {
        KvWriteGate gate{};
        KvSrvWriteGateGet(&gate);
        return gate;
    }
    int unlock(const QByteArray& pin) override { return KvSrvWriteGateUnlock(pin.constData()); }
};

LibraryGate& libraryGate() {
    static LibraryGate gate;
    return gate;
}

struct Guard {
    WriteGatePort* gate = nullptr;
    PinAsker asker;
    RefusalNotice notice;
};

Guard& guard() {
    static Guard g;
    return g;
}

// Minutes are rounded up, so a positive wait never reads as 0: 61 seconds gives (61 + 59) / 60 =
// 2, and 1 second gives 1.
QString lockedText(int seconds) {
    return QCoreApplication::translate("qelvo::WriteGuard",
                                       "写入口令连续输错 %1 次，写入已锁定，请 %2 分钟后再试。")
        .arg(5)
        .arg((seconds + 59) / 60);
}

// The PIN's copy in a QString/QByteArray is overwritten before it is let go.
void wipe(QByteArray& bytes) {
    // volatile keeps these stores from being optimised away, as nothing reads the buffer
    // afterwards.
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

} // namespace

void setPinAsker(PinAsker asker, RefusalNotice notice) {
    guard().asker = std::move(asker);
    guard().notice = std::move(notice);
}

void setWriteGate(WriteGatePort* gate) {
    guard().gate = gate;
}

Status openWrites() {
    Guard& g = guard();
    WriteGatePort& gate = g.gate ? *g.gate : libraryGate();
    KvWriteGate state = gate.state();
    if (!state.Required || state.Open)
        return {};
    const auto refused = [&g](const QString& why, bool tell) {
        if (tell && g.notice)
            g.notice(why);
        return Status::fail(Failure::Refused, why);
    };
    if (state.Problem[0] != '\0')
        return refused(QCoreApplication::translate("qelvo::WriteGuard", "写入口令文件不能使用：%1")
                           .arg(QString::fromUtf8(state.Problem)),
                       true);
    if (state.LockedSeconds > 0)
        return refused(lockedText(state.LockedSeconds), true);
    const QString declined = QCoreApplication::translate("qelvo::WriteGuard", "未输入写入口令");
    if (!g.asker)
        return refused(declined, false);
    PinRequest request{state.TriesLeft, false};
    for (;;) {
        std::optional<QString> pin = g.asker(request);
        if (!pin)
            return refused(declined, false);
        QByteArray bytes = pin->toUtf8();
        pin->fill(u'\0');
        const int verdict = gate.unlock(bytes);
        wipe(bytes);
        if (verdict == KV_GATE_GRANTED)
            return {};
        // Read again after the attempt: the lock time, the problem text and the tries left used
        // below must reflect it.
        state = gate.state();
        if (verdict == KV_GATE_LOCKED)
            return refused(lockedText(state.LockedSeconds), true);
        if (verdict == KV_GATE_UNUSABLE)
            return refused(QCoreApplication::translate("qelvo::WriteGuard", "写入口令文件不能使用：%1")
                               .arg(QString::fromUtf8(state.Problem)),
                           true);
        // Whatever verdict is left counts as a wrong PIN, so the operator is asked again.
        request = PinRequest{state.TriesLeft, true};
    }
}

} // namespace qelvo::ports
