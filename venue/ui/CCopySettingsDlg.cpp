/*
 * Copies groups of settings from one handset to others by preparing a CBulkSettingsDlg. All
 * candidate handsets stay in m_handsets, whose order matches the source box; setSource() derives
 * the source and the targets from it whenever the choice changes. makeRun() turns the ticked
 * groups into changes and opens the bulk window at its preview, and preview() runs that window
 * modally.
 */
#include "venue/ui/CCopySettingsDlg.h"

#include "ui/AccessibleNames.h"
#include "ui/PromptBox.h"
#include "venue/ui/CBulkSettingsDlg.h"

#include "ui_CCopySettingsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>

using namespace qelvo::venue;

// The given source goes in first, so index 0 of both m_handsets and the box is the starting
// choice. The two lists must keep the same order, because setSource() uses the box's index to look
// up the handset.
CCopySettingsDlg::CCopySettingsDlg(EnginePorts ports, SelectedDevice source,
                                   std::vector<SelectedDevice> targets, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CCopySettingsDlg>()), m_ports(ports) {
    m_ui->setupUi(this);
    // Every handset of the selection may be the source; the operator picks it here, in plain sight.
    m_handsets.push_back(std::move(source));
    for (SelectedDevice& d : targets)
        m_handsets.push_back(std::move(d));
    for (const SelectedDevice& d : m_handsets)
        m_ui->sourceBox->addItem(deviceText(d));
    qelvo::ui::nameAfterCaption(m_ui->sourceBox, m_ui->sourceCaption);
    connect(m_ui->sourceBox, &QComboBox::currentIndexChanged, this, &CCopySettingsDlg::setSource);
    // The box already selected item 0 while it was being filled, before the signal was connected,
    // so the first source has to be set by hand.
    setSource(0);
    connect(m_ui->previewButton, &QPushButton::clicked, this, &CCopySettingsDlg::preview);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Targets are worked out afresh from the full list, so a former source becomes a target again:
// with handsets A, B and C, index 1 makes B the source and A and C the targets. An index out of
// range, such as the -1 of an empty box, changes nothing.
void CCopySettingsDlg::setSource(int index) {
    if (index < 0 || index >= static_cast<int>(m_handsets.size()))
        return;
    // The nested call finds the box already at index and stops there; the outer call then repeats
    // the same assignments with the same result.
    if (m_ui->sourceBox->currentIndex() != index)
        m_ui->sourceBox->setCurrentIndex(index); // comes back here through the box's signal
    m_source = m_handsets[static_cast<std::size_t>(index)];
    m_targets = copyTargets(m_source, m_handsets);
    m_ui->copyLabel->setText(QCoreApplication::translate("qelvo::bulk", "从 %1 复制到 %2 台手持机：")
                                 .arg(deviceText(m_source))
                                 .arg(m_targets.size()));
}

CCopySettingsDlg::~CCopySettingsDlg() = default;

// Packs the ticks into one bit mask, where 0 means that no group is chosen; makeRun() tests for
// that.
unsigned CCopySettingsDlg::groups() const {
    return (m_ui->copyRoaming->isChecked() ? CopyRoaming : 0u) |
           (m_ui->copyPriorityTables->isChecked() ? CopyPriorityTables : 0u) |
           (m_ui->copySecondaryTables->isChecked() ? CopySecondaryTables : 0u);
}

std::unique_ptr<CBulkSettingsDlg> CCopySettingsDlg::makeRun(EngineOptions options) {
    if (groups() == 0) {
        qelvo::ui::prompt(this, QCoreApplication::translate("qelvo::bulk", "请至少选择一组要复制的设置。"));
        return nullptr;
    }
    // The returned pointer owns the window although this dialog is its Qt parent, so it must be
    // destroyed before this dialog is, or the window would be deleted twice.
    auto run = std::make_unique<CBulkSettingsDlg>(m_ports, m_targets, this, options);
    run->setWindowTitle(QCoreApplication::translate("qelvo::bulk", "复制设置到..."));
    run->previewChanges(copyChanges(m_source, groups()));
    return run;
}

void CCopySettingsDlg::preview() {
    std::unique_ptr<CBulkSettingsDlg> run = makeRun();
    if (!run)
        return;
    // "返回" closes the preview and leaves the choice open for another try.
    if (run->exec() == QDialog::Accepted)
        accept();
}

namespace qelvo::venue {

// Devices are told apart by serial number, so a source listed in the selection is dropped even
// when it is a separate copy. Devices that are not handsets are left out.
std::vector<SelectedDevice> copyTargets(const SelectedDevice& source,
                                        const std::vector<SelectedDevice>& selection) {
    std::vector<SelectedDevice> targets;
    for (const SelectedDevice& d : selection)
        if (d.kind == DeviceKind::Handset && d.serial != source.serial)
            targets.push_back(d);
    return targets;
}

void openCopySettings(EnginePorts ports, const SelectedDevice& source,
                      const std::vector<SelectedDevice>& selection, QWidget* parent) {
    // Both checks come before the window is built, so it does not open without a handset to copy
    // from and at least one to copy to.
    if (source.kind != DeviceKind::Handset) {
        qelvo::ui::prompt(parent, QCoreApplication::translate("qelvo::bulk", "只能从手持机复制设置。"));
        return;
    }
    std::vector<SelectedDevice> targets = copyTargets(source, selection);
    if (targets.empty()) {
        qelvo::ui::prompt(
            parent, QCoreApplication::translate("qelvo::bulk", "请另外选择至少一台手持机作为复制的目标。"));
        return;
    }
    CCopySettingsDlg dialog(ports, source, std::move(targets), parent);
    dialog.exec();
}

} // namespace qelvo::venue
