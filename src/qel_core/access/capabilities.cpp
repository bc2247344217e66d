#include "qel_core/access/capabilities.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_core/access/network_allow.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/source_split.h"
#include "qel_core/url/url.h"

namespace qel_core::access {

namespace {

using qel_util::JsonValue;
using qel_util::json::JsonType;

// A flag of every set: a set that grants everything grants it.
template <class Flag>
bool every_set(const GrantScope& scope, Flag flag) {
  auto grants = [&](const Capabilities& c) { return grants_everything(c) || flag(c); };
  return grants(scope.main) && (!scope.second || grants(*scope.second));
}

// The URL as the grant checks read it (https://url.spec.whatwg.org/#concept-url-parser):
// grants name hosts of http and https URLs only.
std::optional<url::Url> parse_http_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::string_view kind_phrase(const JsonValue& value) {
  switch (value.type()) {
    case JsonType::Null: return "null";
    case JsonType::Bool: return "a boolean";
    case JsonType::Number: return "a number";
    case JsonType::String: return "a string";
    case JsonType::Array: return "an array";
    case JsonType::Object: return "an object";
  }
  return "a value";
}

bool capabilities_eq(const Capabilities& a, const Capabilities& b) { return a == b; }

Capabilities deny_all_capabilities() { return Capabilities{}; }

Capabilities allow_all_capabilities() {
  Capabilities all;
  all.network.hosts = {"*"};
  all.webview = WebViewGrant{.hosts = {"*"}};
  for (bool Capabilities::*flag :
       {&Capabilities::status_bar, &Capabilities::clipboard, &Capabilities::picker, &Capabilities::share,
        &Capabilities::speech, &Capabilities::notifications, &Capabilities::audio, &Capabilities::media_library,
        &Capabilities::application, &Capabilities::home_dir}) {
    all.*flag = true;
  }
  all.open_url.emplace();
  all.windows.emplace();
  return all;
}

// Equal to `allow_all_capabilities()`, compared field by field without
// making that record: the checks run this on every request, some of them
// on paths that must not allocate.
bool grants_everything(const Capabilities& c) {
  auto only_star = [](const std::vector<std::string>& hosts) { return hosts.size() == 1 && hosts[0] == "*"; };
  const bool flags = c.status_bar && c.clipboard && c.picker && c.share && c.speech && c.notifications && c.audio &&
                     c.media_library && c.application && c.home_dir;
  const bool network = only_star(c.network.hosts) && c.network.http.empty() && c.network.sockets.empty();
  const bool webview = c.webview && only_star(c.webview->hosts) && !c.webview->input && !c.webview->runtime_origin &&
                       c.webview->media.empty();
  const bool windows = c.windows && c.windows->kinds.empty() && c.windows->levels.empty() && !c.windows->max &&
                       !c.windows->overlay;
  return flags && network && webview && windows && c.open_url && c.open_url->empty() && c.process.execute.empty() &&
         c.process.env.empty() && !c.process.exit && c.fs_read.empty() && c.fs_write.empty() &&
         c.host_functions.empty();
}

bool host_function_granted(const GrantScope& scope, std::string_view name) {
  return host_allows(scope.main, name) && (!scope.second || host_allows(*scope.second, name));
}

bool host_allows(const Capabilities& capabilities, std::string_view name) {
  if (grants_everything(capabilities)) return true;
  return std::ranges::any_of(capabilities.host_functions, [&](std::string_view granted) {
    if (!granted.empty() && granted.back() == '*') return name.starts_with(granted.substr(0, granted.size() - 1));
    return granted == name;
  });
}

SharedGrants share_grants(Capabilities main, std::optional<Capabilities> second) {
  return std::make_shared<const GrantScope>(GrantScope{std::move(main), std::move(second)});
}

bool is_unrestricted(const GrantScope& scope) {
  return grants_everything(scope.main) && (!scope.second || grants_everything(*scope.second));
}

bool web_views_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.webview.has_value(); });
}

