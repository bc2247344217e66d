/*
 * Carries out one decoded window command on a top-level window, on the UI thread. `apply_command`
 * picks the operation by the command's inner tag. Bounds and centring measure the window without
 * its frame insets, convert through the scale of the source and target screens, and add the insets
 * back just before the move. Showing and focusing share `show` and `apply_pending_mode`, called in
 * that order, so a mode waiting in the window's record is set after the window appears.
 */
#include "qel_platform_windows/app_window/window_commands.h"

#include <cmath>

#include "os/window/appearance.h"
#include "os/window/input.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/foreground.h"
#include "qel_platform_windows/screens/screens.h"
#include "qel_platform_windows/shell/attributes.h"
#include "qel_platform_windows/window_state/full_screen.h"
#include "qel_platform_windows/window_state/modes.h"
#include "qel_platform_windows/window_state/placement.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::app_window {

namespace w = os::window;
namespace messages = qel_core::messages;
using window_state::WindowMode;

namespace {

// Where a window is: its rectangle, its frame insets, its visible frame
// and the screen it is on.
struct Geometry {
  w::Rect window;
  window_state::FrameInsets insets;
  w::Rect visible;
};

// None when the handle is no longer a window. `visible` is the window rectangle shrunk by the
// insets, and all three values come from the same reading, so they fit together.
std::optional<Geometry> geometry_of(w::Hwnd hwnd) {
  if (!w::is_window(hwnd)) return std::nullopt;
  const w::Rect rect = w::get_window_rect(hwnd);
  const window_state::FrameInsets insets = window_state::frame_insets(hwnd, rect);
  return Geometry{rect, insets, window_state::shrink(rect, insets)};
}

// A logical rectangle placed through `screen`: its visible frame's origin
// and size in physical pixels.
struct PixelFrame {
  int32_t left = 0, top = 0, width = 0, height = 0;
};
// Positions are taken relative to the screen's logical origin, scaled, then added to the monitor's
// physical origin. With scale 1.5, logical origin 1280 and monitor left 1920, x 1380 gives 1920 +
// 100 * 1.5 = 2070, and a width of 400 gives 600. The additions saturate instead of overflowing.
PixelFrame through(const screens::ScreenEntry& screen, float x, float y, float width, float height) {
  const float t = screen.scale;
  return {screens::add_saturating(screen.monitor_rect.left, screens::round_to_i32((x - screen.screen.bounds.x) * t)),
          screens::add_saturating(screen.monitor_rect.top, screens::round_to_i32((y - screen.screen.bounds.y) * t)),
          screens::round_to_i32(width * t), screens::round_to_i32(height * t)};
}

bool counts_as_position(const std::optional<float>& v) { return v && std::isfinite(*v); }
// Sizes below one logical pixel are dropped like missing ones, as are NaN and infinity; 0.5 is
// refused and 1 is kept.
bool counts_as_size(const std::optional<float>& v) { return v && std::isfinite(*v) && *v >= 1; }

// The frame around the visible frame `f`, physical pixels.
void move_frame(w::Hwnd hwnd, const window_state::FrameInsets& i, const PixelFrame& f, uint32_t flags) {
  (void)w::set_window_pos(hwnd, {}, screens::add_saturating(f.left, -int64_t{i.left}),
                          screens::add_saturating(f.top, -int64_t{i.top}),
                          screens::add_saturating(f.width, int64_t{i.left} + i.right),
                          screens::add_saturating(f.height, int64_t{i.top} + i.bottom), flags);
}

// Each field is optional, and one that is missing or unusable keeps the window's current value. A
// visible window is brought to its normal state before it is measured and moved, while a hidden
// one in another state has its stored placement edited instead, so the command does not make it
// appear.
void set_bounds(w::Hwnd hwnd, const messages::WindowFrame& frame) {
  const std::optional<float> x = counts_as_position(frame.x) ? frame.x : std::nullopt;
  const std::optional<float> y = counts_as_position(frame.y) ? frame.y : std::nullopt;
  const std::optional<float> width = counts_as_size(frame.width) ? frame.width : std::nullopt;
  const std::optional<float> height = counts_as_size(frame.height) ? frame.height : std::nullopt;
  if (!frame.x && !frame.y && !frame.width && !frame.height) return;
  if (!w::is_window_visible(hwnd)) {
    // A hidden window that is not plainly normal changes only where it
    // restores to, and becomes normal.
    const std::optional<window_state::WindowState> state = window_state::read(hwnd);
    if (!state) return;
    if (state->mode != WindowMode::Normal || w::is_iconic(hwnd) || w::is_zoomed(hwnd) ||
        window_state::current_mode(hwnd) == WindowMode::FullScreen) {
      // Starts from the stored placement, so fields the command does not give keep their restore
      // values.
      window_state::WindowPlacement placement = state->placement;
      if (x) placement.bounds.x = *x;
      if (y) placement.bounds.y = *y;
      if (width) placement.bounds.width = *width;
      if (height) placement.bounds.height = *height;
      placement.mode = WindowMode::Normal;
      window_state::apply_placement(hwnd, placement);
      return;
    }
  }
  // Full screen, zoomed and minimised states are undone before the geometry is read; otherwise the
  // fields not given would be filled in from the rectangle of that state.
  window_state::set_full_screen(hwnd, false);
  if (w::is_zoomed(hwnd) || w::is_iconic(hwnd)) {
    (void)w::show_window(hwnd, w::SW_SHOWNOACTIVATE);
    (void)w::show_window(hwnd, w::SW_RESTORE);
  }
  const std::optional<Geometry> g = geometry_of(hwnd);
  if (!g) return;
  PixelFrame placed;
  {
    // The cache reference ends with this block, before the move: SetWindowPos sends messages to
    // the window procedure before it returns, and their handlers then run without this reference
    // held.
    screens::CacheRef cache;
    const screens::ScreenEntry* own = screens::for_window(cache.entries(), hwnd, g->visible);
    if (own == nullptr) return;
    const screens::LogicalRect now = screens::to_logical(*own, g->visible);
    const screens::LogicalRect next{x.value_or(now.x), y.value_or(now.y), width.value_or(now.width),
                                    height.value_or(now.height)};
    // The screen is chosen by where the new rectangle lands, not by where the window is now,
    // because that screen's scale turns the logical size into pixels.
    const screens::ScreenEntry* target = screens::best_for_rect(cache.entries(), next, true);
    placed = through(target != nullptr ? *target : *own, next.x, next.y, next.width, next.height);
  }
  uint32_t flags = w::SWP_NOZORDER | w::SWP_NOACTIVATE;
  // A command that gives only a size leaves the origin alone, so the position does not go through
  // the conversion to logical pixels and back.
  if (!frame.x && !frame.y) flags |= w::SWP_NOMOVE;
  move_frame(hwnd, g->insets, placed, flags);
}

// Keeps the window's logical size across screens, so its pixel size changes with the scale. A
// window 1200 pixels wide at scale 1.5 is 800 logical; on a screen at scale 1 whose visible area
// starts at 0 and is 1920 wide, it goes to (1920 - 800) * 0.5 = 560 and becomes 800 pixels wide.
void center(w::Hwnd hwnd, std::optional<uint64_t> display) {
  const std::optional<Geometry> g = geometry_of(hwnd);
  if (!g) return;
  PixelFrame placed;
  {
    screens::CacheRef cache;
    const screens::ScreenEntry* own = screens::for_window(cache.entries(), hwnd, g->visible);
    if (own == nullptr) return;
    const screens::ScreenEntry* target = display ? screens::by_id(cache.entries(), *display) : nullptr;
    // No display given and an id that matches no screen both mean the window's own screen.
    if (target == nullptr) target = own;
    const float width = static_cast<float>(g->visible.width()) / own->scale;
    const float height = static_cast<float>(g->visible.height()) / own->scale;
    const screens::LogicalRect& area = target->screen.visible_bounds;
    placed = through(*target, area.x + (area.width - width) * 0.5f, area.y + (area.height - height) * 0.5f, width,
                     height);
  }
  move_frame(hwnd, g->insets, placed, w::SWP_NOZORDER | w::SWP_NOACTIVATE);
}

// Makes the window visible first, whether it was minimised or hidden, and then asks for the
// foreground. A window whose attributes refuse the focus is still restored or shown, but stops
// there.
void focus(w::Hwnd hwnd) {
  if (w::is_iconic(hwnd)) {
    (void)w::show_window(hwnd, w::SW_RESTORE);
  } else if (!w::is_window_visible(hwnd)) {
    show(hwnd);
    apply_pending_mode(hwnd);
  }
  const WindowDataRef data = window_data_of(hwnd);
  if (data && !data->attributes.focusable) return;
  // Windows may refuse the foreground, so it is noted only when the call succeeded.
  if (w::set_foreground_window(hwnd)) note_foreground(hwnd);
}

}  // namespace

