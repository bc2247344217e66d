// The application's grants: the one record that the manifest's and the
// package header's `capabilities` documents are read into. The engine reads
// the documents at start and hands the records to the core, whose grant
// checks (sources of images, videos and web views; network and host calls)
// read them; a grant needs the first set and, when there is one, the second
// set that narrows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_util/json.h"

namespace qel_core::url {
class Url;
}  // namespace qel_core::url

namespace qel_core::access {

// The manifest's name in refusal texts.
inline constexpr std::string_view kManifestName = "qel.json";

// The `webview` section: the hosts web views may show, and whether a web
// view may name further origins of its own at run time.
struct WebViewGrant {
  std::vector<std::string> hosts;
  bool runtime_origin = false;
  // `webview.input`: trusted input may be sent into the page.
  bool input = false;
  friend bool operator==(const WebViewGrant&, const WebViewGrant&) = default;
};

// The `network` section as the grants read it: the host patterns of
// `network.hosts` ("*" any host, "*.name" the subdomains of name, else the
// host itself, with its port when the pattern names one), kept as listed.
// A hosts entry grants every method, port and path of a network scheme on
// the hosts it matches.
struct NetworkGrant {
  std::vector<std::string> hosts;
  friend bool operator==(const NetworkGrant&, const NetworkGrant&) = default;
};

struct Capabilities {
  // Everything is granted: an application that declares no capabilities.
  bool all = false;
  // The document as given (an object), for the sections read elsewhere.
  qel_util::JsonValue document = qel_util::json::JsonObject{};
  NetworkGrant network;
  // `host` (function names, "*" at the end a prefix) and `fs.read` (path
  // patterns), as listed.
  std::vector<std::string> host_functions;
  std::vector<std::string> fs_read;
  // Absent when the document has no `webview` section.
  std::optional<WebViewGrant> webview;
  // The flags `clipboard`, `statusBar` and `application` (the main window,
  // its menu, the tray, global shortcuts, quitting and restarting).
  bool clipboard = false;
  bool status_bar = false;
  bool application = false;
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

Capabilities allow_all_capabilities();

// "null", "a boolean", "a number", "a string", "an array", "an object".
std::string_view kind_phrase(const qel_util::JsonValue& value);

// The record of a `capabilities` object; the warnings name what it leaves
// out. A document that is not an object grants nothing.
struct CapabilitiesRead {
  Capabilities capabilities;
  std::vector<std::string> warnings;
};
CapabilitiesRead read_capabilities(const qel_util::JsonValue& document);

// Whether the script may call the embedding application's function `name`:
// an entry equals it, or ends in "*" and the name begins with what precedes
// the star.
bool host_allows(const Capabilities& capabilities, std::string_view name);

// The grants that apply to the core: the application's set and the optional
// second set that narrows it.
struct GrantScope {
  Capabilities main = allow_all_capabilities();
  std::optional<Capabilities> second;
};

// No check applies: both sets grant everything.
bool capabilities_unrestricted(const GrantScope& scope);
// The `webview` section is in each set.
bool web_views_granted(const GrantScope& scope);
// `webview.runtimeOrigin` is true in each set (the grants that allow
// everything leave it off).
bool runtime_origins_granted(const GrantScope& scope);

// Whether the grants let a request of `method` reach `url` (its text and
// its parsed form): each set that is restricted must grant it through
// `network.hosts`; only the network schemes http, https, ws and wss can be
// granted that way. The method is not narrowed by any rule yet.
bool network_grant(const GrantScope& scope, std::string_view method, std::string_view url,
                   const url::Url& parsed);

// The flags, each granted only when every set grants it.
bool clipboard_granted(const GrantScope& scope);
bool status_bar_granted(const GrantScope& scope);
bool application_granted(const GrantScope& scope);
// `webview` is in each set and each grants `webview.input` (the grants
// that allow everything leave it off).
bool webview_input_granted(const GrantScope& scope);

// Whether a web view may load `url`: `webview.hosts` covers it in each set,
// or `webview.runtimeOrigin` is granted and the URL has the scheme, host and
// port (443 for https, 80 for http when it names none) of the view's own
// allowed origin.
bool webview_url_granted(const GrantScope& scope, std::string_view url,
                         std::optional<std::string_view> allowed_origin);

// Whether a web view may show `url`: its host (and port) matches a pattern
// of the grant's host list ("*" any host, "*.name" the subdomains of name,
// else the host itself), or its origin is the web view's own origin grant.
// A URL that does not parse, or is not http or https, is refused.
bool webview_host_granted(const WebViewGrant* grant, std::string_view url,
                          std::optional<std::string_view> origin_grant);
// The same over a scope: each set that is restricted must grant the host.
bool webview_host_granted(const GrantScope& scope, std::string_view url,
                          std::optional<std::string_view> origin_grant);

// Refusal texts: a web-view source whose host is not granted, and a web
// view while the application has no `webview` grant.
std::string webview_host_denied_message(std::string_view what, std::string_view url);
std::string web_views_denied_message();

}  // namespace qel_core::access
