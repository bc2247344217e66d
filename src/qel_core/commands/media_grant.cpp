#include "qel_core/commands/media_grant.h"

#include <memory>

namespace qel_core::core::components::inline services {

namespace {

bool under(std::string_view path, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    if (path == root) return true;
    const bool slash = root.back() == '/' || root.back() == '\\';
    if (path.starts_with(root) && (slash || path[root.size()] == '/' || path[root.size()] == '\\')) return true;
  }
  return false;
}

bool absolute(std::string_view path) {
  if (path.starts_with('/')) return true;
  return path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

}  // namespace

MediaGrant grant_media_source(const access::GrantScope& grants, const access::ReadRoots& roots,
                              std::string_view source) {
  if (source.empty()) return NoSource{};
  for (std::string_view scheme : {"asset:/", "data:"}) {
    if (source.starts_with(scheme)) return Granted{};
  }
  if (source.starts_with("http://") || source.starts_with("https://")) {
    if (access::granted_http_url(grants, "GET", source)) return Granted{};
    return Refused{};
  }
  std::string_view path = source;
  const bool file_url = source.starts_with("file://");
  if (file_url) path.remove_prefix(7);
  if (!absolute(path) || path.find("..") != std::string_view::npos) return Refused{};
  if (!under(path, roots.manifest)) return Refused{};
  if (roots.package && !under(path, *roots.package)) return Refused{};
  if (file_url) return Granted{std::make_shared<const std::string>(path)};
  return Granted{};
}

}  // namespace qel_core::core::components::services
