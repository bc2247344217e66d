// Turning the pieces that utility classes collect in a VisualPartsAccumulator
// into finished values of a node's computed style: the box-shadow list of
// shadow, inset-shadow and ring classes; the transform runs of translate,
// rotate, scale and skew classes; one gradient from the from, via and to
// classes; the filter lists; font variants, transitions, animation presets,
// text shadows and sizes relative to the screen. Only the groups whose bit is
// set in `groups` are touched, so a node without such classes costs a mask
// test. Engine thread only.
#pragma once

#include <cstdint>

#include "qel_core/style/computed_style.h"
#include "qel_core/style/utility/apply.h"
#include "qel_core/style/utility/theme.h"

namespace qel_core::style::utility {

// An override colour with its alpha scaled by the opacity (1 when absent,
// clamped to [0, 1]), rounded half away from zero.
css::PackedColor color_with_opacity(css::PackedColor color, std::optional<float> opacity);

void build_visual_parts(const VisualPartsAccumulator& parts, ComputedStyle& style,
                        StyleExtras& extras, const UtilityTheme& theme, float screen_width,
                        float screen_height, uint16_t groups);

// Gives everything that follows the current colour its value: the
// declarations kept with their currentcolor text are parsed again with the
// colour, the masked box shadows, drop shadows and text shadow and the
// masked colour properties take it. The masks and texts stay, so a later
// call with another colour changes them again.
void commit_current_color(ComputedStyle& style, css::PackedColor color);

}  // namespace qel_core::style::utility
