// A web origin given as text (a web view's `allowOrigin`): a URL with a
// scheme and a host, an optional port, and anything after them ignored.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qel_core::net {

inline constexpr std::string_view kNotAnOrigin = "`{}` is not an origin: give a scheme, a host and an optional port";

// The origin's serialization ("https://a.example", the default port left
// out, the host in its ASCII form), or the refusal quoting the text. A text
// that is no URL, and a URL whose origin is opaque (file:, data:, about:),
// is refused.
std::expected<std::string, std::string> parse_origin(std::string_view text);

}  // namespace qel_core::net
