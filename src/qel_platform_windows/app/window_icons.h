// The main window's icons: the big one (SM_CXICON) and the small one
// (SM_CXSMICON) from the application's icon file at the window's DPI (the
// thread's icons, window/icons.h), each falling back to the executable's
// icon when the file gives none. The record destroys icons it owns when it
// goes, after the window; the file's icons stay with the thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "os/window/types.h"

namespace qel_platform_windows::app {

class WindowIcons {
 public:
  WindowIcons() = default;
  WindowIcons(const WindowIcons&) = delete;
  WindowIcons& operator=(const WindowIcons&) = delete;
  ~WindowIcons();

  os::window::Hicon big{};
  os::window::Hicon small{};
};

// Loads the icons and gives them to the window (WM_SETICON, ICON_BIG and
// ICON_SMALL).
std::shared_ptr<WindowIcons> set_window_icons(os::window::Hwnd hwnd, const std::optional<std::filesystem::path>& file);

}  // namespace qel_platform_windows::app
