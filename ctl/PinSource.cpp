#include "ctl/Context.h"

#include "device/PinInput.h"
#include "device/ports/WriteGuard.h"

#include <fcntl.h>
#include <unistd.h>

namespace qelvo::ctl {

namespace {

// What the last refusal came of when the PIN was given but wrong: the gate sees only that no
// second PIN came.
QString& wrongPin() {
    static QString text;
    return text;
}

} // namespace

void installPinSource(const CommandLine& line) {
    wrongPin().clear();
    if (line.isSet(Option::PinFd)) {
        const int fd = line.value(Option::PinFd).toInt();
        ports::setPinAsker([fd](const ports::PinRequest& request) -> std::optional<QString> {
            // A line for each ask: after a wrong PIN the next line is tried, and the end of the
            // input leaves the wrong one as the reason.
            std::optional<std::string> pin = pin::readLine(fd);
            if (!pin) {
                if (request.wrongBefore)
                    wrongPin() = tr("写入口令不对（还可以再试 %1 次）").arg(request.triesLeft);
                return std::nullopt;
            }
            QString text = QString::fromUtf8(*pin);
            pin::wipe(*pin);
            return text;
        });
        return;
    }
    // A prompt only where someone types: on a pipe or in cron no one could answer it.
    if (!::isatty(STDIN_FILENO)) {
        ports::setPinAsker({});
        return;
    }
    ports::setPinAsker([](const ports::PinRequest& request) -> std::optional<QString> {
        const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (tty < 0)
            return std::nullopt;
        const QByteArray prompt =
            (request.wrongBefore
                 ? tr("写入口令不对，还可以再试 %1 次。请输入写入口令：").arg(request.triesLeft)
                 : tr("请输入写入口令："))
                .toUtf8();
        std::optional<std::string> pin = pin::askOnTerminal(tty, prompt.constData());
        ::close(tty);
        if (!pin || pin->empty())
            return std::nullopt;
        QString text = QString::fromUtf8(*pin);
        pin::wipe(*pin);
        return text;
    });
}

int pinRefused(Context& c, const QString& detail) {
    const QString why = wrongPin().isEmpty() ? detail : wrongPin();
    return c.fail(ExitUsage, tr("写入被拒绝，未发送任何内容：%1").arg(why));
}

} // namespace qelvo::ctl
