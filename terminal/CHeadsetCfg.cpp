#include "terminal/CHeadsetCfg.h"

#include "device/TextRules.h"
#include "device/Translated.h"
#include "device/ports/DeviceLink.h"
#include "terminal/ApplySequence.h"
#include "ui/AccessibleNames.h"
#include "ui/DialogKeys.h"
#include "ui/FieldLimits.h"
#include "ui/FormReader.h"
#include "ui/PromptBox.h"
#include "ui/RangeColour.h"
#include "ui/TypingLimit.h"
#include "venue/ServedTables.h"

#include "device/api/InstallationRanges.h"
#include "ui_CHeadsetCfg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <cstring>

using namespace qelvo;

namespace {

constexpr int MaxRoamValue = ranges::RoamValueMax;

constexpr int PasswordMaxLength = qelvo::ui::limits::CommPasswordChars;
constexpr int ListFieldMaxLength = qelvo::ui::limits::ListFieldChars;

// With six roaming fields and 20 slots a list, the first list takes entries 6 to 25 and the second
// 26 to 45, which is FieldCount - 1.
constexpr int FirstSlotsAt = CHeadsetCfg::RoamFieldCount;      // field-table entry of first slot 1
constexpr int SecondSlotsAt = FirstSlotsAt + ServedTableSlots; // field-table entry of second slot 1
// Stored when the roaming box has no selection, which is also how load() shows a stored mode that
// matches no item.
constexpr uint8_t NoRoamMode = 255;

const char* const TemplateIdProperty = "templateId";

} // namespace

CHeadsetCfg::CHeadsetCfg(ApplySequence::Needs ports, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CHeadsetCfg>()), m_link(ports.get<ports::DeviceLink>()) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());

    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        const QVariant id = edit->property(TemplateIdProperty);
        if (id.isValid())
            m_editsById[id.toInt()] = edit;
    }
    for (int i = 0; i < FieldCount; ++i)
        m_fieldIds[static_cast<size_t>(i)] = FirstFieldId + i;

    const std::pair<QWidget*, QLabel*> captioned[] = {
        {m_ui->serialText, m_ui->serialLabel},      {m_ui->idEdit, m_ui->idLabel},
        {m_ui->userNameEdit, m_ui->userNameLabel},  {m_ui->channelEdit, m_ui->channelLabel},
        {m_ui->passwordEdit, m_ui->passwordLabel},  {m_ui->roamModeBox, m_ui->roamModeLabel},
        {m_ui->firstModeBox, m_ui->firstListLabel}, {m_ui->secondModeBox, m_ui->secondListLabel},
    };
    for (const auto& [field, caption] : captioned)
        ui::nameAfterCaption(field, caption);
    // The numbered fields of a list are named by the list's caption and their place in it.
    for (int i = 0; i < FieldCount; ++i) {
        const QLabel* caption = i < FirstSlotsAt    ? m_ui->roamListLabel
                                : i < SecondSlotsAt ? m_ui->firstListLabel
                                                    : m_ui->secondListLabel;
        const int number = i < FirstSlotsAt    ? i + 1
                           : i < SecondSlotsAt ? i - FirstSlotsAt + 1
                                               : i - SecondSlotsAt + 1;
        fieldById(m_fieldIds[static_cast<size_t>(i)])
            ->setAccessibleName(ui::numberedName(ui::captionName(caption->text()), number));
    }

    using ui::TypingLimit;
    m_fields = std::make_unique<TerminalFields>(
        TerminalEdits{m_ui->idEdit, m_ui->userNameEdit, m_ui->channelEdit, m_ui->passwordEdit},
        TerminalFieldRules{ranges::HandsetIdMin, ranges::HandsetIdMax, PasswordMaxLength,
                           TypingLimit::Characters::Digits});
    for (int id : m_fieldIds)
        TypingLimit::install(fieldById(id), ListFieldMaxLength, TypingLimit::Characters::Digits);

    m_ui->roamModeBox->clear();
    m_ui->roamModeBox->addItem(tr("关闭"));
    m_ui->roamModeBox->addItem(tr("打开"));
    for (QComboBox* box : {m_ui->firstModeBox, m_ui->secondModeBox}) {
        box->clear();
        box->addItem(qelvo::i18n::translated("qelvo::ServedTables", qelvo::ServeListedText));
        box->addItem(qelvo::i18n::translated("qelvo::ServedTables", qelvo::ServeAllText));
        box->setCurrentIndex(0);
    }

    for (int i = 0; i < FieldCount; ++i) {
        QLineEdit* edit = fieldById(m_fieldIds[static_cast<size_t>(i)]);
        if (i < FirstSlotsAt)
            ui::colourOutsideRange(edit, 0, MaxRoamValue);
        else
            ui::colourOutOfRange(edit, &servedSlotTextOutOfRange);
    }

    connect(m_ui->setButton, &QPushButton::clicked, this, &CHeadsetCfg::onSet);
    connect(m_ui->firstModeBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { onModeChanged(List::First, index); });
    connect(m_ui->secondModeBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { onModeChanged(List::Second, index); });

    m_sequence = new ApplySequence(ports, *this, m_record, m_ui->setButton);
}

