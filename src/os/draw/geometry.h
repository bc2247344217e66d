// Geometries: shapes kept as values, used as layer masks in this slice
// (rectangles and rounded rectangles), made by the per-thread Factory.
#pragma once

#include <variant>

#include "os/draw/types.h"
#include "os/ref.h"
#include "os/status.h"

namespace os::draw {

class Geometry final : public RefCounted {
 public:
  using Shape = std::variant<RectF, RoundedRect>;
  explicit Geometry(Shape shape) : shape_(shape) {}
  const Shape& shape() const { return shape_; }

  // The bounds of the outline, transformed by `world` when given (the
  // bounding box of the transformed outline's corners).
  HrResult<RectF> get_bounds(const Matrix3x2* world) const;

 private:
  Shape shape_;
};

class Factory final : public RefCounted {
 public:
  HrResult<Ref<Geometry>> create_rectangle_geometry(RectF rect);
  HrResult<Ref<Geometry>> create_rounded_rectangle_geometry(const RoundedRect& rect);
};

HrResult<Ref<Factory>> create_factory();

}  // namespace os::draw
