// Host patterns of the manifest's network and web-view host lists: a host
// name, an IPv4 or bracketed IPv6 address with an optional port, "*" for
// any host, or "*." before a host for its subdomains.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qel_core::access {

inline constexpr std::string_view kInvalidHostPattern = "invalid host pattern `{}`";

// The trimmed, lower-cased pattern, or the refusal quoting the text as
// given.
std::expected<std::string, std::string> read_host_pattern(std::string_view text);

}  // namespace qel_core::access
