#include "os/draw/geometry.h"

#include <algorithm>
#include <array>

namespace os::draw {

HrResult<RectF> Geometry::get_bounds(const Matrix3x2* world) const {
  const RectF r = std::visit(
      [](const auto& s) -> RectF {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, RectF>) {
          return s;
        } else {
          return s.rect;
        }
      },
      shape_);
  if (!world) return r;
  const std::array<PointF, 4> corners{world->transform_point({r.left, r.top}),
                                      world->transform_point({r.right, r.top}),
                                      world->transform_point({r.left, r.bottom}),
                                      world->transform_point({r.right, r.bottom})};
  RectF out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const PointF& p : corners) {
    out.left = std::min(out.left, p.x);
    out.top = std::min(out.top, p.y);
    out.right = std::max(out.right, p.x);
    out.bottom = std::max(out.bottom, p.y);
  }
  return out;
}

HrResult<Ref<Geometry>> Factory::create_rectangle_geometry(RectF rect) { return make_ref<Geometry>(rect); }

HrResult<Ref<Geometry>> Factory::create_rounded_rectangle_geometry(const RoundedRect& rect) {
  return make_ref<Geometry>(rect);
}

HrResult<Ref<Factory>> create_factory() { return make_ref<Factory>(); }

}  // namespace os::draw
