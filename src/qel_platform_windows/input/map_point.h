// From a window point to a view's local point: the inverse of a view's
// placement matrix, taken on its 2D part (rows and columns 1, 2 and 4, so a
// projective matrix is inverted with its homogeneous divide).
#pragma once

#include <optional>

#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::input {

struct LocalPoint {
  float x = 0;
  float y = 0;
  friend bool operator==(const LocalPoint&, const LocalPoint&) = default;
};

// The point p with p x m = (x, y), or none when m cannot be inverted there:
// its 3 x 3 projective part is singular (|determinant| < 1e-12), the
// inverse image lies on the plane at infinity (|w| <= 1e-9), or the found
// point lies behind the viewer or at infinity (its forward weight is at most
// 1e-6). The arithmetic is f32, as the matrices are; values that are not
// finite give none.
std::optional<LocalPoint> map_point_inverse(const transform::Mat4& m, float x, float y);

// The window point (x, y) in the view's local coordinates; the window point
// itself when the view's window transform is missing or cannot be inverted
// there.
LocalPoint local_point(const view::View& view, float x, float y);

}  // namespace qel_platform_windows::input
