// Placements, workspace coordinates, and the frame the compositor draws.
#include "os/window/placement.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "os/window/geometry.h"
#include "os/window/metrics.h"
#include "os/window/state.h"
#include "os/window/window.h"

namespace os::window {

using namespace detail;

namespace {

// The visible border DWM draws inside a sizing frame, in pixels.
constexpr int32_t kVisibleFrameBorder = 1;

// Tool windows keep plain screen coordinates in their placement; for other top-level windows it is
// relative to the work area.
bool placement_uses_workspace(const Window& w) { return (w.ex_style & WS_EX_TOOLWINDOW) == 0; }

// How far the work area of the monitor holding `screen` lies from the
// monitor's top-left corner.
Point placement_workspace_offset(const Rect& screen) {
  // A work area {0, 48, 1920, 1080} on a monitor at 0, 0 gives (0, 48). A taskbar at the bottom or
  // right gives (0, 0), and both coordinate systems agree.
  const MonitorAreas areas = monitor_areas_for_rect(screen);
  return Point{areas.work.left - areas.monitor_rect.left, areas.work.top - areas.monitor_rect.top};
}

Rect placement_offset_rect(const Rect& r, int32_t dx, int32_t dy) {
  return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Returns the error code to fail with, or nothing. The early exit skips formatting the handle when
// no fault is armed.
std::optional<uint32_t> set_placement_fault(Hwnd hwnd) {
  if (!os::testing::any_armed()) return std::nullopt;
  char buffer[24];
  const auto hex = fmt::format_to_n(buffer, sizeof buffer, "0x{:x}", hwnd.value);
  // format_to_n writes no terminating zero, so the view takes its length from the result.
  return os::testing::take_fault(kFaultSetWindowPlacement, std::string_view(buffer, hex.size));
}

constexpr uint32_t kPlaceFlags = SWP_NOZORDER | SWP_NOACTIVATE;

}  // namespace

// Reports the state as a show command and the normal rectangle, which set_window_placement accepts
// back.
Result<WindowPlacement> get_window_placement(Hwnd hwnd) {
  const Window* w = own(hwnd);
  if (w == nullptr || w->message_only) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  WindowPlacement p;
  switch (w->state) {
    case ShowState::minimized:
      p.show_command = SW_SHOWMINIMIZED;
      if (w->restore_maximized) p.flags |= WPF_RESTORETOMAXIMIZED;
      break;
    case ShowState::maximized: p.show_command = SW_SHOWMAXIMIZED; break;
    case ShowState::normal: p.show_command = SW_SHOWNORMAL; break;
  }
  // A minimised or maximised window's current rectangle is not its normal one, so the stored
  // restore rectangle stands in.
  const Rect normal = w->state == ShowState::normal ? screen_rect_of(*w) : w->restore_rect;
  p.normal_position = normal;
  if (placement_uses_workspace(*w) && w->top_level()) {
    const Point o = placement_workspace_offset(normal);
    // With a 48-pixel taskbar on top, a window at screen y = 148 is reported at y = 100.
    p.normal_position = placement_offset_rect(normal, -o.x, -o.y);
  }
  return p;
}

// Sets the normal rectangle first and applies the show command second. Both can run the window's
// procedure, which may destroy the window, so each step looks the handle up again instead of
// reusing `w`.
Result<void> set_window_placement(Hwnd hwnd, const WindowPlacement& placement) {
  if (auto code = set_placement_fault(hwnd)) return std::unexpected(Win32Error{*code});
  Window* w = own(hwnd);
  if (w == nullptr || w->message_only) return std::unexpected(Win32Error{ERROR_INVALID_WINDOW_HANDLE});
  if (placement.length != kWindowPlacementLength) return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  Rect normal = placement.normal_position;
  if (placement_uses_workspace(*w) && w->top_level()) {
    // The monitor the rectangle lands on gives the offset back.
    const Point o = placement_workspace_offset(normal);
    normal = placement_offset_rect(normal, o.x, o.y);
  }
  // A restored window goes to the rectangle; a minimised or maximised one
  // keeps it for its restore.
  auto place_normal = [&]() -> bool {
    Window* again = own(hwnd);
    if (again == nullptr) return false;
    if (again->state == ShowState::normal) {
      Rect at = normal;
      // `normal` is in screen coordinates, but a child is positioned relative to its parent's
      // origin.
      if (again->parent) {
        const Point o = coordinate_origin(*again);
        at = placement_offset_rect(at, -o.x, -o.y);
      }
      position(*again, Hwnd{}, at.left, at.top, at.width(), at.height(), kPlaceFlags);
    } else {
      again->restore_rect = normal;
    }
    // False tells the caller that the window is gone and the show step must be skipped.
    return own(hwnd) != nullptr;
  };
  const uint32_t command = placement.show_command;
  switch (command) {
    case SW_HIDE:
      if (place_normal()) show_window(hwnd, SW_HIDE);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      if (!place_normal()) break;
      // A window already minimised and visible is not shown again.
      if (!is_iconic(hwnd) || !is_window_visible(hwnd)) show_window(hwnd, static_cast<int>(command));
      if (Window* again = own(hwnd); again != nullptr && again->state == ShowState::minimized) {
        // Written after the show step, and only if the window really ended up minimised.
        again->restore_maximized = (placement.flags & WPF_RESTORETOMAXIMIZED) != 0;
      }
      break;
    case SW_SHOWMAXIMIZED:
      if (!place_normal()) break;
      show_window(hwnd, SW_SHOWMAXIMIZED);
      break;
    default: {
      // Every command without a case of its own lands here and activates the window, except these
      // two.
      const bool activate_it = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
      if (!place_normal()) break;
      if (Window* again = own(hwnd); again != nullptr && again->state != ShowState::normal) {
        show_restored(*again, activate_it);
      } else {
        show_window(hwnd, activate_it ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
      }
      break;
    }
  }
  return {};
}

namespace detail {

// Starts from the window rectangle and takes off the invisible part of the sizing frame, whose
// width follows the window's DPI.
Rect extended_frame_bounds(const Window& w) {
  const Rect r = screen_rect_of(w);
  if ((w.style & WS_THICKFRAME) == 0 || w.state == ShowState::minimized) return r;
  const int32_t side = frame_insets(WS_THICKFRAME, 0, false, w.dpi).left;
  if (w.state == ShowState::maximized) {
    // The whole sizing frame hangs over the work area's edges.
    return Rect{r.left + side, r.top + side, r.right - side, r.bottom - side};
  }
  // Inside the resize border the visible border begins; a caption starts
  // at the top edge.
  const int32_t inset = std::max(side - kVisibleFrameBorder, 0);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a nonzero test would
  // take a bare border for a caption.
  const bool caption = (w.style & WS_CAPTION) == WS_CAPTION;
  return Rect{r.left + inset, r.top + (caption ? 0 : inset), r.right - inset, r.bottom - inset};
}

// Any one of the three frame styles is enough, and the width does not scale with DPI.
uint32_t visible_frame_border(const Window& w) {
  return (w.style & (WS_THICKFRAME | WS_DLGFRAME | WS_BORDER)) != 0 ? kVisibleFrameBorder : 0;
}

}  // namespace detail

}  // namespace os::window
