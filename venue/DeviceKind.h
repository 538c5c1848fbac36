#pragma once

#include <QString>

namespace qelvo::venue {

/** What a device of the venue is; the checks, the write engine and the windows over them share it. */
enum class DeviceKind { BaseStation, Desktop, Handset };

/** The kind's name in the operator's language: "基站", "桌面机", "手持机". */
QString kindText(DeviceKind kind);

} // namespace qelvo::venue
