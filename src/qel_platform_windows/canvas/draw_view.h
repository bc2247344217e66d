// Drawing a canvas view: its display list replayed into cached pictures,
// the pictures drawn into the render pass.
//
// The operations before the first animated one (an operand bound to a
// slot, a paint taken from a slot) are recorded once into a prefix picture
// of their own, when what follows cannot reach back into them (no clear,
// no composite operation other than source-over from there on, and
// source-over in force where the animated part begins); the full picture
// replays the rest on top of the prefix's state. An unchanged canvas draws
// its cached pictures; a new device, new text settings or new rendering
// parameters record them again, and so does whoever drops them (a new
// list, new slot values, a loaded image). A replay that fails is logged
// once and leaves its picture empty until the pictures are dropped.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "qel_platform_windows/canvas/operands.h"

namespace qel_platform_windows::render {
class RenderPass;
}
namespace qel_platform_windows::view {
class View;
}

namespace qel_platform_windows::canvas {

inline constexpr std::string_view kNotRecorded = "canvas: not recorded: {}";

// Whether the operation reads a value animations write.
bool op_animated(const CanvasOp& op);
// The number of operations the prefix picture can hold: those before the
// first animated one, or 0 when there is no such prefix.
std::size_t prefix_length(std::span<const CanvasOp> ops);

void draw_view(render::RenderPass& pass, view::View& v);

}  // namespace qel_platform_windows::canvas
