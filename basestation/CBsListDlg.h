#pragma once

#include "device/api/records.h"
#include "device/ports/LinkTrouble.h"

#include <QWidget>

#include <memory>

class BsListModel;
class QTableView;
class QTimer;

namespace qelvo {
class ReportBatchEvent;
namespace ports {
class DeviceLink;
}
} // namespace qelvo

namespace Ui {
class CBsListDlg;
}

/**
 * The first page of the main window: the base stations that are online. Rows come only from device
 * reports and are appended in arrival order; a one-second presence poll drops the first listed base
 * station that has gone offline, a removal request drops the named one, and "刷新" starts over.
 * A double click opens the settings dialog for the first selected row.
 */
class CBsListDlg final : public QWidget {
    Q_OBJECT
public:
    static constexpr int PollPeriodMs = 1000;
    /**
     * A refresh ends on this poll tick after "刷新": if nothing answered by then and the link knows
     * why (the service is down, datagrams were refused), the operator is told.
     */
    static constexpr int RefreshAnswerTicks = 3;

    explicit CBsListDlg(qelvo::ports::DeviceLink& link, QWidget* parent = nullptr);
    ~CBsListDlg() override;

    /** Registers the report callback and starts the presence poll; run once by the main window. */
    void initialise();
    bool isInitialised() const { return m_initialised; }

    /** One tick of the presence poll; the timer calls it, tests call it directly. */
    void pollPresence();
    /**
     * "刷新": empties the list, has the library forget every base station and asks them all to
     * report.
     */
    void refresh();
    /** What a double click does: opens the settings dialog for the lowest selected row, if any. */
    void openSelected();

    QTableView* list() const;
    const BsListModel& model() const { return *m_model; }

protected:
    bool event(QEvent* event) override;

private:
    void onReport(const QByteArray& serial, const BsCfg& cfg);
    void onGone(const QByteArray& serial);
    void takeBatch(qelvo::ReportBatchEvent& batch);
    void serialOfRow(int row, HwSerial& serial) const;

    std::unique_ptr<Ui::CBsListDlg> m_ui;
    qelvo::ports::DeviceLink& m_link;
    BsListModel* m_model;
    QTimer* m_pollTimer;
    qelvo::RefreshWatch m_refreshWatch;
    int m_refreshTicksLeft = 0;
    bool m_initialised = false;
};
