// The renderer callback and inline objects: how callers receive a layout's
// contents as data.
//
// `TextLayout::draw` hands a TextRenderer every glyph run (logical glyph
// order, visual run order per line), every underline and strikethrough and
// every inline object, with the caller's context pointer passed through.
// An InlineObject is a box that stands for one or more text positions in a
// layout: its metrics take part in line heights, its break conditions in
// line breaking, and `draw` of the layout calls `draw_inline_object` at the
// object's top-left. The objects are counted because a layout keeps them.
#pragma once

#include "os/ref.h"
#include "os/status.h"
#include "os/text/types.h"

namespace os::text {

class InlineObject;

class TextRenderer {
 public:
  virtual ~TextRenderer() = default;
  virtual HResult is_pixel_snapping_disabled(void* context, bool* out) = 0;
  virtual HResult get_current_transform(void* context, Matrix* out) = 0;
  virtual HResult get_pixels_per_dip(void* context, float* out) = 0;
  virtual HResult draw_glyph_run(void* context, float baseline_x, float baseline_y, MeasuringMode mode,
                                 const GlyphRun& run, const GlyphRunDescription& description, void* effect) = 0;
  virtual HResult draw_underline(void* context, float baseline_x, float baseline_y, const Underline& underline,
                                 void* effect) = 0;
  virtual HResult draw_strikethrough(void* context, float baseline_x, float baseline_y,
                                     const Strikethrough& strikethrough, void* effect) = 0;
  virtual HResult draw_inline_object(void* context, float x, float y, InlineObject& object, bool sideways,
                                     bool right_to_left, void* effect) = 0;
};

class InlineObject : public RefCounted {
 public:
  virtual HResult draw(void* context, TextRenderer& renderer, float x, float y, bool sideways, bool right_to_left,
                       void* effect) = 0;
  virtual HResult get_metrics(InlineObjectMetrics* out) = 0;
  virtual HResult get_overhang_metrics(OverhangMetrics* out) = 0;
  virtual HResult get_break_conditions(BreakCondition* before, BreakCondition* after) = 0;
};

}  // namespace os::text
