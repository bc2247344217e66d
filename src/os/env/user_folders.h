// The user's folders, resolved from the environment in one place: every
// module that keeps per-user files (the application's data, logs and caches,
// the updates folder, the registry store, the home trash) asks here rather
// than reading a variable itself, so all of them agree on a desktop that
// sets none of the Windows folder variables.
//
//   roaming data  APPDATA, else $XDG_CONFIG_HOME, else $HOME/.config
//   local data    LOCALAPPDATA, else $XDG_DATA_HOME, else $HOME/.local/share
//   profile       USERPROFILE, else $HOME
//   home          $HOME, else USERPROFILE
//   config home   $XDG_CONFIG_HOME, else $HOME/.config
//   data home     $XDG_DATA_HOME, else $HOME/.local/share
//
// An empty variable counts as unset; a relative XDG value or HOME is ignored
// (as the XDG base directory rules say). A Windows variable that is set is
// taken as written. Each call reads the environment afresh and keeps nothing.
// `os::env::get` maps the three Windows variables through the same rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace os::env {

enum class UserFolder : uint8_t { roaming_data, local_data, profile };

std::optional<std::filesystem::path> user_folder(UserFolder folder);

// The home folder: HOME when absolute, else USERPROFILE when absolute.
std::optional<std::filesystem::path> home_folder();

// The XDG bases the Windows folders fall back to.
std::optional<std::filesystem::path> config_home();
std::optional<std::filesystem::path> data_home();

}  // namespace os::env
