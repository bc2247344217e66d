// The reader of a `capabilities` document. Each top-level key is read on
// its own first, so that a key that fails costs only its own grants; the
// record is then read once more from the keys that passed.
#include <algorithm>
#include <array>
#include <expected>
#include <span>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/fs_roots.h"
#include "qel_core/access/host_pattern.h"
#include "qel_core/access/network_grants.h"
#include "qel_core/url/code_points.h"
#include "qel_util/panic.h"

namespace qel_core::access {

namespace {

using qel_util::JsonValue;
using qel_util::json::JsonArray;
using qel_util::json::JsonObject;
using Warnings = std::vector<std::string>;
// Nothing, or the text of the error that fails the key being read.
using Step = std::expected<void, std::string>;

// The top-level keys that read_section accepts without a warning. The list must match the keys
// that function looks up: a key listed here but not read there would vanish silently, and one read
// there but not listed would be granted and still reported as unknown. The array size must match
// as well, since spare entries would be empty views and make an empty key count as known.
constexpr std::array<std::string_view, 17> kTopKeys = {
    "network", "webview",     "statusBar",   "clipboard", "picker",  "share",   "speech", "notifications", "audio",
    "mediaLibrary", "application", "homeDir", "openUrl", "process", "fs", "windows", "host"};

// The bare unexpected converts to every expected type with a string error, so the same helper ends
// functions that return a Step, a bool, a pointer or the whole record.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

bool among(std::string_view key, std::span<const std::string_view> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// On success the pointer refers into `value`, so it must not outlive the document.
std::expected<const JsonObject*, std::string> expect_object(const JsonValue& value, std::string_view path) {
  if (const JsonObject* object = value.as_object()) return object;
  return fail(fmt::format("{} must be an object", path));
}

// True when every key is known; at the first that is not, a warning, and
// the caller skips the whole object.
bool check_known_keys(const JsonObject& object, std::string_view path, std::span<const std::string_view> known,
                      Warnings& warnings) {
  // Skipping the whole object keeps a misspelt limit from widening a grant: `windows` with `max` 2
  // and a mistyped `level` grants no windows, whereas dropping only the bad key would grant them
  // at every level.
  for (const auto& [key, value] : object) {
    if (among(key, known)) continue;
    warnings.push_back(fmt::format("{} (unknown key `{}`)", path, key));
    return false;
  }
  return true;
}

// A section that must be an object: false when an unknown key skips it
// (the warning given), the error when it is not an object.
std::expected<bool, std::string> open_section(const JsonValue& value, std::string_view path,
                                              std::span<const std::string_view> known, Warnings& warnings) {
  // There are three outcomes, so callers test twice: first the expected itself for an error, then
  // the bool inside it for a section to skip.
  auto object = expect_object(value, path);
  if (!object) return fail(std::move(object.error()));
  return check_known_keys(**object, path, known, warnings);
}

std::expected<bool, std::string> boolean(const JsonValue& value, std::string_view path) {
  if (std::optional<bool> b = value.as_bool()) return *b;
  return fail(fmt::format("{} must be a boolean", path));
}

// ---- the sections ---------------------------------------------------------

// A bad `http` rule costs only itself: its warning is kept aside in
// `deferred` and reported after the pass's other warnings.
Step read_network(const JsonValue& value, Capabilities& c, Warnings& warnings, Warnings& deferred) {
  constexpr std::string_view kPath = "capabilities.network";
  static constexpr std::string_view kKnown[] = {"hosts", "http", "sockets"};
  auto open = open_section(value, kPath, kKnown, warnings);
  if (!open) return fail(std::move(open.error()));
  // A skipped section is a success, not an error: the field in `c` keeps its deny-all value and
  // the key still counts as passed, with the warning as the only trace.
  if (!*open) return {};
  NetworkGrant grant;
  // An absent list stays empty and grants nothing. A bad entry in `hosts` or `sockets` fails the
  // whole `network` key, unlike a bad `http` rule.
  if (const JsonValue* hosts = value.get("hosts")) {
    auto patterns = parse_host_patterns(*hosts, "capabilities.network.hosts");
    if (!patterns) return fail(std::move(patterns.error()));
    grant.hosts = std::move(*patterns);
  }
  if (const JsonValue* sockets = value.get("sockets")) {
    auto texts = string_array(*sockets, "capabilities.network.sockets");
    if (!texts) return fail(std::move(texts.error()));
    auto parsed = parse_socket_grants(*texts);
    if (!parsed) return fail(std::move(parsed.error()));
    grant.sockets = std::move(*parsed);
  }
  if (const JsonValue* http = value.get("http")) {
    const JsonArray* rules = http->as_array();
    if (rules == nullptr) return fail("capabilities.network.http must be an array");
    for (size_t i = 0; i < rules->size(); ++i) {
      // The index is the rule's position in the document, counted from 0, so rules left out
      // earlier do not shift it. With three rules of which the second fails, the warning names
      // `http[1]` and the other two are granted.
      const std::string display = fmt::format("capabilities.network.http[{}]", i);
      auto rule = parse_http_grant((*rules)[i], display, warnings);
      // An error sets a warning aside, a value adds a rule, and an empty result without an error
      // adds nothing. The loop goes on in each case.
      if (!rule) {
        deferred.push_back(fmt::format("{} ({})", display, rule.error()));
      } else if (*rule) {
        grant.http.push_back(std::move(**rule));
      }
    }
  }
  c.network = std::move(grant);
  return {};
}

// The section's presence is itself the grant that web_views_granted tests: an empty object sets
// `c.webview` with no hosts and both flags off. A plain `true` is refused here, although `openUrl`
// and `windows` accept one.
Step read_webview(const JsonValue& value, Capabilities& c, Warnings& warnings) {
  constexpr std::string_view kPath = "capabilities.webview";
  static constexpr std::string_view kKnown[] = {"hosts", "input", "media", "runtimeOrigin"};
  auto open = open_section(value, kPath, kKnown, warnings);
  if (!open) return fail(std::move(open.error()));
  if (!*open) return {};
  WebViewGrant grant;
  if (const JsonValue* hosts = value.get("hosts")) {
    auto patterns = parse_host_patterns(*hosts, "capabilities.webview.hosts");
    if (!patterns) return fail(std::move(patterns.error()));
    grant.hosts = std::move(*patterns);
  }
  if (const JsonValue* input = value.get("input")) {
    auto b = boolean(*input, "capabilities.webview.input");
    if (!b) return fail(std::move(b.error()));
    grant.input = *b;
  }
  if (const JsonValue* runtime = value.get("runtimeOrigin")) {
    auto b = boolean(*runtime, "capabilities.webview.runtimeOrigin");
    if (!b) return fail(std::move(b.error()));
    grant.runtime_origin = *b;
  }
  if (const JsonValue* media = value.get("media")) {
    auto kinds = string_array(*media, "capabilities.webview.media");
    if (!kinds) return fail(std::move(kinds.error()));
    for (const std::string& kind : *kinds) {
      // Once this check passes only two names are left, which is what lets the choice below treat
      // everything but `camera` as the microphone. A further kind has to be added in both places.
      if (kind != "microphone" && kind != "camera") {
        return fail(fmt::format("capabilities.webview.media takes `microphone` and `camera`, not `{}`", kind));
      }
      grant.media.push_back(kind == "camera" ? MediaKind::Camera : MediaKind::Microphone);
    }
  }
  c.webview = std::move(grant);
  return {};
}

// Absent and empty mean opposite things in `c.open_url`: absent opens no URL, an empty list opens
// every scheme. So `false` leaves the field unset, while `true` and an object without `schemes`
// both end as an empty list.
Step read_open_url(const JsonValue& value, Capabilities& c, Warnings& warnings) {
  constexpr std::string_view kPath = "capabilities.openUrl";
  static constexpr std::string_view kKnown[] = {"schemes"};
  if (std::optional<bool> flag = value.as_bool()) {
    if (*flag) c.open_url.emplace();
    return {};
  }
  const JsonObject* object = value.as_object();
  if (object == nullptr) return fail("capabilities.openUrl must be a boolean or an object of `schemes`");
  // An unknown key leaves `c.open_url` absent, so no URL may be opened.
  if (!check_known_keys(*object, kPath, kKnown, warnings)) return {};
  std::vector<std::string> schemes;
  if (const JsonValue* listed = value.get("schemes")) {
    auto texts = string_array(*listed, "capabilities.openUrl.schemes");
    if (!texts) return fail(std::move(texts.error()));
    for (std::string& scheme : *texts) {
      if (!url::is_scheme_text(scheme)) return fail("capabilities.openUrl.schemes needs URL schemes (`https`, `mailto`)");
      for (char& ch : scheme) ch = url::ascii_lower(ch);
    }
    schemes = std::move(*texts);
  }
  c.open_url = std::move(schemes);
  return {};
}

Step read_process(const JsonValue& value, Capabilities& c, Warnings& warnings) {
  constexpr std::string_view kPath = "capabilities.process";
  static constexpr std::string_view kKnown[] = {"execute", "exit", "env"};
  auto open = open_section(value, kPath, kKnown, warnings);
  if (!open) return fail(std::move(open.error()));
  if (!*open) return {};
  ProcessGrant grant;
  if (const JsonValue* execute = value.get("execute")) {
    auto texts = string_array(*execute, "capabilities.process.execute");
    if (!texts) return fail(std::move(texts.error()));
    // One entry that fails the check fails the whole `process` key, including its `exit` and `env`
    // grants.
    if (!std::all_of(texts->begin(), texts->end(), [](const std::string& t) { return is_executable_spec(t); })) {
      return fail("capabilities.process.execute needs exact executable names or absolute paths");
    }
    grant.execute = std::move(*texts);
  }
  if (const JsonValue* exit = value.get("exit")) {
    auto b = boolean(*exit, "capabilities.process.exit");
    if (!b) return fail(std::move(b.error()));
    grant.exit = *b;
  }
  if (const JsonValue* env = value.get("env")) {
    auto names = string_array(*env, "capabilities.process.env");
    if (!names) return fail(std::move(names.error()));
    for (const std::string& name : *names) {
      // The explicit length of 2 keeps the NUL in the search set. Built from the literal alone,
      // the view would end before it and only `=` would be found.
      if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
        return fail("capabilities.process.env needs nonempty environment variable names");
      }
    }
    grant.env = std::move(*names);
  }
  c.process = std::move(grant);
  return {};
}

// One `fs` root pattern: an optional leading host placeholder followed by
// "/" or the end, no other "${", no `*` or NUL, no ".." component; home
// shorthands are refused with their own text.

Step read_fs(const JsonValue& value, Capabilities& c, Warnings& warnings) {
  constexpr std::string_view kPath = "capabilities.fs";
  static constexpr std::string_view kKnown[] = {"read", "write"};
  auto open = open_section(value, kPath, kKnown, warnings);
  if (!open) return fail(std::move(open.error()));
  if (!*open) return {};
  // Fills `out` only after each root of the list has passed, and leaves it empty when the key is
  // absent. The roots are stored as written; the check does not replace them with another form.
  auto roots = [&](std::string_view key, std::vector<std::string>& out) -> Step {
    const JsonValue* listed = value.get(key);
    if (listed == nullptr) return {};
    auto texts = string_array(*listed, fmt::format("{}.{}", kPath, key));
    if (!texts) return fail(std::move(texts.error()));
    for (const std::string& root : *texts) {
      if (auto checked = check_root_template(root); !checked) return fail(std::move(checked.error()));
    }
    out = std::move(*texts);
    return {};
  };
  // Both lists are read into locals before either reaches `c`, so a bad `write` root costs the
  // `read` roots too.
  std::vector<std::string> read, write;
  if (Step r = roots("read", read); !r) return r;
  if (Step w = roots("write", write); !w) return w;
  c.fs_read = std::move(read);
  c.fs_write = std::move(write);
  return {};
}

Step read_windows(const JsonValue& value, Capabilities& c, Warnings& warnings) {
  constexpr std::string_view kPath = "capabilities.windows";
  static constexpr std::string_view kKnown[] = {"kinds", "levels", "max", "overlay"};
  if (std::optional<bool> flag = value.as_bool()) {
    // A default WindowGrants has empty lists and no `max`, which limit nothing, but `overlay`
    // stays false: `true` allows windows without granting overlay ones.
    if (*flag) c.windows.emplace();
    return {};
  }
  const JsonObject* object = value.as_object();
  if (object == nullptr) {
    return fail("capabilities.windows must be a boolean or an object of `kinds`, `levels`, `max` and `overlay`");
  }
  if (!check_known_keys(*object, kPath, kKnown, warnings)) return {};
  // The codes are the names' positions in `allowed`.
  auto names = [&](std::string_view key, std::span<const std::string_view> allowed, std::string_view what,
                   std::string_view choices, std::vector<uint8_t>& codes) -> Step {
    const JsonValue* listed = value.get(key);
    if (listed == nullptr) return {};
    auto texts = string_array(*listed, fmt::format("{}.{}", kPath, key));
    if (!texts) return fail(std::move(texts.error()));
    for (const std::string& name : *texts) {
      auto it = std::find(allowed.begin(), allowed.end(), name);
      if (it == allowed.end()) {
        return fail(fmt::format("{}.{}: unknown {} `{}` ({})", kPath, key, what, name, choices));
      }
      codes.push_back(static_cast<uint8_t>(it - allowed.begin()));
    }
    return {};
  };
  WindowGrants grant;
  std::vector<uint8_t> kinds, levels;
  // The order of both tables must follow the values of WindowKind and WindowLevelGrant, because
  // the positions are cast straight to them. `popup` is at position 3 and WindowKind::Popup is 3;
  // a name inserted in the middle would shift the ones after it to wrong kinds.
  static constexpr std::string_view kKinds[] = {"normal", "dialog", "panel", "popup", "overlay"};
  static constexpr std::string_view kLevels[] = {"normal", "floating", "aboveDock", "desktopIcon"};
  if (Step k = names("kinds", kKinds, "kind", "normal, dialog, panel, popup or overlay", kinds); !k) return k;
  if (Step l = names("levels", kLevels, "level", "normal, floating, aboveDock or desktopIcon", levels); !l) return l;
  for (uint8_t code : kinds) grant.kinds.push_back(static_cast<WindowKind>(code));
  for (uint8_t code : levels) grant.levels.push_back(static_cast<WindowLevelGrant>(code));
  if (const JsonValue* max = value.get("max")) {
    // Null when `max` is not a number; that case and a number that is not an integer both end as
    // no value and get the same error.
    const qel_util::json::JsonNumber* number = max->as_number();
    const std::optional<uint64_t> whole = number && number->is_integer() ? number->as_u64() : std::nullopt;
    // The range is tested before the cast, which would otherwise wrap: 4294967296 would turn into
    // a limit of 0. A written 0 passes.
    if (!whole || *whole > 0xFFFF'FFFFu) return fail("capabilities.windows.max must be a whole number");
    grant.max = static_cast<uint32_t>(*whole);
  }
  // Independent of `kinds`: listing `overlay` there does not set this flag.
  if (const JsonValue* overlay = value.get("overlay")) {
    auto b = boolean(*overlay, "capabilities.windows.overlay");
    if (!b) return fail(std::move(b.error()));
    grant.overlay = *b;
  }
  c.windows = std::move(grant);
  return {};
}

// The star is not among these bytes, so is_host_entry refuses one anywhere but at the end: `a*b`
// fails, and `a**` fails on the star left after one is removed.
bool is_function_byte(char ch) {
  return url::is_ascii_alphanumeric(ch) || ch == '_' || ch == '.' || ch == ':' || ch == '-';
}

bool is_host_entry(std::string_view entry) {
  if (entry == "*") return true;
  std::string_view name = entry;
  const bool prefix = name.ends_with('*');
  if (prefix) name.remove_suffix(1);
  // The length is measured without the star, so a prefix entry may be 129 bytes long in all. For
  // example, `app.*` is checked as `app.`, which passes.
  if ((!prefix && name.empty()) || name.size() > 128) return false;
  return std::all_of(name.begin(), name.end(), is_function_byte) && name.find("..") == std::string_view::npos;
}

// A boolean is turned into the list form: `true` becomes the single entry `*`, which host_allows
// reads as an empty prefix that matches every name, and `false` becomes the empty list, the same
// as an absent key.
Step read_host(const JsonValue& value, Capabilities& c) {
  if (std::optional<bool> flag = value.as_bool()) {
    c.host_functions = *flag ? std::vector<std::string>{"*"} : std::vector<std::string>{};
    return {};
  }
  auto entries = string_array(value, "capabilities.host");
  // The text from string_array is replaced, because it would not mention that a boolean is
  // accepted as well.
  if (!entries) return fail("capabilities.host must be an array of strings (or a boolean)");
  for (const std::string& entry : *entries) {
    if (!is_host_entry(entry)) {
      return fail(fmt::format(
          "capabilities.host: invalid function `{}` (a name of 1 to 128 of A-Z a-z 0-9 _ . : -, without `..`, or a "
          "prefix of them ending in `*`)",
          entry));
    }
  }
  c.host_functions = std::move(*entries);
  return {};
}

// One pass over an object, starting from the record that grants nothing:
// the record, or the first error (the record built so far is dropped).
std::expected<Capabilities, std::string> read_section(const JsonObject& object, Warnings& warnings) {
  // An unknown key only warns, so a document that holds nothing else still gives a record, one
  // that grants nothing.
  for (const auto& [key, value] : object) {
    if (!among(key, kTopKeys)) warnings.push_back(fmt::format("capabilities.{} ({})", key, kUnknownCapability));
  }
  Capabilities c = deny_all_capabilities();
  Warnings deferred;
  // The pointer refers into `object`; null means the key is absent and the field keeps its
  // deny-all value.
  auto find = [&](std::string_view key) -> const JsonValue* {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
  };
  if (const JsonValue* v = find("network"); v) {
    if (Step s = read_network(*v, c, warnings, deferred); !s) return fail(std::move(s.error()));
  }
  if (const JsonValue* v = find("webview"); v) {
    if (Step s = read_webview(*v, c, warnings); !s) return fail(std::move(s.error()));
  }
  // Maps each flag's key to its field. A new flag needs an entry here and in kTopKeys; an absent
  // key and a written `false` give the same record.
  const std::pair<std::string_view, bool Capabilities::*> flags[] = {
      {"statusBar", &Capabilities::status_bar},       {"clipboard", &Capabilities::clipboard},
      {"picker", &Capabilities::picker},              {"share", &Capabilities::share},
      {"speech", &Capabilities::speech},              {"notifications", &Capabilities::notifications},
      {"audio", &Capabilities::audio},                {"mediaLibrary", &Capabilities::media_library},
      {"application", &Capabilities::application},   {"homeDir", &Capabilities::home_dir}};
  for (const auto& [key, field] : flags) {
    const JsonValue* v = find(key);
    if (v == nullptr) continue;
    auto b = boolean(*v, fmt::format("capabilities.{}", key));
    if (!b) return fail(std::move(b.error()));
    c.*field = *b;
  }
  if (const JsonValue* v = find("openUrl"); v) {
    if (Step s = read_open_url(*v, c, warnings); !s) return fail(std::move(s.error()));
  }
  if (const JsonValue* v = find("process"); v) {
    if (Step s = read_process(*v, c, warnings); !s) return fail(std::move(s.error()));
  }
  if (const JsonValue* v = find("fs"); v) {
    if (Step s = read_fs(*v, c, warnings); !s) return fail(std::move(s.error()));
  }
  if (const JsonValue* v = find("windows"); v) {
    if (Step s = read_windows(*v, c, warnings); !s) return fail(std::move(s.error()));
  }
  if (const JsonValue* v = find("host"); v) {
    if (Step s = read_host(*v, c); !s) return fail(std::move(s.error()));
  }
  // Reached only when no section failed, so an error returned earlier drops the deferred warnings
  // along with the record.
  warnings.insert(warnings.end(), std::make_move_iterator(deferred.begin()), std::make_move_iterator(deferred.end()));
  return c;
}

}  // namespace

CapabilitiesResult parse_capabilities(const JsonValue& document) {
  CapabilitiesResult read;
  const JsonObject* object = document.as_object();
  // The record returned here is the default one, which grants nothing.
  if (object == nullptr) {
    read.warnings.push_back(
        fmt::format("capabilities ({} is not an object): all of them", qel_util::json::to_string(document)));
    return read;
  }
  JsonObject kept;
  for (const auto& [key, value] : *object) {
    Warnings own;
    // A one-key object makes read_section read at most one section, so its error can only belong
    // to `key`. With `clipboard` true and `fs` 3, the clipboard is granted and the one warning is
    // `capabilities.fs (capabilities.fs must be an object)`.
    auto alone = read_section(JsonObject{{key, value}}, own);
    if (!alone) {
      // Only the error is reported for a failed key; what `own` gathered before it is dropped.
      read.warnings.push_back(fmt::format("capabilities.{} ({})", key, alone.error()));
      continue;
    }
    kept.emplace(key, value);
    read.warnings.insert(read.warnings.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  }
  // The kept keys passed one by one and are read independently of each
  // other, so together they pass too; their warnings were gathered above.
  Warnings again;
  auto together = read_section(kept, again);
  // Holds as long as no section's result depends on another top-level key. A reader that looked at
  // a second key could pass alone and fail here, and the dereference below relies on this call not
  // returning.
  if (!together) qel_util::invariant_stop("capabilities: a key that passed alone fails with the others");
  read.capabilities = std::move(*together);
  return read;
}

}  // namespace qel_core::access
