// The `network` section of the capabilities: host patterns, exact socket
// grants and the HTTP rules, read into the stored forms the network checks
// match against.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_util/json.h"

namespace qel_core::access {

// The strings of an array whose elements are all strings, in order, else
// "{path} must be an array of strings".
std::expected<std::vector<std::string>, std::string> string_array(const qel_util::JsonValue& value,
                                                                  std::string_view path);

// An array of strings, each a host pattern (trimmed, lower-cased); the
// first error ("{path} must be an array of strings" or the pattern's).
std::expected<std::vector<std::string>, std::string> parse_host_patterns(const qel_util::JsonValue& value,
                                                                         std::string_view path);

// An exact `host:port` ("[::1]:port" for IPv6), without wildcards.
std::expected<SocketGrant, std::string> parse_socket_grant(std::string_view text);
std::expected<std::vector<SocketGrant>, std::string> parse_socket_grants(const std::vector<std::string>& texts);

// The key's value as a list of strings: none when missing, one for a
// string, else an array of strings ("{path}.{key} must be an array of
// strings").
std::expected<std::vector<std::string>, std::string> string_or_array(const qel_util::json::JsonObject& object,
                                                                     std::string_view path, std::string_view key);

// The first entry, paths before prefixes, that is empty, does not begin
// with "/" or holds `*`, `?` or `#`; null when every entry is sound.
const std::string* find_bad_grant_path(const std::vector<std::string>& paths,
                                       const std::vector<std::string>& prefixes);

// Each entry in the form a URL parser gives the path of "http://h" and the
// entry (tabs and line breaks dropped, backslashes as "/", the standard's
// path characters percent-encoded), without repeats; a `.` or `..` segment
// (also written with "%2e") fails.
std::expected<std::vector<std::string>, std::string> normalize_grant_paths(std::string_view path,
                                                                           const std::vector<std::string>& entries);

// One `network.http` rule; `path` is the rule's path in error texts
// ("capabilities.network.http[]"), `display_path` the one with its index,
// used by the unknown-key warning, which is appended to `warnings` at once.
// An unknown key skips the rule: none without an error.
std::expected<std::optional<HttpGrant>, std::string> parse_http_grant(const qel_util::JsonValue& value,
                                                                      std::string_view display_path,
                                                                      std::vector<std::string>& warnings);

}  // namespace qel_core::access
