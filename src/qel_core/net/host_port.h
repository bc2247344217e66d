// The address text of a socket: its host (ASCII capitals in small letters)
// and port, with an IPv6 address in brackets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel_core::net {

// "localhost:80" for ("LocalHost", 80); "[::1]:8080" for ("::1", 8080) and
// for ("[::1]", 8080); ":80" for an empty host.
std::string host_port_text(std::string_view host, std::uint16_t port);

}  // namespace qel_core::net
