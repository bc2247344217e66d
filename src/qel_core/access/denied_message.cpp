#include "qel_core/access/denied_message.h"

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/url.h"

namespace qel_core::access {

namespace {

constexpr std::string_view kNetworkSection = "network";

bool starts_with_lower(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (url::ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// The scheme before the first ":", lower-cased, when the text has one
// (https://url.spec.whatwg.org/#scheme-state). A single letter before the
// colon is a drive, not a scheme.
std::optional<std::string> scheme_of(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2 || !url::is_scheme_text(text.substr(0, colon))) {
    return std::nullopt;
  }
  return url::ascii_lowercase(text.substr(0, colon));
}

bool is_drive_path(std::string_view text) {
  return text.size() >= 3 && url::is_ascii_alpha(text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

bool source_network_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

}  // namespace

std::string source_hint(std::string_view source, std::optional<std::string_view> base_url) {
  const std::optional<std::string> scheme = scheme_of(source);
  const bool absolute_path = source.starts_with('/') || source.starts_with('\\') || is_drive_path(source);
  const bool scheme_relative = source.starts_with("//") || source.starts_with("\\\\");
  const bool relative_path = !scheme && !absolute_path;
  if (relative_path && !base_url) return std::string(kRelativePathHint);
  if (scheme == "asset") return std::string(kAssetHint);
  if (scheme == "file" || (absolute_path && !scheme_relative)) return fmt::format(fmt::runtime(kLocalFileHint), kManifestName);
  if (starts_with_lower(source, "content://media/")) return fmt::format(fmt::runtime(kMediaLibraryHint), kManifestName);
  if (scheme && source_network_scheme(*scheme)) return network_host_hint(source, kNetworkSection);
  if (!scheme && base_url) {
    if (auto resolved = url::parse_with_base(source, *base_url)) return network_host_hint(resolved->href(), kNetworkSection);
  }
  if (!scheme) return std::string(kNoSchemeHint);
  return std::string(kOtherSchemeHint);
}

std::string file_source_denied_message(std::string_view words, std::string_view source,
                                       std::optional<std::string_view> base_url) {
  return fmt::format("{} {} is not granted: {}", words, source, source_hint(source, base_url));
}

}  // namespace qel_core::access
