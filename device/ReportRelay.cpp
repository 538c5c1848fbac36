#include "ReportRelay.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <cstring>

namespace qelvo::relay {

namespace {

// Raw pointers read from the library's thread: QPointer is not thread-safe to read there, and
// the pages outlive every callback (they are destroyed only when the process ends).
std::atomic<QObject*> g_bsPage{nullptr};
std::atomic<QObject*> g_terminalPage{nullptr};

QByteArray boundedSerial(const char* serial) {
    if (!serial)
        return {};
    return QByteArray(serial, static_cast<qsizetype>(strnlen(serial, HW_SERIAL_MAX_CHARS)));
}

int post(const std::atomic<QObject*>& page, QEvent* event) {
    QObject* target = page.load();
    if (!target) {
        delete event;
        return 0;
    }
    QCoreApplication::postEvent(target, event);
    return 1;
}

int postGone(const std::atomic<QObject*>& page, const char* serial) {
    if (!serial || serial[0] == '\0')
        return 0;
    return post(page, new DeviceGoneEvent(boundedSerial(serial)));
}

} // namespace

void setBsPage(QObject* page) {
    g_bsPage = page;
}
void setTerminalPage(QObject* page) {
    g_terminalPage = page;
}

int bsReportCallback(const char* serial, const BsCfg* cfg) {
    if (!serial || !cfg)
        return 0;
    return post(g_bsPage, new BsReportEvent(boundedSerial(serial), *cfg));
}

int terminalReportCallback(const TerminalCfg* cfg) {
    if (!cfg)
        return 0;
    return post(g_terminalPage, new TerminalReportEvent(*cfg));
}

int bsGone(const char* serial) {
    return postGone(g_bsPage, serial);
}
int terminalGone(const char* serial) {
    return postGone(g_terminalPage, serial);
}

} // namespace qelvo::relay
