// The replay of a canvas display list into one picture.
//
// `replay` keeps the canvas drawing state (transform, paints, line and text
// settings, shadow, global alpha, the composite operation, the current path
// and the clip stack), runs the operations in order and draws every visible
// one through the paint wrapper, which adds the shadow and applies the
// composite operation. Source-over drawing goes into the one open command
// list. Any other operation closes the list recorded so far (the
// destination), records the new drawing in a list of its own on a deeper
// layer (the source), and opens a new segment that draws the two through a
// composite or blend effect. Texts are laid out once per canvas
// (`CanvasTextCache`); images come from the canvas's image table.
//
// Operations before `drawn` are run for their state only, so a caller can
// keep the picture of an unchanging prefix and replay the rest on top.
// A failed drawing call ends the replay with its error; the open segment is
// still closed and the thread's cache put back. UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "os/draw/device_context.h"
#include "qel_platform_windows/canvas/replay_state.h"
#include "qel_platform_windows/canvas/view_parts.h"

namespace qel_platform_windows::canvas {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::canvas";
inline constexpr std::string_view kNoLayout = "canvas: no layout for {}: {}";

struct ReplayInput {
  gfx::GraphicsDevice& device;
  std::span<const CanvasOp> ops;
  std::size_t drawn = 0;
  SlotTable slots;
  const ImageTable* images = nullptr;
  CanvasTextCache& text;
  std::optional<os::text::RenderingParams> params;
};

os::HrResult<os::Ref<os::draw::CommandList>> replay(const ReplayInput& input);

// The paint wrapper: the shadow (when asked for and showing) and the step,
// straight into the open segment for source-over, else composited with the
// drawing so far through the operation's effect.
os::HrResult<void> paint_step(DrawingState& state, bool shadow, std::uint8_t composite, double opacity,
                              DrawStep step);
// Fills (mode 0) or strokes (mode 2) a text outline with the state's
// shadow, composite operation and global alpha.
os::HrResult<void> paint_outline(DrawingState& state, os::draw::Geometry& geometry, std::uint8_t mode);

// How a segment begins: the start of the replay (the clips pushed), or
// after a composite: the destination, the picture that combines it with
// the source, and the composite operation.
struct SegmentCarry {
  os::Ref<os::draw::Image> destination;
  os::Ref<os::draw::Image> picture;
  std::uint8_t mode = 0;
};
os::HrResult<void> open_segment(DrawingState& state, const SegmentCarry* carry);
os::HrResult<os::Ref<os::draw::CommandList>> close_segment(DrawingState& state);

// The composite or blend effect of a canvas composite operation (1 to 25).
struct CompositeEffect {
  os::draw::EffectKind kind = os::draw::EffectKind::composite;
  std::uint32_t mode = 0;
};
std::optional<CompositeEffect> composite_effect(std::uint8_t operation);

}  // namespace qel_platform_windows::canvas
