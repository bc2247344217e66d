// Projective bitmap drawing: the per-pixel resampling behind draw_bitmap
// with a perspective matrix, which the rasteriser cannot do itself.
//
// A destination rectangle is mapped to target pixels by a 3 x 3 homography
// (row vectors: (x, y, 1) x h, then divided by the third coordinate). Each
// target pixel maps its centre back into the source and samples it there.
// When the whole rectangle is in front of the eye its edges are straight
// lines in the target and a pixel is covered by its distance to them, as
// the rasteriser covers a filled shape's edge; otherwise the part behind
// the eye is left out and the edges fade over one source texel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "os/draw/bitmap.h"
#include "os/draw/types.h"

namespace os::draw {

// Row-major 3 x 3: h[0..2] is the first row.
using Homography = std::array<double, 9>;

// The part of `m` that acts on the z = 0 plane (rows and columns 1, 2 and
// 4), followed by the affine `after`.
Homography plane_homography(const Matrix4x4& m, const Matrix3x2& after);
std::optional<Homography> invert(const Homography& h);

// The rectangle's corners under h (top-left, top-right, bottom-right,
// bottom-left) and their pixel bounds; none when a corner is at or behind
// the eye (its w is not above 1e-6).
std::optional<std::array<std::array<double, 2>, 4>> projected_corners(const Homography& h, const RectF& rect);
std::optional<RectF> projected_bounds(const Homography& h, const RectF& rect);

struct WarpSource {
  PixelView pixels;
  RectF source;  // in source pixels
  RectF dest;    // in destination units
  bool linear = true;
};

// Fills `out` (premultiplied BGRA, transparent where nothing lands) with
// the source as it appears through `to_target` in the target pixels
// starting at (origin_x, origin_y), times `opacity`.
void warp_bitmap(const WarpSource& source, const Homography& to_target, float opacity, int origin_x, int origin_y,
                 const PixelView& out);

}  // namespace os::draw
