#pragma once

#include "device/KvDevice.h"
#include "device/ports/PortsOver.h"

namespace qelvo::ports {

/** Every port over the two device libraries and the process-wide report relay. */
class LibraryPorts final : public PortsOver<KvLibraryDevice> {
public:
    LibraryPorts() : PortsOver<KvLibraryDevice>(m_api) {}

private:
    // Stateless: the base may hold a reference to it before it is constructed.
    KvLibraryDevice m_api;
};

} // namespace qelvo::ports
