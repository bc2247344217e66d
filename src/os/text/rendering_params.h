// Text rendering parameters: plain values that callers make (and keep per
// monitor) and hand to a drawing context's set_text_rendering_params.
// Drawing maps them to its glyph rasteriser's options: the aliased mode
// draws without antialiasing, every other mode with grayscale coverage (no
// subpixel rendering, so the ClearType level only matters at 0, which is
// grayscale anyway); the pixel geometry names the subpixel order; gamma
// and enhanced contrast have no counterpart in the rasteriser and are kept
// as given.
#pragma once

#include <cstdint>

namespace os::text {

enum class PixelGeometry : uint8_t { flat = 0, rgb = 1, bgr = 2 };

enum class RenderingMode : uint8_t {
  default_mode = 0,
  aliased = 1,
  gdi_classic = 2,
  gdi_natural = 3,
  natural = 4,
  natural_symmetric = 5,
  outline = 6,
};

struct RenderingParams {
  float gamma = 2.2f;
  float enhanced_contrast = 0.5f;
  float cleartype_level = 1;
  PixelGeometry pixel_geometry = PixelGeometry::rgb;
  RenderingMode rendering_mode = RenderingMode::default_mode;
  friend bool operator==(const RenderingParams&, const RenderingParams&) = default;
};

}  // namespace os::text
