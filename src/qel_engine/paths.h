// Path rules shared by start-up, the UI thread and the engine: the
// "${homeDir}" template of manifest paths, the per-application folder name,
// verified directories, and the completion of an application's path set.
//
// These read the environment each time they run (through os::env's user
// folders, so the Windows folder variables fall back to the XDG folders) and
// keep no state.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qel_core/access/fs_roots.h"

namespace qel_engine::paths {

inline constexpr std::string_view kHomeDirTemplate = "${homeDir}";
inline constexpr std::string_view kDevAppDirVariable = "QEL_DEV_APP_DIR";
inline constexpr std::string_view kFallbackFolderName = "default";

// The directories the engine and the UI thread derive from a loaded app.
struct AppPaths {
  std::optional<std::filesystem::path> app_dir;
  std::optional<std::filesystem::path> home_dir;
  std::optional<std::filesystem::path> data_dir;
  friend bool operator==(const AppPaths&, const AppPaths&) = default;
};

// A manifest path: "${homeDir}" alone, or followed by "/" or "\" and a
// rest, stands for the profile folder (USERPROFILE, else HOME); any other
// text is taken as a
// path. Refused (nullopt): a placeholder without a home folder or not
// followed by a separator, a further "${", a relative result, a ".."
// component.
std::optional<std::filesystem::path> expand_home_dir(std::string_view text);

// The per-application folder name: the identity itself, or "default" when it
// is absent, empty, "." or "..", or holds "/", "\" or NUL.
std::string app_folder_name(std::optional<std::string_view> identity);

// The per-user base folder of application data: APPDATA, else the XDG
// configuration folder (`$XDG_CONFIG_HOME`, else `~/.config`); none only
// when neither can be told, and then a run keeps no data between runs.
std::optional<std::filesystem::path> appdata_folder();

// The per-user base folder of local data, the one caches go below:
// LOCALAPPDATA, else `$XDG_DATA_HOME`, else `~/.local/share`.
std::optional<std::filesystem::path> local_data_folder();

// The application's data directory: the manifest's `dataDir` exactly when
// given, else the per-user base folder joined with the app's folder name,
// else none. Computes only: nothing is created.
std::optional<std::filesystem::path> data_dir(const std::optional<std::filesystem::path>& explicit_dir,
                                              const std::optional<std::filesystem::path>& base,
                                              std::optional<std::string_view> name);

// The directories behind the `${homeDir}` and `${cacheDir}` placeholders of
// file roots: the home folder (HOME, else USERPROFILE) and the given cache
// directory. The engine and the UI thread both take theirs from here, so
// both resolve a root to the same folder.
qel_core::access::RuntimeDirectories runtime_directories(const std::optional<std::filesystem::path>& cache_dir);

// The canonical form of an absolute path that names an existing directory
// (after following links); nullopt otherwise.
std::optional<std::filesystem::path> check_directory(const std::optional<std::filesystem::path>& candidate);

// Verifies `app_dir` and `home_dir`, fills a missing home directory from the
// home folder (HOME, else USERPROFILE), and, when allowed, a missing app directory from
// QEL_DEV_APP_DIR; `data_dir` passes through.
AppPaths resolve_user_dirs(AppPaths paths, bool allow_dev_dir);

// The first of the candidates, each joined onto `base`, that exists; when
// none exists, the first joined one. A candidate is a relative path checked
// as an asset path is (no absolute path, drive, "." or ".." segment), so a
// script-given candidate never leaves the base; refused candidates are
// skipped. None without a candidate that passes the check.
std::optional<std::filesystem::path> first_existing(std::span<const std::string> candidates,
                                                    const std::filesystem::path& base);

}  // namespace qel_engine::paths