// Defined here because unique_ptr needs the complete Ui::CHeadsetCfg to delete it, and the header
// only declares that class.
CHeadsetCfg::~CHeadsetCfg() = default;

// Clearing first means a null serial leaves the member empty instead of keeping an earlier one.
void CHeadsetCfg::setSerial(const char* serial) {
    std::memset(m_serial, 0, sizeof m_serial);
    if (serial)
        text::copyDeviceText(m_serial, sizeof m_serial, serial, HW_SERIAL_MAX_CHARS);
}

int CHeadsetCfg::exec() {
    load();
    return QDialog::exec();
}

void CHeadsetCfg::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    // The selections made while filling the form are not the operator's and must not run the mode rule.
    m_filling = true;

    const std::optional<TerminalCfg> read = m_link.terminal(QByteArray(m_serial));
    m_record = read.value_or(TerminalCfg{});
    m_readFound = read.has_value();

    m_ui->serialText->setText(text::serialToScreen(m_serial, sizeof m_serial));
    m_fields->load(m_record);
    m_ui->roamModeBox->setCurrentIndex(m_record.RoamMode < m_ui->roamModeBox->count() ? m_record.RoamMode
                                                                                      : -1);
    for (int k = 0; k < RoamFieldCount; ++k)
        m_roamList[k] = m_record.RoamList[k];

    if (LoadServedTables(m_record.PriorityTables, m_firstSlots)) {
        m_ui->firstModeBox->setCurrentIndex(1);
        markerField(List::First)->setEnabled(false);
    }
    if (LoadServedTables(m_record.SecondaryTables, m_secondSlots)) {
        m_ui->secondModeBox->setCurrentIndex(1);
        markerField(List::Second)->setEnabled(false);
    }

    // The list values are shown whole too (the limits bind typing only).
    using ui::TypingLimit;
    for (int k = 0; k < RoamFieldCount; ++k)
        TypingLimit::showLoaded(fieldById(m_fieldIds[static_cast<size_t>(k)]),
                                QString::number(m_roamList[k]));
    for (int k = 0; k < ServedTableSlots; ++k) {
        TypingLimit::showLoaded(fieldById(m_fieldIds[static_cast<size_t>(FirstSlotsAt + k)]),
                                QString::number(m_firstSlots[k]));
        TypingLimit::showLoaded(fieldById(m_fieldIds[static_cast<size_t>(SecondSlotsAt + k)]),
                                QString::number(m_secondSlots[k]));
    }
    m_ui->idEdit->setFocus(Qt::OtherFocusReason);

    m_filling = false;
}

