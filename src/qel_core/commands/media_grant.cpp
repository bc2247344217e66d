#include "qel_core/commands/media_grant.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "qel_core/access/asset_path.h"
#include "qel_core/access/fs_roots.h"
#include "qel_core/access/network_allow.h"
#include "qel_core/access/source_forms.h"
#include "qel_core/image/loader.h"
#include "qel_core/url/source_split.h"
#include "qel_core/url/url.h"

namespace qel_core::commands {

namespace {

using access::starts_with_ascii_ci;

bool under(std::string_view path, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    if (path == root) return true;
    const bool slash = root.back() == '/' || root.back() == '\\';
    if (path.starts_with(root) && (slash || path[root.size()] == '/' || path[root.size()] == '\\')) return true;
  }
  return false;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A backslash before the query or fragment, a control byte, or an
// authority that the light split reads only as far as its scheme.
bool unreadable_authority(std::string_view text) {
  const std::string_view before_query = text.substr(0, text.find_first_of("?#"));
  if (before_query.find('\\') != std::string_view::npos) return true;
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) return true;
  return std::holds_alternative<url::SchemeOnly>(url::split_source_scheme(text));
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
  if (starts_with_ascii_ci(source, "asset:")) {
    return access::is_valid_asset_path(source) || unrestricted ? MediaGrant{Granted{}} : MediaGrant{Refused{}};
  }
  if (starts_with_ascii_ci(source, "data:") || starts_with_ascii_ci(source, "blob:")) return Granted{};
  const bool file_url = starts_with_ascii_ci(source, "file:");
  const bool media_item = starts_with_ascii_ci(source, "content://media/");
  // Local files go by the read roots of `fs.read` whatever else the grants
  // allow, and a "file:" URL is always handed on as its path.
  if (file_url || (!page_address && access::is_local_path(source))) return local_file(roots, source, file_url);
  // The text as the URL parser reads it: blanks and controls off both ends,
  // tabs and line breaks dropped inside; its scheme decides the form.
  const std::string stripped = access::clean_url_text(source);
  const std::optional<std::string_view> scheme = access::url_scheme(stripped);
  if (!scheme && !stripped.starts_with("//") && !stripped.starts_with('\\') && !stripped.starts_with("/\\")) {
    // A relative reference: loadable only against a page.
    const bool blank = std::ranges::all_of(source, [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
    return page_address || blank ? MediaGrant{Granted{}} : MediaGrant{Refused{}};
  }
  // A WebSocket is no media source, whatever the network grant allows it.
  if (scheme && access::is_socket_scheme(*scheme)) return Refused{};
  if (unrestricted) {
    if (source.find("://") == std::string_view::npos || media_item) return Granted{};
    return scheme && access::is_http_scheme(*scheme) ? MediaGrant{Granted{}} : MediaGrant{Refused{}};
  }
  if (media_item) {
    const bool granted = grants.main.media_library && (!grants.second || grants.second->media_library);
    return granted ? MediaGrant{Granted{}} : MediaGrant{Refused{}};
  }
  const std::string_view trimmed = access::trim_c0_and_space(source);
  if (!unreadable_authority(trimmed)) {
    // Parsed on its own, or against the page when it has no scheme; a
    // granted address (http or https) is answered as the parser
    // serialises it, the form that is loaded.
    if (!scheme && !page_address) return Refused{};
    const std::expected<url::Url, url::UrlError> parsed =
        scheme ? url::parse(trimmed) : url::parse_with_base(trimmed, *page_address);
    if (!parsed || access::is_socket_scheme(parsed->scheme())) return Refused{};
    if (!access::check_url_for_method(grants, "GET", parsed->href(), *parsed)) return Refused{};
    if (parsed->href() == source) return Granted{};
    return Granted{std::make_shared<const std::string>(parsed->href())};
  }
  // An authority the light split cannot read passes only where the
  // scheme is granted on every host, and is then loaded as written.
  std::string tested;
  if (scheme) {
    tested = lower_ascii(*scheme);
  } else {
    if (!page_address) return Refused{};
    const std::expected<url::Url, url::UrlError> page = url::parse(*page_address);
    if (!page) return Refused{};
    tested = std::string(page->scheme());
  }
  if (access::is_socket_scheme(tested)) return Refused{};
  const bool every_host = access::network_allows_any_host(grants.main, "GET", tested) &&
                          (!grants.second || access::network_allows_any_host(*grants.second, "GET", tested));
  return every_host ? MediaGrant{Granted{}} : MediaGrant{Refused{}};
}

}  // namespace qel_core::commands
