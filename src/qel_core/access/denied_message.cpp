/*
 * Sorts a refused media source into a permission section and a hint by running textual tests in a
 * fixed order. `file_source_denied_message` wraps `media_source_hint`, which relies on
 * `is_unresolved_relative_path`, `media_source_permission` and `join_with_page`. No state is kept,
 * so the answer depends on the source and the page alone.
 */
#include "qel_core/access/denied_message.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/network_allow.h"
#include "qel_core/access/source_forms.h"
#include "qel_core/url/url.h"
#include "qel_util/white_space.h"

namespace qel_core::access {

namespace {

constexpr std::string_view kNetworkSection = "network";

bool has_control_byte(std::string_view text) {
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would turn negative and count
  // as control bytes.
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

bool is_unresolved_relative_path(std::string_view source, std::optional<std::string_view> page) {
  if (page) return false;
  if (qel_util::white_space::trim(source).empty()) return false;
  if (has_inline_prefix(source) || is_local_path(source)) return false;
  const std::string cleaned = clean_url_text(source);
  if (url_scheme(cleaned)) return false;
  return !cleaned.starts_with("//") && !cleaned.starts_with('\\') && !cleaned.starts_with("/\\");
}

std::string_view media_source_permission(std::string_view source, std::optional<std::string_view> page) {
  // An asset source is "fs" even with a page, so this test comes before the page is looked at.
  if (starts_with_ascii_ci(source, "asset:") || is_unresolved_relative_path(source, page)) return "fs";
  if (page && !starts_with_ascii_ci(source, "file:")) return "network";
  return is_local_path(source) ? "fs" : "network";
}

std::string media_source_hint(std::string_view source, std::optional<std::string_view> page) {
  if (is_unresolved_relative_path(source, page)) return std::string(kRelativePathHint);
  // A valid asset path such as `asset:/logo.png` falls through to the local-file hint below.
  if (starts_with_ascii_ci(source, "asset:") && !is_valid_asset_path(source)) return std::string(kAssetHint);
  if (media_source_permission(source, page) == "fs") return fmt::format(fmt::runtime(kLocalFileHint), kManifestName);
  if (starts_with_ascii_ci(source, "content://media/")) {
    return fmt::format(fmt::runtime(kMediaLibraryHint), kManifestName);
  }
  const std::optional<std::string_view> scheme = url_scheme(source);
  // The scheme as the grant check read it: of the cleaned text, or for a
  // scheme-relative text the page's.
  const std::string cleaned = clean_url_text(source);
  std::optional<std::string_view> used = url_scheme(cleaned);
  if (!used && page && cleaned.starts_with("//")) used = url_scheme(*page);
  if (used && is_socket_scheme(*used)) return std::string(kSocketSchemeHint);
  if (scheme && !is_network_scheme(*scheme)) return std::string(kOtherSchemeHint);
  // Only a plain `//host` text goes on to the join. The URL parser drops tabs, so joining
  // `//img.test/a<tab>b.png` would name a host for a text that the raw reading rejects.
  if (source.find('\\') != std::string_view::npos || scheme || source.size() < 2 || has_control_byte(source) ||
      !source.starts_with("//")) {
    return network_host_hint(source, kNetworkSection);
  }
  // Scheme-relative: the host it reaches on the page's scheme.
  if (page) {
    if (std::optional<std::string> joined = join_with_page(*page, source)) {
      return network_host_hint(*joined, kNetworkSection);
    }
  }
  return std::string(kNoSchemeHint);
}

std::optional<std::string> join_with_page(std::string_view page, std::string_view source) {
  std::expected<url::Url, url::UrlError> joined = url::parse_with_base(source, page);
  if (!joined) return std::nullopt;
  // The text is copied out because the parsed URL ends with this function.
  return std::string(joined->href());
}

std::string file_source_denied_message(std::string_view words, std::string_view source,
                                       std::optional<std::string_view> page) {
  return fmt::format("{} {} is not granted: {}", words, source, media_source_hint(source, page));
}

}  // namespace qel_core::access
