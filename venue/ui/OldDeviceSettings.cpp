#include "venue/ui/OldDeviceSettings.h"

#include "device/TextRules.h"
#include "venue/Drift.h"
#include "venue/ui/CBulkSettingsDlg.h"

#include <QCoreApplication>

namespace qelvo::venue {

std::unique_ptr<CBulkSettingsDlg> makeOldSettingsRun(EnginePorts ports, const SelectedDevice& old,
                                                     const SelectedDevice& replacement, QWidget* parent,
                                                     EngineOptions options) {
    std::vector<BulkChange> changes = oldDeviceChanges(old, replacement);
    if (changes.empty())
        return nullptr;
    auto run =
        std::make_unique<CBulkSettingsDlg>(ports, std::vector<SelectedDevice>{replacement}, parent, options);
    run->setObjectName(QStringLiteral("oldSettingsRun"));
    run->setWindowTitle(QCoreApplication::translate("qelvo::bulk", "套用旧设备设置"));
    // The journal keeps the source language whatever the operator reads.
    run->setRunHeading(QStringLiteral("套用旧设备设置：%1 -> %2")
                           .arg(text::serialToScreen(old.serial), text::serialToScreen(replacement.serial)));
    run->previewChanges(std::move(changes));
    return run;
}

std::unique_ptr<CBulkSettingsDlg> makeRestoreRun(EnginePorts ports, const SelectedDevice& confirmed,
                                                 const SelectedDevice& current, QWidget* parent,
                                                 EngineOptions options) {
    std::vector<BulkChange> changes = restoreChanges(confirmed, current);
    if (changes.empty())
        return nullptr;
    auto run =
        std::make_unique<CBulkSettingsDlg>(ports, std::vector<SelectedDevice>{current}, parent, options);
    run->setObjectName(QStringLiteral("restoreSettingsRun"));
    run->setWindowTitle(QCoreApplication::translate("qelvo::bulk", "恢复原设置"));
    run->setRunHeading(QStringLiteral("恢复原设置：%1").arg(text::serialToScreen(current.serial)));
    run->previewChanges(std::move(changes));
    return run;
}

} // namespace qelvo::venue
