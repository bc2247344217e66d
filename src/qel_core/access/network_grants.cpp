/*
 * Reads host patterns, socket grants and HTTP rules out of a capabilities document and brings them
 * to the one form that the request checks compare against. Methods become upper case, schemes
 * lower case, and paths take the form that the URL parser gives a request's path. A malformed
 * value comes back as an error text and stops the reading at the first fault. An HTTP rule with an
 * unknown key is not an error: it is dropped with a warning. `parse_http_grant` ties most of the
 * helpers together and depends on their order, since paths are checked before they are normalised.
 */
#include "qel_core/access/network_grants.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "qel_core/access/host_pattern.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/url.h"
#include "qel_util/white_space.h"

namespace qel_core::access {

namespace {

using qel_util::JsonValue;
using qel_util::json::JsonObject;

constexpr std::string_view kRulePath = "capabilities.network.http[]";

// Converts to any `std::expected` with a string error, so parsers with different results can share
// it.
std::unexpected<std::string> grant_failure(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

// All or nothing: one entry that is not a string refuses the whole array. An empty array is
// accepted.
std::expected<std::vector<std::string>, std::string> string_array(const JsonValue& value, std::string_view path) {
  std::vector<std::string> out;
  const qel_util::json::JsonArray* array = value.as_array();
  if (array == nullptr) return grant_failure(fmt::format("{} must be an array of strings", path));
  out.reserve(array->size());
  for (const JsonValue& entry : *array) {
    const std::string* text = entry.as_string();
    if (text == nullptr) return grant_failure(fmt::format("{} must be an array of strings", path));
    out.push_back(*text);
  }
  return out;
}

namespace {

// Keeps the first of equal entries and the order written; the search is linear.
void append_unique(std::vector<std::string>& list, std::string entry) {
  if (std::ranges::find(list, entry) == list.end()) list.push_back(std::move(entry));
}

// Letters and `-` only, so `M-SEARCH` passes while an empty text, a digit or a space does not.
bool is_method(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return url::is_ascii_alpha(c) || c == '-'; });
}

}  // namespace

std::expected<std::vector<std::string>, std::string> parse_host_patterns(const JsonValue& value,
                                                                         std::string_view path) {
  auto texts = string_array(value, path);
  if (!texts) return texts;
  // Each text is replaced by its normalised pattern in place, so order and number stay as written,
  // repeats included.
  for (std::string& text : *texts) {
    auto pattern = read_host_pattern(text);
    if (!pattern) return grant_failure(std::move(pattern.error()));
    text = std::move(*pattern);
  }
  return texts;
}

std::expected<SocketGrant, std::string> parse_socket_grant(std::string_view text) {
  // Every refusal quotes the text as given, before trimming and lower-casing.
  auto refuse = [&] {
    return grant_failure(fmt::format(
        "invalid socket grant `{}`: expected an exact `host:port` (`[::1]:port` for IPv6), without wildcards", text));
  };
  const std::string_view entry = qel_util::white_space::trim(text);
  // The last colon separates the port, so `[::1]:443` splits into `[::1]` and `443`. Without
  // brackets `::1:443` leaves the host `::1`, whose colons the name check below refuses.
  const size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos) return refuse();
  std::string_view port_text = entry.substr(colon + 1);
  // One leading plus is allowed: `h:+80` means port 80, but `h:++80` fails the digit test.
  if (port_text.starts_with('+')) port_text.remove_prefix(1);
  if (port_text.empty() || !std::ranges::all_of(port_text, url::is_ascii_digit)) return refuse();
  uint32_t port = 0;
  for (char c : port_text) {
    port = port * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so the value never exceeds 655359 and a long run of digits cannot
    // wrap round to a valid port.
    if (port > 65535) return refuse();
  }
  if (port == 0) return refuse();
  std::string host = url::ascii_lowercase(entry.substr(0, colon));
  if (host.empty()) return refuse();
  if (host.starts_with('[') && host.ends_with(']') && host.size() >= 2) {
    // The brackets are dropped from the stored host: `[::1]:443` is kept as `::1` with port 443.
    // Hex digits, `.` and `:` may stand inside, so an address with a `%` zone is refused.
    host = host.substr(1, host.size() - 2);
    const bool ok = !host.empty() && std::ranges::all_of(host, [](char c) {
      return url::is_ascii_hex_digit(c) || c == '.' || c == ':';
    });
    if (!ok) return refuse();
  } else {
    // This is what keeps wildcards out: `*` is not among the characters allowed.
    const bool ok = std::ranges::all_of(host, [](char c) { return url::is_ascii_alphanumeric(c) || c == '-' || c == '.'; });
    if (!ok) return refuse();
    while (host.ends_with('.')) host.pop_back();
    // A host of dots alone passes the character test and is empty only now, after the closing dots
    // are gone; `db.local.` becomes `db.local`.
    if (host.empty()) return refuse();
  }
  return SocketGrant{std::move(host), static_cast<uint16_t>(port)};
}

