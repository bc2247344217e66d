#include "qel_core/commands/media_grant.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "qel_core/access/asset_path.h"
#include "qel_core/access/fs_roots.h"
#include "qel_core/image/loader.h"
#include "qel_core/url/url.h"

namespace qel_core::commands {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool under(std::string_view path, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    if (path == root) return true;
    const bool slash = root.back() == '/' || root.back() == '\\';
    if (path.starts_with(root) && (slash || path[root.size()] == '/' || path[root.size()] == '\\')) return true;
  }
  return false;
}

// A drive path ("C:/", "C:\") or a rooted path that is not a UNC or
// scheme-relative reference.
bool local_path(std::string_view path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '/' || path[2] == '\\')) {
    return true;
  }
  return path.starts_with('/') && !path.starts_with("//") && !path.starts_with("/\\");
}

// The scheme of a URL text: the letters before the first ':' when they
// begin with a letter and hold only letters, digits, '+', '-' and '.'.
std::optional<std::string_view> scheme_of(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return scheme;
}

std::string_view trim_controls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

bool network_scheme(std::string_view scheme) {
  for (std::string_view known : {"http", "https", "ws", "wss"}) {
    if (starts_with_ignoring_case(scheme, known) && scheme.size() == known.size()) return true;
  }
  return false;
}

MediaGrant local_file(const access::ReadRoots& roots, std::string_view source, bool file_url) {
  std::string path(source);
  if (file_url) {
    std::optional<std::string> converted = image::file_url_to_path(source);
    if (!converted) return Refused{};
    path = std::move(*converted);
  }
  if (path.find("..") != std::string::npos) return Refused{};
  if (!under(path, roots.manifest)) return Refused{};
  if (roots.package && !under(path, *roots.package)) return Refused{};
  // Through the links on its way the path must still lie under the roots
  // (which are canonical): a link inside a granted folder does not lead
  // out of it. The canonical form is what is loaded.
  std::optional<std::string> canonical = access::canonicalize_existing(path);
  if (!canonical || !under(*canonical, roots.manifest)) return Refused{};
  if (roots.package && !under(*canonical, *roots.package)) return Refused{};
  if (file_url || *canonical != source) return Granted{std::make_shared<const std::string>(std::move(*canonical))};
  return Granted{};
}

}  // namespace

MediaGrant grant_media_source(const access::GrantScope& grants, const access::ReadRoots& roots,
                              std::string_view source, std::optional<std::string_view> page_address) {
  if (source.empty()) return NoSource{};
  const bool unrestricted = access::is_unrestricted(grants);
  if (starts_with_ignoring_case(source, "asset:")) {
    const bool valid = source.size() > 6 && source[6] == '/' &&
                       access::check_url_relative_path(source.substr(7)).has_value();
    return valid || unrestricted ? MediaGrant{Granted{}} : MediaGrant{Refused{}};
  }
  if (starts_with_ignoring_case(source, "data:") || starts_with_ignoring_case(source, "blob:")) return Granted{};
  const bool file_url = starts_with_ignoring_case(source, "file:");
  const bool media_item = starts_with_ignoring_case(source, "content://media/");
  // Local files go by the read roots of `fs.read` whatever else the grants
  // allow, and a "file:" URL is always handed on as its path.
  if (file_url || (!page_address && local_path(source))) return local_file(roots, source, file_url);
  const std::string_view trimmed = trim_controls(source);
  const std::optional<std::string_view> scheme = scheme_of(trimmed);
  if (!scheme && !trimmed.starts_with("//") && !trimmed.starts_with('\\') && !trimmed.starts_with("/\\")) {
    // A relative reference: loadable only against a page.
    return page_address || trimmed.empty() ? MediaGrant{Granted{}} : MediaGrant{Refused{}};
  }
  if (unrestricted) {
    if (source.find("://") == std::string_view::npos || media_item) return Granted{};
    return scheme && network_scheme(*scheme) ? MediaGrant{Granted{}} : MediaGrant{Refused{}};
  }
  if (media_item) {
    const bool granted = grants.main.media_library && (!grants.second || grants.second->media_library);
    return granted ? MediaGrant{Granted{}} : MediaGrant{Refused{}};
  }
  // Only http and https addresses pass the network grant.
  // A granted address is answered as the URL parser serialises it, the
  // form that is loaded.
  if (scheme) {
    std::optional<std::string> granted = access::granted_http_url(grants, "GET", trimmed);
    if (!granted) return Refused{};
    if (*granted == source) return Granted{};
    return Granted{std::make_shared<const std::string>(std::move(*granted))};
  }
  // Scheme-relative: it takes the page's scheme.
  if (!page_address) return Refused{};
  const auto resolved = url::parse_with_base(trimmed, *page_address);
  if (!resolved) return Refused{};
  std::optional<std::string> granted = access::granted_http_url(grants, "GET", resolved->href());
  if (!granted) return Refused{};
  return Granted{std::make_shared<const std::string>(std::move(*granted))};
}

}  // namespace qel_core::commands
