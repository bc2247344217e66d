// Inside os/draw: images as pixels. A Raster holds an image's premultiplied
// BGRA pixels over a rectangle of a grid, the image's own space (DIPs)
// scaled by (sx, sy); rendering an image into one draws a bitmap through
// the rasteriser, replays a command list or evaluates an effect over just
// that rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/draw/image.h"
#include "os/draw/types.h"
#include "os/status.h"

namespace os::draw {
class Effect;
}

namespace os::draw::detail {

// The memory comes from a per-thread pool, so rasters of a repeated frame
// allocate nothing.
class Raster {
 public:
  Raster() = default;
  explicit Raster(const PixelRect& rect) { reset(rect); }
  Raster(Raster&& other) noexcept = default;
  Raster& operator=(Raster&& other) noexcept = default;
  ~Raster();

  // Transparent pixels over `rect`.
  void reset(const PixelRect& rect);
  const PixelRect& rect() const { return rect_; }
  uint32_t stride() const { return stride_; }
  uint8_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * stride_; }
  const uint8_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * stride_; }
  PixelView view() {
    return {pixels_.data(), static_cast<uint32_t>(rect_.width), static_cast<uint32_t>(rect_.height), stride_};
  }

 private:
  PixelRect rect_;
  uint32_t stride_ = 0;
  std::vector<uint8_t> pixels_;
};

struct Grid {
  float sx = 1, sy = 1;
};

// An image's bounds in its own space: a bitmap's DIP rectangle, what a
// command list recorded, an effect's output. kEmptyBounds when it has
// nothing; very large when unbounded (a recorded clear).
RectF image_bounds(const Image& image);

// Renders the image over `out`'s rectangle of the grid into `out` (which
// starts transparent). D2DERR_CYCLIC_GRAPH when an effect graph reaches
// itself; E_FAIL when a glyph run's font cannot be opened.
HrResult<void> render_image(const Image& image, const Grid& grid, Raster& out);

// Whether measuring bounds met an effect graph that reaches itself since
// the last call (which clears it).
bool take_cycle();

// An effect's output bounds and pixels (effect.cpp).
RectF effect_bounds(Effect& effect);
HrResult<void> render_effect(Effect& effect, const Grid& grid, Raster& out);

// The grid rectangle of a DIP rectangle (whole pixels it touches).
PixelRect grid_rect(const RectF& r, const Grid& grid);

}  // namespace os::draw::detail
