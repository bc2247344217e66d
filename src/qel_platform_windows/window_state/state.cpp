/*
 * Reads a window's geometry and mode from the system and its own record, and composes them into
 * one WindowState in logical pixels. The recurring problem is the invisible resize border, which
 * must be taken off the window rectangle to get the frame a user sees. It is measured through the
 * compositor where possible, else taken from a measurement kept while the window was restored,
 * else computed from system metrics. restore_insets fills that store as a side effect, so reading
 * a restored window prepares the answers given once it is maximised, minimised or full screen.
 */
#include "qel_platform_windows/window_state/state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "os/window/dwm.h"
#include "os/window/input.h"
#include "os/window/metrics.h"
#include "os/window/monitors.h"
#include "os/window/placement.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"

namespace qel_platform_windows::window_state {

namespace {

namespace w = os::window;

constexpr uint32_t kStateBaseDpi = 96;
// The visible frame border counted against the metric frame at most.
constexpr uint32_t kMaxVisibleBorder = 8;

bool is_tool_window(w::Hwnd hwnd) { return (w::get_window_long(hwnd, w::GWL_EXSTYLE) & w::WS_EX_TOOLWINDOW) != 0; }

std::optional<FrameInsets> compositor_measure(w::Hwnd hwnd, const w::Rect& rect) {
  std::array<uint8_t, 16> bytes{};
  if (!w::dwm::get_attribute(hwnd, w::dwm::DWMWA_EXTENDED_FRAME_BOUNDS, bytes)) return std::nullopt;
  // The attribute is four 32-bit integers in the order left, top, right, bottom. memcpy reads them
  // out of the byte buffer without alignment or aliasing trouble.
  std::array<int32_t, 4> fields{};
  std::memcpy(fields.data(), bytes.data(), sizeof fields);
  return plausible_frame_measure(rect, {fields[0], fields[1], fields[2], fields[3]}, w::get_dpi_for_window(hwnd));
}

// Rule 4: the insets measured while restored, scaled to the DPI now.
std::optional<FrameInsets> kept_insets(w::Hwnd hwnd, const app_window::WindowDataRef& data) {
  if (!data || !data->inset_cache) return std::nullopt;
  // An inset of 7 kept at 96 DPI becomes 14 at 192. A stored DPI of 0 counts as 96, which also
  // avoids dividing by zero.
  const double ratio = static_cast<double>(window_dpi(hwnd)) / (data->inset_dpi == 0 ? kStateBaseDpi : data->inset_dpi);
  const FrameInsets& kept = *data->inset_cache;
  return FrameInsets{screens::round_to_i32(kept.left * ratio), screens::round_to_i32(kept.top * ratio),
                     screens::round_to_i32(kept.right * ratio), screens::round_to_i32(kept.bottom * ratio)};
}

// Rule 5: the system's frame metrics (no top inset), none for a frameless
// or transparent window.
FrameInsets metric_insets(w::Hwnd hwnd) {
  if (auto attributes = chrome_attributes(hwnd); attributes && (attributes->frameless || attributes->transparent)) {
    return {};
  }
  const uint32_t dpi = window_dpi(hwnd);
  std::array<uint8_t, 4> bytes{};
  // Stays 0 when the query fails, so the whole metric frame then counts as invisible.
  uint32_t border = 0;
  if (w::dwm::get_attribute(hwnd, w::dwm::DWMWA_VISIBLE_FRAME_BORDER_THICKNESS, bytes)) {
    std::memcpy(&border, bytes.data(), sizeof border);
  }
  // With a sizing frame of 4, a padding of 4 and a visible border of 1, the inset is 7. The cap
  // keeps the border within a range that is safe to cast, and a negative result becomes 0 below.
  const int32_t frame = w::get_system_metrics_for_dpi(w::SM_CYFRAME, dpi) +
                        w::get_system_metrics_for_dpi(w::SM_CXPADDEDBORDER, dpi) -
                        static_cast<int32_t>(std::min(border, kMaxVisibleBorder));
  const int32_t f = std::max(frame, 0);
  return {f, 0, f, f};
}

// Whether the window is in its restored state, where its insets are
// measured for later: neither maximised, minimised nor full screen.
bool is_restored(w::Hwnd hwnd, const app_window::WindowDataRef& data) {
  // A window without a record cannot be in full screen, so it is judged by the system's state
  // alone.
  return !w::is_zoomed(hwnd) && !w::is_iconic(hwnd) && !(data && data->full_screen);
}

}  // namespace

// Callers divide by this value or use it as a scale, so a DPI that cannot be read is replaced by
// 96.
uint32_t window_dpi(w::Hwnd hwnd) {
  const uint32_t dpi = w::get_dpi_for_window(hwnd);
  return dpi == 0 ? kStateBaseDpi : dpi;
}

bool is_child_window(w::Hwnd hwnd) { return (w::get_window_long(hwnd, w::GWL_STYLE) & w::WS_CHILD) != 0; }

// Accepts a compositor measurement only if it looks like a resize border: equal left and right
// insets, and no side negative or above the limit. A window of 93, 100, 907, 707 with a frame of
// 100, 100, 900, 700 gives 7, 0, 7, 7 and passes. A rejected one makes the callers fall back to
// kept or metric insets.
std::optional<FrameInsets> plausible_frame_measure(const w::Rect& window, const w::Rect& extended, uint32_t dpi) {
  const int64_t left = static_cast<int64_t>(extended.left) - window.left;
  const int64_t top = static_cast<int64_t>(extended.top) - window.top;
  const int64_t right = static_cast<int64_t>(window.right) - extended.right;
  const int64_t bottom = static_cast<int64_t>(window.bottom) - extended.bottom;
  // Eight pixels at 96 DPI, scaled, plus one for rounding: 9 at 96 DPI, 13 at 144 and 17 at 192.
  const int64_t limit = static_cast<int64_t>(dpi == 0 ? kStateBaseDpi : dpi) * 8 / 96 + 1;
  const auto within = [limit](int64_t v) { return v >= 0 && v <= limit; };
  if (left != right || !within(left) || !within(top) || !within(bottom)) return std::nullopt;
  return FrameInsets{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left),
                     static_cast<int32_t>(bottom)};
}

