#include "qel_core/access/fs_roots.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/files/files.h"

namespace qel_core::access {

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

std::expected<std::string, std::string> resolve_absolute_path(std::string_view path) {
  if (!path.starts_with('/')) return std::unexpected(std::string(kNotAbsoluteOrClimbing));
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return std::unexpected(std::string(kNotAbsoluteOrClimbing));
    start = end + 1;
  }
  std::string_view current = path;
  std::vector<std::string_view> removed;
  for (;;) {
    struct stat info;
    const std::string current_text(current);
    if (::stat(current_text.c_str(), &info) == 0) {
      auto canonical = os::files::canonicalize(current_text);
      if (!canonical) return std::unexpected(std::move(canonical.error().message));
      std::string out = std::move(*canonical);
      for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        if (out.back() != '/') out += '/';
        out += *it;
      }
      return out;
    }
    if (errno != ENOENT) return std::unexpected(os::files::io_error(errno).message);
    // The current path's final name comes off; trailing slashes name
    // nothing of their own.
    while (current.size() > 1 && current.back() == '/') current.remove_suffix(1);
    const size_t slash = current.rfind('/');
    const std::string_view name = current.substr(slash + 1);
    if (name.empty()) return std::unexpected(std::string(kInvalidFilesystemPath));
    if (name != ".") removed.push_back(name);
    current = slash == 0 ? current.substr(0, 1) : current.substr(0, slash);
  }
}

std::optional<std::string> canonicalize_existing(std::string_view path) {
  auto resolved = resolve_absolute_path(path);
  if (!resolved) return std::nullopt;
  return std::move(*resolved);
}

}  // namespace qel_core::access
