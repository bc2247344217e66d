/*
 * Turns sizes, rectangles and modes in logical pixels into window-system calls in physical pixels.
 * Two private helpers do the geometry, one for a restore rectangle and one for a direct move, and
 * hand back plain rectangles so that their hold on the screen list ends before the window is
 * touched. Modes split on visibility: a hidden window gets its mode recorded in its window data, a
 * visible one has any recorded mode cleared and changes at once. Full screen has its own saved way
 * back, which is rewritten instead of the live placement while it lasts.
 */
#include "qel_platform_windows/window_state/placement.h"

#include <algorithm>
#include <cmath>

#include "os/window/placement.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/window/non_client.h"
#include "qel_platform_windows/window_state/full_screen.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::window_state {

namespace {

namespace w = os::window;

constexpr float kPlacementBaseDpi = 96.0f;

// Child windows are refused because the system positions them relative to their parent, while the
// rectangles here are in screen coordinates.
bool placeable(w::Hwnd hwnd) { return hwnd && w::is_window(hwnd) && !is_child_window(hwnd); }

bool is_full_screen(w::Hwnd hwnd) {
  const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
  return data && data->full_screen;
}

// The workspace offset of a screen: where its work area begins inside it.
w::Point workspace_offset(const screens::ScreenEntry& s) {
  return {s.work_rect.left - s.monitor_rect.left, s.work_rect.top - s.monitor_rect.top};
}

// The placement's restore rectangle as the window rectangle that
// SetWindowPlacement takes; none without a screen.
std::optional<w::Rect> normal_rectangle(w::Hwnd hwnd, const LogicalRect& bounds) {
  // The restored frame's insets, not the present ones: the window may be maximised or full screen
  // now, but the rectangle describes it restored.
  const FrameInsets insets = restore_insets(hwnd);
  const screens::CacheRef cache;
  const screens::ScreenEntry* screen = screens::best_for_rect(cache.entries(), bounds, true);
  if (screen == nullptr) return std::nullopt;
  w::Rect rect = widen(screens::to_physical(*screen, bounds), insets);
  // The system reads the normal position of a tool window in screen coordinates and that of other
  // windows relative to the work area. With a 48-pixel taskbar at the top, insets of 7, 0, 7, 7
  // and scale 1, a frame at 300, 200 sized 640 by 480 widens to 293, 200, 947, 687 and is passed
  // as 293, 152, 947, 639. read() adds the same offset back.
  if ((w::get_window_long(hwnd, w::GWL_EXSTYLE) & w::WS_EX_TOOLWINDOW) == 0) {
    const w::Point offset = workspace_offset(*screen);
    // The offsets are negated as 64-bit values, since negating the smallest 32-bit integer would
    // overflow.
    rect = {screens::add_saturating(rect.left, -static_cast<int64_t>(offset.x)),
            screens::add_saturating(rect.top, -static_cast<int64_t>(offset.y)),
            screens::add_saturating(rect.right, -static_cast<int64_t>(offset.x)),
            screens::add_saturating(rect.bottom, -static_cast<int64_t>(offset.y))};
  }
  return rect;
}

// A requested client side: at most `limit` (unless that bound is NaN), at
// least 1 (NaN included).
float clamp_side(float requested, float limit) {
  // The lower bound comes last, so a limit below 1 still gives 1. The negated comparison is what
  // catches NaN: every ordered comparison with NaN is false, so `side < 1` would let it through.
  float side = requested;
  if (!std::isnan(limit) && side > limit) side = limit;
  if (!(side >= 1)) side = 1;
  return side;
}

// Clamps before the cast, so a sum beyond 32 bits becomes INT32_MAX instead of wrapping, and -3
// becomes 0.
int32_t positive_or_zero(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

// One pass of place_on_screen: the SetWindowPos rectangle, or none without
// a screen.
std::optional<w::Rect> placed_rectangle(w::Hwnd hwnd, float width, float height, std::optional<LogicalPoint> point,
                                        std::optional<LogicalRect> area, std::optional<screens::DisplayId> display) {
  // These three describe the window at the DPI it has now, which may differ from that of the
  // screen chosen below.
  const uint32_t dpi = window_dpi(hwnd);
  const FrameInsets thickness = window::non_client_thickness(hwnd);
  const FrameInsets restored = restore_insets(hwnd);

  const screens::CacheRef cache;
  const std::span<const screens::ScreenEntry> entries = cache.entries();
  const screens::ScreenEntry* s = nullptr;
  if (point) {
    // The screen is chosen with the size as requested, before it is shrunk to fit any work area.
    s = screens::best_for_rect(entries, {point->x, point->y, width, height}, true);
  } else if (area) {
    s = screens::best_for_rect(entries, *area, true);
  }
  if (s == nullptr && display) s = screens::by_id(entries, *display);
  if (s == nullptr) {
    for (const screens::ScreenEntry& e : entries) {
      if (e.screen.primary) {
        s = &e;
        break;
      }
    }
  }
  if (s == nullptr && !entries.empty()) s = &entries.front();
  if (s == nullptr) return std::nullopt;

  // The frame that shows around the client area (the thickness less the
  // invisible borders), at the target screen's scale, in its logical
  // pixels.
  const double k = s->scale / (static_cast<double>(dpi) / kPlacementBaseDpi);
  const auto visible_side = [&](int32_t t, int32_t r) {
    const int32_t side = screens::round_to_i32(t * k) - screens::round_to_i32(r * k);
    return static_cast<float>(std::max(side, 0)) / s->scale;
  };
  const float vl = visible_side(thickness.left, restored.left);
  const float vt = visible_side(thickness.top, restored.top);
  const float vr = visible_side(thickness.right, restored.right);
  const float vb = visible_side(thickness.bottom, restored.bottom);

  const LogicalRect& work = s->screen.visible_bounds;
  // The visible frame counts against the work area too. In a width of 1920 with 1 pixel showing on
  // each side, a request for 5000 becomes 1918 and the outer width is exactly 1920.
  const float cw = clamp_side(width, work.width - vl - vr);
  const float ch = clamp_side(height, work.height - vt - vb);
  const float outer_w = vl + cw + vr;
  const float outer_h = vt + ch + vb;
  float x = 0;
  float y = 0;
  if (point) {
    // The far edge is applied first and the near edge last, so a window too large for the work
    // area keeps its left and top edges inside it. With a work area ending at 1080 and an outer
    // height of 332, a requested y of 1000 becomes 748.
    x = std::max(std::min(point->x, work.x + work.width - outer_w), work.x);
    y = std::max(std::min(point->y, work.y + work.height - outer_h), work.y);
  } else {
    // An area moves just the centre: the size was limited by the work area above, and the result
    // is not pushed back inside it.
    const LogicalRect& in = area ? *area : work;
    x = (in.width - outer_w) * 0.5f + in.x;
    y = (in.height - outer_h) * 0.5f + in.y;
  }
  // The client area is converted by itself and the whole frame, invisible borders included, is
  // added around it. That frame is measured at the window's present DPI, so the client size comes
  // out as asked once the window has the target's DPI.
  const w::Rect client = screens::to_physical(*s, {x + vl, y + vt, cw, ch});
  return w::Rect{screens::add_saturating(client.left, -static_cast<int64_t>(thickness.left)),
                 screens::add_saturating(client.top, -static_cast<int64_t>(thickness.top)),
                 screens::add_saturating(client.right, thickness.right),
                 screens::add_saturating(client.bottom, thickness.bottom)};
}

}  // namespace

void apply_placement(w::Hwnd hwnd, const WindowPlacement& placement) {
  if (!placeable(hwnd)) return;
  auto current = w::get_window_placement(hwnd);
  if (!current) return;
  // Worked out before anything is changed, so without a screen the window, its saved placement and
  // its pending mode stay as they were.
  const std::optional<w::Rect> rect = normal_rectangle(hwnd, placement.bounds);
  if (!rect) return;
  const bool full = is_full_screen(hwnd);
  if (!w::is_window_visible(hwnd)) {
    if (full) {
      store_full_screen_placement(hwnd, *rect);
    } else {
      w::WindowPlacement hidden = *current;
      // Clearing the flags drops a leftover restore-to-maximised bit; the mode travels as the
      // pending mode instead. SW_HIDE is needed because setting a placement also applies its show
      // command.
      hidden.flags = 0;
      hidden.show_command = w::SW_HIDE;
      hidden.normal_position = *rect;
      (void)w::set_window_placement(hwnd, hidden);
    }
    record_pending_mode(hwnd, placement.mode);
    return;
  }
  // A mode left pending would come back in read() as the window's mode the next time it is hidden.
  if (const app_window::WindowDataRef data = app_window::window_data_of(hwnd)) data->pending_mode = kNoPendingMode;
  w::WindowPlacement next = *current;
  next.normal_position = *rect;
  switch (placement.mode) {
    case WindowMode::Normal:
    case WindowMode::Maximized:
      next.show_command = placement.mode == WindowMode::Normal ? w::SW_SHOWNORMAL : w::SW_MAXIMIZE;
      if (full) {
        // Must come before leaving full screen, since store_full_screen_placement does nothing
        // without a full-screen save. The placement set afterwards then decides the final
        // rectangle and show state.
        store_full_screen_placement(hwnd, *rect);
        set_full_screen(hwnd, false);
      }
      (void)w::set_window_placement(hwnd, next);
      return;
    case WindowMode::FullScreen:
      if (full) {
        store_full_screen_placement(hwnd, *rect);
        return;
      }
      // The window is first restored to the new rectangle, so that full screen is entered from
      // there and that rectangle becomes the way back.
      next.show_command = w::SW_SHOWNORMAL;
      (void)w::set_window_placement(hwnd, next);
      set_full_screen(hwnd, true);
      return;
  }
}

void set_mode(w::Hwnd hwnd, WindowMode mode) {
  if (!placeable(hwnd)) return;
  if (!w::is_window_visible(hwnd)) {
    record_pending_mode(hwnd, mode);
    return;
  }
  if (const app_window::WindowDataRef data = app_window::window_data_of(hwnd)) data->pending_mode = kNoPendingMode;
  // A minimised window has just its restore-to-maximised flag changed. The show command must be
  // SW_SHOWMINIMIZED, because the system honours that flag only together with it and another
  // command could bring the window up.
  if (mode != WindowMode::FullScreen && w::is_iconic(hwnd)) {
    auto placement = w::get_window_placement(hwnd);
    if (!placement) return;
    if (mode == WindowMode::Maximized) {
      placement->flags |= w::WPF_RESTORETOMAXIMIZED;
    } else {
      placement->flags &= ~w::WPF_RESTORETOMAXIMIZED;
    }
    placement->show_command = w::SW_SHOWMINIMIZED;
    (void)w::set_window_placement(hwnd, *placement);
    return;
  }
  switch (mode) {
    case WindowMode::Normal:
      set_full_screen(hwnd, false);
      // Asked after leaving full screen, so that it sees the state the window came back to, which
      // may be maximised.
      if (w::is_zoomed(hwnd)) (void)w::show_window(hwnd, w::SW_RESTORE);
      return;
    case WindowMode::Maximized:
      set_full_screen(hwnd, false);
      if (!w::is_zoomed(hwnd)) (void)w::show_window(hwnd, w::SW_SHOWMAXIMIZED);
      return;
    case WindowMode::FullScreen:
      if (w::is_iconic(hwnd)) (void)w::show_window(hwnd, w::SW_RESTORE);
      set_full_screen(hwnd, true);
      return;
  }
}

void set_logical_content_size(w::Hwnd hwnd, float width, float height) {
  if (!placeable(hwnd)) return;
  // The requested size is multiplied by this and rounded to whole pixels: at 192 DPI a width of
  // 300.25 is 600.5 and becomes 601. The full frame is then added, because the system sizes the
  // outer window.
  const double scale = window_dpi(hwnd) / static_cast<double>(kPlacementBaseDpi);
  const int32_t cw = std::max(screens::round_to_i32(width * scale), 1);
  const int32_t ch = std::max(screens::round_to_i32(height * scale), 1);
  const FrameInsets t = window::non_client_thickness(hwnd);
  const int64_t across = static_cast<int64_t>(t.left) + t.right;
  const int64_t down = static_cast<int64_t>(t.top) + t.bottom;
  (void)w::set_window_pos(hwnd, {}, 0, 0, screens::add_saturating(cw, std::max<int64_t>(across, 0)),
                          screens::add_saturating(ch, std::max<int64_t>(down, 0)),
                          w::SWP_NOACTIVATE | w::SWP_NOZORDER | w::SWP_NOMOVE);
}

void set_content_size(w::Hwnd hwnd, int32_t width, int32_t height) {
  if (!placeable(hwnd)) return;
  const FrameInsets t = window::non_client_thickness(hwnd);
  // The two sides are added in 64 bits, and a negative total counts as no frame, so the outer size
  // is not below the client size.
  const int32_t across = positive_or_zero(static_cast<int64_t>(t.left) + t.right);
  const int32_t down = positive_or_zero(static_cast<int64_t>(t.top) + t.bottom);
  (void)w::set_window_pos(hwnd, {}, 0, 0, screens::add_saturating(std::max(width, 1), across),
                          screens::add_saturating(std::max(height, 1), down),
                          w::SWP_NOACTIVATE | w::SWP_NOZORDER | w::SWP_NOMOVE);
}

void request_content_size(w::Hwnd hwnd, std::optional<float> width, std::optional<float> height) {
  if (!placeable(hwnd) || w::is_zoomed(hwnd) || w::is_iconic(hwnd) || is_full_screen(hwnd)) return;
  const w::Rect client = w::get_client_rect(hwnd);
  const uint32_t dpi = window_dpi(hwnd);
  const double scale = (dpi == 0 ? kPlacementBaseDpi : static_cast<float>(dpi)) / static_cast<double>(kPlacementBaseDpi);
  // A missing, non-finite or non-positive side falls back to the present client side. At scale 2,
  // 300.2 points are 600.4 pixels and become 601. The upper bound is tested before the cast
  // because converting an out-of-range double to int32_t is undefined.
  auto side = [scale](std::optional<float> points, int32_t current) -> int32_t {
    if (!points || !std::isfinite(*points) || *points <= 0) return current;
    const double pixels = std::ceil(static_cast<double>(*points) * scale);
    return pixels >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(pixels);
  };
  const int32_t next_width = side(width, client.width());
  const int32_t next_height = side(height, client.height());
  // Also ends the call when neither axis was usable, so no resize is sent.
  if (next_width == client.width() && next_height == client.height()) return;
  set_content_size(hwnd, next_width, next_height);
}

void ensure_on_screen(w::Hwnd hwnd, float width, float height) {
  if (!placeable(hwnd)) return;
  const std::optional<w::Rect> visible = visible_bounds(hwnd);
  if (!visible) return;
  // The id is copied out so that the screen list can be let go at the end of the block, before the
  // window moves.
  screens::DisplayId id = 0;
  {
    const screens::CacheRef cache;
    const screens::ScreenEntry* screen = screens::for_window(cache.entries(), hwnd, *visible);
    if (screen == nullptr) return;
    // Compared in logical pixels with inclusive edges: a frame that exactly fills the work area
    // counts as inside and is left alone.
    const LogicalRect at = screens::to_logical(*screen, *visible);
    const LogicalRect& work = screen->screen.visible_bounds;
    if (at.x >= work.x && at.y >= work.y && at.x + at.width <= work.x + work.width &&
        at.y + at.height <= work.y + work.height) {
      return;
    }
    id = screen->screen.id;
  }
  // With neither point nor area the window is centred, and it takes the size passed in, not the
  // one it has.
  place_on_screen(hwnd, width, height, std::nullopt, std::nullopt, id);
}

void place_on_screen(w::Hwnd hwnd, float width, float height, std::optional<LogicalPoint> point,
                     std::optional<LogicalRect> area, std::optional<screens::DisplayId> display) {
  if (!placeable(hwnd)) return;
  // If the frame is 8 pixels a side at 96 DPI and 16 at 192, a client width of 800 moved to a
  // screen of scale 2 is first sent as 1616 pixels, then, with the new DPI in force, as 1632. The
  // client area is 1600 pixels wide only after the second.
  for (int pass = 0; pass < 2; ++pass) {
    const std::optional<w::Rect> r = placed_rectangle(hwnd, width, height, point, area, display);
    if (!r) return;
    (void)w::set_window_pos(hwnd, {}, r->left, r->top, screens::add_saturating(r->right, -static_cast<int64_t>(r->left)),
                            screens::add_saturating(r->bottom, -static_cast<int64_t>(r->top)),
                            w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  }
}

std::optional<std::pair<float, float>> client_size_logical(w::Hwnd hwnd) {
  // Only the handle's validity is checked, so a child window is measured too. window_dpi does not
  // return 0, which keeps the division below defined; 1600 pixels at 192 DPI give 800.
  if (!hwnd || !w::is_window(hwnd)) return std::nullopt;
  const w::Rect client = w::get_client_rect(hwnd);
  const float scale = static_cast<float>(window_dpi(hwnd)) / kPlacementBaseDpi;
  return std::pair{static_cast<float>(client.width()) / scale, static_cast<float>(client.height()) / scale};
}

}  // namespace qel_platform_windows::window_state
