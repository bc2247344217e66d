// Host patterns of the manifest's network and web-view host lists: a host
// name, an IPv4 or bracketed IPv6 address with an optional port, "*" for
// any host, or "*." before a host for its subdomains.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qel_core::access {

// The pattern that names every host.
inline constexpr std::string_view kAnyHost = "*";
inline constexpr std::string_view kInvalidHostPattern = "invalid host pattern `{}`";

// The trimmed, lower-cased pattern, or the refusal quoting the text as
// given.
std::expected<std::string, std::string> read_host_pattern(std::string_view text);

// A pattern (as read above) against a URL parser's host: "*" any host,
// "*." and a name a strict subdomain of that name (at least one character
// before its dot), any other pattern the host byte for byte, or, when the
// pattern names a port, the host with that port (`host_and_port`).
bool host_pattern_match(std::string_view pattern, std::string_view host, std::string_view host_and_port);

}  // namespace qel_core::access
