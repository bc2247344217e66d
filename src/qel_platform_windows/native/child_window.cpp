/*
 * Keeps a component's native window on the rectangle that a frame gave its view. The placement
 * routine measures the host's client area, narrows the rectangle by the clipping ancestors, and
 * compares the outcome with the caller's cached placement before it touches the window, so an
 * unchanged frame costs no move or region call. Positions and clips are held in client pixels of
 * the host, and only the window region uses the child's own coordinates. Joining a host hides the
 * child without touching the cache, so the caller has to start again from an empty placement
 * afterwards.
 */
#include "qel_platform_windows/native/child_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "os/status.h"
#include "os/window/appearance.h"
#include "os/window/links.h"
#include "os/window/monitors.h"
#include "os/window/window.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_util/log.h"

namespace qel_platform_windows::native {
namespace {

namespace w = os::window;

inline constexpr const char* kCannotHost = "native: a component's window cannot join its app window: {}";
// At 96 DPI one logical pixel is one window pixel; 144 DPI gives a scale of 144 / 96 = 1.5.
inline constexpr float kDefaultDpi = 96.0f;

// Rounds halves away from zero and saturates, since casting an out-of-range float is undefined.
// The negated tests matter: NaN fails the first comparison and yields the minimum. The maximum
// becomes 2^31 as a float, so the strict upper test keeps that value out of the cast too.
std::int32_t round_edge(float v) {
  const float r = std::round(v);
  if (!(r > static_cast<float>(std::numeric_limits<std::int32_t>::min()))) return std::numeric_limits<std::int32_t>::min();
  if (!(r < static_cast<float>(std::numeric_limits<std::int32_t>::max()))) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// Right and bottom are exclusive. Narrowing can only shrink the area and may leave the edges
// crossed, which empty() also counts as nothing left.
struct Clip {
  std::int32_t left, top, right, bottom;
  bool empty() const { return right <= left || bottom <= top; }
  void narrow(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    left = std::max(left, l);
    top = std::max(top, t);
    right = std::min(right, r);
    bottom = std::min(bottom, b);
  }
};

// The clip the view's clipping ancestors leave, in client pixels; none
// when one of them leaves nothing.
std::optional<Clip> ancestor_clip(const view::View& view, Clip clip, float scale) {
  // Starts at the parent, because the view's own clipping does not cut its window.
  for (const view::View* a = view.parent(); a != nullptr; a = a->parent()) {
    if (!view::clips(*a)) continue;
    const std::optional<transform::Mat4> to_window = view::transform_of(*a);
    if (!to_window) continue;
    // The rectangle starts at (0, 0) because it is in the ancestor's own coordinates; the
    // transform brings in its position. Scaling follows, so a logical edge at 100 becomes 150 at
    // scale 1.5.
    const os::draw::RectF r = transform::transform_rect_bounds(*to_window, {0, 0, a->frame.width, a->frame.height});
    clip.narrow(round_edge(r.left * scale), round_edge(r.top * scale), round_edge(r.right * scale),
                round_edge(r.bottom * scale));
    if (clip.empty()) return std::nullopt;
  }
  return clip;
}

void hide(w::Hwnd child) { (void)w::show_window(child, w::SW_HIDE); }

}  // namespace

bool host_child_window(os::Hwnd child, os::Hwnd host_window) {
  // Hidden before the parent changes, so the child does not appear in the new host at a stale
  // position. A failed join leaves it hidden as well.
  hide(child);
  auto moved = w::set_parent(child, host_window);
  if (!moved) {
    QEL_WARN(kLogTarget, kCannotHost, os::system_message(os::Win32Error{moved.error().code}));
    return false;
  }
  return true;
}

std::int32_t corner_radius(const view::View& view, float scale) {
  std::array<float, 4> r{};
  // The comparison also turns a NaN radius into 0.
  for (std::size_t i = 0; i < 4; ++i) r[i] = view.paint_props->radii[i] > 0 ? view.paint_props->radii[i] : 0;
  const float w = view.frame.width;
  const float h = view.frame.height;
  // Each side with the two corners on it: top, right, bottom, left.
  const std::array<std::array<std::size_t, 2>, 4> sides{{{0, 1}, {1, 2}, {2, 3}, {3, 0}}};
  const std::array<float, 4> lengths{w, h, w, h};
  // Starting at 1 means radii are only ever reduced. With radii 20, 40, 0, 0 on a 30 x 100 view,
  // the top side asks for 60, so the factor is 30 / 60 = 0.5 and the largest radius becomes 20, or
  // 30 pixels at scale 1.5.
  float factor = 1;
  for (std::size_t s = 0; s < 4; ++s) {
    const float sum = r[sides[s][0]] + r[sides[s][1]];
    if (sum > lengths[s]) factor = std::min(factor, std::max(lengths[s], 0.0f) / sum);
  }
  const float largest = *std::max_element(r.begin(), r.end()) * factor;
  return round_edge(largest * scale);
}

PlacedChild place_child_window(ChildPlacement& placement, surface::Surface& surface,
                               std::optional<os::Hwnd> host_window, const view::View& view, os::Hwnd child,
                               std::optional<ChildRect> rect) {
  std::int32_t client_w = 0, client_h = 0;
  float scale = surface.environment.pixel_ratio > 0 ? surface.environment.pixel_ratio : 1.0f;
  bool have_client = false;
  // The host's real client size and DPI take precedence; the surface's recorded size and ratio
  // serve only when there is no live host window.
  if (host_window && w::is_window(*host_window)) {
    const w::Rect client = w::get_client_rect(*host_window);
    client_w = std::max(client.right - client.left, 0);
    client_h = std::max(client.bottom - client.top, 0);
    have_client = true;
    std::uint32_t dpi = w::get_dpi_for_window(*host_window);
    if (dpi == 0) dpi = static_cast<std::uint32_t>(kDefaultDpi);
    scale = static_cast<float>(dpi) / kDefaultDpi;
  }
  if (!have_client) {
    client_w = std::max(round_edge(surface.environment.window_size.width * scale), 0);
    client_h = std::max(round_edge(surface.environment.window_size.height * scale), 0);
  }

  ChildPlacement next;
  if (rect) {
    // Only the clip is limited to the client area; the child keeps its full rectangle, so its
    // content is cut and not resized. A rectangle wholly outside gives crossed edges and counts as
    // empty.
    Clip clip{std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, client_w),
              std::min(rect->bottom, client_h)};
    std::optional<Clip> visible = clip.empty() ? std::nullopt : ancestor_clip(view, clip, scale);
    if (visible) {
      next = {true,          rect->left,       rect->top,      rect->right, rect->bottom, visible->left,
              visible->top,  visible->right,   visible->bottom, corner_radius(view, scale)};
    }
  }
  // Taken from the uncut rectangle, so a partly hidden child still reports its full size.
  const std::int32_t width = next.right - next.left;
  const std::int32_t height = next.bottom - next.top;
  const PlacedChild answer{width, height, next.shown};
  if (!next.shown && !placement.shown) return answer;  // already hidden
  if (next == placement) return answer;
  placement = next;
  if (!next.shown) {
    hide(child);
    return answer;
  }
  (void)w::set_window_pos(child, w::Hwnd{}, next.left, next.top, width, height,
                          w::SWP_SHOWWINDOW | w::SWP_NOACTIVATE | w::SWP_NOZORDER);
  const bool clipped = next.clip_left != next.left || next.clip_top != next.top || next.clip_right != next.right ||
                       next.clip_bottom != next.bottom;
  // A region stays on a window until it is replaced, so a child that is whole again must have its
  // earlier cut removed.
  if (next.radius == 0 && !clipped) {
    (void)w::set_window_region(child, std::nullopt, true);
    return answer;
  }
  // Region coordinates start at the child's own corner. The round form takes ellipse diameters,
  // hence twice the radius, and GDI leaves out its last column and row, hence the extra pixel.
  const w::Region shape = next.radius < 1
                              ? w::rect_region({0, 0, width, height})
                              : w::round_rect_region({0, 0, width + 1, height + 1}, 2 * next.radius, 2 * next.radius);
  // Moves the clip into the child's coordinates: a child from 100 to 200 with a clip ending at 150
  // keeps rows 0 to 50.
  const w::Rect cut{next.clip_left - next.left, next.clip_top - next.top, next.clip_right - next.left,
                    next.clip_bottom - next.top};
  (void)w::set_window_region(child, w::intersect_region(shape, cut), true);
  return answer;
}

}  // namespace qel_platform_windows::native
