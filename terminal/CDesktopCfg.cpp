#include "terminal/CDesktopCfg.h"

#include "ui_CDesktopCfg.h"

#include "device/TextRules.h"
#include "device/ports/DeviceLink.h"
#include "ui/AccessibleNames.h"
#include "ui/DialogKeys.h"
#include "ui/FormReader.h"
#include "ui/PromptBox.h"

#include <QKeyEvent>

using namespace qelvo;

CDesktopCfg::CDesktopCfg(ApplySequence::Needs ports, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CDesktopCfg>()), m_link(ports.get<ports::DeviceLink>()) {
    m_ui->setupUi(this);
    setFixedSize(size());
    m_apply = new ApplySequence(ports, *this, m_record, m_ui->setButton);

    ui::nameAfterCaption(m_ui->serialText, m_ui->serialCaption);
    ui::nameAfterCaption(m_ui->idEdit, m_ui->idCaption);
    ui::nameAfterCaption(m_ui->userNameEdit, m_ui->userNameCaption);
    ui::nameAfterCaption(m_ui->channelEdit, m_ui->channelCaption);
    ui::nameAfterCaption(m_ui->passwordEdit, m_ui->passwordCaption);

    // The desktop unit's numeric fields take any text, which "设置" then reads as an integer.
    m_fields = std::make_unique<TerminalFields>(
        TerminalEdits{m_ui->idEdit, m_ui->userNameEdit, m_ui->channelEdit, m_ui->passwordEdit},
        TerminalFieldRules{MinId, MaxId, PasswordMaxLength, ui::TypingLimit::Characters::Any});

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
    const std::optional<TerminalCfg> read = m_link.terminal(QByteArray(m_serial));
    m_record = read.value_or(TerminalCfg{});
    m_readFound = read.has_value();

    m_ui->serialText->setText(text::serialToScreen(m_serial, sizeof m_serial));
    m_fields->load(m_record);
}

bool CDesktopCfg::readForm() {
    ui::FormReader reader(this);
    reader.integer(m_ui->idEdit, m_fields->id)
        .text(m_ui->userNameEdit, m_fields->userName)
        .integer(m_ui->channelEdit, m_fields->channel)
        .integer(m_ui->passwordEdit, m_fields->password);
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
    if (!m_fields->store(m_record))
        return;
    // Two units with one ID cannot both be reached by it: the phone book would keep one of them.
    if (!m_fields->idIsFree(this, m_idHolder, QByteArray(m_serial)))
        return;

    m_apply->start();
}
