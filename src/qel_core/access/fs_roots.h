// Root patterns of the file capabilities ("${dataDir}/cache", "/srv/media")
// expanded into paths, and the canonicalisation that tolerates a path whose
// end does not exist yet.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qel_core::access {

// The runtime's directories that patterns may name; absent ones make their
// patterns grant nothing.
struct RuntimeDirectories {
  std::optional<std::string> plugin;
  std::optional<std::string> home;
  std::optional<std::string> cache;
};

// A leading "${dataDir}", "${pluginDir}", "${homeDir}" or "${cacheDir}"
// replaced by its directory and the rest joined component by component; a
// pattern without a placeholder is the path. None for a directory the
// runtime lacks or a path that is not absolute.
std::optional<std::string> expand_root_pattern(std::string_view pattern, std::string_view data_dir,
                                               const RuntimeDirectories& directories);

inline constexpr std::string_view kNotAbsoluteOrClimbing =
    "filesystem paths must be absolute and contain no parent traversal";
inline constexpr std::string_view kInvalidFilesystemPath = "invalid filesystem path";

// The one form in which a path is compared with the file grants, also for
// a path that does not exist yet: the canonical form of its nearest
// existing ancestor (links resolved) followed by the missing names as
// written. A relative path or one with a ".." component is refused before
// the disk is touched; a failure other than a missing path is the
// operating system's error text. Nothing on disk changes.
std::expected<std::string, std::string> resolve_absolute_path(std::string_view path);

// The same, none on any failure.
std::optional<std::string> canonicalize_existing(std::string_view path);

}  // namespace qel_core::access
