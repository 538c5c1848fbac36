#pragma once

#include "device/api/records.h"
#include "terminal/ApplySequence.h"
#include "terminal/TerminalFields.h"

#include <QDialog>
#include <QString>

#include <array>
#include <map>
#include <memory>

class QKeyEvent;

class QComboBox;
class QLineEdit;

namespace Ui {
class CHeadsetCfg;
}

/**
 * "手持机设置": reads one handset's record by serial, shows its ID, user name, channel, password,
 * roaming settings and both served-table lists, and on "设置" validates the form, copies it into the
 * record and runs the apply sequence. Fields the form does not show travel back as read.
 *
 * Opening: construct, setSerial(), then exec(). exec() reads the record first (load()); a caller
 * that shows the dialog another way, e.g. a test, calls load() itself. load() runs once.
 *
 * Controls by object name: idEdit, userNameEdit, channelEdit, passwordEdit, roamModeBox,
 * roamEdit1..6, firstModeBox, firstSlotEdit1..20, secondModeBox, secondSlotEdit1..20, serialText,
 * setButton.
 */
class CHeadsetCfg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int FieldCount = 46; // roaming list, then the two slot lists
    static constexpr int FirstFieldId = 1025;
    static constexpr int RoamFieldCount = TERMINAL_ROAM_LIST_SIZE;

    explicit CHeadsetCfg(qelvo::ApplySequence::Needs ports, QWidget* parent = nullptr);
    ~CHeadsetCfg() override;

    /** The serial of the handset to open: a bounded copy of at most 27 characters. */
    void setSerial(const char* serial);

    /**
     * Where "设置" learns which other listed terminal holds the ID typed (the terminal page's list);
     * without one, any ID in range is taken.
     */
    void setIdHolderLookup(qelvo::IdHolderLookup lookup) { m_idHolder = std::move(lookup); }

    /** Reads the handset's record and shows it; later calls do nothing. */
    void load();
    int exec() override;

    /** The working record that "设置" fills and the apply sequence sends. */
    const TerminalCfg& record() const { return m_record; }
    qelvo::ApplySequence& applySequence() { return *m_sequence; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class List { First, Second };

    void onSet();
    void onModeChanged(List list, int index);
    bool readForm();
    bool storeForm();

    QLineEdit* fieldById(int id) const;
    QLineEdit* markerField(List list) const;
    int* slotsOf(List list);

    std::unique_ptr<Ui::CHeadsetCfg> m_ui;
    qelvo::ports::DeviceLink& m_link;

    std::unique_ptr<qelvo::TerminalFields> m_fields;
    qelvo::IdHolderLookup m_idHolder;
    HwSerial m_serial{};
    int m_roamList[RoamFieldCount]{};
    int m_firstSlots[TERMINAL_TABLE_LIST_SIZE]{};
    int m_secondSlots[TERMINAL_TABLE_LIST_SIZE]{};
    TerminalCfg m_record{};
    bool m_readFound = false;
    bool m_loaded = false;
    bool m_filling = false;

    /** Template IDs of the 46 list fields in binding order; every loop over those fields goes through it. */
    std::array<int, FieldCount> m_fieldIds{};
    std::map<int, QLineEdit*> m_editsById;

    qelvo::ApplySequence* m_sequence;
};
