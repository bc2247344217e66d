// The attributes of an app window as its UI thread holds them: every field
// present, resolved from the script's partial requests over the defaults of
// the window's kind. The record sits in the window's WindowData; the window
// procedure's handlers read its flags (size limits, the system commands
// they let through, activation, closing, hit testing).
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/style/window_attributes.h"

namespace qel_platform_windows::shell {

// What a window was opened as; the main window is Normal.
enum class WindowKind : uint8_t { Normal = 0, Dialog = 1, Panel = 2, Popup = 3, Overlay = 4 };

// Stacking: floating and above-dock windows are topmost, a desktop-icon
// window sits at the bottom.
enum class WindowLevel : uint8_t { Normal = 0, Floating = 1, AboveDock = 2, DesktopIcon = 3 };

// The system backdrop drawn behind a window's content.
enum class WindowBackdrop : uint8_t { None = 0, Window = 1, Sidebar = 2, Popover = 3, Hud = 4 };

struct ResolvedAttributes {
  // No height, no controls offset and the default style unless the script
  // gives a title bar.
  qel_core::style::TitleBar title_bar;
  // Logical pixels of the client area.
  std::optional<qel_core::style::WindowSize> min_size;
  std::optional<qel_core::style::WindowSize> max_size;
  std::optional<float> aspect_ratio;
  // None: no progress on the taskbar button.
  std::optional<qel_core::style::TaskbarProgress> progress;
  bool frameless = false;
  bool resizable = true;
  bool movable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool focusable = true;
  bool activate = true;
  bool close_on_press = true;
  bool close_on_escape = false;
  bool close_on_blur = false;
  bool taskbar = true;
  // Pointer events "none": the window lets every press through.
  bool ignore_pointer = false;
  // Pointer events "box-none": presses outside the window's views go
  // through.
  bool box_none = false;
  bool transparent = false;
  bool shadow = true;
  WindowLevel level = WindowLevel::Normal;
  WindowBackdrop backdrop = WindowBackdrop::None;
  friend bool operator==(const ResolvedAttributes&, const ResolvedAttributes&) = default;
};

}  // namespace qel_platform_windows::shell
