/*
 * Splits an absolute URI into scheme, authority and path with query, or returns one of the fixed
 * fault texts, and checks tokens, header values and status codes. parse_uri works in text order:
 * length tests, the scheme, authority_length on what follows "://", valid_port on that authority,
 * then path_and_query on the remainder, so the first stage that objects decides the text returned.
 * Nothing here keeps state between calls, and letters are matched by ASCII ranges, so the locale
 * plays no part.
 */
#include "qel_engine/net/http_types.h"

#include <optional>
#include <utility>

#include "qel_util/utf.h"

namespace qel_engine::net::http_types {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// 'A' is 65 and 'a' is 97, hence 32; bytes outside A to Z, UTF-8 bytes among them, come back
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_scheme_char(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

// The characters an authority may hold as they are (RFC 3986 unreserved,
// sub-delims, ":", "@", "[" and "]"); "%" is handled apart.
bool is_authority_char(char c) {
  if (is_alpha(c) || is_digit(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '[': case ']':
      return true;
    default:
      return false;
  }
}

// The bytes a path may hold unescaped; '"', '{' and '}' are taken as well,
// as servers take them.
bool is_path_byte(unsigned char b) {
  // '%' (0x25) falls in the first range, so escapes pass through undecoded. Left out are the
  // space, '#', '<', '>', '?' and '`'; the caller treats '#' and '?' as delimiters before asking.
  return b == 0x21 || (b >= 0x24 && b <= 0x3B) || b == 0x3D || (b >= 0x40 && b <= 0x5F) ||
         (b >= 0x61 && b <= 0x7A) || b == 0x7C || b == 0x7E || b == '"' || b == '{' || b == '}';
}
// Differs from the path set in taking '?' and '`' and in refusing '"'.
bool is_query_byte(unsigned char b) { return b == 0x21 || (b >= 0x24 && b <= 0x3B) || b == 0x3D || (b >= 0x3F && b <= 0x7E); }

// The length of the authority at the start of `text` (up to the first
// "/", "?" or "#"), or the fault.
std::expected<size_t, std::string_view> authority_length(std::string_view text) {
  constexpr unsigned kMaxColons = 8;  // an IPv6 literal with a port
  unsigned colons = 0;
  bool opened = false;
  bool closed = false;
  bool percent = false;  // a "%" not (yet) known to be in the user info
  size_t end = text.size();
  // Holds the last "@" seen, the same one valid_port finds with rfind, so both agree on where the
  // host starts.
  std::optional<size_t> at_sign;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' || c == '?' || c == '#') {
      end = i;
      break;
    }
    if (c == '%') {
      percent = true;
      continue;
    }
    if (!is_authority_char(c)) return std::unexpected(kInvalidUriChar);
    if (c == ':') {
      // The count restarts at "@" and "]", so the limit applies to each stretch between them.
      if (colons >= kMaxColons) return std::unexpected(kInvalidAuthority);
      ++colons;
    } else if (c == '[') {
      if (percent || opened) return std::unexpected(kInvalidAuthority);
      opened = true;
    } else if (c == ']') {
      if (!opened || closed) return std::unexpected(kInvalidAuthority);
      closed = true;
      colons = 0;  // those were the address's
      percent = false;
    } else if (c == '@') {
      at_sign = i;
      colons = 0;  // those were the user info's
      percent = false;
    }
  }
  // What is left describes the host's tail: "h:1" leaves one colon and passes, "h:1:2" leaves two
  // and fails, and "[::1]:443" leaves one because "]" cleared the address's two. A "%" still
  // pending lies in the host, so "h%41" fails while "us%41er@h" passes.
  if (opened != closed || colons > 1 || percent) return std::unexpected(kInvalidAuthority);
  // An "@" in the last place means no host follows: "user@" has end 5 and at_sign 4. Testing end
  // first keeps end - 1 from wrapping round at zero.
  if (end > 0 && at_sign == end - 1) return std::unexpected(kInvalidAuthority);
  return end;
}

// The port after the host: digits, at most 65535; empty is no port.
bool valid_port(std::string_view authority) {
  // Skipping the user info keeps the colon of "user:pw@h" from being read as the start of a port.
  const size_t host_start = authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1;
  std::string_view host_port = authority.substr(host_start);
  const size_t bracket = host_port.rfind(']');
  const size_t colon = host_port.rfind(':');
  // A last colon before the bracket belongs to the address: in "[::1]" the colon is at 2 and the
  // bracket at 4, so there is no port to check.
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) return true;
  const std::string_view port = host_port.substr(colon + 1);
  // Five digits reach 99999 at most, so the sum below cannot overflow. The limit counts leading
  // zeros too: "00080" passes and "000080" does not.
  if (port.size() > 5) return false;
  uint32_t value = 0;
  for (char c : port) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= 65535;
}

