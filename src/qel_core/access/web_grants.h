// The web-view and WebSocket grant tests: may a web view show this page,
// may it go to this address given its own run-time origin, and may the
// script open a WebSocket to this URL. Each holds only when every set of
// the scope grants it. Hosts are always the URL parser's host
// (https://url.spec.whatwg.org/#concept-url-host), never text split off
// the address by hand, so that the host a grant matches is the host the
// loader goes to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"

namespace qel_core::access {

inline constexpr std::string_view kBlankPage = "about:blank";

// The text after a leading "blob:" (the letters in any case); none when
// the text does not begin with it or nothing follows.
std::optional<std::string_view> strip_blob_scheme(std::string_view text);

// The origin a web view may name for itself at run time.
struct RuntimeOrigin {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const RuntimeOrigin&, const RuntimeOrigin&) = default;
};

// The port a URL of `scheme` goes to when it names none: 443 for https, 80
// for http, 0 for every other scheme.
std::uint16_t default_port(std::string_view scheme);

// "{scheme}://{host}", and ":{port}" unless the port is the scheme's
// default.
std::string origin_text(const RuntimeOrigin& origin);

// The origin of an origin text ("https://app.test", a port where it is not
// the default); none when the text does not parse or names no host.
std::optional<RuntimeOrigin> runtime_origin_of(std::string_view text);

// "about:blank" under any web-view grant; a blob: URL by the URL inside
// it; else an http or https URL whose host matches a pattern of every
// set's `webview.hosts`.
bool webview_page_granted(const GrantScope& scope, std::string_view url);

// The page is granted, or every set grants `webview.runtimeOrigin` and the
// URL has the scheme, host and port of the view's own origin.
bool webview_url_granted(const GrantScope& scope, std::string_view url, const std::optional<RuntimeOrigin>& origin);
// The same with the origin as the view's origin text.
bool webview_url_granted(const GrantScope& scope, std::string_view url, std::optional<std::string_view> origin_text);

// Whether `capabilities.network` grants `method` on `url` in every set.
bool network_request_granted(const GrantScope& scope, std::string_view method, std::string_view url);

// A ws: or wss: URL (lower-case prefix only), tested as a GET of the same
// URL over http: or https:, or failing that as given.
bool websocket_url_granted(const GrantScope& scope, std::string_view url);

// `what`, a blank, the URL as given, " is not granted: " and the hint
// naming the host to add to capabilities.webview.hosts.
std::string webview_host_denied_message(std::string_view what, std::string_view url);

}  // namespace qel_core::access
