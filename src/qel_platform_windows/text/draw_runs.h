// Drawing text views: the placed glyph runs of laid-out text drawn into the
// render pass's device context on the UI thread.
//
// Each run's glyphs are grouped into stretches that share a style run (the
// first style run whose end is above the glyph's source position; past the
// last, the last; none at all: opaque black). A stretch is one
// `draw_glyph_run` in its colour (or the override colour), skipped when its
// style run has the skip flag or its colour is transparent; then its
// underline and line-through in five styles. Baselines and decoration lines
// snap to device pixels when the transform is axis-aligned. A run with
// colour layers (and no override colour) draws its layers instead, each in
// its own colour or the text colour; with skipped style runs, each drawn
// stretch is clipped to its advance.
#pragma once

#include <optional>
#include <span>

#include "os/draw/device_context.h"
#include "os/draw/geometry.h"
#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/text/lines.h"

namespace qel_platform_windows::text {

// The stroke styles of decoration lines (dash lengths are multiples of the
// line's thickness): dashed 3 on 2 off with flat caps; dotted, round dots
// every two thicknesses, for lines of 3 device pixels and up; fine dashed,
// 1 on 1 off, for thinner dotted lines; round solid for wavy lines.
struct StrokeStyles {
  os::Ref<os::draw::StrokeStyle> dashed, dotted, fine_dashed, round_solid;
};
// Made on the factory; none when one cannot be made.
std::optional<StrokeStyles> make_stroke_styles(os::draw::Factory& factory, os::Error* error = nullptr);

// What drawing text needs of the render pass.
struct TextTarget {
  os::draw::DeviceContext& context;
  os::draw::SolidColorBrush& brush;
  float device_scale = 1;  // device pixels per drawing unit (DPI / 96)
  // Dotted, dashed and wavy lines are stroked with these; without them
  // only solid and double lines are drawn.
  const StrokeStyles* strokes = nullptr;
};

void draw_runs(TextTarget& target, std::span<const qel_core::text::TextRun> style_runs,
               std::span<const PlacedRun> runs, float origin_x, float origin_y, bool override_color,
               uint32_t override_rgba);
void draw_decoration(TextTarget& target, float x, float width, float y, float font_thickness, uint32_t rgba,
                     const qel_core::text::TextRunStyle& style);
void draw_color_layers(TextTarget& target, const PlacedRun& run, float origin_x, float baseline_y,
                       const qel_core::text::TextRunStyle& style);
// A vertical coordinate on a whole device pixel (when the transform allows).
float snap_y(const TextTarget& target, float y);

}  // namespace qel_platform_windows::text
