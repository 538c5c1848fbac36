#include "basestation/CBsCfgDlg.h"

#include "ui_CBsCfgDlg.h"

#include "device/TextRules.h"
#include "device/Translated.h"
#include "device/ports/DeviceLink.h"
#include "device/ports/LinkTrouble.h"
#include "ui/AccessibleNames.h"
#include "ui/DialogKeys.h"
#include "ui/FormReader.h"
#include "ui/PromptBox.h"

#include <QKeyEvent>

using qelvo::text::ipv4ToHost;
using qelvo::text::ipv4ToNetwork;

CBsCfgDlg::CBsCfgDlg(qelvo::ports::DeviceLink& link, const char* serial, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CBsCfgDlg>()), m_link(link) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    qelvo::text::copyDeviceText(m_serial, sizeof m_serial, serial, HW_SERIAL_MAX_CHARS);

    nameFields();
    connect(m_ui->setButton, &QPushButton::clicked, this, &CBsCfgDlg::apply);
    load();
}

// Defined here because the header only forward-declares Ui::CBsCfgDlg, and unique_ptr needs the
// complete type to delete it.
CBsCfgDlg::~CBsCfgDlg() = default;

// Needs the widgets of setupUi(), whose captions supply the accessible names.
void CBsCfgDlg::nameFields() {
    using qelvo::ui::nameAfterCaption;
    nameAfterCaption(m_ui->serialValueLabel, m_ui->serialCaption);
    nameAfterCaption(m_ui->versionValueLabel, m_ui->versionCaption);
    nameAfterCaption(m_ui->channelEdit, m_ui->channelCaption);
    nameAfterCaption(m_ui->commPasswordEdit, m_ui->commPasswordCaption);
    nameAfterCaption(m_ui->areaPasswordEdit, m_ui->areaPasswordCaption);
    const std::pair<Ipv4Edit*, QLabel*> addresses[] = {
        {m_ui->ipAddressEdit, m_ui->ipAddressCaption},
        {m_ui->subnetMaskEdit, m_ui->subnetMaskCaption},
        {m_ui->gatewayEdit, m_ui->gatewayCaption},
        {m_ui->proxy1Edit, m_ui->proxy1Caption},
        {m_ui->proxy2Edit, m_ui->proxy2Caption},
        {m_ui->proxy3Edit, m_ui->proxy3Caption},
        {m_ui->serverAddressEdit, m_ui->serverAddressCaption},
    };
    // Each octet takes the focus on its own, so each is named: "IP地址 1" to "IP地址 4".
    for (const auto& [field, caption] : addresses) {
        // The field is named before its octets, because their names are built from its own.
        nameAfterCaption(field, caption);
        for (int i = 0; i < Ipv4Edit::Octets; ++i)
            field->octetEdit(i)->setAccessibleName(qelvo::ui::numberedName(field->accessibleName(), i + 1));
    }
}

void CBsCfgDlg::load() {
    // An offline base station leaves the record zero-filled, and the form shows zeros.
    m_record = m_link.baseStation(QByteArray(m_serial)).value_or(BsCfg{});

    m_channel = static_cast<int>(m_record.Channel);
    m_commPassword = static_cast<int>(m_record.CommPassword);
    m_areaPassword = static_cast<int>(m_record.AreaPassword);
    m_ipAddress = ipv4ToHost(m_record.IpAddress);
    m_subnetMask = ipv4ToHost(m_record.SubnetMask);
    m_gateway = ipv4ToHost(m_record.Gateway);
    m_proxy1 = ipv4ToHost(m_record.Proxy1);
    m_proxy2 = ipv4ToHost(m_record.Proxy2);
    m_proxy3 = ipv4ToHost(m_record.Proxy3);
    m_serverAddress = ipv4ToHost(m_record.ServerAddress);

    m_ui->serialValueLabel->setText(qelvo::text::serialToScreen(m_serial, sizeof m_serial));
    m_ui->versionValueLabel->setText(QString::number(static_cast<int32_t>(m_record.Version)));
    // Shown as the unsigned numbers the station holds; one beyond the int range is out of range.
    m_ui->channelEdit->setText(QString::number(m_record.Channel));
    m_ui->commPasswordEdit->setText(QString::number(m_record.CommPassword));
    m_ui->areaPasswordEdit->setText(QString::number(m_record.AreaPassword));
    m_ui->ipAddressEdit->setAddress(m_ipAddress);
    m_ui->subnetMaskEdit->setAddress(m_subnetMask);
    m_ui->gatewayEdit->setAddress(m_gateway);
    m_ui->proxy1Edit->setAddress(m_proxy1);
    m_ui->proxy2Edit->setAddress(m_proxy2);
    m_ui->proxy3Edit->setAddress(m_proxy3);
    m_ui->serverAddressEdit->setAddress(m_serverAddress);
}