void show(w::Hwnd hwnd) {
  const WindowDataRef data = window_data_of(hwnd);
  const bool activate = !data || (data->attributes.activate && data->attributes.focusable);
  (void)w::show_window(hwnd, activate ? w::SW_SHOW : w::SW_SHOWNOACTIVATE);
  // A hidden window has no taskbar button, so the button's state is applied again once the show
  // has brought it back.
  shell::reapply_taskbar_state(hwnd);
}

void apply_pending_mode(w::Hwnd hwnd) {
  const WindowDataRef data = window_data_of(hwnd);
  if (!data || data->pending_mode == window_state::kNoPendingMode) return;
  window_state::set_mode(hwnd, static_cast<WindowMode>(data->pending_mode));
}

bool apply_command(w::Hwnd hwnd, const messages::WindowCommand& command) {
  if (!hwnd || window_state::is_child_window(hwnd)) return true;
  switch (command.inner) {
    case 0:
    case 1: set_bounds(hwnd, command.frame); return true;
    case messages::kShowWindow:
      // A window that is already visible is left as it is: it is not activated again and its
      // waiting mode is not set a second time.
      if (!w::is_window_visible(hwnd)) {
        show(hwnd);
        apply_pending_mode(hwnd);
      }
      return true;
    case messages::kHideWindow: (void)w::show_window(hwnd, w::SW_HIDE); return true;
    case messages::kFocusWindow: focus(hwnd); return true;
    case messages::kCloseWindow: return false;
    case messages::kMinimizeWindow: (void)w::show_window(hwnd, w::SW_MINIMIZE); return true;
    case messages::kRestoreWindow:
      // Limited to minimised windows, since SW_RESTORE would also take a maximised one back to its
      // normal size.
      if (w::is_iconic(hwnd)) (void)w::show_window(hwnd, w::SW_RESTORE);
      return true;
    case messages::kSetMode:
      // The mode arrives as a plain number, so its range is checked before the cast; a larger
      // value is ignored.
      if (command.mode <= messages::kModeFullScreen) {
        (void)window_state::note_requested_mode(hwnd, static_cast<WindowMode>(command.mode));
        window_state::set_mode(hwnd, static_cast<WindowMode>(command.mode));
      }
      return true;
    case messages::kSetContentSize:
      window_state::request_content_size(hwnd, command.content_width, command.content_height);
      return true;
    case messages::kSetPlacement: {
      const messages::WindowPlacementRecord& p = command.placement;
      if (p.mode > messages::kModeFullScreen) return true;
      window_state::apply_placement(hwnd, {{p.x, p.y, p.width, p.height}, static_cast<WindowMode>(p.mode)});
      return true;
    }
    case messages::kCenterWindow: center(hwnd, command.display); return true;
    // A critical request flashes the caption and the taskbar button until the window comes to the
    // foreground; an ordinary one flashes just the taskbar button, three times.
    case messages::kRequestAttention:
      (void)w::flash_window(hwnd, command.critical ? w::FlashInfo{w::FLASHW_ALL | w::FLASHW_TIMERNOFG, 0, 0}
                                                    : w::FlashInfo{w::FLASHW_TRAY, 3, 0});
      return true;
    // An unknown tag counts as handled, because the caller takes false as the order to close the
    // window.
    default: return true;
  }
}

}  // namespace qel_platform_windows::app_window
