/*
 * Normalises host patterns and matches them against hosts. Matching compares bytes without folding
 * case, so it depends on patterns that went through the reader first.
 */
#include "qel_core/access/host_pattern.h"

#include <fmt/format.h>

#include "qel_core/url/code_points.h"
#include "qel_util/white_space.h"

namespace qel_core::access {

namespace {

constexpr std::string_view kSubdomains = "*.";

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '[' ||
         c == ']';
}

}  // namespace

std::expected<std::string, std::string> read_host_pattern(std::string_view text) {
  std::string pattern(qel_util::white_space::trim(text));
  for (char& c : pattern) c = url::ascii_lower(c);
  if (pattern == kAnyHost) return pattern;
  std::string_view host = pattern;
  // One `*.` is removed and `*` is not a host character, so `*.*.org` fails below.
  if (host.starts_with(kSubdomains)) host.remove_prefix(kSubdomains.size());
  bool ok = !host.empty();
  for (char c : host) ok = ok && is_host_char(c);
  if (!ok) return std::unexpected(fmt::format(fmt::runtime(kInvalidHostPattern), text));
  return pattern;
}

bool host_pattern_match(std::string_view pattern, std::string_view host, std::string_view host_and_port) {
  if (pattern == kAnyHost) return true;
  if (pattern.starts_with(kSubdomains)) {
    const std::string_view base = pattern.substr(kSubdomains.size());
    // For `*.a.b` the base has 3 characters: `x.a.b` has 5, more than 3 + 1, and a dot at index 1.
    // The size test must come first to keep that index from wrapping.
    return host.size() > base.size() + 1 && host.ends_with(base) && host[host.size() - base.size() - 1] == '.';
  }
  return pattern == host || pattern == host_and_port;
}

}  // namespace qel_core::access