bool CBsCfgDlg::readForm() {
    qelvo::ui::FormReader reader(this);
    reader.integer(m_ui->channelEdit, m_channel, ChannelFieldMin, ChannelFieldMax)
        .integer(m_ui->commPasswordEdit, m_commPassword, CommPasswordMin, CommPasswordMax)
        .integer(m_ui->areaPasswordEdit, m_areaPassword, AreaPasswordMin, AreaPasswordMax);
    // A field that could not be read stops here: writing the rest would restart the base station
    // with a mix of new and stale values that the operator never confirmed.
    if (!reader.ok())
        return false;

    // An address cannot be refused here: a blank octet counts as 0, so 192.168.(blank).10 is taken
    // as 192.168.0.10.
    m_ipAddress = m_ui->ipAddressEdit->address();
    m_subnetMask = m_ui->subnetMaskEdit->address();
    m_gateway = m_ui->gatewayEdit->address();
    m_proxy1 = m_ui->proxy1Edit->address();
    m_proxy2 = m_ui->proxy2Edit->address();
    m_proxy3 = m_ui->proxy3Edit->address();
    m_serverAddress = m_ui->serverAddressEdit->address();
    return true;
}

void CBsCfgDlg::apply() {
    if (!readForm())
        return;
    if (m_channel < ChannelMin || m_channel > ChannelMax)
        return;
    if (m_commPassword < CommPasswordMin || m_commPassword > CommPasswordMax)
        return;
    if (m_areaPassword < AreaPasswordMin || m_areaPassword > AreaPasswordMax)
        return;

    m_record.Channel = static_cast<uint32_t>(m_channel);
    m_record.CommPassword = static_cast<uint32_t>(m_commPassword);
    m_record.AreaPassword = static_cast<uint32_t>(m_areaPassword);
    m_record.Reserved40 = 0;
    m_record.IpAddress = ipv4ToNetwork(m_ipAddress);
    m_record.SubnetMask = ipv4ToNetwork(m_subnetMask);
    m_record.Gateway = ipv4ToNetwork(m_gateway);
    m_record.Proxy1 = ipv4ToNetwork(m_proxy1);
    m_record.Proxy2 = ipv4ToNetwork(m_proxy2);
    m_record.Proxy3 = ipv4ToNetwork(m_proxy3);
    m_record.ServerAddress = ipv4ToNetwork(m_serverAddress);

    // Sent first: the restart notice is only for a base station that was sent its settings.
    // Writes shut by the PIN name their own reason; nothing went out either way.
    if (const qelvo::ports::Status sent = m_link.writeBaseStation(QByteArray(m_serial), m_record); !sent) {
        qelvo::ui::prompt(this, notSentText(sent.failure == qelvo::ports::Failure::Refused
                                                ? sent.detail
                                                : qelvo::sendFailureReason(m_link)));
        return;
    }
    m_ui->setButton->setEnabled(false);
    // The removal request is posted before the close request, so the page drops the row first.
    m_link.dropBaseStationRow(QByteArray(m_serial));
    qelvo::ui::prompt(this, qelvo::i18n::translated("CBsCfgDlg", RestartText));
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

// Enter is offered to the helper with the set button and readForm() as its check. A key it does
// not take goes to QDialog, which closes the dialog on Escape.
void CBsCfgDlg::keyPressEvent(QKeyEvent* event) {
    if (!qelvo::ui::handleEnterKey(*this, event, m_ui->setButton, [this] { return readForm(); }))
        QDialog::keyPressEvent(event);
}