// The two flags of the `webview` section are never implied: the grants
// that allow everything leave them off.
bool webview_flag(const GrantScope& scope, bool WebViewGrant::*flag) {
  auto grants = [&](const Capabilities& c) { return c.webview && (*c.webview).*flag; };
  return grants(scope.main) && (!scope.second || grants(*scope.second));
}

bool runtime_origins_granted(const GrantScope& scope) { return webview_flag(scope, &WebViewGrant::runtime_origin); }

bool web_view_input_granted(const GrantScope& scope) { return webview_flag(scope, &WebViewGrant::input); }

bool network_grant(const GrantScope& scope, std::string_view method, std::string_view url,
                   const url::Url& parsed) {
  // The checks read the parser's serialization: the raw text may hold tabs
  // or line breaks that the parser drops.
  // Grants that allow everything reach every URL, as before any record
  // was read.
  (void)url;
  if (is_unrestricted(scope)) return true;
  return check_url_for_method(scope, method, parsed.href(), parsed);
}

bool clipboard_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.clipboard; });
}

bool status_bar_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.status_bar; });
}

bool application_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.application; });
}

bool picker_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.picker; });
}

bool audio_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.audio; });
}

bool notifications_granted(const GrantScope& scope) {
  return every_set(scope, [](const Capabilities& c) { return c.notifications; });
}

bool open_url_granted(const GrantScope& scope, std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& ch : scheme) ch = url::ascii_lower(ch);
  return every_set(scope, [&](const Capabilities& c) {
    return c.open_url && (c.open_url->empty() || std::ranges::find(*c.open_url, scheme) != c.open_url->end());
  });
}

std::string open_url_denied_message(std::string_view url) {
  const std::string_view scheme = url.substr(0, url.find(':'));
  return fmt::format(
      "openUrl: `{}:` URLs are not granted: add `\"openUrl\": true` (or `{}` to "
      "`\"openUrl\": {{ \"schemes\": [...] }}`) to capabilities in {}",
      scheme, scheme, kManifestName);
}

std::optional<std::string> granted_http_url(const GrantScope& scope, std::string_view method, std::string_view url) {
  // A request speaks http or https, whatever the grants allow.
  const std::optional<url::Url> parsed = parse_http_url(url);
  if (!parsed || !network_grant(scope, method, url, *parsed)) return std::nullopt;
  return std::string(parsed->href());
}

std::string network_host_hint(std::string_view url, std::string_view section) {
  // The host as the light split reads it (lower case, no trailing dots, an
  // IPv6 address in brackets), which is what a grant entry names. Only the
  // network schemes can be granted: for another one no host would help.
  const url::SourceSplit split_url = url::split_source_scheme(url);
  // A host of dots alone reads as none.
  if (const auto* split = std::get_if<url::Split>(&split_url);
      split && !split->host.empty() && is_network_scheme(split->scheme)) {
    // A URL that names its port is granted by `host:port`, which admits that
    // port alone; the bare host would admit every port of the host.
    if (split->port) {
      return fmt::format("add `{}:{}` to capabilities.{} in {}", split->host, *split->port, section, kManifestName);
    }
    return fmt::format("add `{}` to capabilities.{} in {}", split->host, section, kManifestName);
  }
  return std::string(kNoHostHint);
}

bool webview_input_granted(const GrantScope& scope) { return webview_flag(scope, &WebViewGrant::input); }

std::string web_views_denied_message() {
  return fmt::format("web views are not granted: add `webview` to capabilities in {}", kManifestName);
}

// A bare executable name, an absolute path or an `asset:/` path, without
// `*` or NUL.
bool is_executable_spec(std::string_view text) {
  if (text.empty() || text.find('*') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
    return false;
  }
  if (text.starts_with("asset:/")) return true;
  std::string_view rest = text;
  if (rest.starts_with("\\\\")) return true;  // UNC or verbatim
  if (rest.size() >= 2 && url::is_ascii_alpha(rest[0]) && rest[1] == ':') rest.remove_prefix(2);
  if (rest.starts_with('/') || rest.starts_with('\\')) return true;
  if (rest.size() != text.size()) return false;  // a drive without its root
  return text.find_first_of("/\\:") == std::string_view::npos && text != "." && text != "..";
}

}  // namespace qel_core::access
