#pragma once

// Only while some windows still hand the facade on: a bundle is then made from it by a checked cast.
#include "device/KvDevice.h"

#include <tuple>
#include <type_traits>

namespace qelvo::ports {

/**
 * The ports one window or sequence uses, taken together: made from the ports one by one, or from
 * one object that is all of them (the console's LibraryPorts, a test's fake), so a caller that has
 * everything passes it whole and the window still sees only what it names.
 *     using Needs = ports::Ports<DeviceLink, JournalPort>;
 *     ApplySequence(Needs ports, ...);   ports.get<DeviceLink>().writeTerminal(cfg);
 */
template <class... Port> class Ports {
public:
    Ports(Port&... port) : m_ports(port...) {}
    template <class All>
    requires(sizeof...(Port) > 1 && (std::is_base_of_v<Port, All> && ...)) Ports(All& all)
        : m_ports(static_cast<Port&>(all)...) {}
    // A caller that still holds that object by the facade: the object is every port all the same
    // (LibraryPorts, the tests' fakes), which the cast checks.
    template <class Facade>
    requires std::is_same_v<Facade, KvDevice> Ports(Facade& facade)
        : m_ports(dynamic_cast<Port&>(facade)...) {}

    template <class P> P& get() const { return std::get<P&>(m_ports); }

private:
    std::tuple<Port&...> m_ports;
};

} // namespace qelvo::ports
