// Root patterns of the file capabilities ("${dataDir}/cache", "/srv/media")
// expanded into paths, and the canonicalisation that tolerates a path whose
// end does not exist yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel_core::fs {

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

// The canonical path; when it does not exist, the canonical form of its
// longest existing ancestor with the missing components appended again.
std::optional<std::string> canonicalize_existing(std::string_view path);

}  // namespace qel_core::fs
