#pragma once

#include <cstdint>

namespace qelvo {

/** The process-wide discovery counter, 16 bits, starting at 0. */
uint16_t discoverySeq();
/** Increments the discovery counter (wrapping at 65536) and returns the new value. */
uint16_t nextDiscoverySeq();

} // namespace qelvo