std::expected<std::vector<SocketGrant>, std::string> parse_socket_grants(const std::vector<std::string>& texts) {
  std::vector<SocketGrant> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    auto grant = parse_socket_grant(text);
    if (!grant) return std::unexpected(std::move(grant.error()));
    out.push_back(std::move(*grant));
  }
  return out;
}

// Accepts a single string in place of an array of one. A missing key and an empty array both give
// an empty list, which the request checks read as no limit.
std::expected<std::vector<std::string>, std::string> string_or_array(const JsonObject& object, std::string_view path,
                                                                     std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::vector<std::string>{};
  if (const std::string* one = it->second.as_string()) return std::vector<std::string>{*one};
  return string_array(it->second, fmt::format("{}.{}", path, key));
}

// Returns the first offending entry, exact paths before prefixes, or null when there is none. The
// pointer leads into the caller's vectors and lasts only as long as they stay unchanged.
const std::string* find_bad_grant_path(const std::vector<std::string>& paths,
                                       const std::vector<std::string>& prefixes) {
  auto bad = [](const std::string& p) {
    return p.empty() || p.front() != '/' || p.find_first_of("*?#") != std::string::npos;
  };
  for (const auto* list : {&paths, &prefixes}) {
    auto it = std::ranges::find_if(*list, bad);
    if (it != list->end()) return &*it;
  }
  return nullptr;
}

// Expects entries that `find_bad_grant_path` has let through: the leading `/` keeps the text from
// running into the host `h` below, and without `?` or `#` all of it belongs to the path.
std::expected<std::vector<std::string>, std::string> normalize_grant_paths(std::string_view path,
                                                                           const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const std::string& entry : entries) {
    std::string cleaned;
    cleaned.reserve(entry.size());
    for (char c : entry) {
      // The URL parser drops tabs and line breaks and reads `\` as `/` in http URLs. Doing so
      // first lets the segment test see what the parser will see: two dots with a tab between them
      // still count as `..`.
      if (c == '\t' || c == '\n' || c == '\r') continue;
      cleaned += c == '\\' ? '/' : c;
    }
    // `<=` takes in the segment after a closing slash, which is empty; `/a/..` gives an empty
    // segment, `a` and `..`.
    for (size_t start = 0; start <= cleaned.size();) {
      const size_t end = std::min(cleaned.find('/', start), cleaned.size());
      // The segment lower-cased, each "%2e" read as ".".
      std::string segment;
      for (size_t i = start; i < end;) {
        // The length test keeps the look-ahead within the segment, so a cut-off `%2` at its end is
        // copied as it stands.
        if (end - i >= 3 && cleaned[i] == '%' && cleaned[i + 1] == '2' && url::ascii_lower(cleaned[i + 2]) == 'e') {
          segment += '.';
          i += 3;
        } else {
          segment += url::ascii_lower(cleaned[i++]);
        }
      }
      // The parser would resolve such a segment and quietly grant another path: `/img/../x` would
      // turn into `/x`.
      if (segment == "." || segment == "..") {
        return grant_failure(fmt::format("{}: path `{}` has a `.` or `..` segment, which no request sends", path, entry));
      }
      start = end + 1;
    }
    // The parser also escapes what a request would escape, so a written `/a b` is stored as
    // `/a%20b` and equals the path of the request.
    auto parsed = url::parse("http://h" + cleaned);
    // "http://h" followed by a path that begins with "/" always parses;
    // keep the cleaned text should the parser ever refuse it.
    append_unique(out, parsed ? std::string(parsed->pathname()) : cleaned);
  }
  return out;
}

