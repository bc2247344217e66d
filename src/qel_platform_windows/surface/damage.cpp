#include "qel_platform_windows/surface/damage.h"

#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::surface {

namespace {

using transform::Mat4;

render::DipRect to_dip(const os::draw::RectF& r) { return {r.left, r.top, r.right, r.bottom}; }

// Only translation and scale keep an axis-aligned box a box.
bool keeps_boxes(const Mat4& m) { return m.m[1] == 0 && m.m[4] == 0 && transform::is_affine_2d(m); }

bool belongs_to(view::View& v, view::View& root) {
  const view::View* top = &v;
  while (top->parent()) top = top->parent();
  return top == &root;
}

// Whether an ancestor of the view is queued in this window and its subtree
// bounds take the view's in: no view on the way up clips its children, and
// neither the view nor any view between them is hidden or suppressed or has
// a transform other than moves and scales (so their placements keep a box
// a box). The ancestor's window rectangle then holds the view's, and the
// ancestor's matrix and bounds fail wherever the view's would.
bool covered_by_changed_ancestor(const view::View& v, view::NodeId root_id) {
  const view::View* child = &v;
  for (const view::View* p = v.parent(); p != nullptr; child = p, p = p->parent()) {
    if (child->paint_props->hidden || child->suppressed || view::clips(*p)) return false;
    if (view::may_have_drawn_matrix(*child)) {
      if (const std::optional<Mat4> own = view::drawn_matrix(*child); own && !keeps_boxes(*own)) return false;
    }
    if (p->pending_in && *p->pending_in == root_id) return true;
  }
  return false;
}

// Whether a view adds nothing to the frame beyond what a queued ancestor's
// rectangle holds: it was not drawn in the last frame (nothing of it stands
// on screen), it holds no damage of its own or below it, and that
// ancestor's rectangle takes in its bounds. Such a view (most views of a
// fresh mount) is neither queued nor marked, so every later mark of it asks
// again: the marks that give it damage, and an insertion that moves it out
// from under that ancestor, come through the hook.
bool adds_nothing(const view::View& v, view::NodeId root_id) {
  return !v.drawn && !v.damage && !v.subtree_damaged && covered_by_changed_ancestor(v, root_id);
}

// Whether a window rectangle holds every pixel of the window.
bool covers(const render::DipRect& r, const render::DipRect& window) {
  return r.left <= window.left && r.top <= window.top && r.right >= window.right && r.bottom >= window.bottom;
}

void release_marks(std::vector<view::ViewRef>& views, view::NodeId root_id) {
  for (const view::ViewRef& v : views) {
    if (v->pending_in && *v->pending_in == root_id) v->pending_in.reset();
  }
}

}  // namespace

void queue_view_repaint(PendingRepaint& pending, const view::ViewRef& v) {
  if (pending.full_redraw || (v->pending_in && *v->pending_in == pending.root_id)) return;
  if (adds_nothing(*v, pending.root_id)) return;
  v->pending_in = pending.root_id;
  pending.changed.push_back(v);
}

void queue_view_rect_repaint(PendingRepaint& pending, const view::ViewRef& v, const view::RectF& area) {
  if (pending.full_redraw || (v->pending_in && *v->pending_in == pending.root_id)) return;
  pending.retired.emplace_back(v, area);
}

void queue_window_rect(PendingRepaint& pending, const render::DipRect& rect) {
  if (!pending.full_redraw) pending.dirty.push_back(rect);
}

Damage take_damage(PendingRepaint& pending, view::View& root, const render::DipRect& window) {
  std::vector<view::ViewRef> changed = std::exchange(pending.changed, {});
  std::vector<std::pair<view::ViewRef, view::RectF>> retired = std::exchange(pending.retired, {});
  std::vector<render::DipRect> rects = std::exchange(pending.dirty, {});
  // The queue marks tell which changed views have a changed ancestor; they
  // are released on every way out.
  struct ReleaseMarks {
    std::vector<view::ViewRef>& views;
    view::NodeId root_id;
    ~ReleaseMarks() { release_marks(views, root_id); }
  } release{changed, pending.root_id};
  if (std::exchange(pending.full_redraw, false)) return WholeWindow{};
  if (root.frame.x != 0 || root.frame.y != 0 || root.side->translate[0] != 0 || root.side->translate[1] != 0 || root.side->transform) {
    return WholeWindow{};
  }
  // A rectangle that holds the whole window ends the walk: nothing after it
  // can add a pixel.
  for (const render::DipRect& r : rects) {
    if (covers(r, window)) return WholeWindow{};
  }
  const auto add = [&](const render::DipRect& r) {
    rects.push_back(r);
    return covers(r, window);
  };
  for (const view::ViewRef& v : changed) {
    if (!belongs_to(*v, root)) continue;
    if (const std::optional<view::PixelRect> damage = view::subtree_damage(*v)) {
      if (add({damage->left, damage->top, damage->right, damage->bottom})) return WholeWindow{};
    }
    // Where the view was drawn before it changed (it may have moved).
    if (const std::optional<view::PixelRect> drawn = view::subtree_drawn_area(*v)) {
      if (add({drawn->left, drawn->top, drawn->right, drawn->bottom})) return WholeWindow{};
    }
    // The changed ancestor's rectangle holds this one, and its matrix and
    // bounds answer the whole window wherever this view's would.
    if (covered_by_changed_ancestor(*v, pending.root_id)) continue;
    const std::optional<Mat4> m = view::transform_of(*v);
    if (!m) continue;
    if (!keeps_boxes(*m)) return WholeWindow{};
    // A view only moved into place (most views) has its subtree walked only
    // until its bounds cover the window.
    const float dx = m->m[12], dy = m->m[13];
    const std::optional<os::draw::RectF> bounds =
        m->m[0] == 1 && m->m[5] == 1
            ? render::subtree_bounds_until(*v, {window.left - dx, window.top - dy, window.right - dx, window.bottom - dy})
            : render::subtree_bounds(*v);
    if (!bounds) return WholeWindow{};
    if (add(to_dip(transform::transform_rect_bounds(*m, *bounds)))) return WholeWindow{};
  }
  for (const auto& [v, area] : retired) {
    if (!belongs_to(*v, root)) continue;
    const std::optional<Mat4> m = view::transform_of(*v);
    if (!m) continue;
    if (!keeps_boxes(*m)) return WholeWindow{};
    if (add(to_dip(transform::transform_rect_bounds(*m, {area.x, area.y, area.x + area.width, area.y + area.height})))) {
      return WholeWindow{};
    }
  }
  if (rects.empty()) return WholeWindow{};
  return rects;
}

void mark_full_redraw(PendingRepaint& pending) {
  pending.full_redraw = true;
  release_marks(pending.changed, pending.root_id);
  pending.changed.clear();
  pending.retired.clear();
  pending.dirty.clear();
}

}  // namespace qel_platform_windows::surface
