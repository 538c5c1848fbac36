#pragma once

#include <tuple>
#include <type_traits>

namespace qelvo::ports {

namespace detail {
template <class P, class... Of> inline constexpr bool isOneOf = (std::is_same_v<P, Of> || ...);
} // namespace detail

/**
 * The ports one window or sequence uses, taken together: made from the ports one by one, or from
 * one object that is all of them (the console's LibraryPorts, a test's fake), or from a larger
 * bundle, so a caller that has everything passes it whole and the window still sees only what it
 * names.
 *     using Needs = ports::Ports<DeviceLink, JournalPort>;
 *     ApplySequence(Needs ports, ...);   ports.get<DeviceLink>().writeTerminal(cfg);
 */
template <class... Port> class Ports {
public:
    Ports(Port&... port) : m_ports(port...) {}
    template <class All>
    requires(sizeof...(Port) > 1 && (std::is_base_of_v<Port, All> && ...)) Ports(All& all)
        : m_ports(static_cast<Port&>(all)...) {}
    template <class... Other>
    requires(sizeof...(Port) > 1 && (detail::isOneOf<Port, Other...> && ...))
        Ports(const Ports<Other...>& more)
        : m_ports(more.template get<Port>()...) {}

    template <class P> P& get() const { return std::get<P&>(m_ports); }

private:
    std::tuple<Port&...> m_ports;
};

} // namespace qelvo::ports
