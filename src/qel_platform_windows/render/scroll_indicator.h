// What a scroll view paints of its own over its content and children: the
// pull-to-refresh spinner above the content while the view is pulled down
// past its top (or refreshes), and the scroll indicator's thumb while the
// indicator is on and visible. Both are drawn in the view's space (the
// pass's matrix is the view's world matrix) inside the view's clip, and
// allocate nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::render {

// The pull at which the spinner is whole, and the distance over which it
// builds up (one spoke per 8 DIPs).
inline constexpr float kSpinnerFullPull = 56.0f;
inline constexpr float kSpinnerBuildUp = 64.0f;
inline constexpr std::uint32_t kSpinnerSpokes = 8;

// How the spinner shows: its progress p (below 1 while the pull builds it
// up, 1 when it turns) and its fade u.
struct SpinnerLook {
  float progress = 0;
  float fade = 1;
  friend bool operator==(const SpinnerLook&, const SpinnerLook&) = default;
};

// None when the spinner does not show: the view is not pulled past its top,
// scrolls horizontally, has its own refresh position, or is neither
// refreshing, closing a refresh, nor listening for a refresh.
std::optional<SpinnerLook> spinner_look(const view::ScrollState& s, bool refresh_handler);

// How many spokes show at progress p (0 for NaN or a negative p), and the
// alpha byte of spoke i when the spinner has turned by `angle` radians.
std::uint32_t spinner_spokes(float progress);
std::uint8_t spoke_alpha(const SpinnerLook& look, float angle, std::uint32_t spoke);

// The spinner, centred at (width / 2, top inset - y offset - 28), each
// spoke a rounded bar from radius 4.5 to 10 turned by 45 degrees from the
// one before; white in a dark pass, grey 64/255 otherwise. The pass's
// matrix is `world` afterwards.
void draw_refresh_spinner(RenderPass& pass, const view::View& v, const transform::Mat4& world);

// The thumb, where the scroll geometry puts it in the part of the view its
// clipping ancestors leave visible, at the indicator's current visibility.
void draw_scroll_indicator(RenderPass& pass, const view::View& v);

}  // namespace qel_platform_windows::render
