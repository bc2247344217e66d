/*
 * Turns root templates and script paths into native paths and tells by text alone whether one path
 * lies beneath another. Resolution validates the template first, picks a directory from
 * RuntimeDirectories or data_dir, joins the rest and confirms the result with strip_root; script
 * expansion builds on the same steps. resolve_root then takes the resolved text through RootCache
 * to its canonical form. The disk is read only in that last stage, by resolve_absolute_path, so a
 * strip_root match on uncanonical text says nothing about where links lead. The cache is the one
 * state kept between calls, and the caller supplies it.
 */
#include "qel_core/access/fs_roots.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "os/files/files.h"

namespace qel_core::access {

namespace {

// Ties a placeholder's text to a member pointer rather than a value, so one constant table serves
// whichever RuntimeDirectories a call passes in.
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

// The components of a path in order: "/" first for an absolute path, then
// each name between separators ("." and empty names skipped).
template <class Visit>
void for_each_component(std::string_view path, Visit&& visit) {
  // "/a//./b" visits "/", "a" and "b". The end is clamped to the size, so the last name needs no
  // separator after it, and stepping one past the end stops the loop.
  size_t start = 0;
  if (path.starts_with('/')) {
    visit(std::string_view("/"));
    start = 1;
  }
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") visit(part);
    start = end + 1;
  }
}

std::vector<std::string_view> components_of(std::string_view path) {
  std::vector<std::string_view> parts;
  for_each_component(path, [&](std::string_view part) { parts.push_back(part); });
  return parts;
}

// Adds a separator only where none ends the path: "/" plus "a" gives "/a", not "//a".
void append_component(std::string& path, std::string_view part) {
  if (path.empty() || path.back() != '/') path += '/';
  path += part;
}

// Each text ends in "}", so none is a prefix of another and table order does not affect the match.
const Placeholder* placeholder_of(std::string_view text) {
  for (const Placeholder& p : kPlaceholders) {
    if (text.starts_with(p.text)) return &p;
  }
  return nullptr;
}

// The placeholder's directory: none when absent or not absolute (an empty
// data directory counts as absent).
std::optional<std::string> anchor_of(const Placeholder& p, const RuntimeDirectories& directories,
                                     std::string_view data_dir) {
  std::optional<std::string> dir;
  if (p.directory == nullptr) {
    if (!data_dir.empty()) dir = std::string(data_dir);
  } else {
    dir = directories.*(p.directory);
  }
  if (!dir || !dir->starts_with('/')) return std::nullopt;
  return dir;
}

// Compares whole pieces: ".." is found in "a/.." but not in "a..b". Unlike for_each_component it
// also sees "." and empty pieces.
bool has_component(std::string_view text, std::string_view separators, std::string_view wanted) {
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find_first_of(separators, start), text.size());
    if (text.substr(start, end - start) == wanted) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::expected<void, std::string> check_root_template(std::string_view root) {
  static constexpr std::string_view kHomes[] = {"~", "$HOME", "${HOME}", "$USERPROFILE", "${USERPROFILE}",
                                                "%USERPROFILE%"};
  for (std::string_view home : kHomes) {
    // Past the equality test, a root that starts with the shorthand is longer than it, so the
    // index is in range. "~/x" is refused here, while "~x" is an ordinary relative name.
    if (root == home || (root.starts_with(home) && (root[home.size()] == '/' || root[home.size()] == '\\'))) {
      return std::unexpected(std::string(kHomeShorthand));
    }
  }
  bool ok = root.find('*') == std::string_view::npos && root.find('\0') == std::string_view::npos;
  // Only a known leading placeholder is cut off, so an unknown one such as "${other}/x" stays in
  // rest and fails the "${" search below.
  std::string_view rest = root;
  if (const Placeholder* p = placeholder_of(root)) {
    rest.remove_prefix(p->text.size());
    ok = ok && (rest.empty() || rest.front() == '/');
  }
  ok = ok && rest.find("${") == std::string_view::npos && !has_component(root, "/\\", "..");
  if (!ok) return std::unexpected(std::string(kBadRootTemplate));
  return {};
}

std::expected<std::string, std::string> resolve_root_template(const RuntimeDirectories& directories,
                                                              std::string_view root_template,
                                                              std::string_view data_dir) {
  if (auto checked = check_root_template(root_template); !checked) return std::unexpected(std::move(checked.error()));
  std::string anchor;
  std::string_view relative;
  if (const Placeholder* p = placeholder_of(root_template)) {
    std::optional<std::string> dir = anchor_of(*p, directories, data_dir);
    if (!dir) return std::unexpected(fmt::format(fmt::runtime(kAnchorUnavailable), p->text));
    anchor = std::move(*dir);
    relative = root_template.substr(p->text.size());
    // What follows the placeholder is "/" and names; it is joined as a
    // relative path.
    while (relative.starts_with('/')) relative.remove_prefix(1);
  } else if (root_template.starts_with('/')) {
    // Returned as written, without joining or normalising: "/srv//media" keeps both slashes and so
    // gets a cache entry apart from "/srv/media".
    return std::string(root_template);
  } else {
    if (!directories.plugin || !directories.plugin->starts_with('/')) {
      return std::unexpected(std::string(kNoRelativeAnchor));
    }
    anchor = *directories.plugin;
    relative = root_template;
  }
  std::string out = anchor;
  // strip_root compares names only and would accept /opt/app/../x under /opt/app with the rest
  // "../x", so a climbing piece has to be flagged separately.
  bool leaves = relative.starts_with('/');
  for_each_component(relative, [&](std::string_view part) {
    if (part == ".." || part == "/") leaves = true;
    append_component(out, part);
  });
  if (leaves || !strip_root(out, anchor)) {
    return std::unexpected(fmt::format(fmt::runtime(kLeavesAnchor), root_template));
  }
  return out;
}

std::expected<std::string, std::string> expand_placeholders(const RuntimeDirectories& directories,
                                                            std::string_view path, std::string_view data_dir) {
  if (path.size() < 2 || !path.starts_with("${")) return std::string(path);
  auto resolved = resolve_root_template(directories, path, data_dir);
  if (resolved) return resolved;
  // A path that fails only by its ".." pieces keeps them for the open.
  const size_t close = path.find('}');
  if (close != std::string_view::npos) {
    const std::string_view placeholder = path.substr(0, close + 1);
    const std::string_view rest = path.substr(close + 1);
    const bool clean = path.find('\0') == std::string_view::npos && path.find('*') == std::string_view::npos;
    // Only "/" separates here, though validation also splits at "\". "${dataDir}/a\.." therefore
    // has no ".." piece at this point and keeps its refusal.
    if (clean && rest.starts_with('/') && has_component(rest, "/", "..")) {
      // If the placeholder alone does not resolve, the first failure's message is returned, not
      // this one's.
      if (auto base = resolve_root_template(directories, placeholder, data_dir)) {
        std::string out = std::move(*base);
        // With /data/app as data directory, "${dataDir}/a/../b" becomes /data/app/a/../b. Empty
        // pieces are dropped, "." and ".." stay. The result may climb, so a strip_root match does
        // not prove it contained.
        for (size_t start = 1; start <= rest.size();) {
          const size_t end = std::min(rest.find('/', start), rest.size());
          if (end > start) append_component(out, rest.substr(start, end - start));
          start = end + 1;
        }
        return out;
      }
    }
  }
  return std::unexpected(std::move(resolved.error()));
}

std::optional<std::string> strip_root(std::string_view path, std::string_view root) {
  // A relative root names no place on its own: against an absolute path
  // it would match with no component compared and take every path.
  if (root.empty() || (path.starts_with('/') && !root.starts_with('/'))) return std::nullopt;
  // The parts are views into root, which must outlive the walk.
  const std::vector<std::string_view> root_parts = components_of(root);
  std::string rest;
  size_t index = 0;
  bool differs = false;
  for_each_component(path, [&](std::string_view part) {
    // The visitor cannot stop the walk, so after a mismatch the remaining components are passed
    // over.
    if (differs) return;
    if (index < root_parts.size()) {
      // Byte for byte: on this platform /data/Notes and /data/notes are two
      // directories.
      differs = part != root_parts[index++];
      return;
    }
    if (!rest.empty()) rest += '/';
    rest += part;
  });
  // A path that ends before the root does is no match: "/data" against the root "/data/x" leaves
  // one root part unread.
  if (differs || index < root_parts.size()) return std::nullopt;
  return rest;
}

std::shared_ptr<RootCache> root_cache_of(system::ServiceRegistry& registry) {
  return registry.service_of<RootCache>();
}

std::optional<ResolvedRoot> resolve_root(RootCache& cache, const RuntimeDirectories& directories,
                                         std::string_view data_dir, std::string_view root_template) {
  auto resolved = resolve_root_template(directories, root_template, data_dir);
  if (!resolved) return std::nullopt;
  auto found = cache.canonical.find(*resolved);
  if (found == cache.canonical.end()) {
    // A root that does not exist yet is no failure: it is stored as its nearest existing
    // ancestor's canonical form plus the missing names, and later changes on disk do not update
    // the entry.
    found = cache.canonical.emplace(*resolved, canonicalize_existing(*resolved)).first;
  }
  if (!found->second) return std::nullopt;
  // The map holds its own copy of the key, so the local string can be moved out.
  return ResolvedRoot{std::move(*resolved), *found->second};
}

std::expected<std::string, std::string> resolve_absolute_path(std::string_view path) {
  if (!path.starts_with('/')) return std::unexpected(std::string(kNotAbsoluteOrClimbing));
  // The whole text is scanned before the walk, because missing names are put back as written and a
  // ".." among them would survive into the result.
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return std::unexpected(std::string(kNotAbsoluteOrClimbing));
    start = end + 1;
  }
  std::string_view current = path;
  // Missing names, last one first. If only /srv exists and links to /mnt/s, "/srv/new/a" collects
  // "a", then "new", and the reverse walk yields /mnt/s/new/a.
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
    // Only a missing path lets the walk go up. Errors such as "not a directory" or "permission
    // denied" end it, since the parent's form would hide them.
    if (errno != ENOENT) return std::unexpected(os::files::io_error(errno).message);
    // The current path's final name comes off; trailing slashes name
    // nothing of their own.
    while (current.size() > 1 && current.back() == '/') current.remove_suffix(1);
    // current keeps its leading "/", so a slash is always found. The name is empty only when
    // current is "/" itself, which leaves nothing to remove.
    const size_t slash = current.rfind('/');
    const std::string_view name = current.substr(slash + 1);
    if (name.empty()) return std::unexpected(std::string(kInvalidFilesystemPath));
    if (name != ".") removed.push_back(name);
    // For "/new" the slash is at 0 and must be kept, as an empty path could not be walked further.
    // Each pass shortens current, so the loop ends.
    current = slash == 0 ? current.substr(0, 1) : current.substr(0, slash);
  }
}

std::optional<std::string> canonicalize_existing(std::string_view path) {
  auto resolved = resolve_absolute_path(path);
  if (!resolved) return std::nullopt;
  return std::move(*resolved);
}

}  // namespace qel_core::access
