// The application's grants: the one record that the manifest's and the
// package header's `capabilities` documents are read into. The runner reads
// the application's documents once at start into one shared, immutable
// scope (`SharedGrants`) that the engine's checks (network requests, host
// calls, file roots, the frame's requests, the sources of images, videos and
// web views) and the UI thread's image loader all read; a grant needs the
// first set and, when there is one, the second set that narrows it.
#pragma once

#include <cstdint>
#include <memory>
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
// The hint of a network refusal whose URL names no host a grant could add.
inline constexpr std::string_view kNoHostHint =
    "it names no host a grant could add: write it as an http(s) URL with a host, a backslash as `%5C` and no "
    "control characters";

// `webview.media`: the kinds of media a page may ask for.
enum class MediaKind : uint8_t { Microphone = 0, Camera = 1 };

// The `webview` section: the hosts web views may show, and whether a web
// view may name further origins of its own at run time. The section is
// present once the `webview` object was read (its `hosts` then present,
// empty when the object lists none).
struct WebViewGrant {
  std::vector<std::string> hosts;
  bool runtime_origin = false;
  // `webview.input`: trusted input may be sent into the page.
  bool input = false;
  std::vector<MediaKind> media;  // in manifest order, duplicates kept
  friend bool operator==(const WebViewGrant&, const WebViewGrant&) = default;
};

// One rule of `network.http`: the host pattern it covers and what it
// narrows requests to (an empty list narrows nothing). Methods are
// upper-cased, schemes lower-cased and unique, paths normalised to the form
// a URL parser gives them and unique.
struct HttpGrant {
  std::string host;
  std::vector<std::string> methods;
  std::vector<std::string> schemes;
  std::optional<uint16_t> port;
  std::vector<std::string> paths;
  std::vector<std::string> path_prefixes;
  friend bool operator==(const HttpGrant&, const HttpGrant&) = default;
};

// One entry of `network.sockets`: an exact host (lower-cased, without
// trailing dots; an IPv6 address without its brackets) and port.
struct SocketGrant {
  std::string host;
  uint16_t port = 0;
  friend bool operator==(const SocketGrant&, const SocketGrant&) = default;
};

// The `network` section: the host patterns of `network.hosts` ("*" any
// host, "*.name" the subdomains of name, else the host itself, with its
// port when the pattern names one), kept as listed, the HTTP rules and the
// socket grants. A hosts entry grants every method, port and path of a
// network scheme on the hosts it matches.
struct NetworkGrant {
  std::vector<std::string> hosts;
  std::vector<HttpGrant> http;
  std::vector<SocketGrant> sockets;
  friend bool operator==(const NetworkGrant&, const NetworkGrant&) = default;
};

// The `process` section, entries as written.
struct ProcessGrant {
  std::vector<std::string> execute;
  std::vector<std::string> env;
  bool exit = false;
  friend bool operator==(const ProcessGrant&, const ProcessGrant&) = default;
};

enum class WindowKind : uint8_t { Normal = 0, Dialog = 1, Panel = 2, Popup = 3, Overlay = 4 };
enum class WindowLevelGrant : uint8_t { Normal = 0, Floating = 1, AboveDock = 2, DesktopIcon = 3 };

// The `windows` section: empty lists limit nothing (an overlay window still
// needs `overlay`); `max` refuses a further window while that many are open.
struct WindowGrants {
  std::vector<WindowKind> kinds;         // manifest order, duplicates kept
  std::vector<WindowLevelGrant> levels;  // manifest order, duplicates kept
  std::optional<uint32_t> max;
  bool overlay = false;
  friend bool operator==(const WindowGrants&, const WindowGrants&) = default;
};

