/*
 * Turns the granted `fs.read` patterns into canonical folder paths. `read_roots_of` picks the
 * pattern lists from the grants, `resolve_read_roots` resolves the manifest's and the package's
 * list apart, and each pattern ends in `resolve_root_pattern`, where one that fails is dropped
 * without an error.
 */
#include "qel_core/access/read_roots.h"

#include "os/files/files.h"
#include "qel_core/access/path_normal_form.h"

namespace qel_core::access {

namespace {

// Only a reservation; a longer list still grows.
constexpr size_t kUsualRootCount = 4;

std::vector<std::string> resolve_list(const std::vector<std::string>& patterns, std::string_view data_dir,
                                      const access::RuntimeDirectories& directories) {
  std::vector<std::string> roots;
  roots.reserve(kUsualRootCount);
  auto add = [&](std::string_view pattern) {
    if (std::optional<std::string> root = resolve_root_pattern(directories, data_dir, pattern)) {
      roots.push_back(std::move(*root));
    }
  };
  for (const std::string& pattern : patterns) {
    // This one pattern can give several roots, one for each drive that resolves, placed where the
    // pattern stood in the list.
    if (pattern == kEveryDriveRoot) {
      for (const std::string& drive : os::files::local_drive_roots()) add(drive);
    } else {
      add(pattern);
    }
  }
  return roots;
}

}  // namespace

std::optional<std::string> resolve_root_pattern(const access::RuntimeDirectories& directories,
                                                std::string_view data_dir, std::string_view pattern) {
  std::expected<std::string, std::string> path = access::resolve_root_template(directories, pattern, data_dir);
  if (!path) return std::nullopt;
  // Normalised first, so that links are resolved on a path without empty or `.` components; `..`
  // is still there for canonicalisation.
  return access::canonicalize_existing(access::normal_form(*path));
}

ReadRoots resolve_read_roots(const ReadPatterns& patterns, std::string_view data_dir,
                             const access::RuntimeDirectories& directories, bool enabled) {
  ReadRoots roots;
  if (!enabled) return roots;
  roots.manifest = resolve_list(patterns.manifest, data_dir, directories);
  // An absent list stays absent, while an empty one gives an empty list of roots: no package
  // limit, as against a package that grants nothing.
  if (patterns.package) roots.package = resolve_list(*patterns.package, data_dir, directories);
  return roots;
}

ReadRoots read_roots_of(const GrantScope& grants, const RuntimeDirectories& directories,
                        std::string_view data_dir) {
  // A second set that grants everything (the default of an app without a
  // capabilities file) narrows no root.
  std::optional<std::vector<std::string>> second_patterns;
  if (grants.second && !grants_everything(*grants.second)) second_patterns = grants.second->fs_read;
  return resolve_read_roots({.manifest = grants.main.fs_read, .package = std::move(second_patterns)}, data_dir,
                            directories, !is_unrestricted(grants));
}

}  // namespace qel_core::access
