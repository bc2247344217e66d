/*
 * Turns environment variables into folder paths. The XDG and home lookups accept a value only when
 * it is absolute, and otherwise move on to the next candidate. user_folder() goes through get()
 * instead and takes any value it reports as present, absolute or not.
 */
#include "os/env/user_folders.h"

#include <string>
#include <string_view>

#include "os/env/env.h"

namespace os::env {
namespace {

constexpr std::string_view kHome = "HOME";

std::optional<std::string> absolute_variable(std::string_view name) {
  std::optional<std::string> value = get_raw(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

std::optional<std::filesystem::path> xdg_base(std::string_view xdg_name, std::string_view home_suffix) {
  if (auto xdg = absolute_variable(xdg_name)) return std::filesystem::path(*xdg);
  // With HOME=/home/u and XDG_DATA_HOME=share, the relative value is passed over and data_home()
  // answers /home/u/.local/share.
  if (auto home = absolute_variable(kHome)) return std::filesystem::path(*home) / home_suffix;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> data_home() { return xdg_base("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> home_folder() {
  for (std::string_view name : {kHome, std::string_view("USERPROFILE")}) {
    if (auto value = absolute_variable(name)) return std::filesystem::path(*value);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> user_folder(UserFolder folder) {
  std::string_view name = "APPDATA";
  if (folder == UserFolder::local_data) name = "LOCALAPPDATA";
  if (folder == UserFolder::profile) name = "USERPROFILE";
  const Read read = get(name);
  if (read.kind == ReadKind::absent) return std::nullopt;
  return std::filesystem::path(read.value);
}

}  // namespace os::env
