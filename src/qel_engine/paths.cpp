/*
 * Turns manifest text, environment variables and script-given names into paths, and answers
 * nullopt or a fallback name instead of raising its own errors. Some functions only work on text,
 * such as expand_home_dir and data_dir, so their results may name nothing on disk; check_directory
 * and first_existing ask the file system. resolve_user_dirs runs its directories through
 * check_directory, so those it fills in are canonical.
 */
#include "qel_engine/paths.h"

#include <system_error>

#include "os/env/env.h"
#include "os/env/user_folders.h"
#include "qel_core/access/asset_path.h"

namespace qel_engine::paths {
namespace {

constexpr std::string_view kOtherPlaceholder = "${";

// Asks for the profile folder, while runtime_directories and resolve_user_dirs use
// os::env::home_folder, which has its own order of variables.
std::optional<std::filesystem::path> home_folder() { return os::env::user_folder(os::env::UserFolder::profile); }

// Any ".." component, with "/" and "\" both counted as separators so that a
// path written for either platform cannot climb out.
bool has_parent_component(std::string_view path) {
  // Compares whole components, so "a..b" passes. For "a/.." the first round sees "a", the second
  // starts at 2 and finds "..".
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
  auto read = os::env::get(name);
  if (read.kind == os::env::ReadKind::absent) return std::nullopt;
  return std::filesystem::path(read.value);
}

}  // namespace

std::optional<std::filesystem::path> expand_home_dir(std::string_view text) {
  std::filesystem::path candidate;
  std::string_view rest = text;
  if (text.starts_with(kHomeDirTemplate)) {
    auto home = home_folder();
    if (text.size() == kHomeDirTemplate.size()) {
      if (!home) return std::nullopt;
      candidate = *home;
    } else {
      const char separator = text[kHomeDirTemplate.size()];
      if (separator != '/' && separator != '\\') return std::nullopt;
      if (!home) return std::nullopt;
      // The separator is skipped because joining a path that starts with one would replace the
      // home folder instead of extending it.
      candidate = *home / std::filesystem::path(text.substr(kHomeDirTemplate.size() + 1));
    }
    // Leaves the template out of the search below, which would otherwise find its own "${";
    // "${homeDir}/${x}" is still refused.
    rest = text.substr(kHomeDirTemplate.size());
  } else {
    candidate = std::filesystem::path(text);
  }
  if (rest.find(kOtherPlaceholder) != std::string_view::npos) return std::nullopt;
  if (!candidate.is_absolute()) return std::nullopt;
  if (has_parent_component(candidate.native())) return std::nullopt;
  return candidate;
}

std::string app_folder_name(std::optional<std::string_view> identity) {
  // The explicit length of 3 keeps the NUL in the search set; without it the literal would end
  // there.
  if (!identity || identity->empty() || *identity == "." || *identity == ".." ||
      identity->find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::string(kFallbackFolderName);
  }
  return std::string(*identity);
}

std::optional<std::filesystem::path> appdata_folder() { return os::env::user_folder(os::env::UserFolder::roaming_data); }

std::optional<std::filesystem::path> local_data_folder() {
  return os::env::user_folder(os::env::UserFolder::local_data);
}

std::optional<std::filesystem::path> data_dir(const std::optional<std::filesystem::path>& explicit_dir,
                                              const std::optional<std::filesystem::path>& base,
                                              std::optional<std::string_view> name) {
  if (explicit_dir) return explicit_dir;
  if (!base) return std::nullopt;
  return *base / app_folder_name(name);
}

qel_core::access::RuntimeDirectories runtime_directories(const std::optional<std::filesystem::path>& cache_dir) {
  qel_core::access::RuntimeDirectories directories;
  if (auto home = os::env::home_folder()) directories.home = home->string();
  if (cache_dir) directories.cache = cache_dir->string();
  return directories;
}

std::optional<std::filesystem::path> check_directory(const std::optional<std::filesystem::path>& candidate) {
  if (!candidate || !candidate->is_absolute()) return std::nullopt;
  std::error_code ec;
  // Fails for a path that does not exist, and resolves links, so the type tested next is that of
  // the final target.
  auto canonical = std::filesystem::canonical(*candidate, ec);
  if (ec) return std::nullopt;
  auto status = std::filesystem::symlink_status(canonical, ec);
  if (ec || status.type() != std::filesystem::file_type::directory) return std::nullopt;
  return canonical;
}

AppPaths resolve_user_dirs(AppPaths paths, bool allow_dev_dir) {
  paths.app_dir = check_directory(paths.app_dir);
  paths.home_dir = check_directory(paths.home_dir);
  // Runs after the check, so a given home directory that fails it is replaced just like an absent
  // one.
  if (!paths.home_dir) paths.home_dir = check_directory(os::env::home_folder());
  if (allow_dev_dir && !paths.app_dir) paths.app_dir = check_directory(env_path(kDevAppDirVariable));
  return paths;
}

std::optional<std::filesystem::path> first_existing(std::span<const std::string> candidates,
                                                    const std::filesystem::path& base) {
  std::optional<std::filesystem::path> first;
  for (const std::string& candidate : candidates) {
    if (!qel_core::access::check_relative_path(candidate)) continue;
    std::filesystem::path joined = base / candidate;
    // A lone candidate needs no look at the disk: whether or not it exists, it would be the
    // result.
    if (candidates.size() == 1) return joined;
    std::error_code error;
    if (std::filesystem::exists(joined, error)) return joined;
    // Remembers the first candidate that passed the check, not the first in the list, as the
    // answer when none exists.
    if (!first) first = std::move(joined);
  }
  return first;
}

}  // namespace qel_engine::paths
