/*
 * Paints what a scroll view adds over its content: the spokes of a refresh spinner and the scroll
 * thumb. For the spinner, the scroll state is reduced to a SpinnerLook; its progress sets how many
 * spokes are drawn, and its fade and the turn angle set each spoke's alpha. That arithmetic sits
 * in functions that need no render pass, so it can be checked without drawing.
 */
#include "qel_platform_windows/render/scroll_indicator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/decor/scroll_thumb.h"
#include "qel_platform_windows/scroll/view_geometry.h"
#include "qel_platform_windows/view/placement.h"

namespace qel_platform_windows::render {

namespace {

constexpr float kQuarterPi = 0.7853982f;
constexpr float kSpokeWidth = 2.5f;
constexpr float kSpokeInner = 4.5f, kSpokeOuter = 10.0f;
constexpr float kCentreBelowInset = 28.0f;
constexpr float kBuildingAlpha = 0.8f;
// Each spoke behind the leading one loses this much alpha.
constexpr float kTrailStep = 0.85f * 0.125f;
// RGBA with the alpha byte left at zero, so that a spoke's alpha can be ORed in.
constexpr std::uint32_t kDarkGrey = 0xFFFFFF00u, kLightGrey = 0x40404000u;

std::uint32_t saturating_u32(float v) {
  // Written as a negated comparison so that NaN gives 0 too; casting NaN or an out-of-range float
  // to an integer is undefined.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

std::optional<SpinnerLook> spinner_look(const view::ScrollState& s, bool refresh_handler) {
  const float y = s.offset[1];
  if (!(y < 0) || s.horizontal || s.config.refresh_offset) return std::nullopt;
  const float pulled = clamp01(-y / kSpinnerFullPull);
  // Refreshing is tested before a plain close: when both flags are set, the spinner stays whole
  // and its fade follows the pull.
  if (s.refreshing) return SpinnerLook{1, s.refresh_closing ? pulled : 1.0f};
  if (s.refresh_closing) return SpinnerLook{1, pulled};
  if (refresh_handler) return SpinnerLook{std::min(-y / kSpinnerBuildUp, 1.0f), 1};
  return std::nullopt;
}

std::uint32_t spinner_spokes(float progress) {
  // A pull of 20 gives 20 / 64 = 0.3125, then 8 * 0.3125 = 2.5, rounded up to 3 spokes.
  return std::min(saturating_u32(std::ceil(kSpinnerSpokes * progress)), kSpinnerSpokes);
}

std::uint8_t spoke_alpha(const SpinnerLook& look, float angle, std::uint32_t spoke) {
  float a = kBuildingAlpha;
  if (!(look.progress < 1)) {
    const std::uint32_t k = saturating_u32(angle / kQuarterPi);
    // The unsigned difference wraps, and the mask brings it back to 0..7 steps behind the leader.
    // With k = 1, spoke 2 is (1 - 2) & 7 = 7 steps behind: 1 - 7 * 0.10625 = 0.25625, alpha 65.
    a = 1 - kTrailStep * static_cast<float>((k - spoke) & 7u);
  }
  return static_cast<std::uint8_t>(std::clamp(a * look.fade * 255.0f, 0.0f, 255.0f));
}

void draw_refresh_spinner(RenderPass& pass, const view::View& v, const transform::Mat4& world) {
  if (!v.scroll) return;
  const view::ScrollState& s = *v.scroll;
  const std::optional<SpinnerLook> look = spinner_look(s, v.side->event_flags.has(qel_core::records::EventKind::Refresh));
  if (!look) return;
  const std::uint32_t n = spinner_spokes(look->progress);
  if (n == 0) return;
  const transform::Mat4 centre =
      transform::mul_mat4(transform::Mat4::translation(v.frame.width * 0.5f, s.inset_top() - s.offset[1] - kCentreBelowInset),
                          world);
  const std::uint32_t grey = pass.dark ? kDarkGrey : kLightGrey;
  const os::draw::RoundedRect spoke{{-kSpokeWidth / 2, -kSpokeOuter, kSpokeWidth / 2, -kSpokeInner},
                                    kSpokeWidth / 2, kSpokeWidth / 2};
  for (std::uint32_t i = 0; i < n; ++i) {
    const float turn = static_cast<float>(i) * kQuarterPi;
    const float c = std::cos(turn), sn = std::sin(turn);
    transform::Mat4 rotation;
    rotation.m[0] = c, rotation.m[1] = sn, rotation.m[4] = -sn, rotation.m[5] = c;
    // The rotation comes first in the product, so the bar turns about its own origin before it is
    // moved to the centre.
    pass.set_matrix(transform::mul_mat4(rotation, centre));
    pass.context().fill_rounded_rectangle(spoke, pass.brush(grey | spoke_alpha(*look, s.spinner_angle, i)));
  }
  pass.set_matrix(world);
}

void draw_scroll_indicator(RenderPass& pass, const view::View& v) {
  // The negated test also leaves out a NaN opacity.
  if (!v.scroll || !v.scroll->indicator_shown || !(v.scroll->indicator_opacity > 0)) return;
  const view::RectF visible = view::visible_rect(v);
  const std::optional<qel_core::geometry::ScrollbarThumb> thumb =
      qel_core::geometry::scrollbar_thumb(scroll::geometry_of(v), v.frame.width, v.frame.height,
                                          {visible.x, visible.y, visible.width, visible.height});
  if (!thumb) return;
  const qel_core::geometry::Rect& r = thumb->rect;
  decor::draw_scroll_thumb(pass, r.x, r.y, r.width, r.height, v.scroll->indicator_opacity);
}

}  // namespace qel_platform_windows::render