// Expects the text right after the authority, which is empty or starts with "/", "?" or "#".
std::expected<std::string, std::string_view> path_and_query(std::string_view text) {
  bool in_query = false;
  bool non_ascii = false;
  size_t end = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '#') {
      end = i;
      break;
    }
    if (b >= 0x7F) {
      // One byte of a multi-byte character cannot be judged alone, so it raises a flag and the
      // slice is checked as a whole after the loop.
      non_ascii = true;
    } else if (!in_query && b == '?') {
      in_query = true;
    } else if (!(in_query ? is_query_byte(b) : is_path_byte(b))) {
      return std::unexpected(kInvalidUriChar);
    }
  }
  text = text.substr(0, end);
  if (non_ascii && !qel_util::utf::is_valid_utf8(text)) return std::unexpected(kInvalidUriChar);
  // "?q" becomes "/?q" and an empty rest becomes "/", so the result begins with "/" in each case.
  if (text.empty() || text.front() == '?') return "/" + std::string(text);
  return std::string(text);
}

}  // namespace

std::string Uri::text() const { return scheme + "://" + authority + path_and_query; }

std::expected<Uri, std::string_view> parse_uri(std::string_view text) {
  if (text.empty()) return std::unexpected(kEmptyUri);
  if (text.size() > kMaxUriLength) return std::unexpected(kUriTooLong);
  size_t scheme_end = 0;
  while (scheme_end < text.size() && is_scheme_char(text[scheme_end])) ++scheme_end;
  const bool has_scheme = text.substr(scheme_end).starts_with("://");
  if (!has_scheme) {
    // A path alone, or an authority alone, names no scheme.
    if (text.front() == '/') return std::unexpected(kSchemeMissing);
    // The authority scan tells the two remaining cases apart. "example.com" is consumed whole and
    // lacks a scheme; "example.com/path" stops at 11 of 16 characters and has the wrong format. A
    // fault inside the scan is reported as itself.
    auto length = authority_length(text);
    if (!length) return std::unexpected(length.error());
    return std::unexpected(*length == text.size() ? kSchemeMissing : kInvalidFormat);
  }
  if (scheme_end > kMaxSchemeLength) return std::unexpected(kSchemeTooLong);
  // Digits, "+", "-" and "." may stand inside a scheme but not first; "://h" arrives here with
  // scheme_end 0.
  if (scheme_end == 0 || !is_alpha(text.front())) return std::unexpected(kInvalidScheme);
  Uri uri;
  uri.scheme.reserve(scheme_end);
  // Only the scheme is lowered; the authority keeps its spelling, which is why same_uri must still
  // fold case.
  for (char c : text.substr(0, scheme_end)) uri.scheme.push_back(lower(c));
  std::string_view rest = text.substr(scheme_end + 3);
  auto length = authority_length(rest);
  if (!length) return std::unexpected(length.error());
  if (*length == 0) return std::unexpected(kAuthorityMissing);
  uri.authority = std::string(rest.substr(0, *length));
  if (!valid_port(uri.authority)) return std::unexpected(kInvalidPort);
  auto path = path_and_query(rest.substr(*length));
  if (!path) return std::unexpected(path.error());
  uri.path_and_query = std::move(*path);
  return uri;
}

bool same_uri(const Uri& a, const Uri& b) {
  return iequals(a.scheme, b.scheme) && iequals(a.authority, b.authority) && a.path_and_query == b.path_and_query;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (is_alpha(c) || is_digit(c)) continue;
    switch (c) {
      case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
      case '^': case '_': case '`': case '|': case '~':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Empty text passes here, unlike in is_token. CR, LF and NUL lie below 0x20 and fail, so an
// accepted value cannot end its header line early.
bool is_field_value(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

// https://www.iana.org/assignments/http-status-codes
std::string_view reason_phrase(uint16_t status) {
  static constexpr std::pair<uint16_t, std::string_view> kPhrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Content Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Content"}, {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  // The phrases are string literals, so the returned view stays valid after the call; a code
  // without an entry, such as 299, gives an empty view.
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return {};
}

}  // namespace qel_engine::net::http_types