// A plain value record, compared field by field. A default record grants
// nothing (`deny_all_capabilities()`, the record of an empty document); the
// record that grants everything is `allow_all_capabilities()`.
struct Capabilities {
  NetworkGrant network;
  // Absent when the document has no `webview` section or it was skipped.
  std::optional<WebViewGrant> webview;
  // The flags. `application`: the main window, its menu, the tray, global
  // shortcuts, quitting and restarting.
  bool status_bar = false;
  bool clipboard = false;
  bool picker = false;
  bool share = false;
  bool speech = false;
  bool notifications = false;
  bool audio = false;
  bool media_library = false;
  bool application = false;
  bool home_dir = false;
  // `openUrl`: absent, no URL may be opened; empty, every scheme; else the
  // schemes listed (in lower case).
  std::optional<std::vector<std::string>> open_url;
  ProcessGrant process;
  // `fs.read` and `fs.write` (root patterns), as listed.
  std::vector<std::string> fs_read;
  std::vector<std::string> fs_write;
  // Absent: the application may not open windows of its own.
  std::optional<WindowGrants> windows;
  // `host` (function names, "*" at the end a prefix), as listed.
  std::vector<std::string> host_functions;
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// Field by field, lists in order (the record's own equality).
bool capabilities_eq(const Capabilities& a, const Capabilities& b);

Capabilities deny_all_capabilities();
Capabilities allow_all_capabilities();

// "null", "a boolean", "a number", "a string", "an array", "an object".
std::string_view kind_phrase(const qel_util::JsonValue& value);

// The record of a `capabilities` document and the warnings that name what
// it left out, in the order they arose. The reader is lenient: each top-level key is read on its
// own, a key that fails is dropped with the warning "capabilities.{key}
// ({error})", an unknown key with "capabilities.{key} (unknown to this
// QEL)", and the record is built from the keys that passed. A document that
// is not an object grants nothing.
inline constexpr std::string_view kUnknownCapability = "unknown to this QEL";
struct CapabilitiesResult {
  Capabilities capabilities;
  std::vector<std::string> warnings;
};
CapabilitiesResult parse_capabilities(const qel_util::JsonValue& document);

// Whether the script may call the embedding application's function `name`:
// the record grants everything, an entry equals it, or an entry ends in "*"
// and the name begins with what precedes the star.
bool host_allows(const Capabilities& capabilities, std::string_view name);

// The grants that apply to a runtime: the application's set and the
// optional second set that narrows it.
struct GrantScope {
  Capabilities main = allow_all_capabilities();
  std::optional<Capabilities> second;
};

// The one scope of a running application, shared by every thread that
// checks a grant and never changed once made. None: everything is granted.
using SharedGrants = std::shared_ptr<const GrantScope>;
SharedGrants share_grants(Capabilities main, std::optional<Capabilities> second = std::nullopt);

// No check applies: the main set equals the record that grants everything
// and the second set is absent or equals it too.
bool is_unrestricted(const GrantScope& scope);
// The set equals the record that grants everything.
bool grants_everything(const Capabilities& set);
// The `webview` section is in each set.
bool web_views_granted(const GrantScope& scope);
// `webview.runtimeOrigin` is true in each set (the grants that allow
// everything leave it off).
bool runtime_origins_granted(const GrantScope& scope);
// `webview.input` is true in each set (never implied either).
bool web_view_input_granted(const GrantScope& scope);

// Whether the grants let a request of `method` reach `url` (its text and
// its parsed form): each set that is restricted must grant it through
// `network.hosts` or a rule of `network.http` (network_allow.h); only the
// network schemes http, https, ws and wss can be granted, unless the
// scope is unrestricted, which reaches every URL.
bool network_grant(const GrantScope& scope, std::string_view method, std::string_view url,
                   const url::Url& parsed);

// The URL that a request of `method` goes out to: the parsed serialization
// of an http or https URL the grants let it reach, or none.
std::optional<std::string> granted_http_url(const GrantScope& scope, std::string_view method, std::string_view url);

// What a refusal of `url` tells the developer to add to the grant
// `section` ("network", "webview.hosts"): "add `{host}` to
// capabilities.{section} in qel.json" with the host the light URL split
// reads, or, for a text it reads no host from (no "://", a backslash or a
// control byte, a malformed host or port) or whose scheme no grant admits,
// how to write it so that it does.
std::string network_host_hint(std::string_view url, std::string_view section);

// The flags, each granted only when every set grants it.
bool clipboard_granted(const GrantScope& scope);
bool status_bar_granted(const GrantScope& scope);
bool application_granted(const GrantScope& scope);
bool picker_granted(const GrantScope& scope);
bool audio_granted(const GrantScope& scope);
bool notifications_granted(const GrantScope& scope);

// Whether each set's `openUrl` grants the scheme of `url` (its text before
// the first ":", in lower case): the grant is there and lists no schemes or
// lists this one.
bool open_url_granted(const GrantScope& scope, std::string_view url);
// The refusal of `url`, naming its scheme as written.
std::string open_url_denied_message(std::string_view url);

// Whether each set grants the host function `name`.
bool host_function_granted(const GrantScope& scope, std::string_view name);
// `webview` is in each set and each grants `webview.input` (the grants
// that allow everything leave it off).
bool webview_input_granted(const GrantScope& scope);

// The refusal of a web view while the application has no `webview` grant
// (web_grants.h holds the host and URL tests and their refusal texts).
std::string web_views_denied_message();

// A text that may name a program: a bare name (no `/`, `\\` or `:`, not
// `.` or `..`), a rooted path or an `asset:/` text; never empty, never with
// NUL or `*`. The manifest's `capabilities.process.execute` entries and the
// commands a script runs pass the same check.
bool is_executable_spec(std::string_view text);

}  // namespace qel_core::access
