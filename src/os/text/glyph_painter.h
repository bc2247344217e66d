// A text renderer that paints a layout's glyph runs into a device context
// in one brush: a DIP is a pixel, no transform, pixel snapping on;
// underlines, strike-throughs and inline objects draw nothing. For the
// drawings that set plain labels (the desktop's menus, test scenes).
#pragma once

#include "os/draw/device_context.h"
#include "os/text/font.h"
#include "os/text/renderer.h"

namespace os::text {

class GlyphPainter final : public TextRenderer {
 public:
  GlyphPainter(draw::DeviceContext& context, draw::Brush& brush) : context_(context), brush_(brush) {}
  HResult is_pixel_snapping_disabled(void*, bool* out) override {
    *out = false;
    return S_OK;
  }
  HResult get_current_transform(void*, Matrix* out) override {
    *out = {};
    return S_OK;
  }
  HResult get_pixels_per_dip(void*, float* out) override {
    *out = 1;
    return S_OK;
  }
  HResult draw_glyph_run(void*, float x, float y, MeasuringMode, const GlyphRun& run, const GlyphRunDescription&,
                         void*) override {
    context_.draw_glyph_run({x, y}, as_draw_run(run), brush_);
    return S_OK;
  }
  HResult draw_underline(void*, float, float, const Underline&, void*) override { return S_OK; }
  HResult draw_strikethrough(void*, float, float, const Strikethrough&, void*) override { return S_OK; }
  HResult draw_inline_object(void*, float, float, InlineObject&, bool, bool, void*) override { return S_OK; }

 private:
  draw::DeviceContext& context_;
  draw::Brush& brush_;
};

}  // namespace os::text
