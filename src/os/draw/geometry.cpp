#include "os/draw/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace os::draw {

HrResult<RectF> Geometry::get_bounds(const Matrix3x2* world) const {
  if (const auto* group = std::get_if<GeometryGroup>(&shape_)) {
    // The union of the parts' bounds (each under the transform).
    std::optional<RectF> out;
    for (const Ref<Geometry>& part : group->parts) {
      auto b = part->get_bounds(world);
      if (!b) return b;
      out = out ? RectF{std::min(out->left, b->left), std::min(out->top, b->top), std::max(out->right, b->right),
                        std::max(out->bottom, b->bottom)}
                : *b;
    }
    // An empty group answers an empty rectangle (left above right).
    return out.value_or(RectF{1, 1, 0, 0});
  }
  const RectF r = std::visit(
      [](const auto& s) -> RectF {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, GeometryGroup>) {
          return {};
        } else if constexpr (std::is_same_v<T, RectF>) {
          return s;
        } else if constexpr (std::is_same_v<T, RoundedRect>) {
          return s.rect;
        } else {
          RectF b{s.start.x, s.start.y, s.start.x, s.start.y};
          const auto add = [&b](float l, float t, float rr, float bb) {
            b = {std::min(b.left, l), std::min(b.top, t), std::max(b.right, rr), std::max(b.bottom, bb)};
          };
          for (const PathSegment& seg : s.segments) {
            if (seg.kind == PathSegment::Kind::line) {
              add(seg.point.x, seg.point.y, seg.point.x, seg.point.y);
            } else if (seg.kind == PathSegment::Kind::elliptic_arc) {
              add(seg.center.x - seg.radius, seg.center.y - seg.radius_y, seg.center.x + seg.radius,
                  seg.center.y + seg.radius_y);
            } else {
              add(seg.center.x - seg.radius, seg.center.y - seg.radius, seg.center.x + seg.radius,
                  seg.center.y + seg.radius);
            }
          }
          return b;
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

HrResult<Ref<Geometry>> Factory::create_path_geometry(PathFigure figure) {
  for (const PathSegment& seg : figure.segments) {
    if (seg.kind != PathSegment::Kind::line && !(seg.radius >= 0)) return hr_error(E_INVALIDARG);
    if (seg.kind == PathSegment::Kind::elliptic_arc && !(seg.radius_y >= 0)) return hr_error(E_INVALIDARG);
  }
  return make_ref<Geometry>(std::move(figure));
}

HrResult<Ref<Geometry>> Factory::create_geometry_group(FillMode fill_mode, std::span<Geometry* const> parts) {
  GeometryGroup group{fill_mode, {}};
  group.parts.reserve(parts.size());
  for (Geometry* part : parts) {
    if (!part) return hr_error(E_INVALIDARG);
    group.parts.push_back(Ref<Geometry>::retain(part));
  }
  return make_ref<Geometry>(std::move(group));
}

HrResult<Ref<StrokeStyle>> Factory::create_stroke_style(const StrokeStyleProperties& properties,
                                                        std::span<const float> dashes) {
  if (properties.dash_style == DashStyle::custom && dashes.empty()) return hr_error(E_INVALIDARG);
  for (float d : dashes) {
    if (!(d >= 0)) return hr_error(E_INVALIDARG);
  }
  return make_ref<StrokeStyle>(properties, std::vector<float>(dashes.begin(), dashes.end()));
}

HrResult<Ref<Factory>> create_factory() { return make_ref<Factory>(); }

}  // namespace os::draw
