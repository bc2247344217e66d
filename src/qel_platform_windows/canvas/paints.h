// The pieces of a canvas replay that turn paints and line settings into
// drawing: brushes for colours and gradients (the canvas's two-circle
// radial gradient mapped onto the focal radial brush; the conic gradient,
// which no brush shows, drawn as wedges under a mask), stroke styles and
// their cache, the drawing steps that fill or stroke a geometry, draw a
// text layout or clear, the shadow pass, the layers' device contexts, and
// the test that skips draws that would paint nothing. UI thread, inside one
// replay.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "os/draw/brush.h"
#include "os/text/layout.h"
#include "qel_platform_windows/canvas/replay_state.h"

namespace qel_platform_windows::canvas {

using GradientStops = std::vector<std::pair<float, std::uint32_t>>;

// True when drawing with `paint` under the state would leave every pixel
// as it is: never for a composite operation other than source-over; with
// a global alpha of 0; unless a shadow shows, for a transparent colour, a
// missing slot colour, a gradient without stops, a linear gradient whose
// ends meet and a degenerate radial one.
bool draws_nothing(const DrawingState& state, const qel_core::paint::Paint& paint);

// Whether the state's shadow shows: a visible colour and an offset or a
// blur (a NaN offset counts as one).
bool shadow_shows(const CanvasStyle& style);

// A brush; or, with no brush, `other` holds the gradient that only wedges
// can show (conic), and neither means nothing to paint.
struct BrushResult {
  os::Ref<os::draw::Brush> brush;
  const qel_core::paint::CanvasGradient* other = nullptr;
};
os::HrResult<BrushResult> make_brush(SlotTable slots, os::draw::DeviceContext& context,
                                     const qel_core::paint::Paint& paint, float opacity, const Matrix& transform);

// The stops in order, or reversed with each offset t as 1 - t, mapped onto
// [d, 1], each offset raised to 0.00001 past the one before when it is not
// above it (equal offsets make a hard edge), colours straight.
std::vector<os::draw::GradientStop> gradient_stops(const GradientStops& stops, bool reverse, float d);

// The colour at offset t (stops not empty): at an offset several stops
// share, the first of them before it and the last after it.
enum class StopSide { before, after };
std::uint32_t gradient_colour_at(const GradientStops& stops, float t, StopSide side);

// A conic gradient's wedge edges as fractions of a turn: k / 64 for k = 0
// to 64 and every stop's offset, ascending, each value once.
std::vector<float> conic_positions(const GradientStops& stops);

// The radial gradient from circle (r0, c0) to (r1, c1) as a focal brush:
// the larger circle's centre and radius, the smaller's centre as the
// origin offset (kept within 0.999 of the radius), the inner ratio, and
// whether the circles were swapped (stops reversed). None when degenerate.
struct RadialParams {
  double cx = 0, cy = 0, ox = 0, oy = 0, radius = 0, inner = 0;
  bool reversed = false;
};
std::optional<RadialParams> radial_brush_params(double r0, double c0x, double c0y, double r1, double c1x, double c1y);

// The stroke style of the state's cap, join, miter limit and dashes, from
// the cache or made and kept.
os::HrResult<os::Ref<os::draw::StrokeStyle>> stroke_style(DrawingState& state);

// The device context of layer `index`, made on demand and kept.
os::HrResult<os::Ref<os::draw::DeviceContext>> layer_context(DrawingState& state, std::size_t index);

// Sets a context up to record into a new command list of its own, as a
// segment and a shadow do.
os::HrResult<os::Ref<os::draw::CommandList>> begin_recording(DrawingState& state, os::draw::DeviceContext& context);

// Draws the step's shadow on the current layer: the step recorded on the
// next layer at full opacity, through the shadow effect, offset in device
// units.
os::HrResult<void> draw_shadow(DrawingState& state, DrawStep step);

// Mode 2 strokes, any other mode fills, under the current matrix.
os::HrResult<void> paint_geometry(DrawingState& state, os::draw::Geometry& geometry, std::uint8_t mode,
                                  double opacity);
// Draws the layout under `placement` then the current matrix, its brush
// kept in canvas coordinates by the inverse placement.
os::HrResult<void> paint_text_layout(DrawingState& state, const Matrix& placement, const Matrix& inverse,
                                     os::text::TextLayout& layout, double opacity);
// Opaque black under `transform`, which the replay draws destination-out.
os::HrResult<void> clear_geometry(DrawingState& state, const Matrix& transform, os::draw::Geometry& geometry);

}  // namespace qel_platform_windows::canvas
