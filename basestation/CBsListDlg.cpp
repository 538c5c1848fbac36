#include "basestation/CBsListDlg.h"

#include "ui_CBsListDlg.h"

#include "basestation/BsListModel.h"
#include "basestation/CBsCfgDlg.h"
#include "device/ReportRelay.h"
#include "device/TextRules.h"
#include "device/ports/DeviceLink.h"
#include "ui/PromptBox.h"
#include "ui/ReportList.h"

#include <QTimer>

CBsListDlg::CBsListDlg(qelvo::ports::DeviceLink& link, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::CBsListDlg>()), m_link(link), m_model(new BsListModel(this)),
      m_pollTimer(new QTimer(this)), m_refreshWatch(link) {
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("CBsListDlg"));
    m_ui->bsList->setModel(m_model);
    m_ui->bsList->setContextMenuPolicy(Qt::NoContextMenu);

    m_pollTimer->setObjectName(QStringLiteral("presenceTimer"));
    m_pollTimer->setInterval(PollPeriodMs);
    connect(m_pollTimer, &QTimer::timeout, this, &CBsListDlg::pollPresence);
    connect(m_ui->bsRefreshButton, &QPushButton::clicked, this, &CBsListDlg::refresh);
    connect(m_ui->bsList, &QTableView::doubleClicked, this, &CBsListDlg::openSelected);
    qelvo::ui::openOnEnter(m_ui->bsList, [this] { openSelected(); });
}

CBsListDlg::~CBsListDlg() = default;

QTableView* CBsListDlg::list() const {
    return m_ui->bsList;
}

void CBsListDlg::initialise() {
    if (m_initialised)
        return;
    m_initialised = true;

    // The serial column is the row's key and stays out of sight.
    qelvo::ui::setUpReportList(m_ui->bsList, BsListModel::SerialColumn);

    m_link.relayBaseStationReports();
    m_pollTimer->start();
}

bool CBsListDlg::event(QEvent* event) {
    if (event->type() == qelvo::WM_DEVICE_BATCH) {
        takeBatch(static_cast<qelvo::ReportBatchEvent&>(*event));
        return true;
    }
    return QWidget::event(event);
}

void CBsListDlg::takeBatch(qelvo::ReportBatchEvent& batch) {
    while (const qelvo::RelayedItem* item = batch.next()) {
        if (item->kind() == qelvo::RelayedItem::Kind::BsReport)
            onReport(item->serial(), item->bs());
        else if (item->kind() == qelvo::RelayedItem::Kind::Gone)
            onGone(item->serial());
    }
}

void CBsListDlg::onReport(const QByteArray& serial, const BsCfg& cfg) {
    // A listed base station is never updated in place: its row shows new values only after it
    // has gone and reported again.
    if (m_model->findSerial(serial) >= 0)
        return;
    m_model->append({QString::number(static_cast<int32_t>(cfg.Channel)),
                     QString::number(static_cast<int32_t>(cfg.CommPassword)),
                     qelvo::text::ipv4ToText(cfg.IpAddress), qelvo::text::serialToScreen(serial), serial});
}

void CBsListDlg::onGone(const QByteArray& serial) {
    m_model->removeAt(m_model->findSerial(serial));
}

void CBsListDlg::serialOfRow(int row, HwSerial& serial) const {
    // The serial's own bytes: its cell may show some of them escaped, and would not convert back.
    const QByteArray bytes = m_model->deviceSerial(row);
    qelvo::text::copyDeviceText(serial, sizeof serial, bytes.constData(),
                                static_cast<std::size_t>(bytes.size()));
}

void CBsListDlg::pollPresence() {
    // At most one row goes per tick; the rows behind it are looked at again on the next one.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        HwSerial serial{};
        serialOfRow(row, serial);
        if (!m_link.baseStation(QByteArray(serial))) {
            m_model->removeAt(row);
            break;
        }
    }

    // The end of a refresh that nobody answered: say why, when the link knows.
    if (m_refreshTicksLeft > 0 && --m_refreshTicksLeft == 0 && m_model->rowCount() == 0) {
        const QString trouble = m_refreshWatch.troubleText();
        if (!trouble.isEmpty())
            qelvo::ui::prompt(this, trouble);
    }
}

void CBsListDlg::refresh() {
    m_refreshWatch.start();
    m_refreshTicksLeft = RefreshAnswerTicks;
    qelvo::relay::dropQueued(this); // reports from before the click would be stale
    m_model->clear();
    m_link.forgetBaseStations();
    m_link.discoverBaseStations();
}

void CBsListDlg::openSelected() {
    const int row = qelvo::ui::firstSelectedRow(m_ui->bsList);
    if (row < 0)
        return;
    HwSerial serial{};
    serialOfRow(row, serial);

    CBsCfgDlg dialog(m_link, serial, this);
    dialog.exec();
}
