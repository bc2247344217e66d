/*
 * Reads the URL schemes and web links a manifest claims, and converts launch records to and from
 * JSON. parse_linking passes one result through read_schemes and then read_links, and both append
 * accepted entries and warnings to it. A bad scheme costs just itself, whereas one bad key or path
 * drops its whole link, so a rule is never half applied. Duplicates are looked for after
 * normalising, among the entries accepted so far.
 */
#include "qel_core/access/linking.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "qel_core/url/code_points.h"
#include "qel_core/url/host.h"
#include "qel_util/white_space.h"

namespace qel_core::access {

namespace {

using qel_util::JsonValue;
namespace json = qel_util::json;

// Schemes that belong to the system or to other applications.
constexpr std::array<std::string_view, 18> kReservedSchemes = {
    "ws",    "wss",   "ftp",   "tel",    "sms",    "qel",     "http",     "file",      "data",
    "blob",  "https", "about", "asset",  "mailto", "intent",  "content",  "vbscript",  "javascript",
};

constexpr std::string_view kNotHostName =
    "`{}` is not a host name: a domain such as `example.com`, or `*.example.com` for its subdomains, with no "
    "scheme, port, path or IP address";
constexpr std::string_view kIpAddress =
    "`{}` is an IP address: a link opens the app from a domain name, which the system verifies";

// Whether the UTF-8 text holds White_Space or a C0 or C1 control character.
bool holds_space_or_control(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80) {
      return true;
    }
    // Tried at each byte offset, so multi-byte white space such as U+3000 is found wherever it
    // starts.
    if (qel_util::white_space::leading_length(s.substr(i)) > 0) return true;
  }
  return false;
}

// Gives the ASCII form of a host, with a leading `*.` set aside for the parser and put back at the
// end. Both refusals quote the text as written, wildcard included.
std::expected<std::string, std::string> normalise_host(std::string_view written) {
  const auto not_host = [&] { return std::unexpected(fmt::format(fmt::runtime(kNotHostName), written)); };
  std::string_view rest = written;
  const bool wildcard = rest.size() >= 2 && rest.starts_with("*.");
  if (wildcard) rest.remove_prefix(2);
  // These characters are refused before parsing because a URL host parser gives some of them a
  // meaning: it decodes `%` escapes and reads brackets as an IPv6 address. What passed would then
  // differ from what the manifest says.
  if (rest.empty() || rest.ends_with('.') || holds_space_or_control(rest) ||
      rest.find_first_of("/:?#@[]\\*%") != std::string_view::npos) {
    return not_host();
  }
  std::string ascii;
  std::expected<url::HostKind, url::UrlError> kind = url::parse_host(rest, false, ascii);
  if (!kind) return not_host();
  if (*kind == url::HostKind::ipv4 || *kind == url::HostKind::ipv6) {
    return std::unexpected(fmt::format(fmt::runtime(kIpAddress), written));
  }
  // The labels are checked on the ASCII form, so length limits count Punycode bytes. A dot is
  // required, which refuses `localhost` and also `*.com`, whose remaining host is `com`.
  if (*kind != url::HostKind::domain || !host_labels_valid(ascii)) return not_host();
  return wildcard ? "*." + ascii : ascii;
}

// The first refusal of the path, if any; `earlier` are the entry's paths
// before it.
std::optional<std::string> path_refusal(std::string_view path, const std::vector<std::string>& earlier) {
  if (path.empty() || path[0] != '/') return fmt::format("`{}` is not a path: it starts with `/`", path);
  if (path.size() > kMaxLinkPathBytes) return std::string("a path has at most 16384 bytes");
  // All trailing stars are stripped, so a star still in the body is misplaced, as in `/a*b*`.
  // `/a**` leaves a clean `/a`, which is why the double star needs its own test.
  std::string_view body = path;
  while (body.ends_with('*')) body.remove_suffix(1);
  if (body.find('*') != std::string_view::npos || path.ends_with("**")) {
    return fmt::format("`{}`: `*` comes only at the end of a path (`/orders/*`)", path);
  }
  if (holds_space_or_control(path) || path.find_first_of("?#%\\") != std::string_view::npos) {
    return fmt::format(
        "`{}` is not a path: no query, fragment, `%`-escape, backslash or whitespace (write it decoded)", path);
  }
  // The comparison is byte for byte: `/a` and `/A` count as different paths, and so do `/a` and
  // `/a*`.
  if (std::find(earlier.begin(), earlier.end(), path) != earlier.end()) return fmt::format("`{}` is listed twice", path);
  return std::nullopt;
}

