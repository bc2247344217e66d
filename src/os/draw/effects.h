// The pixel kernels of the image effects and of the composite modes, over
// premultiplied BGRA rows (bytes B, G, R, A), in place or row by row,
// without allocation per pixel: a 5 x 4 colour matrix, a separable
// Gaussian blur with a soft or hard border, the blend modes and the
// composite modes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "os/draw/types.h"

namespace os::draw {

// Rows 1-4 give each input channel's share of the output (r, g, b, a
// columns), row 5 the offsets.
using ColorMatrix = std::array<float, 20>;

// premultiplied: each pixel is unpremultiplied, the matrix applied to the
// straight colour and the result premultiplied again. straight: the matrix
// applies to the stored values as they are. With `clamp` the matrix's
// result is clamped to 0 ... 1 before premultiplying; stored values are
// always valid premultiplied bytes.
enum class ColorMatrixAlpha { premultiplied = 1, straight = 2 };

void apply_color_matrix(std::span<uint8_t> bgra, const ColorMatrix& m);  // premultiplied, clamped
void apply_color_matrix(uint8_t* data, uint32_t width, uint32_t height, uint32_t stride, const ColorMatrix& m,
                        ColorMatrixAlpha alpha, bool clamp);

// soft: beyond the edges is transparent; hard: beyond the edges the edge
// pixels repeat.
enum class BorderMode { soft = 0, hard = 1 };

// Blurs by the standard deviation `sigma` (pixels; 0 or less leaves the
// pixels as they are) with a hard border, keeping the input's size.
void gaussian_blur(std::span<uint8_t> bgra, uint32_t width, uint32_t height, float sigma);
// Blurs by a standard deviation per axis (0 or less: not along that axis).
// The kernel is an exact Gaussian (3 sigma each side) up to sigma 8, and
// three box passes of the same variance above.
void gaussian_blur(uint8_t* data, uint32_t width, uint32_t height, uint32_t stride, float sigma_x, float sigma_y,
                   BorderMode border);
// The pixels a blur of `sigma` reaches on each side.
int blur_radius(float sigma);

enum class BlendMode {
  multiply = 0,
  screen = 1,
  darken = 2,
  lighten = 3,
  dissolve = 4,
  color_burn = 5,
  linear_burn = 6,
  darker_color = 7,
  lighter_color = 8,
  color_dodge = 9,
  linear_dodge = 10,
  overlay = 11,
  soft_light = 12,
  hard_light = 13,
  vivid_light = 14,
  linear_light = 15,
  pin_light = 16,
  hard_mix = 17,
  difference = 18,
  exclusion = 19,
  hue = 20,
  saturation = 21,
  color = 22,
  luminosity = 23,
  subtract = 24,
  division = 25,
};
inline constexpr uint32_t kBlendModeCount = 26;

// out = source blended onto destination, per pixel: the blend function
// B(Cb, Cs) on straight colours, composited as
//   co = cs (1 - ab) + cb (1 - as) + as ab B(Cb, Cs),  ao = as + ab - as ab.
// Dissolve shows the source, opaque, at the pixels where a fixed noise of
// the pixel position (x0 + i, y) is below its alpha, and the destination
// elsewhere. `out` may be `dst`.
void blend_row(BlendMode mode, const uint8_t* dst, const uint8_t* src, uint8_t* out, uint32_t count, int x0, int y);

// out = source composited onto destination with a composite mode. `out`
// may be `dst`.
void composite_row(CompositeMode mode, const uint8_t* dst, const uint8_t* src, uint8_t* out, uint32_t count);

}  // namespace os::draw
