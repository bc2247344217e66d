/*
 * Turns a script's path into the ordered places where an operation may open it, or into a refusal.
 * `check_fs_path` fills in missing host parts, tries the dropped files for reads, then expands the
 * path and matches it against each granted root, narrowed by the second grant set if there is one.
 * Resolved roots go through a cache held in the registry, which also holds the drop list.
 */
#include "qel_core/access/fs_check.h"

#include <fmt/format.h>

#include "os/files/files.h"
#include "qel_core/access/dropped_files.h"
#include "qel_util/path_parts.h"

namespace qel_core::access {

// The check's hand on the places of the paths it grants.
class CheckedPathMaker {
 public:
  static std::vector<PathCandidate>& candidates(CheckedPath& path) { return path.candidates_; }
};

namespace {

using system::ServiceError;

const std::vector<std::string>& roots_of(const Capabilities& grants, FsMode mode) {
  return mode == FsMode::Read ? grants.fs_read : grants.fs_write;
}

// The roots of a list in order, "/" standing for every local drive; roots
// that do not resolve are skipped.
std::vector<ResolvedRoot> resolved_roots(const FsCheckHost& host, RootCache& cache,
                                         const std::vector<std::string>& templates) {
  std::vector<ResolvedRoot> roots;
  auto add = [&](std::string_view root_template) {
    if (auto root = resolve_root(cache, *host.directories, host.data_dir, root_template)) {
      roots.push_back(std::move(*root));
    }
  };
  for (const std::string& root_template : templates) {
    if (root_template == kEveryDriveRoot) {
      // Each drive is resolved as a root of its own, so one "/" entry can add several roots at
      // this place in the order.
      for (const std::string& drive : os::files::local_drive_roots()) add(drive);
    } else {
      add(root_template);
    }
  }
  return roots;
}

// The path beneath the root, against its canonical form and then the form
// it was resolved to.
std::optional<std::string> beneath(std::string_view path, const ResolvedRoot& root) {
  if (auto relative = strip_root(path, root.canonical)) return relative;
  // Needed for a path that names the root through a link: with `/link` leading to `/data`,
  // `/link/a` is not beneath `/data` but is beneath `/link`, and the rest is `a` either way.
  return strip_root(path, root.resolved);
}

std::optional<CheckedPath> dropped_grant(const FsCheckHost& host, RootCache& cache, std::string_view path) {
  auto expanded = expand_placeholders(*host.directories, path, host.data_dir);
  // A bad placeholder is no error here; `check_fs_path` expands the path again and reports it. A
  // relative path never matches a drop.
  if (!expanded || !expanded->starts_with('/')) return std::nullopt;
  const DroppedFiles& dropped = *dropped_files_of(*host.registry);
  // Component-wise equality: both sides compare as their component lists.
  auto same = [](std::string_view a, std::string_view b) {
    auto rest = strip_root(a, b);
    // The rest must be empty, so `/d/x` does not match a dropped `/d`.
    return rest && rest->empty() && strip_root(b, a);
  };
  // Newest first, so the latest of several records for one path decides.
  for (auto it = dropped.records.rbegin(); it != dropped.records.rend(); ++it) {
    if (!same(*expanded, it->normalised) && !same(*expanded, it->canonical)) continue;
    if (host.grants->second) {
      const std::vector<ResolvedRoot> roots = resolved_roots(host, cache, host.grants->second->fs_read);
      bool contained = false;
      // The canonical path is tested, so a link inside a root that leads to a file outside it does
      // not count.
      for (const ResolvedRoot& root : roots) contained = contained || beneath(it->canonical, root).has_value();
      // Ends the drop search without looking at older records; the ordinary roots may still grant
      // the path.
      if (!contained) return std::nullopt;
    }
    CheckedPath checked;
    // The file's own folder serves as the root, so `/data/other.txt` becomes `/data` and
    // `other.txt`, and no sibling is named.
    CheckedPathMaker::candidates(checked).push_back({qel_util::path_parts::folder_of(it->canonical), qel_util::path_parts::name_of(it->canonical)});
    checked.display = qel_util::path_parts::name_of(it->canonical);
    checked.script_path = std::string(path);
    checked.mode = FsMode::Read;
    checked.dropped = true;
    return checked;
  }
  return std::nullopt;
}

}  // namespace

CheckedPath CheckedPath::for_testing(std::vector<PathCandidate> candidates, FsMode mode, std::string script_path) {
  CheckedPath path;
  // Read before the move below empties the parameter.
  path.display = candidates.empty() ? std::string() : candidates.front().relative;
  path.candidates_ = std::move(candidates);
  path.script_path = std::move(script_path);
  path.mode = mode;
  return path;
}

std::string_view CheckedPath::fault_subject() const {
  // The view points into this object and ends with it, or when its candidates change.
  return candidates_.empty() ? std::string_view() : std::string_view(candidates_.front().relative);
}

std::string_view mode_name(FsMode mode) { return mode == FsMode::Read ? "read" : "write"; }

std::expected<CheckedPath, ServiceError> check_fs_path(const FsCheckHost& host, std::string_view path, FsMode mode) {
  static const GrantScope kNothing{.main = Capabilities{}, .second = std::nullopt};
  static const RuntimeDirectories kNoDirectories;
  // Stands in for a missing registry during this call only: it has no drops, and its root cache is
  // lost on return.
  system::ServiceRegistry own_registry;
  FsCheckHost used = host;
  if (used.grants == nullptr) used.grants = &kNothing;
  if (used.directories == nullptr) used.directories = &kNoDirectories;
  if (used.registry == nullptr) used.registry = &own_registry;
  const std::vector<std::string>& primary = roots_of(used.grants->main, mode);
  RootCache& cache = *root_cache_of(*used.registry);

  const bool web = used.platform == 5;
  // With no roots granted, web goes on to the ordinary denial, because the root loop below is
  // skipped.
  if (web && !primary.empty()) return std::unexpected(system::platform_unavailable_error());
  if (!web && mode == FsMode::Read) {
    if (auto dropped = dropped_grant(used, cache, path)) return std::move(*dropped);
  }

  auto expanded = expand_placeholders(*used.directories, path, used.data_dir);
  if (!expanded) return std::unexpected(system::plain_error(system::ErrorKind::TypeError, std::move(expanded.error())));

  std::vector<ResolvedRoot> second;
  // An empty list in the second set leaves nothing to match, so every path outside the drops is
  // then refused.
  if (used.grants->second) second = resolved_roots(used, cache, roots_of(*used.grants->second, mode));

  CheckedPath checked;
  if (!web) {
    for (const ResolvedRoot& root : resolved_roots(used, cache, primary)) {
      // A relative path is tried beneath every root: `a.txt` with the roots `/p` and `/q` gives
      // two candidates, in grant order.
      const std::string tested = expanded->starts_with('/') ? *expanded : root.canonical + "/" + *expanded;
      std::optional<std::string> relative = beneath(tested, root);
      if (!relative) continue;
      if (!used.grants->second) {
        CheckedPathMaker::candidates(checked).push_back({root.canonical, std::move(*relative)});
        continue;
      }
      for (const ResolvedRoot& narrower : second) {
        std::optional<std::string> inner = beneath(tested, narrower);
        if (!inner) continue;
        // The path lies beneath both roots, and the deeper one is kept. With `/data` here and
        // `/data/memos` in the second set, `/data/memos/a.txt` becomes `/data/memos` and `a.txt`;
        // with the two swapped, the other branch gives the same.
        if (strip_root(narrower.canonical, root.canonical)) {
          CheckedPathMaker::candidates(checked).push_back({narrower.canonical, std::move(*inner)});
        } else {
          CheckedPathMaker::candidates(checked).push_back({root.canonical, std::move(*relative)});
        }
        // The first matching root of the second set decides, so each primary root adds at most one
        // candidate. It also keeps `relative` from being used after its move.
        break;
      }
    }
  }
  if (CheckedPathMaker::candidates(checked).empty()) {
    const std::string_view name = mode_name(mode);
    return std::unexpected(system::access_denied_error(fmt::format(fmt::runtime(kFsNotGranted), name, path, name),
                                                       std::string(kFsPermission), std::string(path)));
  }
  for (PathCandidate& candidate : CheckedPathMaker::candidates(checked)) {
    // An empty rest means the root itself. This has to run before `display` is taken, or messages
    // would show an empty name.
    if (candidate.relative.empty()) candidate.relative.push_back('.');
  }
  checked.display = CheckedPathMaker::candidates(checked).front().relative;
  checked.script_path = std::string(path);
  checked.mode = mode;
  return checked;
}

}  // namespace qel_core::access