void read_schemes(const JsonValue& value, LinkingResult& out) {
  const json::JsonArray* list = value.as_array();
  if (!list) {
    out.warnings.push_back(
        fmt::format("schemes: {} is not an array of URL schemes (`[\"myapp\"]`)", json::to_string(value)));
    return;
  }
  for (const JsonValue& element : *list) {
    const std::string* text = element.as_string();
    if (!text) {
      out.warnings.push_back(fmt::format("schemes: {} is not a string", json::to_string(element)));
      continue;
    }
    if (!url::is_scheme_text(*text)) {
      out.warnings.push_back(
          fmt::format("schemes: `{}` is not a URL scheme: a letter, then letters, digits, `+`, `-` or `.`", *text));
      continue;
    }
    std::string lowered = url::ascii_lowercase(*text);
    // Lower-casing comes before both lookups, so `HTTPS` is found in the reserved list and `MyApp`
    // repeats `myapp`.
    if (std::find(kReservedSchemes.begin(), kReservedSchemes.end(), lowered) != kReservedSchemes.end()) {
      out.warnings.push_back(fmt::format(
          "schemes: `{}:` belongs to the system or to other apps: claim a scheme of the app's own", *text));
      continue;
    }
    auto& schemes = out.linking.schemes;
    if (std::find(schemes.begin(), schemes.end(), lowered) != schemes.end()) {
      out.warnings.push_back(fmt::format("schemes: `{}` is listed twice", lowered));
      continue;
    }
    schemes.push_back(std::move(lowered));
  }
}

// The link's rule, or the warning that leaves it out.
std::expected<LinkRule, std::string> read_link(const JsonValue& element) {
  const json::JsonObject* fields = element.as_object();
  const std::string as_json = json::to_string(element);
  if (!fields) {
    return std::unexpected(fmt::format(
        "links: {} is not a link (`{{ \"host\": \"example.com\", \"paths\": [\"/orders/*\"] }}`)", as_json));
  }
  // An unknown key drops the link instead of being skipped: if it were meant to narrow the claim,
  // ignoring it would claim more than the manifest says.
  for (const auto& [key, unused] : *fields) {
    if (key != "host" && key != "paths") {
      return std::unexpected(
          fmt::format("links: {} has `{}`, which this QEL does not know: the link is left out", as_json, key));
    }
  }
  const JsonValue* host_value = element.get("host");
  const std::string* host = host_value ? host_value->as_string() : nullptr;
  if (!host) return std::unexpected(fmt::format("links: {} has no `host` string", as_json));
  // Stays null when `paths` is absent, and the rule's empty path list then stands for the whole
  // host. An empty array is refused below because it would end in that same empty list and claim
  // everything.
  const json::JsonArray* list = nullptr;
  if (const JsonValue* paths = element.get("paths")) {
    list = paths->as_array();
    if (!list) {
      return std::unexpected(fmt::format("links: `{}`'s paths {} are not an array of paths (`[\"/orders/*\"]`)",
                                         *host, json::to_string(*paths)));
    }
    if (list->empty()) {
      return std::unexpected(fmt::format("links: `{}` lists no paths: leave `paths` out for every path of it", *host));
    }
    // Checking all elements here lets the loop further down dereference as_string() without a
    // test.
    if (!std::all_of(list->begin(), list->end(), [](const JsonValue& path) { return path.is_string(); })) {
      return std::unexpected(fmt::format("links: `{}`'s paths are not all strings: the link is left out", *host));
    }
  }
  std::expected<std::string, std::string> normalised = normalise_host(*host);
  if (!normalised) return std::unexpected(fmt::format("links: {}: the link is left out", normalised.error()));
  LinkRule rule;
  rule.host = std::move(*normalised);
  if (list) {
    for (const JsonValue& path : *list) {
      // rule.paths holds the paths accepted so far, which is how a repeat is noticed; a repeat
      // drops the link, not just the path.
      if (std::optional<std::string> refusal = path_refusal(*path.as_string(), rule.paths)) {
        return std::unexpected(fmt::format("links: {}: the link is left out", *refusal));
      }
      rule.paths.push_back(*path.as_string());
    }
  }
  return rule;
}

