// The HTTP types the fetch worker checks a request with before anything is
// sent: absolute URIs, methods, header names and values; and the canonical
// reason phrases of status codes.
//
// A URI is taken apart the way HTTP/1.1 clients address a request: a scheme
// followed by "://", an authority up to the first "/", "?" or "#", then the
// path and query (the fragment is dropped). Each fault has one fixed text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qel_engine::net::http_types {

inline constexpr std::string_view kInvalidUriChar = "invalid uri character";
inline constexpr std::string_view kInvalidScheme = "invalid scheme";
inline constexpr std::string_view kInvalidAuthority = "invalid authority";
inline constexpr std::string_view kInvalidPort = "invalid port";
inline constexpr std::string_view kInvalidFormat = "invalid format";
inline constexpr std::string_view kSchemeMissing = "scheme missing";
inline constexpr std::string_view kAuthorityMissing = "authority missing";
// Never for an absolute URI, whose path is "/" at the least.
inline constexpr std::string_view kPathMissing = "path missing";
inline constexpr std::string_view kUriTooLong = "uri too long";
inline constexpr std::string_view kEmptyUri = "empty string";
inline constexpr std::string_view kSchemeTooLong = "scheme too long";

inline constexpr std::string_view kInvalidMethod = "invalid HTTP method";
inline constexpr std::string_view kInvalidHeaderName = "invalid HTTP header name";
inline constexpr std::string_view kInvalidHeaderValue = "failed to parse header value";

// The longest URI and the longest scheme accepted.
inline constexpr size_t kMaxUriLength = 65534;
inline constexpr size_t kMaxSchemeLength = 64;

// An absolute URI in its parts; `path_and_query` is "/" when the URI has
// no path.
struct Uri {
  std::string scheme;
  std::string authority;
  std::string path_and_query;

  // scheme "://" authority path_and_query
  std::string text() const;
};

// Parses an absolute URI; the error is one of the texts above.
std::expected<Uri, std::string_view> parse_uri(std::string_view text);

// Scheme and authority compared without regard to ASCII case, path and
// query exactly.
bool same_uri(const Uri& a, const Uri& b);

// A token (RFC 9110 section 5.6.2): one or more of ALPHA, DIGIT and
// "!#$%&'*+-.^_`|~".
bool is_token(std::string_view text);

// A field value holds only TAB and the visible ASCII characters 0x20 to
// 0x7E.
bool is_field_value(std::string_view text);

// The canonical reason phrase of a status code (the IANA registry's);
// empty for a code without one.
std::string_view reason_phrase(uint16_t status);

}  // namespace qel_engine::net::http_types
