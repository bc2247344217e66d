/*
 * Takes shades and alphas from the pass's dark flag and fills two rounded rectangles, the larger
 * one first so that the bar covers its middle.
 */
#include "qel_platform_windows/decor/scroll_thumb.h"

#include <algorithm>

namespace qel_platform_windows::decor {

namespace {

// The low byte is alpha and stays zero here, so it can be ORed in: white with 140 becomes
// 0xFFFFFF8C.
constexpr std::uint32_t kWhite = 0xFFFFFF00u, kBlack = 0x00000000u;

std::uint8_t alpha_byte(float k, float visibility) {
  // 140 at visibility 0.5 gives 70. The upper limit is applied before the cast, because converting
  // an out-of-range float is undefined.
  const float a = k * visibility;
  // NaN fails the comparison and counts as 0.
  return a > 0 ? static_cast<std::uint8_t>(std::min(a, 255.0f)) : 0;
}

}  // namespace

ThumbAlphas thumb_alphas(bool dark, float visibility) {
  return dark ? ThumbAlphas{alpha_byte(140, visibility), alpha_byte(70, visibility)}
              : ThumbAlphas{alpha_byte(115, visibility), alpha_byte(110, visibility)};
}

void draw_scroll_thumb(render::RenderPass& pass, float x, float y, float width, float height, float visibility) {
  const ThumbAlphas a = thumb_alphas(pass.dark, visibility);
  const std::uint32_t bar = pass.dark ? kWhite : kBlack;
  const std::uint32_t halo = pass.dark ? kBlack : kWhite;
  const float e = kThumbHaloSpread;
  // A 3 by 40 bar gets a 4.5 by 41.5 halo.
  pass.context().fill_rounded_rectangle({{x - e, y - e, x + width + e, y + height + e}, kThumbHaloRadius, kThumbHaloRadius},
                                        pass.brush(halo | a.halo));
  pass.context().fill_rounded_rectangle({{x, y, x + width, y + height}, kThumbBarRadius, kThumbBarRadius},
                                        pass.brush(bar | a.bar));
}

}  // namespace qel_platform_windows::decor
