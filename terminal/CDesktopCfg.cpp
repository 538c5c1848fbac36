#include "CDesktopCfg.h"

#include "ui_CDesktopCfg.h"

#include "AccessibleNames.h"
#include "ApplySequence.h"
#include "DialogKeys.h"
#include "FormReader.h"
#include "KvDevice.h"
#include "PromptBox.h"
#include "RangeColour.h"
#include "TextRules.h"
#include "TypingLimit.h"

#include <QKeyEvent>

#include <cstring>

using namespace qelvo;

CDesktopCfg::CDesktopCfg(KvDevice& device, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CDesktopCfg>()), m_device(device) {
    m_ui->setupUi(this);
    setFixedSize(size());
    m_apply = new ApplySequence(m_device, *this, m_record, m_ui->setButton);

    ui::nameAfterCaption(m_ui->serialText, m_ui->serialCaption);
    ui::nameAfterCaption(m_ui->idEdit, m_ui->idCaption);
    ui::nameAfterCaption(m_ui->userNameEdit, m_ui->userNameCaption);
    ui::nameAfterCaption(m_ui->channelEdit, m_ui->channelCaption);
    ui::nameAfterCaption(m_ui->passwordEdit, m_ui->passwordCaption);

    ui::TypingLimit::install(m_ui->idEdit, IdMaxLength);
    ui::TypingLimit::install(m_ui->userNameEdit, UserNameMaxLength);
    ui::TypingLimit::install(m_ui->channelEdit, ChannelMaxLength);
    ui::TypingLimit::install(m_ui->passwordEdit, PasswordMaxLength);
    ui::colourOutsideRange(m_ui->idEdit, MinId, MaxId);
    ui::colourOutsideRange(m_ui->channelEdit, MinChannel, MaxChannel);
    ui::colourOutsideRange(m_ui->passwordEdit, MinPassword, MaxPassword);

    connect(m_ui->setButton, &QPushButton::clicked, this, &CDesktopCfg::set);
}

CDesktopCfg::~CDesktopCfg() = default;

void CDesktopCfg::setSerial(const char* serial) {
    text::copyDeviceText(m_serial, sizeof m_serial, serial, sizeof m_serial);
}

void CDesktopCfg::showEvent(QShowEvent* event) {
    load();
    QDialog::showEvent(event);
}

void CDesktopCfg::load() {
    if (m_loaded)
        return;
    m_loaded = true;

    // A unit that no longer answers leaves the record zero-filled, and the fields show zeros.
    m_record = TerminalCfg{};
    m_readFound = m_device.findOnlineTerminalCfg(m_serial, &m_record) != 0;

    m_id = static_cast<int>(m_record.Id);
    m_userName = text::fromDevice(m_record.UserName, sizeof m_record.UserName);
    m_password = static_cast<int>(m_record.CommPassword);
    m_channel = m_record.Channel;

    m_loadedUserName = m_userName;
    std::memcpy(m_loadedUserNameBytes, m_record.UserName, sizeof m_loadedUserNameBytes);

    // The record's values are shown whole (the limits bind typing only) and as the unsigned numbers
    // the unit holds; a value out of range is painted red and refused by "设置".
    m_ui->serialText->setText(text::serialToScreen(m_serial, sizeof m_serial));
    ui::TypingLimit::showLoaded(m_ui->idEdit, QString::number(m_record.Id));
    ui::TypingLimit::showLoaded(m_ui->userNameEdit, m_userName);
    ui::TypingLimit::showLoaded(m_ui->channelEdit, QString::number(m_record.Channel));
    ui::TypingLimit::showLoaded(m_ui->passwordEdit, QString::number(m_record.CommPassword));
}

bool CDesktopCfg::readForm() {
    ui::FormReader reader(this);
    reader.integer(m_ui->idEdit, m_id)
        .text(m_ui->userNameEdit, m_userName)
        .integer(m_ui->channelEdit, m_channel)
        .integer(m_ui->passwordEdit, m_password);
    return reader.ok();
}

void CDesktopCfg::keyPressEvent(QKeyEvent* event) {
    if (!ui::handleEnterKey(*this, event, m_ui->setButton, [this] { return readForm(); }))
        QDialog::keyPressEvent(event);
}

void CDesktopCfg::set() {
    // Said first: the zeros shown for a unit that was not found are red and would be refused
    // silently, leaving the operator without a clue.
    if (!m_readFound || m_record.Serial[0] == '\0') {
        ui::prompt(this, ApplySequence::NoRecordText);
        return;
    }
    if (!readForm())
        return;

    // Out-of-range values are refused without a word: the red text already marks the field.
    if (m_id < MinId || m_id > MaxId)
        return;
    m_record.Id = static_cast<uint32_t>(m_id);
    // A name left as it was keeps the bytes the unit sent, even those the character set cannot show.
    if (m_userName == m_loadedUserName)
        std::memcpy(m_record.UserName, m_loadedUserNameBytes, sizeof m_record.UserName);
    else
        text::copyToDevice(m_record.UserName, sizeof m_record.UserName, m_userName);
    if (m_channel < MinChannel || m_channel > MaxChannel)
        return;
    m_record.Channel = static_cast<uint8_t>(m_channel);
    if (m_password < MinPassword || m_password > MaxPassword)
        return;
    m_record.CommPassword = static_cast<uint32_t>(m_password);

    m_apply->start();
}
