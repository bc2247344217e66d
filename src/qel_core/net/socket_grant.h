// Which raw TCP targets the script may open: the exact `host:port` entries
// of `capabilities.network.sockets` in every set of the runtime's grants,
// then the runtime's optional network gate. A target is named in refusals,
// and for the gate, by its label: the host with ASCII capitals lowered and
// the port, an IPv6 address in brackets.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_core/element/value_host.h"
#include "qel_core/system/service_error.h"

namespace qel_core::net {

inline constexpr std::string_view kSocketNotGranted =
    "a socket to `{}` is not granted; add \"{}\" to capabilities.network.sockets";

// "localhost:80" for ("LocalHost", 80); "[::1]:8080" for ("::1", 8080) and
// for ("[::1]", 8080); ":80" for an empty host. Trailing dots are kept.
std::string socket_target_label(std::string_view host, std::uint16_t port);

// The host in the form the manifest reader stores grant entries in: ASCII
// capitals lowered, the brackets of "[...]" dropped, trailing dots removed.
// None for an empty host or one holding '/', '?', '#', '@' or NUL, which no
// entry can name.
std::optional<std::string> socket_grant_host(std::string_view host);

// Whether every set of the scope lists the target (a set that grants
// everything lists every target). Port 0 is never listed.
bool socket_target_granted(const access::GrantScope& scope, std::string_view host, std::uint16_t port);

// The target's label once the grants allow it and the gate, if the context
// has one, lets it through. A refusal by the grants is the one access error
// naming the label, whichever rule refused it; the gate's error is returned
// as it gave it.
std::expected<std::string, system::ServiceError> check_socket_target(const element::ServiceContext& context,
                                                                     std::string_view host, std::uint16_t port);

}  // namespace qel_core::net
