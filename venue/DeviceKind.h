#pragma once

namespace qelvo::venue {

/** What a device of the venue is; the checks, the write engine and the windows over them share it. */
enum class DeviceKind { BaseStation, Desktop, Handset };

} // namespace qelvo::venue
