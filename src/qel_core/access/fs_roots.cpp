#include "qel_core/access/fs_roots.h"

#include <vector>

#include "os/files/files.h"

namespace qel_core::fs {

namespace {

struct Placeholder {
  std::string_view text;
  const std::optional<std::string> RuntimeDirectories::*directory;  // null: the data directory
};

constexpr Placeholder kPlaceholders[] = {
    {"${dataDir}", nullptr},
    {"${pluginDir}", &RuntimeDirectories::plugin},
    {"${homeDir}", &RuntimeDirectories::home},
    {"${cacheDir}", &RuntimeDirectories::cache},
};

void join_components(std::string& path, std::string_view rest) {
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (!part.empty()) {
      if (path.empty() || path.back() != '/') path += '/';
      path += part;
    }
    start = end + 1;
  }
}

}  // namespace

std::optional<std::string> expand_root_pattern(std::string_view pattern, std::string_view data_dir,
                                               const RuntimeDirectories& directories) {
  std::string path;
  bool expanded = false;
  for (const Placeholder& p : kPlaceholders) {
    if (!pattern.starts_with(p.text)) continue;
    if (p.directory == nullptr) {
      path = std::string(data_dir);
    } else if (const std::optional<std::string>& dir = directories.*(p.directory)) {
      path = *dir;
    } else {
      return std::nullopt;
    }
    join_components(path, pattern.substr(p.text.size()));
    expanded = true;
    break;
  }
  if (!expanded) path = std::string(pattern);
  if (path.empty() || path.front() != '/') return std::nullopt;
  return path;
}

std::optional<std::string> canonicalize_existing(std::string_view path) {
  std::string_view existing = path;
  std::vector<std::string_view> dropped;
  while (true) {
    if (auto canonical = os::files::canonicalize(existing)) {
      std::string out = std::move(*canonical);
      for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
        if (out.back() != '/') out += '/';
        out += *it;
      }
      return out;
    }
    size_t slash = existing.find_last_of('/');
    if (slash == std::string_view::npos || existing.size() <= 1) return std::nullopt;
    std::string_view last = existing.substr(slash + 1);
    if (!last.empty()) dropped.push_back(last);
    existing = slash == 0 ? existing.substr(0, 1) : existing.substr(0, slash);
  }
}

}  // namespace qel_core::fs
