/*
 * Estimates a text's box from its code point count and font size alone, places it by the
 * alignment, pads it, and takes the extent of its four transformed corners.
 */
#include "qel_core/canvas/text_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel_core::canvas {

std::array<float, 4> text_op_bounds(const TextState& state, std::string_view text, float x, float y,
                                    std::optional<float> max_width) {
  std::size_t code_points = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; skipping them counts one per code point.
  for (char c : text) code_points += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  const float size = state.font_size;
  float w = static_cast<float>(code_points) * size * 1.5f;
  if (max_width && *max_width >= 0) w = std::min(w, *max_width);  // NaN fails the test
  float left = x, right = x + w;
  switch (state.align) {
    case TextAlign::Left: break;
    case TextAlign::Right: left = x - w, right = x; break;
    case TextAlign::Center: left = x - w / 2, right = x + w / 2; break;
    // Shares the case below: the direction is not known here, so the box covers both sides of x.
    case TextAlign::Start:
    case TextAlign::End: left = x - w, right = x + w; break;
  }
  left -= size / 2;
  right += size / 2;
  const float top = y - 1.5f * size, bottom = y + 1.5f * size;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Starts inverted so that the first usable corner sets all four sides; if each corner gives NaN,
  // the box stays inverted.
  std::array<float, 4> box{kInf, kInf, -kInf, -kInf};
  const auto& m = state.transform;
  for (const auto& [px, py] : {std::pair{left, top}, std::pair{right, top}, std::pair{left, bottom}, std::pair{right, bottom}}) {
    const float tx = m[0] * px + m[2] * py + m[4];
    const float ty = m[1] * px + m[3] * py + m[5];
    if (std::isnan(tx) || std::isnan(ty)) continue;
    box[0] = std::min(box[0], tx);
    box[1] = std::min(box[1], ty);
    box[2] = std::max(box[2], tx);
    box[3] = std::max(box[3], ty);
  }
  return box;
}

}  // namespace qel_core::canvas
