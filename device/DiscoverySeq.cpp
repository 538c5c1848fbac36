/*
 * Holds the discovery counter; the first advance returns 1, not 0.
 */
#include "device/DiscoverySeq.h"

namespace qelvo {

namespace {
uint16_t g_discoverySeq = 0;
}

uint16_t discoverySeq() {
    return g_discoverySeq;
}
uint16_t nextDiscoverySeq() {
    return ++g_discoverySeq;
}

} // namespace qelvo
