#pragma once

#include "venue/BulkFields.h"
#include "venue/WriteEngine.h"

#include <QDialog>

#include <memory>
#include <vector>

class CBulkSettingsDlg;

namespace Ui {
class CCopySettingsDlg;
}

/**
 * "复制设置到...": which groups of one handset's settings (roaming, the two served-table lists) go
 * to the other selected handsets; "预览..." then shows them in "批量设置"'s preview and run.
 */
class CCopySettingsDlg final : public QDialog {
    Q_OBJECT
public:
    /**
     * targets are handsets other than source (see qelvo::venue::copyTargets); the window starts
     * from source, and any of them may be picked as the source instead.
     */
    CCopySettingsDlg(qelvo::venue::EnginePorts ports, qelvo::venue::SelectedDevice source,
                     std::vector<qelvo::venue::SelectedDevice> targets, QWidget* parent = nullptr);
    ~CCopySettingsDlg() override;

    /** Makes the index-th handset (source first, then the targets as given) the source. */
    void setSource(int index);
    const qelvo::venue::SelectedDevice& source() const { return m_source; }
    const std::vector<qelvo::venue::SelectedDevice>& targets() const { return m_targets; }

    /** The chosen CopyGroup bits. */
    unsigned groups() const;
    /**
     * The preview and run of the chosen groups, or null (after telling the operator) when no group
     * is chosen. "预览..." runs it modally.
     */
    std::unique_ptr<CBulkSettingsDlg> makeRun(qelvo::venue::EngineOptions options = {});

private:
    void preview();

    std::unique_ptr<Ui::CCopySettingsDlg> m_ui;
    qelvo::venue::EnginePorts m_ports;
    std::vector<qelvo::venue::SelectedDevice> m_handsets; // every one the source may be
    qelvo::venue::SelectedDevice m_source;
    std::vector<qelvo::venue::SelectedDevice> m_targets;
};

namespace qelvo::venue {
/** The handsets of selection other than source, in selection order. */
std::vector<SelectedDevice> copyTargets(const SelectedDevice& source,
                                        const std::vector<SelectedDevice>& selection);
/**
 * Opens "复制设置到..." from source to the other handsets of selection; the overview's context menu
 * calls this. Tells the operator instead when source is not a handset or there is no other one.
 */
void openCopySettings(EnginePorts ports, const SelectedDevice& source,
                      const std::vector<SelectedDevice>& selection, QWidget* parent);
} // namespace qelvo::venue
