/*
 * Decides web-view, network and WebSocket requests by parsing the address and holding the result
 * against the scope's main set and, where there is one, its second set. A page is first tried
 * against the host patterns, and only then against the view's own origin. A blob: address is
 * replaced by the URL inside it before parsing. WebSocket addresses are rewritten to http or https
 * and take the network path. Text that does not parse is refused, and no state is kept between
 * calls.
 */
#include "qel_core/access/web_grants.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_core/access/host_pattern.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/url.h"

namespace qel_core::access {

namespace {

constexpr std::string_view kBlobPrefix = "blob:";
constexpr std::string_view kWebViewHostsSection = "webview.hosts";

// Compares exactly, so it expects the lower-case scheme of a parsed URL, not raw text.
bool is_http(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// One set's web-view grant covers the page (an http or https URL).
bool set_grants_page(const Capabilities& set, const url::Url& page) {
  if (!set.webview) return false;
  const std::string_view host = page.hostname();
  const std::vector<std::string>& patterns = set.webview->hosts;
  // With no host to match, only a literal `kAnyHost` entry in the list grants the page.
  if (host.empty()) return std::ranges::find(patterns, kAnyHost) != patterns.end();
  // The matcher gets the host both without and with its port, so a pattern can name a port:
  // "docs.test:81" does not grant "docs.test:82".
  return std::ranges::any_of(patterns,
                             [&](std::string_view p) { return host_pattern_match(p, host, page.host()); });
}

// The URL a grant test reads: a blob: URL's inner URL, parsed.
std::optional<url::Url> parse_unwrapped(std::string_view text) {
  if (std::optional<std::string_view> inner = strip_blob_scheme(text)) text = *inner;
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::optional<std::string_view> strip_blob_scheme(std::string_view text) {
  // The length test also keeps the index in the loop below within the text.
  if (text.size() <= kBlobPrefix.size()) return std::nullopt;
  for (size_t i = 0; i < kBlobPrefix.size(); ++i) {
    if (url::ascii_lower(text[i]) != kBlobPrefix[i]) return std::nullopt;
  }
  return text.substr(kBlobPrefix.size());
}

std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

std::string origin_text(const RuntimeOrigin& o) {
  // A scheme without a known default compares with 0, so its port is left out only when it is 0.
  if (o.port == default_port(o.scheme)) return fmt::format("{}://{}", o.scheme, o.host);
  return fmt::format("{}://{}:{}", o.scheme, o.host, o.port);
}

std::optional<RuntimeOrigin> runtime_origin_of(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed || parsed->hostname().empty()) return std::nullopt;
  const std::string_view scheme = parsed->scheme();
  return RuntimeOrigin{std::string(scheme), std::string(parsed->hostname()),
                       parsed->port_number().value_or(default_port(scheme))};
}

bool webview_page_granted(const GrantScope& scope, std::string_view text) {
  // Must come before the scheme test below, which would refuse "about:blank". The match is exact,
  // so "about:blank#x" goes on to that refusal.
  if (text == kBlankPage) return web_views_granted(scope);
  const std::optional<url::Url> page = parse_unwrapped(text);
  if (!page || !is_http(page->scheme())) return false;
  return set_grants_page(scope.main, *page) && (!scope.second || set_grants_page(*scope.second, *page));
}

bool webview_url_granted(const GrantScope& scope, std::string_view text, const std::optional<RuntimeOrigin>& origin) {
  if (webview_page_granted(scope, text)) return true;
  if (!origin || !runtime_origins_granted(scope)) return false;
  const std::optional<url::Url> page = parse_unwrapped(text);
  // Without this, an origin built with an empty host could match a URL that has none.
  if (!page || page->hostname().empty()) return false;
  const std::string_view scheme = page->scheme();
  // The port default is filled in as `runtime_origin_of` does it, so a port left out on one side
  // equals the default written out on the other.
  return scheme == origin->scheme && page->hostname() == origin->host &&
         page->port_number().value_or(default_port(scheme)) == origin->port;
}

bool webview_url_granted(const GrantScope& scope, std::string_view text, std::optional<std::string_view> origin_text) {
  std::optional<RuntimeOrigin> origin;
  // An origin text that does not parse leaves `origin` empty, and then the page grant alone
  // decides.
  if (origin_text) origin = runtime_origin_of(*origin_text);
  return webview_url_granted(scope, text, origin);
}

bool network_request_granted(const GrantScope& scope, std::string_view method, std::string_view text) {
  auto parsed = url::parse(text);
  return parsed && network_grant(scope, method, text, *parsed);
}

bool websocket_url_granted(const GrantScope& scope, std::string_view text) {
  std::string rewritten;
  if (text.starts_with("wss:")) {
    rewritten = fmt::format("https:{}", text.substr(4));
  } else if (text.starts_with("ws:")) {
    rewritten = fmt::format("http:{}", text.substr(3));
  } else {
    return false;
  }
  return network_request_granted(scope, "GET", rewritten) || network_request_granted(scope, "GET", text);
}

std::string webview_host_denied_message(std::string_view what, std::string_view url) {
  return fmt::format("{} {} is not granted: {}", what, url, network_host_hint(url, kWebViewHostsSection));
}

}  // namespace qel_core::access
