/*
 * Classifies a media source text by its spelling alone, without opening or converting anything.
 * The prefix tests share one case-insensitive comparison, and the scheme tests reach it through a
 * helper that also compares lengths. No function keeps state, so calls may come in any order, but
 * the functions returning a view point into the caller's text, which must outlive the result.
 */
#include "qel_core/access/source_forms.h"

#include <algorithm>
#include <initializer_list>

#include "qel_core/access/asset_path.h"
#include "qel_core/url/code_points.h"

namespace qel_core::access {

// Lowers only `text`, so a `prefix` holding a capital letter can never match.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (url::ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool has_inline_prefix(std::string_view text) {
  return starts_with_ascii_ci(text, "asset:") || starts_with_ascii_ci(text, "data:") ||
         starts_with_ascii_ci(text, "blob:");
}

bool is_local_path(std::string_view text) {
  if (starts_with_ascii_ci(text, "file:")) return true;
  if (text.size() >= 3 && url::is_ascii_alpha(text[0]) && text[1] == ':' && (text[2] == '/' || text[2] == '\\')) {
    return true;
  }
  // "//host/x" is left out because it names a host, and a URL parser may read "/\" the same way.
  return text.starts_with('/') && !text.starts_with("//") && !text.starts_with("/\\");
}

// A drive letter also has the shape of a scheme: "C:/x" gives "C", so `is_local_path` is what
// tells the two apart.
std::optional<std::string_view> url_scheme(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || !url::is_scheme_text(text.substr(0, colon))) return std::nullopt;
  return text.substr(0, colon);
}

// The casts matter where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
// compare below 0x20 and be cut off.
std::string_view trim_c0_and_space(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

std::string clean_url_text(std::string_view text) {
  std::string out;
  for (char c : trim_c0_and_space(text)) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

bool is_valid_asset_path(std::string_view text) {
  // "asset:" takes indexes 0 to 5, so index 6 must be the slash and the path starts at 7. The
  // prefix itself is not tested here; the caller must have done so.
  return text.size() > 6 && text[6] == '/' && check_url_relative_path(text.substr(7)).has_value();
}

namespace {

// Whether the scheme is one of the lower-case `known`, in any letter case.
bool one_of(std::string_view scheme, std::initializer_list<std::string_view> known) {
  // Equal lengths turn the prefix test into whole-word equality: "https" begins with "http" but
  // does not match it.
  return std::ranges::any_of(known, [scheme](std::string_view name) {
    return scheme.size() == name.size() && starts_with_ascii_ci(scheme, name);
  });
}

}  // namespace

bool is_http_scheme(std::string_view scheme) { return one_of(scheme, {"http", "https"}); }

bool is_socket_scheme(std::string_view scheme) { return one_of(scheme, {"ws", "wss"}); }

}  // namespace qel_core::access
