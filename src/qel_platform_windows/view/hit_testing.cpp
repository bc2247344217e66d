#include "qel_platform_windows/view/hit_testing.h"

#include "qel_core/geometry/clip_shape.h"
#include "qel_core/style/shared_style.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/paint_order.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::view {
namespace {

bool has_radii(const NodePaint& p) {
  return p.radii[0] != 0 || p.radii[1] != 0 || p.radii[2] != 0 || p.radii[3] != 0;
}

bool in_rounded_rect(const NodePaint& p, float w, float h, float x, float y) {
  qel_core::style::ClipPathValue shape;
  shape.present = 1;
  for (int i = 0; i < 4; ++i) shape.radii[i] = p.radii[static_cast<std::size_t>(i)];
  return qel_core::geometry::rect_contains_point(shape, w, h, x, y);
}

// The child's local point, or none when its placement cannot be inverted.
std::optional<input::LocalPoint> child_point(const View& parent, const View& child, float x, float y) {
  const bool plain = !child.side->transform && (!parent.scroll || parent.scroll->zoom_scale == 1.0f);
  if (plain) {
    const transform::Mat4 m = local_transform(parent, child.frame, child.side->translate[0], child.side->translate[1]);
    return input::LocalPoint{x - m.m[12], y - m.m[13]};
  }
  return input::map_point_inverse(placement_in_parent(parent, child), x, y);
}

// Whether the point lies in the view's clip shape (true without one).
bool in_clip_shape(const View& view, float x, float y) {
  const auto& d = view.paint_props->decorations;
  if (!d || !d->clip_path) return true;
  const qel_core::style::ClipShape& c = *d->clip_path;
  const float w = view.frame.width, h = view.frame.height;
  qel_core::style::ClipPathValue shape;
  shape.present = 1;
  const float dims[4] = {h, w, h, w};  // top, right, bottom, left
  for (std::size_t i = 0; i < 4; ++i) {
    shape.offsets[i].value = c.insets[i] + c.fractions[i] * dims[i];
    shape.radii[i] = c.radii[i];
  }
  return qel_core::geometry::rect_contains_point(shape, w, h, x, y);
}

// A view fading out of the tree has left it for the core already: neither
// it nor its subtree takes the pointer while it is drawn.
bool leaving(const View& view) { return view.side->animator && view.side->animator->exiting; }

}  // namespace

ViewRef hit_test_point(View& view, float x, float y) {
  if (view.suppressed || view.paint_props->hidden || leaving(view)) return {};
  // A window's root keeps no frame of its own: it covers the window.
  const bool inside =
      view.parent() == nullptr || (x >= 0 && y >= 0 && x < view.frame.width && y < view.frame.height);
  if (!inside && (clips(view) || !view.side->subtree_bounds)) return {};
  if (!in_clip_shape(view, x, y)) return {};
  ViewRef found;
  if (any_child_topmost_first(view, [&](View& child) {
        const std::optional<input::LocalPoint> p = child_point(view, child, x, y);
        if (p) found = hit_test_point(child, p->x, p->y);
        return static_cast<bool>(found);
      })) {
    return found;
  }
  return inside ? ViewRef(&view) : ViewRef();
}

HitResult hit_test(View& view, float x, float y, bool with_content) {
  const NodePaint& paint = *view.paint_props;
  // 1. Neither the view nor its subtree.
  if (paint.hidden || view.suppressed || paint.pointer_events == kPointerNone || leaving(view)) return {};
  const float w = view.frame.width;
  const float h = view.frame.height;
  // 2. Inside, and inside the slop rectangle (both false for NaN).
  const bool inside = x >= 0 && y >= 0 && x < w && y < h;
  const auto& slop = view.side->semantics->hit_slop;  // top, right, bottom, left
  const bool in_slop = x >= -slop[3] && y >= -slop[0] && x < w + slop[1] && y < h + slop[2];
  // 3. Rounded corners cut the whole subtree.
  const bool rounded = has_radii(paint);
  if (rounded && !in_rounded_rect(paint, w, h, x, y)) return {};
  // 4. Whether the children may be searched.
  const bool clipping = clips(view);
  bool descend;
  if (view.node_id == qel_core::records::kRootNode || static_cast<std::uint8_t>(view.kind) >= 2 || clipping ||
      in_slop) {
    descend = clipping ? inside : true;
  } else {
    const std::optional<RectF>& b = view.side->subtree_bounds;
    descend = b && x >= b->x && y >= b->y && x < b->x + b->width && y < b->y + b->height;
  }
  // 5. Hosted contents, the last first.
  if (with_content && !view.side->hosted.empty() && (inside || (!clipping && !rounded))) {
    for (auto it = view.side->hosted.rbegin(); it != view.side->hosted.rend(); ++it) {
      qel_util::Rc<Host> content = it->content;
      const RectF rect = it->rect;
      if (content && content->hit_test(x - rect.x, y - rect.y, rect.width, rect.height)) {
        return {ViewRef(&view), HitContent{std::move(content), rect}};
      }
    }
  }
  // 6. Children, the topmost first.
  if (paint.pointer_events != kPointerBoxOnly && descend) {
    HitResult found;
    if (any_child_topmost_first(view, [&](View& child) {
          const std::optional<input::LocalPoint> p = child_point(view, child, x, y);
          if (p) found = hit_test(child, p->x, p->y, with_content);
          return static_cast<bool>(found.view);
        })) {
      return found;
    }
  }
  // 7. The view itself.
  if (in_slop && paint.pointer_events != kPointerBoxNone) return {ViewRef(&view), std::nullopt};
  return {};
}

std::vector<ViewRef> ancestor_chain(View& view) {
  std::vector<ViewRef> chain;
  for (View* v = &view; v != nullptr; v = v->parent()) chain.emplace_back(v);
  return chain;
}

}  // namespace qel_platform_windows::view
