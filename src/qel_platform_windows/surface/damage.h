// Frame damage: what a window's repaint requests collected between two
// frames, and its turning into window rectangles for the next frame.
//
// The window's repaint hook adds changed views (each once: a queued view
// has its `pending_in` set to the root's node id), view-local areas, window
// rectangles, or marks a full redraw. `take_damage` empties the record and
// answers the window rectangles to repaint, or `WholeWindow` when the
// damage cannot be told as rectangles (a full redraw, a moved or
// transformed root, a rotated or skewed changed view, a view whose bounds
// are unknown, or nothing pending at all) or when one rectangle covers the
// window's area.
//
// A view that was not drawn in the last frame and holds no damage adds
// nothing while a queued ancestor's rectangle holds its bounds: the hook
// leaves it unqueued and unmarked (a fresh mount queues its top views
// only), and asks again at each later mark of it.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "qel_platform_windows/render/dirty_rects.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {

struct PendingRepaint {
  std::vector<view::ViewRef> changed;
  // Areas of views that were removed or moved away, in each view's space.
  std::vector<std::pair<view::ViewRef, view::RectF>> retired;
  std::vector<render::DipRect> dirty;  // window DIPs
  view::NodeId root_id = 0;
  bool full_redraw = false;
};

struct WholeWindow {
  friend bool operator==(const WholeWindow&, const WholeWindow&) = default;
};
using Damage = std::variant<WholeWindow, std::vector<render::DipRect>>;

// Queues `view` once; later requests for it add nothing until taken.
void queue_view_repaint(PendingRepaint& pending, const view::ViewRef& view);
// A view-local area of `view`.
void queue_view_rect_repaint(PendingRepaint& pending, const view::ViewRef& view, const view::RectF& area);
// A window rectangle, unless a full redraw is marked already.
void queue_window_rect(PendingRepaint& pending, const render::DipRect& rect);

// `window` is the window's area in DIPs.
Damage take_damage(PendingRepaint& pending, view::View& root, const render::DipRect& window);
// Marks a full redraw and drops everything else collected.
void mark_full_redraw(PendingRepaint& pending);

}  // namespace qel_platform_windows::surface
