// Bounding boxes of drawn content: each drawn rectangle, plain or through
// a 2-D affine transform, extends the box that canvas drawing keeps for
// what it painted.
#pragma once

#include <limits>

namespace qel_core::bounds {

struct Box {
  float min_x = std::numeric_limits<float>::infinity();
  float min_y = std::numeric_limits<float>::infinity();
  float max_x = -std::numeric_limits<float>::infinity();
  float max_y = -std::numeric_limits<float>::infinity();
  friend bool operator==(const Box&, const Box&) = default;
};

// Point (x, y) goes to x × (a, b) + y × (c, d) + (e, f).
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// Extends the box by both corners of [x0, x1] × [y0, y1]; an inverted
// rectangle (x0 > x1 or y0 > y1) changes nothing, and a NaN coordinate
// makes its axis of the box unbounded.
void extend_rect(Box& box, float x0, float y0, float x1, float y1);

// Extends the box by the four corners of the rectangle mapped through the
// matrix.
void extend_transformed(Box& box, const Affine& m, float x0, float y0, float x1, float y1);

}  // namespace qel_core::bounds
