/*
 * Resamples an image into a square by area averaging. One scale, taken from the longer side, gives
 * a rectangle that is centred in a zeroed buffer; each of its pixels then sums the source pixels
 * beneath it, weighted by overlap, and divides by the total weight.
 */
#include "qel_core/image/menu_icon.h"

#include <algorithm>
#include <cmath>

namespace qel_core::image {

std::vector<std::uint8_t> fit_square(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t side) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(side) * side * 4, 0);
  if (side == 0 || width == 0 || height == 0) return out;
  // Dividing avoids the overflow that width × height × 4 could have. 60 bytes for 4 × 4 give 60 /
  // 4 / 4 = 3 rows, fewer than 4.
  if (pixels.size() / 4 / width < height) return out;
  const double scale = static_cast<double>(side) / std::max(width, height);
  auto scaled = [&](std::uint32_t extent) {
    const double v = std::round(extent * scale);
    // A thin image keeps at least one pixel: 1 × 100 into 16 gives 0.16, which rounds to 0 and is
    // raised to 1.
    return static_cast<std::uint32_t>(std::clamp(v, 1.0, static_cast<double>(side)));
  };
  const std::uint32_t w = scaled(width);
  const std::uint32_t h = scaled(height);
  const std::uint32_t x0 = (side - w) / 2;
  const std::uint32_t y0 = (side - h) / 2;
  // Taken per axis from the rounded size, not from scale, so that the output spans the whole
  // source.
  const double step_x = static_cast<double>(width) / w;
  const double step_y = static_cast<double>(height) / h;
  for (std::uint32_t j = 0; j < h; ++j) {
    const double top = j * step_y;
    const double bottom = std::min((j + 1) * step_y, static_cast<double>(height));
    for (std::uint32_t i = 0; i < w; ++i) {
      const double left = i * step_x;
      const double right = std::min((i + 1) * step_x, static_cast<double>(width));
      double sums[4] = {0, 0, 0, 0};
      double total = 0;
      const auto first_row = static_cast<std::uint32_t>(top);
      const auto first_col = static_cast<std::uint32_t>(left);
      for (std::uint32_t sy = first_row; sy < height && sy < bottom; ++sy) {
        const double cover_y = std::max(0.0, std::min<double>(sy + 1, bottom) - std::max<double>(sy, top));
        for (std::uint32_t sx = first_col; sx < width && sx < right; ++sx) {
          // The overlap in columns: 3 into 2 has a step of 1.5, so output 0 takes column 0 whole
          // and half of column 1.
          const double cover_x = std::max(0.0, std::min<double>(sx + 1, right) - std::max<double>(sx, left));
          const double weight = cover_x * cover_y;
          if (weight <= 0) continue;
          const std::size_t at = (static_cast<std::size_t>(sy) * width + sx) * 4;
          for (int c = 0; c < 4; ++c) sums[c] += weight * pixels[at + c];
          total += weight;
        }
      }
      total = std::max(total, 0x1p-23);
      const std::size_t to = (static_cast<std::size_t>(y0 + j) * side + x0 + i) * 4;
      for (int c = 0; c < 4; ++c) {
        out[to + c] = static_cast<std::uint8_t>(std::clamp(std::round(sums[c] / total), 0.0, 255.0));
      }
    }
  }
  return out;
}

}  // namespace qel_core::image
