/*
 * Rebuilds a path by walking it from slash to slash and copying only the components that are
 * neither empty nor `.`.
 */
#include "qel_core/access/path_normal_form.h"

namespace qel_core::path {

std::string normal_form(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  if (!path.empty() && path.front() == '/') out += '/';
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out += part;
    }
    // When no slash was left, `end` is the size, so this steps past it and ends the loop.
    start = end + 1;
  }
  return out;
}

}  // namespace qel_core::path