FrameInsets frame_insets(w::Hwnd hwnd, const w::Rect& rect) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (data && data->full_screen) return {};
  // A maximised window's rectangle reaches past the work area, and that overhang is what cannot be
  // seen. A left edge of -8 against a work area starting at 0 gives an inset of 8; a side that
  // does not overhang gives 0.
  if (w::is_zoomed(hwnd)) {
    auto info = w::get_monitor_info(w::monitor_from_window(hwnd, w::MONITOR_DEFAULTTONEAREST));
    if (!info) return {};
    const w::Rect& work = info->work;
    return {std::max(work.left - rect.left, 0), std::max(work.top - rect.top, 0), std::max(rect.right - work.right, 0),
            std::max(rect.bottom - work.bottom, 0)};
  }
  if (auto measured = compositor_measure(hwnd, rect)) return *measured;
  if (auto kept = kept_insets(hwnd, data)) return *kept;
  return metric_insets(hwnd);
}

// The insets the window has, or would have, when restored. They are measured only in the restored
// state, because a maximised or full-screen frame would give other values.
FrameInsets restore_insets(w::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (w::is_window(hwnd) && is_restored(hwnd, data)) {
    if (auto measured = compositor_measure(hwnd, w::get_window_rect(hwnd))) {
      if (data) {
        // The DPI is stored along with the insets because kept_insets scales by the ratio between
        // it and the current one.
        data->inset_cache = *measured;
        data->inset_dpi = window_dpi(hwnd);
      }
      return *measured;
    }
  }
  if (auto kept = kept_insets(hwnd, data)) return *kept;
  return metric_insets(hwnd);
}

w::Rect shrink(const w::Rect& r, const FrameInsets& i) {
  return {screens::add_saturating(r.left, i.left), screens::add_saturating(r.top, i.top),
          screens::add_saturating(r.right, -static_cast<int64_t>(i.right)),
          screens::add_saturating(r.bottom, -static_cast<int64_t>(i.bottom))};
}

// Undoes shrink for the same insets, as long as no edge saturates: a visible left edge of 300 with
// an inset of 7 becomes 293.
w::Rect widen(const w::Rect& r, const FrameInsets& i) {
  return {screens::add_saturating(r.left, -static_cast<int64_t>(i.left)),
          screens::add_saturating(r.top, -static_cast<int64_t>(i.top)), screens::add_saturating(r.right, i.right),
          screens::add_saturating(r.bottom, i.bottom)};
}

std::optional<w::Rect> visible_bounds(w::Hwnd hwnd) {
  if (!w::is_window(hwnd)) return std::nullopt;
  const w::Rect rect = w::get_window_rect(hwnd);
  return shrink(rect, frame_insets(hwnd, rect));
}

// Looks at the present state only. Unlike read(), it ignores a pending mode and the flag that
// makes a minimised window restore to maximised.
WindowMode current_mode(w::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  if (data && data->full_screen) return WindowMode::FullScreen;
  return w::is_zoomed(hwnd) ? WindowMode::Maximized : WindowMode::Normal;
}

std::optional<shell::ResolvedAttributes> chrome_attributes(w::Hwnd hwnd) {
  if (!hwnd || is_child_window(hwnd)) return std::nullopt;
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  // A full-screen window reports no attributes even though its record still holds them.
  if (!data || data->full_screen) return std::nullopt;
  return data->attributes;
}

std::optional<screens::DisplayId> display_of(w::Hwnd hwnd) {
  const std::optional<w::Rect> visible = visible_bounds(hwnd);
  if (!visible) return std::nullopt;
  const screens::CacheRef cache;
  const screens::ScreenEntry* screen = screens::for_window(cache.entries(), hwnd, *visible);
  if (screen == nullptr) return std::nullopt;
  return screen->screen.id;
}

