#include "CTerminalListDlg.h"

#include "ui_CTerminalListDlg.h"

#include "CDesktopCfg.h"
#include "CHeadsetCfg.h"
#include "KvDevice.h"
#include "ReportList.h"
#include "ReportRelay.h"
#include "TerminalListModel.h"
#include "TextRules.h"

#include <QTimer>

using qelvo::TerminalListModel;

CTerminalListDlg::CTerminalListDlg(qelvo::KvDevice& device, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::CTerminalListDlg>()), m_device(device),
      m_model(new TerminalListModel(this)), m_discoveryTimer(new QTimer(this)) {
    m_ui->setupUi(this);
    m_ui->terminalList->setModel(m_model);

    m_discoveryTimer->setInterval(DiscoveryPeriodMs);
    connect(m_discoveryTimer, &QTimer::timeout, this, &CTerminalListDlg::discoveryTick);
    connect(m_ui->terminalRefreshButton, &QPushButton::clicked, this, &CTerminalListDlg::refresh);
    connect(m_ui->terminalList, &QAbstractItemView::doubleClicked, this,
            &CTerminalListDlg::openSelectedTerminal);
    qelvo::ui::openOnEnter(m_ui->terminalList, [this] { openSelectedTerminal(); });
}

CTerminalListDlg::~CTerminalListDlg() = default;

void CTerminalListDlg::initialise() {
    // The columns share the list's inner width as it is now; the serial column stays out of sight.
    qelvo::ui::setUpReportList(m_ui->terminalList, TerminalListModel::SerialColumn);

    m_device.setTerminalReportCallback(&qelvo::relay::terminalReportCallback);
    m_initialised = true;
}

void CTerminalListDlg::refresh() {
    m_model->clear();
    m_device.deleteAllOnlineTerminal();
    m_discoveryTicks = 0;
    m_discoveryTimer->start();
    m_ui->terminalRefreshButton->setEnabled(false);
}

bool CTerminalListDlg::isDiscovering() const {
    return m_discoveryTimer->isActive();
}

void CTerminalListDlg::discoveryTick() {
    if (!isDiscovering())
        return;
    m_device.allTerminalConfigDiscovery(qelvo::nextDiscoverySeq());
    if (++m_discoveryTicks > LastDiscoveryTick) {
        m_discoveryTimer->stop();
        m_ui->terminalRefreshButton->setEnabled(true);
    }
}

void CTerminalListDlg::openSelectedTerminal() {
    const int row = qelvo::ui::firstSelectedRow(m_ui->terminalList);
    if (row < 0)
        return;

    // The dialog is addressed by the serial's own bytes: its cell may show some of them escaped.
    char serial[HW_SERIAL_SIZE] = {};
    const QByteArray& deviceSerial = m_model->terminal(row).deviceSerial;
    qelvo::text::copyDeviceText(serial, sizeof serial, deviceSerial.constData(),
                                static_cast<std::size_t>(deviceSerial.size()));
    const int id =
        qelvo::text::parseLenient(m_model->index(row, TerminalListModel::IdColumn).data().toString());

    if (id >= 1 && id <= 999) {
        CDesktopCfg dialog(m_device, this);
        dialog.setSerial(serial);
        dialog.exec();
    } else if (id >= 1000 && id <= 3000) {
        CHeadsetCfg dialog(m_device, this);
        dialog.setSerial(serial);
        dialog.exec();
    }
}

bool CTerminalListDlg::event(QEvent* event) {
    if (event->type() == qelvo::WM_DEVICE_REPORT) {
        if (const auto* report = dynamic_cast<const qelvo::TerminalReportEvent*>(event))
            m_model->addReport(report->cfg);
        return true;
    }
    if (event->type() == qelvo::WM_DEVICE_GONE) {
        if (const auto* gone = dynamic_cast<const qelvo::DeviceGoneEvent*>(event))
            m_model->removeSerial(gone->serial);
        return true;
    }
    return QWidget::event(event);
}
