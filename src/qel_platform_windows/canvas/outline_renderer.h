// Canvas text as geometry, and canvas text drawn with a brush.
//
// Stroked text and text filled with a conic gradient need the glyphs'
// outlines: `CanvasOutlineRenderer` is handed to a layout's `draw` and
// turns every glyph run into an outline geometry placed at the run's
// baseline origin, collected in an `OutlineList`; decorations and inline
// objects give none. `draw_layout_glyphs` draws a layout's glyph runs with
// a brush on a context (filled text), colour glyphs in their layers' own
// colours. UI thread.
#pragma once

#include <vector>

#include "os/draw/device_context.h"
#include "os/draw/geometry.h"
#include "os/text/layout.h"
#include "qel_platform_windows/text/renderer_base.h"

namespace qel_platform_windows::canvas {

using OutlineList = std::vector<os::Ref<os::draw::Geometry>>;

class CanvasOutlineRenderer final : public text::TextRendererBase {
 public:
  CanvasOutlineRenderer(os::draw::Factory& factory, OutlineList& outlines) : factory_(factory), outlines_(outlines) {}

  // A run without a face adds nothing; a failing call returns its code
  // and adds nothing.
  os::HResult draw_glyph_run(void* context, float x, float y, os::text::MeasuringMode mode,
                             const os::text::GlyphRun& run, const os::text::GlyphRunDescription& description,
                             void* effect) override;

 private:
  os::draw::Factory& factory_;
  OutlineList& outlines_;
};

// The layout's outlines, grouped under the winding rule.
os::HrResult<os::Ref<os::draw::Geometry>> layout_outline(os::draw::Factory& factory, os::text::TextLayout& layout);

// Draws the layout's glyph runs at the origin under the context's
// transform; colour glyphs are drawn layer by layer in their own colours.
os::HrResult<void> draw_layout_glyphs(os::draw::DeviceContext& context, os::text::TextLayout& layout,
                                      os::draw::Brush& brush);

}  // namespace qel_platform_windows::canvas