// Three outcomes: a grant, an error for a malformed rule, or an empty optional with a warning for
// a rule that is skipped.
std::expected<std::optional<HttpGrant>, std::string> parse_http_grant(const JsonValue& value,
                                                                      std::string_view display_path,
                                                                      std::vector<std::string>& warnings) {
  static constexpr std::array<std::string_view, 9> kKnown = {
      "host", "methods", "scheme", "schemes", "port", "paths", "pathPrefix", "pathPrefixes", "path_prefixes"};
  const JsonObject* object = value.as_object();
  if (object == nullptr) return grant_failure(fmt::format("{} must be an object", kRulePath));
  // Runs before the values are read, so an unknown key skips the rule even if another value is
  // malformed. Ignoring the key could widen the rule: with `method` for `methods`, the list would
  // stay empty and allow every method.
  for (const auto& [key, v] : *object) {
    if (std::ranges::find(kKnown, key) != kKnown.end()) continue;
    warnings.push_back(fmt::format("{} (unknown key `{}`)", display_path, key));
    return std::optional<HttpGrant>();
  }
  const JsonValue* host = value.get("host");
  if (host == nullptr || !host->is_string()) return grant_failure(fmt::format("{} needs a `host`", kRulePath));
  HttpGrant grant;

  auto methods = string_or_array(*object, kRulePath, "methods");
  if (!methods) return grant_failure(std::move(methods.error()));
  for (std::string& method : *methods) {
    if (!is_method(method)) return grant_failure(fmt::format("{}.methods: `{}` is not an HTTP method", kRulePath, method));
    // ASCII capitals lie 32 below the small letters, so `g` (103) becomes `G` (71); `-` stays as
    // it is.
    for (char& c : method) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  grant.methods = std::move(*methods);

  // Both spellings feed one list, so `scheme` and `schemes` in the same rule add up, without
  // repeats.
  for (std::string_view key : {"scheme", "schemes"}) {
    auto schemes = string_or_array(*object, kRulePath, key);
    if (!schemes) return grant_failure(std::move(schemes.error()));
    for (const std::string& written : *schemes) {
      std::string scheme = url::ascii_lowercase(written);
      if (scheme != "ws" && scheme != "wss" && scheme != "http" && scheme != "https") {
        return grant_failure(fmt::format("{}.schemes: `{}` is not http, https, ws or wss", kRulePath, scheme));
      }
      append_unique(grant.schemes, std::move(scheme));
    }
  }

  if (const JsonValue* port = value.get("port")) {
    const qel_util::json::JsonNumber* number = port->as_number();
    const std::optional<uint64_t> whole = number && number->is_integer() ? number->as_u64() : std::nullopt;
    // The range is tested on the 64-bit value, before the cast to 16 bits could turn 65537 into 1.
    if (!whole || *whole < 1 || *whole > 65535) return grant_failure(fmt::format("{}.port must be a port from 1 to 65535", kRulePath));
    grant.port = static_cast<uint16_t>(*whole);
  }

  auto paths = string_or_array(*object, kRulePath, "paths");
  if (!paths) return grant_failure(std::move(paths.error()));
  std::vector<std::string> prefixes;
  // The three spellings are merged in this order, and an entry under more than one of them is kept
  // once.
  for (std::string_view key : {"pathPrefix", "pathPrefixes", "path_prefixes"}) {
    auto listed = string_or_array(*object, kRulePath, key);
    if (!listed) return grant_failure(std::move(listed.error()));
    for (std::string& prefix : *listed) append_unique(prefixes, std::move(prefix));
  }
  // Must come before normalising, which takes the leading `/` for granted and would read `?` or
  // `#` as the end of the path.
  if (const std::string* bad = find_bad_grant_path(*paths, prefixes)) {
    return grant_failure(fmt::format("{}: path `{}` must start with / and has no `*`, `?` or `#` (paths match as written)",
                            kRulePath, *bad));
  }
  auto normal_paths = normalize_grant_paths(kRulePath, *paths);
  if (!normal_paths) return grant_failure(std::move(normal_paths.error()));
  auto normal_prefixes = normalize_grant_paths(kRulePath, prefixes);
  if (!normal_prefixes) return grant_failure(std::move(normal_prefixes.error()));
  grant.paths = std::move(*normal_paths);
  grant.path_prefixes = std::move(*normal_prefixes);

  // The host pattern is read last, so when several values are malformed the error names one of the
  // others first.
  auto pattern = read_host_pattern(*host->as_string());
  if (!pattern) return grant_failure(std::move(pattern.error()));
  grant.host = std::move(*pattern);
  return std::optional<HttpGrant>(std::move(grant));
}

}  // namespace qel_core::access
