/*
 * Draws a view's backdrop by copying the pixels behind it, filtering the copy and painting the
 * result back through the view's rounded clip. Views with no effective filter or no area leave
 * early, before the costly copy. A failed copy or filter run leaves the target as it was, and the
 * view is then drawn without the effect.
 */
#include "qel_platform_windows/decor/backdrop_filter.h"

#include <algorithm>
#include <cmath>

#include "qel_platform_windows/decor/borders.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_util/log.h"

namespace qel_platform_windows::decor {

using qel_core::css::FilterKind;

bool filters_change_pixels(std::span<const FilterEntry> filters) {
  return std::ranges::any_of(filters, [](const FilterEntry& f) {
    if (f.kind == FilterKind::Blur) return f.amount > 0;
    if (f.kind == FilterKind::DropShadow) return (f.color & 0xFF) != 0;
    return colour_filter_changes(f);
  });
}

void draw_backdrop_filter(render::RenderPass& pass, view::View& v) {
  if (!pass.backdrop_readable) return;
  const auto& d = v.paint_props->decorations;
  if (!d || !filters_change_pixels(d->backdrop_filters)) return;
  const float width = v.frame.width, height = v.frame.height;
  if (!(width > 0) || !(height > 0)) return;
  if (pass.record_visible &&
      std::ranges::none_of(pass.views_touched, [&v](const view::ViewRef& r) { return r.get() == &v; })) {
    pass.views_touched.emplace_back(&v);
  }
  const transform::Mat4& world = pass.matrix();
  const os::draw::Matrix3x2 m = transform::to_2d(world);
  // The filters' reach is scaled by the square root of the matrix's area factor: a scale of 2 has
  // a determinant of 4 and doubles the reach, while a pure rotation keeps it.
  const float e = filter_outset(d->backdrop_filters) * std::sqrt(std::fabs(m.m11 * m.m22 - m.m12 * m.m21));
  const render::RectF b = transform::transform_rect_bounds(world, {0, 0, width, height});
  std::optional<Backdrop> backdrop = copy_backdrop(pass, {b.left - e, b.top - e, b.right + e, b.bottom + e});
  if (!backdrop) return;
  auto filtered = apply_filters(pass.context(), os::Ref<os::draw::Image>(backdrop->bitmap), d->backdrop_filters,
                                {m.m11, m.m12, m.m21, m.m22}, true);
  if (!filtered) {
    QEL_DEBUG(kLogTarget, kBackdropFilterNotApplied, os::system_message(filtered.error().hr));
    return;
  }
  pass.push_rounded_clip(0, 0, width, height, render::scale_radii(v.paint_props->radii, width, height), false);
  // The clip was pushed under the view's matrix, as its box is in view units. The image is placed
  // by the copy's origin instead, and the matrix is put back for what follows.
  pass.context().set_transform({});
  pass.context().draw_image(**filtered, &backdrop->origin);
  pass.set_matrix(world);
  pass.pop();
}

}  // namespace qel_platform_windows::decor
