// Window icons from the application's icon file, for every window the
// runner opens: the big icon (SM_CXICON) and the small one (SM_CXSMICON),
// each at the window's DPI. The icons are loaded once per file and size
// and kept for the UI thread's lifetime, so windows at the same DPI share
// them; a file that gives no icon of a size is logged ("the app's icon {}:
// {}") and that size is left as it was. An executable that carries its own
// icon (resource 1) gives it to every window already: nothing is loaded.
//
// UI thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "os/window/types.h"

namespace qel_platform_windows::window {

inline constexpr std::string_view kIconLogTarget = "qel_platform_windows::window";
inline constexpr const char* kIconFailed = "the app's icon {}: {}";

// Which icons the window was given.
struct IconsSet {
  bool big = false;
  bool small = false;
};
IconsSet set_icons(os::window::Hwnd hwnd, const std::optional<std::filesystem::path>& icon_path);

// How many (file, size) icons the thread has loaded (tests).
std::size_t cached_icon_count();

}  // namespace qel_platform_windows::window
