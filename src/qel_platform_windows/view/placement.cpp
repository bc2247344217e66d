#include "qel_platform_windows/view/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/animator.h"

namespace qel_platform_windows::view {

using transform::Mat4;

Mat4 local_transform(const View& parent, const RectF& child_frame, float dx, float dy) {
  const float x = child_frame.x;
  const float y = child_frame.y;
  if (!parent.scroll) return Mat4::translation(x + dx, y + dy);
  const ScrollState& s = *parent.scroll;
  // Insets are top, left, bottom, right.
  const float inset_top = s.config.insets[0];
  const float inset_left = s.config.insets[1];
  const float inset_bottom = s.config.insets[2];
  const float inset_right = s.config.insets[3];
  const float zoom = s.zoom_scale;
  const bool zooms = s.zooms();
  if (zoom == 1 && !zooms) {
    float tx = (x + dx) - (s.offset[0] - inset_left);
    if (s.mirrored) tx = parent.frame.width - tx - child_frame.width;
    const float ty = (y + dy) - (s.offset[1] - inset_top);
    return Mat4::translation(tx, ty);
  }
  float cx = 0;
  float cy = 0;
  if (zooms && s.config.center_content != 0) {
    cx = std::max((parent.frame.width - inset_left - inset_right - zoom * s.content_size[0]) * 0.5f, 0.0f);
    cy = std::max((parent.frame.height - inset_top - inset_bottom - zoom * s.content_size[1]) * 0.5f, 0.0f);
  }
  const float tx = (x + dx) * zoom - (s.offset[0] - inset_left) + cx;
  const float ty = (y + dy) * zoom - (s.offset[1] - inset_top) + cy;
  const Mat4 t = Mat4::translation(tx, ty);
  return zoom != 1 ? transform::mul_mat4(Mat4::scale(zoom, zoom), t) : t;
}

namespace {

// The view's transform inputs in its own box: its frame, which a record's
// box may lag behind (the core resends a record for a new size only when
// its steps depend on it).
transform::TransformInputs matrix_inputs(const View& view) {
  transform::TransformInputs in{.transform = view.side->transform.get(), .width = view.frame.width,
                                .height = view.frame.height};
  if (view.side->animated) in.overrides = view.side->animated->transform;
  return in;
}

}  // namespace

std::optional<Mat4> node_matrix(const View& view) {
  // Without a transform step nothing transforms the view (its driven
  // values move only the record's steps): most views.
  if (!view.side->transform || view.side->transform->steps.empty()) return std::nullopt;
  return transform::to_matrix(matrix_inputs(view));
}

std::optional<Mat4> drawn_matrix(const View& view) {
  // Neither a transform step nor an animator's turn, scale or lift.
  if (!may_have_drawn_matrix(view)) return std::nullopt;
  transform::TransformInputs in = matrix_inputs(view);
  // A view shrinking out, or a preset's, scales and turns about its
  // origin and lifts by a part of its height, before its own steps.
  transform::ExtraTransform extra;
  if (const ViewAnimator* a = view.side->animator.get()) {
    extra = {.rotation = a->rotation, .scale = a->scale, .shift = a->lift};
    in.extra = &extra;
  }
  return transform::to_matrix(in);
}

Mat4 placement_in_parent(const View& parent, const View& child) {
  const Mat4 local = local_transform(parent, child.frame, child.side->translate[0], child.side->translate[1]);
  const std::optional<Mat4> own = drawn_matrix(child);
  return own ? transform::mul_mat4(*own, local) : local;
}

std::optional<Mat4> transform_of(const View& view) {
  Mat4 m;
  const View* v = &view;
  while (const View* parent = v->parent()) {
    m = transform::mul_mat4(m, placement_in_parent(*parent, *v));
    v = parent;
  }
  if (!v->repaint_hook()) return std::nullopt;
  return m;
}

RectF visible_rect(const View& view) {
  const float w = view.frame.width;
  const float h = view.frame.height;
  const RectF whole{0, 0, w, h};
  float lo_x = 0, lo_y = 0, hi_x = w, hi_y = h;
  // A NaN leaves the running value unchanged.
  const auto lower = [](float& v, float c) { if (c < v) v = c; };
  const auto raise = [](float& v, float c) { if (c > v) v = c; };
  Mat4 m;  // the view's local space into the ancestor's
  const View* v = &view;
  while (const View* parent = v->parent()) {
    m = transform::mul_mat4(m, placement_in_parent(*parent, *v));
    if (clips(*parent)) {
      const float pw = parent->frame.width;
      const float ph = parent->frame.height;
      const std::array<std::array<float, 2>, 4> corners{{{0, 0}, {pw, 0}, {0, ph}, {pw, ph}}};
      float min_x = std::numeric_limits<float>::max(), min_y = min_x;
      float max_x = -std::numeric_limits<float>::max(), max_y = max_x;
      for (const auto& c : corners) {
        const std::optional<input::LocalPoint> p = input::map_point_inverse(m, c[0], c[1]);
        if (!p) return whole;
        lower(min_x, p->x);
        lower(min_y, p->y);
        raise(max_x, p->x);
        raise(max_y, p->y);
      }
      raise(lo_x, min_x);
      raise(lo_y, min_y);
      lower(hi_x, max_x);
      lower(hi_y, max_y);
    }
    v = parent;
  }
  return {lo_x, lo_y, std::max(hi_x - lo_x, 0.0f), std::max(hi_y - lo_y, 0.0f)};
}

}  // namespace qel_platform_windows::view
