#include "terminal/CTerminalListDlg.h"

#include "ui_CTerminalListDlg.h"

#include "device/DiscoverySeq.h"
#include "device/ReportRelay.h"
#include "device/TextRules.h"
#include "device/api/InstallationRanges.h"
#include "device/ports/DeviceLink.h"
#include "terminal/CDesktopCfg.h"
#include "terminal/CHeadsetCfg.h"
#include "terminal/TerminalListModel.h"
#include "ui/PaintThrottle.h"
#include "ui/PromptBox.h"
#include "ui/ReportList.h"

#include <QTimer>

using qelvo::TerminalListModel;

CTerminalListDlg::CTerminalListDlg(qelvo::ApplySequence::Needs ports, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::CTerminalListDlg>()), m_ports(ports),
      m_link(ports.get<qelvo::ports::DeviceLink>()), m_model(new TerminalListModel(this)),
      m_discoveryTimer(new QTimer(this)), m_refreshWatch(m_link) {
    m_ui->setupUi(this);
    m_ui->terminalList->setModel(m_model);
    // A refresh brings thousands of rows in a burst: painted as they come, at most once a frame.
    new qelvo::ui::PaintThrottle(m_ui->terminalList);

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

    m_link.relayTerminalReports();
    m_initialised = true;
}

void CTerminalListDlg::refresh() {
    m_refreshWatch.start();
    qelvo::relay::dropQueued(this); // reports from before the click would be stale
    m_model->clear();
    m_link.forgetTerminals();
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
    m_link.discoverTerminals(qelvo::nextDiscoverySeq());
    if (++m_discoveryTicks > LastDiscoveryTick) {
        m_discoveryTimer->stop();
        m_ui->terminalRefreshButton->setEnabled(true);
        if (m_model->rowCount() == 0) {
            const QString trouble = m_refreshWatch.troubleText();
            if (!trouble.isEmpty())
                qelvo::ui::prompt(this, trouble);
        }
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
    const uint32_t id = m_model->terminal(row).id;

    // Read when "设置" is pressed: the list keeps changing behind the dialog.
    const qelvo::IdHolderLookup idHolder =
        [this](uint32_t wanted, const QByteArray& ownSerial) -> std::optional<qelvo::ListedTerminal> {
        const int holder = m_model->otherRowWithId(wanted, ownSerial);
        if (holder < 0)
            return std::nullopt;
        const qelvo::TerminalRow& listed = m_model->terminal(holder);
        return qelvo::ListedTerminal{listed.serial, listed.userName};
    };
    if (qelvo::ranges::isDesktopId(id)) {
        CDesktopCfg dialog(m_ports, this);
        dialog.setSerial(serial);
        dialog.setIdHolderLookup(idHolder);
        dialog.exec();
    } else if (qelvo::ranges::isHandsetId(id)) {
        CHeadsetCfg dialog(m_ports, this);
        dialog.setSerial(serial);
        dialog.setIdHolderLookup(idHolder);
        dialog.exec();
    }
}

bool CTerminalListDlg::event(QEvent* event) {
    if (event->type() == qelvo::WM_DEVICE_BATCH) {
        auto& batch = static_cast<qelvo::ReportBatchEvent&>(*event);
        while (const qelvo::RelayedItem* item = batch.next()) {
            if (item->kind() == qelvo::RelayedItem::Kind::TerminalReport)
                m_model->addReport(item->terminal());
            else if (item->kind() == qelvo::RelayedItem::Kind::Gone)
                m_model->removeSerial(item->serial());
        }
        return true;
    }
    return QWidget::event(event);
}
