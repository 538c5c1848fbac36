#include "CTerminalListDlg.h"

#include "ui_CTerminalListDlg.h"

#include "CDesktopCfg.h"
#include "CHeadsetCfg.h"
#include "KvDevice.h"
#include "ReportRelay.h"
#include "TerminalListModel.h"
#include "TextRules.h"

#include <QHeaderView>
#include <QTimer>

#include <algorithm>

using qelvo::TerminalListModel;

CTerminalListDlg::CTerminalListDlg(qelvo::KvDevice& device, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::CTerminalListDlg>()), m_device(device),
      m_model(new TerminalListModel(this)), m_discoveryTimer(new QTimer(this)) {
    m_ui->setupUi(this);
    m_ui->terminalList->setModel(m_model);
    m_ui->terminalList->verticalHeader()->hide();
    m_ui->terminalList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_ui->terminalList->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);

    m_discoveryTimer->setInterval(DiscoveryPeriodMs);
    connect(m_discoveryTimer, &QTimer::timeout, this, &CTerminalListDlg::discoveryTick);
    connect(m_ui->terminalRefreshButton, &QPushButton::clicked, this, &CTerminalListDlg::refresh);
    connect(m_ui->terminalList, &QAbstractItemView::doubleClicked, this,
            &CTerminalListDlg::openSelectedTerminal);
}

CTerminalListDlg::~CTerminalListDlg() = default;

void CTerminalListDlg::initialise() {
    QTableView* list = m_ui->terminalList;
    // The columns share the list's inner width as it is now; they keep those widths from then on.
    const int width = list->width() - 2 * list->frameWidth();
    QHeaderView* header = list->horizontalHeader();
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    for (int column = 0; column < TerminalListModel::SerialColumn; ++column)
        header->resizeSection(column, width / 5);
    header->resizeSection(TerminalListModel::SerialColumn, 0);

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
    const QModelIndexList selected = m_ui->terminalList->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const int row =
        std::min_element(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) {
            return a.row() < b.row();
        })->row();

    // The dialog is addressed by what the row shows, read back from its cells.
    char serial[HW_SERIAL_SIZE] = {};
    qelvo::text::serialFromCell(m_model->index(row, TerminalListModel::SerialColumn).data().toString(),
                                serial);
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
            m_model->removeSerial(qelvo::text::fromDevice(gone->serial));
        return true;
    }
    return QWidget::event(event);
}
