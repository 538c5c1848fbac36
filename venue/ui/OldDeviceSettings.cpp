#include "venue/ui/OldDeviceSettings.h"

#include "device/TextRules.h"
#include "venue/Drift.h"
#include "venue/ui/CBulkSettingsDlg.h"

#include <QCoreApplication>

namespace qelvo::venue {

namespace {

// One device's preview and run of changes; none when nothing is to change. heading opens the batch
// entry, which keeps the source language whatever the operator reads.
std::unique_ptr<CBulkSettingsDlg> oneDeviceRun(EnginePorts ports, const SelectedDevice& device,
                                               std::vector<BulkChange> changes, const QString& name,
                                               const char* title, const QString& heading, QWidget* parent,
                                               EngineOptions options) {
    if (changes.empty())
        return nullptr;
    auto run =
        std::make_unique<CBulkSettingsDlg>(ports, std::vector<SelectedDevice>{device}, parent, options);
    run->setObjectName(name);
    run->setWindowTitle(QCoreApplication::translate("qelvo::bulk", title));
    run->setRunHeading(heading);
    run->previewChanges(std::move(changes));
    return run;
}

} // namespace

std::unique_ptr<CBulkSettingsDlg> makeOldSettingsRun(EnginePorts ports, const SelectedDevice& old,
                                                     const SelectedDevice& replacement, QWidget* parent,
                                                     EngineOptions options) {
    return oneDeviceRun(ports, replacement, oldDeviceChanges(old, replacement),
                        QStringLiteral("oldSettingsRun"), QT_TRANSLATE_NOOP("qelvo::bulk", "套用旧设备设置"),
                        QStringLiteral("套用旧设备设置：%1 -> %2")
                            .arg(text::serialToScreen(old.serial), text::serialToScreen(replacement.serial)),
                        parent, options);
}

std::unique_ptr<CBulkSettingsDlg> makeRestoreRun(EnginePorts ports, const SelectedDevice& confirmed,
                                                 const SelectedDevice& current, QWidget* parent,
                                                 EngineOptions options) {
    return oneDeviceRun(ports, current, restoreChanges(confirmed, current),
                        QStringLiteral("restoreSettingsRun"), QT_TRANSLATE_NOOP("qelvo::bulk", "恢复原设置"),
                        QStringLiteral("恢复原设置：%1").arg(text::serialToScreen(current.serial)), parent,
                        options);
}

} // namespace qelvo::venue
