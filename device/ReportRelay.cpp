#include "device/ReportRelay.h"

#include "device/text/TextCore.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <cstring>
#include <mutex>

namespace qelvo::relay {

namespace {

std::atomic<int> g_pendingReports{0};

// The page references are read on the library's thread. Posting under the same lock that clears
// them means no event can be on its way to a page once the main window has let go of it.
std::mutex g_pagesMutex;
QObject* g_bsPage = nullptr;
QObject* g_terminalPage = nullptr;
std::atomic<unsigned> g_handOffs{0};

// Sits on a published page and runs before the page's own handlers see any event.
class HandOffFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        acquireHandOff();
        return false;
    }
};

QPointer<HandOffFilter> g_bsFilter;
QPointer<HandOffFilter> g_terminalFilter;

void publish(QObject*& slot, QPointer<HandOffFilter>& filter, QObject* page) {
    delete filter.data(); // a child of the page before: gone already if the page is
    if (page) {
        filter = new HandOffFilter(page);
        page->installEventFilter(filter);
    }
    std::lock_guard lock(g_pagesMutex);
    slot = page;
}

QByteArray boundedSerial(const char* serial) {
    const std::string_view text = textcore::serialView(serial);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

int post(QObject* const& page, QEvent* event) {
    std::lock_guard lock(g_pagesMutex);
    QObject* target = page;
    if (!target) {
        delete event;
        return 0;
    }
    g_handOffs.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(target, event);
    return 1;
}

int postGone(QObject* const& page, const char* serial) {
    if (!serial || serial[0] == '\0')
        return 0;
    return post(page, new DeviceGoneEvent(boundedSerial(serial)));
}

bool queueFull() {
    return g_pendingReports.load(std::memory_order_relaxed) >= kMaxPendingReports;
}

} // namespace

PendingReport::PendingReport() {
    g_pendingReports.fetch_add(1, std::memory_order_relaxed);
}
PendingReport::~PendingReport() {
    // An event Qt deletes undelivered (its page went first) must see its copies too.
    acquireHandOff();
    g_pendingReports.fetch_sub(1, std::memory_order_relaxed);
}
void acquireHandOff() {
    (void)g_handOffs.load(std::memory_order_acquire);
}
int pendingReports() {
    return g_pendingReports.load(std::memory_order_relaxed);
}

void useBatchedWakeUps() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

void setBsPage(QObject* page) {
    publish(g_bsPage, g_bsFilter, page);
}
void setTerminalPage(QObject* page) {
    publish(g_terminalPage, g_terminalFilter, page);
}

int bsReportCallback(const char* serial, const BsCfg* cfg) {
    if (!serial || !cfg || queueFull())
        return 0;
    return post(g_bsPage, new BsReportEvent(boundedSerial(serial), *cfg));
}

int terminalReportCallback(const TerminalCfg* cfg) {
    if (!cfg || queueFull())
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
