/*
 * Cuts an absolute URL text into scheme, host, port and rest by searching for delimiters, without
 * running the full parser. Checks go from cheap to specific, and each may end the split early:
 * NotSplit when the scheme or authority is unusable, SchemeOnly when the scheme is readable but
 * the authority needs the full parser. Only the scheme and host are copied and lower-cased.
 */
#include "qel_core/url/source_split.h"

#include <algorithm>

#include "qel_core/url/code_points.h"

namespace qel_core::url {

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// A decimal u16, a leading '+' allowed; none for an empty text, another
// character or a value above 65535.
std::optional<std::uint16_t> read_port(std::string_view text) {
  // Removes a single plus sign; a second one fails the digit check below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checking after each digit keeps the value at 65535 or less before the next multiplication,
    // so it cannot overflow however long the text is.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

SourceSplit split_source_scheme(std::string_view text) {
  const size_t marker = text.find("://");
  if (marker == std::string_view::npos || marker == 0) return NotSplit{};
  const std::string_view scheme_text = text.substr(0, marker);
  if (!std::ranges::all_of(scheme_text, is_scheme_char)) return NotSplit{};
  std::string scheme(scheme_text);
  for (char& c : scheme) c = ascii_lower(c);

  // A backslash before the query, or a control byte anywhere, reads
  // differently under the full parser: leave the authority to it.
  const std::string_view before_query = text.substr(0, std::min(text.find_first_of("?#"), text.size()));
  if (before_query.find('\\') != std::string_view::npos ||
      std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return SchemeOnly{std::move(scheme)};
  }

  const std::string_view after = text.substr(marker + 3);
  const size_t end = std::min(after.find_first_of("/?#"), after.size());
  std::string_view authority = after.substr(0, end);
  const std::string_view rest = end < after.size() ? after.substr(end) : std::string_view("/");
  // The last @ ends the user information, so "a@b@host" gives "host". This must come before the
  // bracket and colon tests, as a password may hold a colon.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::optional<std::string_view> port_text;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return NotSplit{};
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port_text = authority.substr(close + 2);
  } else {
    // Cuts at the first colon; any further colon lands in the port text, where read_port refuses
    // it.
    const size_t colon = authority.find(':');
    host = authority.substr(0, std::min(colon, authority.size()));
    if (host.empty()) return NotSplit{};
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    if (host.find_first_of("[]") != std::string_view::npos) return SchemeOnly{std::move(scheme)};
  }
  if (host.find_first_of(" %<>^|") != std::string_view::npos) return SchemeOnly{std::move(scheme)};

  std::optional<std::uint16_t> port;
  if (port_text) {
    port = read_port(*port_text);
    // A colon with no digits after it also ends here, because read_port returns nothing for an
    // empty text.
    if (!port) return NotSplit{};
  }
  std::string lower(host);
  for (char& c : lower) c = ascii_lower(c);
  while (lower.ends_with('.')) lower.pop_back();
  return Split{std::move(scheme), std::move(lower), port, rest};
}

}  // namespace qel_core::url
