// The records of a window's state and placement, in the units the script
// uses: logical pixels of the screen a rectangle lies on (physical pixels /
// scale, scale = DPI / 96), window bounds describing the visible frame
// without the invisible resize borders.
#pragma once

#include <cstdint>
#include <optional>

#include "os/window/placement.h"
#include "qel_core/ambient/ambient.h"

namespace qel_platform_windows::window_state {

using LogicalRect = qel_core::ambient::Rect;

enum class WindowMode : uint8_t { Normal = 0, Maximized = 1, FullScreen = 2 };
// What WindowData keeps while no mode waits for the window to show.
inline constexpr uint8_t kNoPendingMode = 255;

// Where a window goes back to when it is restored, and its mode.
struct WindowPlacement {
  LogicalRect bounds;
  WindowMode mode = WindowMode::Normal;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// A window's state as the engine learns it.
struct WindowState {
  std::optional<uint64_t> display;
  // The visible frame.
  LogicalRect bounds;
  // The client area (the visible frame when it cannot be read).
  LogicalRect content_bounds;
  WindowPlacement placement;
  float scale = 1;
  bool minimized = false;
  // Visible and not minimised.
  bool visible = false;
  // The foreground window, and visible.
  bool focused = false;
  WindowMode mode = WindowMode::Normal;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

// How far the visible frame lies inside the window rectangle, in physical
// pixels; each side at least 0.
struct FrameInsets {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const FrameInsets&, const FrameInsets&) = default;
};

// A full-screen window's way back: its placement when it entered full
// screen (whose normal rectangle is its restore rectangle) and the frame
// style bits it had then.
struct FullScreenSave {
  os::window::WindowPlacement placement;
  uint32_t style_bits = 0;
};

}  // namespace qel_platform_windows::window_state