void record_pending_mode(w::Hwnd hwnd, WindowMode mode) {
  // Without a record there is nowhere to keep the mode, and the request is dropped.
  if (const app_window::WindowDataRef data = app_window::window_data_of(hwnd)) {
    data->pending_mode = static_cast<uint8_t>(mode);
  }
}

void store_full_screen_placement(w::Hwnd hwnd, const w::Rect& normal) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  // Replaces just the rectangle; the saved show state, flags and style bits stay as they were on
  // entering full screen.
  if (data && data->full_screen) data->full_screen->placement.normal_position = normal;
}

std::optional<WindowState> read(w::Hwnd hwnd) {
  if (!hwnd || !w::is_window(hwnd) || is_child_window(hwnd)) return std::nullopt;
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  const w::Rect rect = w::get_window_rect(hwnd);
  const FrameInsets insets = frame_insets(hwnd, rect);
  auto placement = w::get_window_placement(hwnd);
  if (!placement) return std::nullopt;
  // Called even when the window is restored and its result goes unused, which keeps the stored
  // measurement fresh.
  const FrameInsets restored_insets = restore_insets(hwnd);
  const w::Rect visible = shrink(rect, insets);

  const screens::CacheRef cache;
  const screens::ScreenEntry* screen = screens::for_window(cache.entries(), hwnd, visible);
  if (screen == nullptr) return std::nullopt;

  const bool full_screen = data && data->full_screen;
  const bool zoomed = w::is_zoomed(hwnd);
  const bool minimized = w::is_iconic(hwnd);
  // Full screen wins, then maximised, including a minimised window that will restore to maximised.
  WindowMode mode = WindowMode::Normal;
  if (full_screen) {
    mode = WindowMode::FullScreen;
  } else if (zoomed || (minimized && (placement->flags & w::WPF_RESTORETOMAXIMIZED) != 0)) {
    mode = WindowMode::Maximized;
  }
  const bool shown = w::is_window_visible(hwnd);
  // For a hidden window a pending mode overrides whatever was found above, since it is the mode
  // the window will show with.
  if (!shown && data && data->pending_mode != kNoPendingMode) mode = static_cast<WindowMode>(data->pending_mode);

  // The restore rectangle, as a visible frame in screen coordinates.
  w::Rect normal = visible;
  const screens::ScreenEntry* normal_screen = screen;
  bool from_placement = false;
  if (full_screen) {
    normal = data->full_screen->placement.normal_position;
    // The saved rectangle may lie on another screen than the window does now, and the workspace
    // offset has to come from that screen.
    if (const auto* s = screens::best_for_rect(cache.entries(), screens::as_xywh(normal), false)) normal_screen = s;
    from_placement = true;
  } else if (minimized || zoomed) {
    normal = placement->normal_position;
    from_placement = true;
  }
  if (from_placement) {
    if (!is_tool_window(hwnd)) {
      // Back from workspace to screen coordinates, the reverse of what normal_rectangle does: with
      // a work area starting 48 pixels down, a top of 152 becomes 200.
      const w::Rect& m = normal_screen->monitor_rect;
      const w::Rect& k = normal_screen->work_rect;
      normal = {screens::add_saturating(normal.left, k.left - m.left), screens::add_saturating(normal.top, k.top - m.top),
                screens::add_saturating(normal.right, k.left - m.left),
                screens::add_saturating(normal.bottom, k.top - m.top)};
    }
    // Uses the restored insets, because those of the maximised or full-screen window do not fit
    // this rectangle.
    normal = shrink(normal, restored_insets);
  }

  WindowState state;
  state.display = screen->screen.id;
  state.bounds = screens::to_logical(*screen, visible);
  // Looked up again with the final rectangle, so that it is converted with the scale of the screen
  // it lies on; the window's own screen serves if none is found.
  const screens::ScreenEntry* holds_normal = screens::best_for_rect(cache.entries(), screens::as_xywh(normal), false);
  state.placement = {screens::to_logical(holds_normal ? *holds_normal : *screen, normal), mode};
  // A client rectangle starts at 0, 0, so its right and bottom are the width and height to add to
  // the client origin on screen.
  const w::Rect client = w::get_client_rect(hwnd);
  const w::Point origin = w::client_to_screen(hwnd, {0, 0});
  state.content_bounds = screens::to_logical(
      *screen, {origin.x, origin.y, screens::add_saturating(origin.x, client.right),
                screens::add_saturating(origin.y, client.bottom)});
  state.scale = static_cast<float>(window_dpi(hwnd)) / static_cast<float>(kStateBaseDpi);
  state.minimized = minimized;
  // The system still calls a minimised window visible, hence the second condition.
  state.visible = shown && !minimized;
  state.focused = shown && w::get_foreground_window() == hwnd;
  state.mode = mode;
  return state;
}

}  // namespace qel_platform_windows::window_state
