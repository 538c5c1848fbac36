#pragma once

#include "device/KvDevice.h"
#include "device/ports/PortsOver.h"

namespace qelvo::ports {

/** Every port over the two device libraries and the process-wide report relay. */
class LibraryPorts final : public KvLibraryDevice, public PortsOver<KvLibraryDevice> {
public:
    LibraryPorts() : PortsOver<KvLibraryDevice>(static_cast<KvLibraryDevice&>(*this)) {}
};

} // namespace qelvo::ports
