// The device-space bounding box of a canvas path while its operations are
// replayed, and the step that extends it for an `arcTo` segment.
#pragma once

#include <limits>

namespace qel_core::paint {

struct PathPoint {
  float x = 0;
  float y = 0;
};

// The canvas transform (m11, m12, m21, m22, dx, dy): (x, y) maps to
// (m11 x + m21 y + dx, m12 x + m22 y + dy).
struct CanvasTransform {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  PathPoint apply(PathPoint p) const { return {m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy}; }
};

struct PathBounds {
  bool has_current = false;
  PathPoint current;  // device space
  // Empty until a point is taken in: each minimum above its maximum.
  float min_x = std::numeric_limits<float>::infinity(), min_y = std::numeric_limits<float>::infinity();
  float max_x = -std::numeric_limits<float>::infinity(), max_y = -std::numeric_limits<float>::infinity();
  PathPoint start;  // of the subpath, device space

  // Lowers min and raises max per axis; a coordinate that is not a number
  // makes its axis unbounded.
  void take_in(PathPoint p);
  void make_unbounded();
};

// Extends the bounds for `arcTo(p1, p2, radius)` given in user space: a
// negative radius changes nothing; without a current point p1 starts the
// path; a transform that cannot be inverted makes the bounds unbounded;
// otherwise the two tangent points are taken in and the second becomes the
// current point, or, for a radius of 0 or points on one line, the segment
// is a line to p1.
void bounds_arc_to(PathBounds& state, const CanvasTransform& transform, PathPoint p1, PathPoint p2, float radius);

}  // namespace qel_core::paint
