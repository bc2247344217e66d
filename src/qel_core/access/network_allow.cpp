/*
 * Decides whether the grants of a request cover a URL and a method. `check_url_for_method` takes a
 * URL already parsed, `network_allows_source` a text it parses itself; both split the text, then
 * ask each record in the scope through `every_record`. A text whose host was split off goes to
 * `network_allows_split`, one that gave only a scheme to the stricter `network_allows_any_host`,
 * and anything else is refused. Inside a record, one entry of `network.hosts` or one rule of
 * `network.http` is enough.
 */
#include "qel_core/access/network_allow.h"

#include <algorithm>
#include <charconv>

#include "qel_core/access/host_pattern.h"
#include "qel_core/access/source_forms.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/url.h"

namespace qel_core::access {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return url::ascii_lower(x) == url::ascii_lower(y); });
}

// An empty list sets no limit. Letter case is ignored, so a request's `get` matches the `GET` that
// `parse_http_grant` stores.
bool method_matches(const HttpGrant& rule, std::string_view method) {
  return rule.methods.empty() || std::ranges::any_of(rule.methods, [&](std::string_view m) { return iequals(m, method); });
}

// Compared byte for byte with the lower-case names `parse_http_grant` stores; an empty list sets
// no limit.
bool scheme_matches(const HttpGrant& rule, std::string_view scheme) {
  return rule.schemes.empty() || std::ranges::find(rule.schemes, scheme) != rule.schemes.end();
}

// A prefix covers the path itself and what lies beneath it as a folder:
// '/img' covers '/img' and '/img/a.png', never '/imgs'.
bool prefix_covers(std::string_view prefix, std::string_view path) {
  if (!path.starts_with(prefix)) return false;
  // Past the size test the path is longer than the prefix, so the index is in range. The prefix
  // `/img/` covers `/img/a.png` but not `/img`, which does not start with it.
  return path.size() == prefix.size() || prefix.ends_with('/') || path[prefix.size()] == '/';
}

bool paths_match(const HttpGrant& rule, std::string_view path) {
  // Only a rule with both lists empty covers every path; once either is filled, the path must
  // match an entry in one of them.
  if (rule.paths.empty() && rule.path_prefixes.empty()) return true;
  return std::ranges::find(rule.paths, path) != rule.paths.end() ||
         std::ranges::any_of(rule.path_prefixes, [&](std::string_view p) { return prefix_covers(p, path); });
}

// The path of a fully parsed URL without query and fragment; "/" when
// empty.
std::string_view rule_path(std::string_view path) {
  path = path.substr(0, std::min(path.find_first_of("?#"), path.size()));
  return path.empty() ? std::string_view("/") : path;
}

template <class Check>
bool every_record(const GrantScope& scope, Check check) {
  // A second record can only narrow the first: both must agree, and without one the main record
  // decides alone.
  return check(scope.main) && (!scope.second || check(*scope.second));
}

}  // namespace

bool is_network_scheme(std::string_view scheme) { return is_http_scheme(scheme) || is_socket_scheme(scheme); }

uint16_t network_default_port(std::string_view scheme) { return scheme == "https" || scheme == "wss" ? 443 : 80; }

bool host_pattern_matches(std::string_view pattern, std::string_view host, std::optional<uint16_t> port) {
  if (host_pattern_match(pattern, host, host)) return true;
  // "host:port": the host byte for byte, then the port the text names.
  if (!port || pattern.size() <= host.size() + 1 || !pattern.starts_with(host) || pattern[host.size()] != ':') {
    return false;
  }
  // For `b.c:8080` and the host `b.c` this is `8080`; the size test above has made sure that at
  // least one character follows the colon.
  const std::string_view digits = pattern.substr(host.size() + 1);
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must use up all the text: `80x` stops at the `x` and fails. An overflow sets `ec`,
  // and 32 bits keep 65616 from wrapping round to 80.
  return ec == std::errc() && end == digits.data() + digits.size() && value == *port;
}

bool network_allows_split(const Capabilities& set, std::string_view method, const url::Split& split,
                          std::string_view path) {
  if (!is_network_scheme(split.scheme)) return false;
  // A match here grants every method, port and path, unless the pattern itself names a port.
  for (const std::string& pattern : set.network.hosts) {
    if (host_pattern_matches(pattern, split.host, split.port)) return true;
  }
  const std::string_view checked = rule_path(path);
  const uint16_t port = split.port.value_or(network_default_port(split.scheme));
  // One rule has to meet all the conditions; the host of one and the path of another do not add
  // up.
  return std::ranges::any_of(set.network.http, [&](const HttpGrant& rule) {
    return host_pattern_matches(rule.host, split.host, split.port) && method_matches(rule, method) &&
           scheme_matches(rule, split.scheme) && (!rule.port || *rule.port == port) && paths_match(rule, checked);
  });
}

bool network_allows_any_host(const Capabilities& set, std::string_view method, std::string_view scheme) {
  if (!is_network_scheme(scheme)) return false;
  if (std::ranges::find(set.network.hosts, kAnyHost) != set.network.hosts.end()) return true;
  return std::ranges::any_of(set.network.http, [&](const HttpGrant& rule) {
    // Method and scheme are known here, so a rule may limit them. Host, port and path are not, so
    // any limit on those refuses, even the prefix `/`.
    return rule.host == kAnyHost && method_matches(rule, method) && scheme_matches(rule, scheme) && !rule.port &&
           rule.paths.empty() && rule.path_prefixes.empty();
  });
}

bool check_url_for_method(const GrantScope& scope, std::string_view method, std::string_view url,
                          const url::Url& parsed) {
  // The host is judged from `url` and the path from `parsed`, so the two must describe the same
  // URL.
  const url::SourceSplit split = url::split_source_scheme(url);
  if (const auto* s = std::get_if<url::Split>(&split)) {
    return every_record(scope, [&](const Capabilities& set) {
      return network_allows_split(set, method, *s, parsed.pathname());
    });
  }
  if (const auto* s = std::get_if<url::SchemeOnly>(&split)) {
    return every_record(scope, [&](const Capabilities& set) { return network_allows_any_host(set, method, s->scheme); });
  }
  return false;
}

bool network_allows_source(const GrantScope& scope, std::string_view method, std::string_view text) {
  // Comes before the split and asks no record; the prefix is matched in lower case only.
  if (text.size() > 5 && text.starts_with("asset:")) return true;
  const url::SourceSplit split = url::split_source_scheme(text);
  if (const auto* s = std::get_if<url::SchemeOnly>(&split)) {
    return every_record(scope, [&](const Capabilities& set) { return network_allows_any_host(set, method, s->scheme); });
  }
  const auto* s = std::get_if<url::Split>(&split);
  if (!s) return false;
  // Parsed once, outside the callback, so that both records judge the same path, with its dot
  // segments resolved.
  const std::expected<url::Url, url::UrlError> parsed = url::parse(text);
  if (!parsed) return false;
  return every_record(scope,
                      [&](const Capabilities& set) { return network_allows_split(set, method, *s, parsed->pathname()); });
}

}  // namespace qel_core::access