void read_links(const JsonValue& value, LinkingResult& out) {
  const json::JsonArray* list = value.as_array();
  if (!list) {
    out.warnings.push_back(fmt::format("links: {} is not an array of links (`[{{ \"host\": \"example.com\" }}]`)",
                                       json::to_string(value)));
    return;
  }
  for (const JsonValue& element : *list) {
    std::expected<LinkRule, std::string> rule = read_link(element);
    if (!rule) {
      out.warnings.push_back(std::move(rule.error()));
      continue;
    }
    auto& links = out.linking.links;
    // Hosts are compared in normalised form, so `Example.com` repeats `example.com`. The first
    // entry stays and the later one's paths are not merged into it. `*.example.com` is a different
    // text and may stand beside `example.com`.
    if (std::any_of(links.begin(), links.end(), [&](const LinkRule& r) { return r.host == rule->host; })) {
      out.warnings.push_back(fmt::format("links: `{}` is listed twice: list its paths in one entry", rule->host));
      continue;
    }
    links.push_back(std::move(*rule));
  }
}

}  // namespace

bool host_labels_valid(std::string_view host) {
  if (host.size() > 253 || host.find('.') == std::string_view::npos) return false;
  std::string_view last;
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    // With no further dot the count is npos, which takes the rest of the host. For `a.bc` the
    // labels are `a`, then `bc` from index 2; `a..b` yields an empty label and fails.
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return url::is_ascii_alphanumeric(c) || c == '-'; })) {
      return false;
    }
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return std::any_of(last.begin(), last.end(), url::is_ascii_alpha);
}

LinkingResult parse_linking(const JsonValue& manifest) {
  LinkingResult out;
  if (!manifest.is_object()) return out;
  if (const JsonValue* schemes = manifest.get("schemes")) read_schemes(*schemes, out);
  if (const JsonValue* links = manifest.get("links")) read_links(*links, out);
  return out;
}

JsonValue launch_args_to_json(const LaunchArgs& args) {
  json::JsonArray list;
  list.reserve(args.args.size());
  for (const std::string& a : args.args) list.emplace_back(a);
  json::JsonObject object;
  object.emplace("args", JsonValue(std::move(list)));
  // Written even when empty, so reading the record back gives an equal value.
  object.emplace("cwd", JsonValue(args.cwd));
  return JsonValue(std::move(object));
}

std::optional<LaunchArgs> launch_args_from_json(const JsonValue& value) {
  if (!value.is_object()) return std::nullopt;
  const JsonValue* args = value.get("args");
  const json::JsonArray* list = args ? args->as_array() : nullptr;
  if (!list) return std::nullopt;
  LaunchArgs out;
  out.args.reserve(list->size());
  for (const JsonValue& a : *list) {
    const std::string* text = a.as_string();
    // One argument that is not a string voids the whole record; skipping it would shift the
    // position of those after it.
    if (!text) return std::nullopt;
    out.args.push_back(*text);
  }
  // The working directory is optional, so a missing or non-string value does not cost the
  // arguments already read.
  if (const JsonValue* cwd = value.get("cwd"); cwd && cwd->as_string()) out.cwd = *cwd->as_string();
  return out;
}

}  // namespace qel_core::access
