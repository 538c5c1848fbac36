#pragma once

#include "records.h"

#include <QByteArray>
#include <QEvent>

class QObject;

namespace qelvo {

/** A device report, posted to a list page; carries copies made when the library's callback ran. */
constexpr QEvent::Type WM_DEVICE_REPORT = static_cast<QEvent::Type>(QEvent::User + 1);
/** A request to drop one device's row, posted to a list page. */
constexpr QEvent::Type WM_DEVICE_GONE = static_cast<QEvent::Type>(QEvent::User + 2);

class BsReportEvent final : public QEvent {
public:
    BsReportEvent(QByteArray serial, const BsCfg& cfg)
        : QEvent(WM_DEVICE_REPORT), serial(std::move(serial)), cfg(cfg) {}
    const QByteArray serial; // 8-bit serial text without the terminator
    const BsCfg cfg;
};

class TerminalReportEvent final : public QEvent {
public:
    explicit TerminalReportEvent(const TerminalCfg& cfg) : QEvent(WM_DEVICE_REPORT), cfg(cfg) {}
    const TerminalCfg cfg;
};

class DeviceGoneEvent final : public QEvent {
public:
    explicit DeviceGoneEvent(QByteArray serial) : QEvent(WM_DEVICE_GONE), serial(std::move(serial)) {}
    const QByteArray serial; // 8-bit serial text without the terminator, at most 27 bytes
};

namespace relay {

/** The two page references; set once by the main window before the pages register callbacks. */
void setBsPage(QObject* page);
void setTerminalPage(QObject* page);

/** Library callbacks: copy the report and post it to the page. Safe on any thread. */
int bsReportCallback(const char* serial, const BsCfg* cfg);
int terminalReportCallback(const TerminalCfg* cfg);

/** Removal requests (user-interface thread): post WM_DEVICE_GONE unless the serial is empty. */
int bsGone(const char* serial);
int terminalGone(const char* serial);

} // namespace relay
} // namespace qelvo
