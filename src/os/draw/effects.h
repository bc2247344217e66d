// The two image effects that drawing uses, computed over premultiplied BGRA
// pixels in place: a 5 x 4 colour matrix and a Gaussian blur with a hard
// border.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace os::draw {

// Rows 1-4 give each input channel's share of the output (r, g, b, a
// columns), row 5 the offsets; colours are straight (0 ... 1) while the
// matrix applies, so each pixel is unpremultiplied first and premultiplied
// again after (results clamped to 0 ... 1).
using ColorMatrix = std::array<float, 20>;

void apply_color_matrix(std::span<uint8_t> bgra, const ColorMatrix& m);

// Blurs by the standard deviation `sigma` (pixels; 0 or less leaves the
// pixels as they are). The border is hard: pixels beyond the edges repeat
// the edge pixels, so the edges stay as opaque as the picture, and the
// result keeps the input's size.
void gaussian_blur(std::span<uint8_t> bgra, uint32_t width, uint32_t height, float sigma);

}  // namespace os::draw
