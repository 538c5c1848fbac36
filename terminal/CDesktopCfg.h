#pragma once

#include "device/api/InstallationRanges.h"

#include "device/api/records.h"
#include "terminal/ApplySequence.h"
#include "terminal/TerminalFields.h"
#include "ui/FieldLimits.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class CDesktopCfg;
}

/**
 * "桌面机设置": rewrites one desktop unit's ID, user name, channel and password. "设置" validates the
 * fields, puts them into the record and runs the apply sequence, which sends the whole record, so the
 * fields a desktop unit does not use travel back as they were read.
 *
 * Opening: construct, setSerial(), then exec(). Showing the dialog reads the unit's record first
 * (load()); a test may call load() itself. load() runs once.
 *
 * Controls by object name: serialText, idEdit, userNameEdit, channelEdit, passwordEdit, setButton.
 */
class CDesktopCfg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int MinId = qelvo::ranges::DesktopIdMin;
    static constexpr int MaxId = qelvo::ranges::DesktopIdMax;
    // What can be typed into the password field; a longer value read from the unit is shown whole.
    static constexpr int PasswordMaxLength = qelvo::ui::limits::DesktopCommPasswordChars;

    explicit CDesktopCfg(qelvo::ApplySequence::Needs ports, QWidget* parent = nullptr);
    ~CDesktopCfg() override;

    /** The unit to edit, as its list row shows it (bounded 28-byte copy); set before showing. */
    void setSerial(const char* serial);

    /**
     * Where "设置" learns which other listed terminal holds the ID typed (the terminal page's list);
     * without one, any ID in range is taken.
     */
    void setIdHolderLookup(qelvo::IdHolderLookup lookup) { m_idHolder = std::move(lookup); }

    /** Reads the unit's record and shows it; later calls do nothing. */
    void load();

    /** The working record that "设置" fills and the apply sequence sends. */
    const TerminalCfg& record() const { return m_record; }
    qelvo::ApplySequence& applySequence() { return *m_apply; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool readForm();
    void set();

    std::unique_ptr<Ui::CDesktopCfg> m_ui;
    qelvo::ports::DeviceLink& m_link;
    HwSerial m_serial = {};
    TerminalCfg m_record = {};
    qelvo::ApplySequence* m_apply;
    bool m_loaded = false;
    bool m_readFound = false;
    std::unique_ptr<qelvo::TerminalFields> m_fields;
    qelvo::IdHolderLookup m_idHolder;
};
