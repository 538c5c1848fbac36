/*
 * Sums receive counters field by field and derives the count of dropped datagrams from them. The
 * size check expects 12 single counters plus the two arrays, so a new field fails the build until
 * that number is raised.
 */
#include "device/service/ingest/ServiceStats.h"

namespace qelvo::svc {

// A counter added to ServiceStats must be added here too.
static_assert(sizeof(ServiceStats) ==
              (12 + wire::kDecodeErrorCount + wire::kAuthErrorCount) * sizeof(std::uint64_t));

ServiceStats& ServiceStats::operator+=(const ServiceStats& o) {
    received += o.received;
    delivered += o.delivered;
    foreign += o.foreign;
    foreignPort += o.foreignPort;
    ignored += o.ignored;
    bsTableFull += o.bsTableFull;
    bsHeldAfterWrite += o.bsHeldAfterWrite;
    terminalTableFull += o.terminalTableFull;
    terminalStale += o.terminalStale;
    bsEvicted += o.bsEvicted;
    terminalsEvicted += o.terminalsEvicted;
    filterRebuilds += o.filterRebuilds;
    for (std::size_t i = 0; i < malformed.size(); ++i)
        malformed[i] += o.malformed[i];
    for (std::size_t i = 0; i < refused.size(); ++i)
        refused[i] += o.refused[i];
    return *this;
}

std::uint64_t ServiceStats::droppedTotal() const {
    // Leaves out ignored, which counts well-formed requests, and the evicted counters, which count
    // table entries that gave way rather than datagrams.
    std::uint64_t total =
        foreign + foreignPort + bsTableFull + bsHeldAfterWrite + terminalTableFull + terminalStale;
    for (std::uint64_t n : malformed)
        total += n;
    for (std::uint64_t n : refused)
        total += n;
    return total;
}

} // namespace qelvo::svc
