#pragma once

#include "device/ports/LibraryBinding.h"
#include "device/ports/PortsOver.h"

namespace qelvo::ports {

/** Every port over the two device libraries and the process-wide report relay. */
class LibraryPorts final : private LibraryBinding, public PortsOver<LibraryBinding> {
public:
    LibraryPorts() : PortsOver<LibraryBinding>(static_cast<LibraryBinding&>(*this)) {}
};

} // namespace qelvo::ports
