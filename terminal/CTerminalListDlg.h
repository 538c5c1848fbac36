#pragma once

#include "device/ports/LinkTrouble.h"
#include "terminal/ApplySequence.h"

#include <QWidget>

#include <memory>

class QTimer;

namespace Ui {
class CTerminalListDlg;
}

namespace qelvo {
class TerminalListModel;
} // namespace qelvo

/**
 * The terminal page: every online terminal in ascending ID order, filled by device reports. "刷新"
 * empties the list and runs a discovery of 21 requests; a double click opens the settings dialog of
 * the topmost selected terminal.
 */
class CTerminalListDlg final : public QWidget {
    Q_OBJECT
public:
    static constexpr int DiscoveryPeriodMs = 400;
    /** A discovery run ends on the tick that raises DiscoveryTicks past this. */
    static constexpr int LastDiscoveryTick = 20;

    explicit CTerminalListDlg(qelvo::ApplySequence::Needs ports, QWidget* parent = nullptr);
    ~CTerminalListDlg() override;

    /** One-time start of the page's work, run by the main window after every page exists. */
    void initialise();
    bool isInitialised() const { return m_initialised; }

    /**
     * "刷新": empty the list, forget every terminal, start a discovery run. A run that ends with an
     * empty list while the link knows why (the service is down, datagrams were refused) says so.
     */
    void refresh();
    /** One discovery request; the run's timer calls it, tests call it directly. */
    void discoveryTick();
    int discoveryTicks() const { return m_discoveryTicks; }
    bool isDiscovering() const;

    /** The double click: opens the settings dialog of the topmost selected row, if any. */
    void openSelectedTerminal();

    const qelvo::TerminalListModel& model() const { return *m_model; }

protected:
    bool event(QEvent* event) override;

private:
    std::unique_ptr<Ui::CTerminalListDlg> m_ui;
    qelvo::ApplySequence::Needs m_ports;
    qelvo::ports::DeviceLink& m_link;
    qelvo::TerminalListModel* m_model;
    QTimer* m_discoveryTimer;
    qelvo::RefreshWatch m_refreshWatch;
    int m_discoveryTicks = 0;
    bool m_initialised = false;
};
