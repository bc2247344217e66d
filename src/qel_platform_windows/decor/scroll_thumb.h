// The thumb of a scroll indicator: a small rounded bar inside a rounded
// halo of the opposite shade (a white bar on a black halo in a dark pass,
// black on white otherwise), so it shows on light and dark content alike.
#pragma once

#include <cstdint>

#include "qel_platform_windows/render/render_pass.h"

namespace qel_platform_windows::decor {

// The halo reaches this far past the bar on every side.
inline constexpr float kThumbHaloSpread = 0.75f;
inline constexpr float kThumbBarRadius = 1.5f;
inline constexpr float kThumbHaloRadius = 2.25f;

struct ThumbAlphas {
  std::uint8_t bar = 0, halo = 0;
  friend bool operator==(const ThumbAlphas&, const ThumbAlphas&) = default;
};

// The alpha bytes at `visibility` (0 hidden ... 1 shown): the bar's 140 and
// the halo's 70 in a dark pass, 115 and 110 otherwise, scaled, truncated and
// kept within 0 ... 255 (NaN gives 0).
ThumbAlphas thumb_alphas(bool dark, float visibility);

// Draws the thumb whose bar is the rectangle (x, y, width, height) in the
// pass's current view space: the halo first, then the bar.
void draw_scroll_thumb(render::RenderPass& pass, float x, float y, float width, float height, float visibility);

}  // namespace qel_platform_windows::decor
