#pragma once

#include "venue/BulkFields.h"

#include <memory>

class CBulkSettingsDlg;
class QWidget;

namespace qelvo::venue {

/**
 * "套用旧设备设置": the preview and run that write the settings old last reported to replacement,
 * the unit it was swapped for (see oldDeviceChanges); exec() it, and its engine holds the verdict.
 * Null when replacement already holds them.
 */
std::unique_ptr<CBulkSettingsDlg> makeOldSettingsRun(EnginePorts ports, const SelectedDevice& old,
                                                     const SelectedDevice& replacement, QWidget* parent,
                                                     EngineOptions options = {});

/**
 * "恢复原设置": the preview and run that put back on a device changed at the device the settings
 * the console last confirmed (restoreChanges); null when nothing of them can be written this way.
 */
std::unique_ptr<CBulkSettingsDlg> makeRestoreRun(EnginePorts ports, const SelectedDevice& confirmed,
                                                 const SelectedDevice& current, QWidget* parent,
                                                 EngineOptions options = {});

} // namespace qelvo::venue
