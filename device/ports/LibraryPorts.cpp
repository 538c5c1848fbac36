#include "device/ports/LibraryPorts.h"

// The ports' whole code is the template in PortsOver.h; this file makes it once for the libraries.
template class qelvo::ports::PortsOver<qelvo::ports::LibraryBinding>;