void CHeadsetCfg::onModeChanged(List list, int index) {
    if (m_filling)
        return;
    int* values = slotsOf(list);
    // Only slot 20 changes: choosing all tables shows 4095 and locks the field, while going back
    // shows 0 and unlocks it. A table number typed there before is not restored.
    const bool serveAll = ApplyServedMode(index, ServedSlots(values, ServedTableSlots));
    QLineEdit* field = markerField(list);
    field->setText(QString::number(values[MarkerSlot]));
    field->setEnabled(!serveAll);
}

void CHeadsetCfg::onSet() {
    // Without a record there is no serial to address the handset by, and the zeros shown are not its
    // settings: writing them would clobber whatever it holds.
    if (!m_readFound || m_record.Serial[0] == '\0') {
        ui::prompt(this, ApplySequence::NoRecordText);
        return;
    }
    if (!readForm())
        return;
    // m_record is filled before the ID question, but nothing is sent until start(), so a refusal
    // in between changes only the working copy.
    if (!storeForm())
        return;
    // Two terminals with one ID cannot both be reached by it.
    if (!m_fields->idIsFree(this, m_idHolder, QByteArray(m_serial)))
        return;
    m_sequence->start();
}

void CHeadsetCfg::keyPressEvent(QKeyEvent* event) {
    if (!ui::handleEnterKey(*this, event, m_ui->setButton, [this] { return readForm(); }))
        QDialog::keyPressEvent(event);
}

bool CHeadsetCfg::readForm() {
    ui::FormReader reader(this);
    reader.text(m_ui->userNameEdit, m_fields->userName)
        .integer(m_ui->idEdit, m_fields->id)
        .integer(m_ui->channelEdit, m_fields->channel)
        .integer(m_ui->passwordEdit, m_fields->password);
    // Locked marker fields are read as well, which brings their 4095 back into slot 20. Entry 6
    // lands in m_firstSlots[0], entry 45 in m_secondSlots[19].
    for (int i = 0; i < FieldCount; ++i) {
        int& member = i < FirstSlotsAt    ? m_roamList[i]
                      : i < SecondSlotsAt ? m_firstSlots[i - FirstSlotsAt]
                                          : m_secondSlots[i - SecondSlotsAt];
        reader.integer(fieldById(m_fieldIds[static_cast<size_t>(i)]), member);
    }
    return reader.ok();
}

bool CHeadsetCfg::storeForm() {
    // Checked in the order of the form; a refusal is silent, the red field being the only sign.
    if (!m_fields->store(m_record))
        return false;
    const int roamMode = m_ui->roamModeBox->currentIndex();
    m_record.RoamMode = roamMode < 0 ? NoRoamMode : static_cast<uint8_t>(roamMode);
    for (int k = 0; k < RoamFieldCount; ++k) {
        // Checked as an int before the cast to eight bits; narrowed first, 256 would become 0 and
        // pass.
        if (m_roamList[k] < 0 || m_roamList[k] > MaxRoamValue)
            return false;
        m_record.RoamList[k] = static_cast<uint8_t>(m_roamList[k]);
    }
    // Zeros are squeezed out while storing: slots 12, 0, 7 with the marker in slot 20 become
    // entries 12, 7, 4095 and then zeros. If the first list is refused, the second is not touched.
    return StoreServedTables(m_firstSlots, m_record.PriorityTables) &&
           StoreServedTables(m_secondSlots, m_record.SecondaryTables);
}

QLineEdit* CHeadsetCfg::fieldById(int id) const {
    return m_editsById.at(id);
}

// Slot 20 of the first list is entry 6 + 19 = 25, that of the second 26 + 19 = 45.
QLineEdit* CHeadsetCfg::markerField(List list) const {
    const int at = (list == List::First ? FirstSlotsAt : SecondSlotsAt) + MarkerSlot;
    return fieldById(m_fieldIds[static_cast<size_t>(at)]);
}

// Both arrays hold ServedTableSlots values, which the fixed-size span built in onModeChanged()
// relies on.
int* CHeadsetCfg::slotsOf(List list) {
    return list == List::First ? m_firstSlots : m_secondSlots;
}
