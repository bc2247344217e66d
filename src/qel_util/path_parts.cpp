/*
 * Cuts and joins paths as plain text; folder_of and name_of both strip trailing slashes first, so
 * they split at the same slash.
 */
#include "qel_util/path_parts.h"

namespace qel_util::path_parts {

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

std::string folder_of(std::string_view path) {
  path = without_trailing_slashes(path);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view folder = path.substr(0, slash);
  while (folder.ends_with('/')) folder.remove_suffix(1);
  return folder.empty() ? std::string("/") : std::string(folder);
}

std::string name_of(std::string_view path) {
  path = without_trailing_slashes(path);
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the name; for
  // "/" the cut is at 1, leaving "".
  return std::string(path.substr(path.rfind('/') + 1));
}

std::string joined(std::string_view folder, std::string_view name) {
  if (folder.empty() || folder == ".") return std::string(name);
  std::string out(folder);
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

}  // namespace qel_util::path_parts
