// An http(s) origin given as text (a web view's `allowOrigin`):
// "http://host" or "https://host", an optional port and at most one
// trailing '/'. Anything else is refused with the reason, so that the
// developer learns what to remove rather than having it ignored.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "qel_core/access/web_grants.h"

namespace qel_core::net {

// Scheme "http" or "https", the host as the light URL split gives it (small
// letters, no trailing dots, an IPv6 literal in brackets) and the port (the
// scheme's default when the text names none). Its canonical text is
// `access::origin_text`: the port left out when it is the default.
using HttpOrigin = access::RuntimeOrigin;

inline constexpr std::string_view kNotAnOrigin = "`{}` is not an origin: {}";
inline constexpr std::string_view kOriginNoScheme = "it is not `http://host` or `https://host`";
inline constexpr std::string_view kOriginWrongScheme = "its scheme is not http or https";
inline constexpr std::string_view kOriginHasPath = "it has a path, a query or a fragment";
inline constexpr std::string_view kOriginHasUserInfo = "it has user info";
inline constexpr std::string_view kOriginNotAsciiHost = "its host is not an ASCII host name or address";
inline constexpr std::string_view kOriginUnreadableHost = "its host or port cannot be read";

// The origin, or "`{text}` is not an origin: {reason}" with the first
// reason that applies, in the order of the reasons above.
std::expected<HttpOrigin, std::string> parse_http_origin(std::string_view text);

}  // namespace qel_core::net
