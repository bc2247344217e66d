// Both drawing paths: into a device context, and into a pixel buffer
// through a context of the service's own.
#include <algorithm>
#include <cmath>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/draw/brush.h"
#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/textedit/impl.h"
#include "os/window/window_values.h"

namespace os::textedit {
namespace {

// A layout's glyph runs into the context, in the brush of the moment.
class FieldRenderer final : public text::TextRenderer {
 public:
  // Context and brush are borrowed and must outlive the renderer; paint keeps its brushes in
  // locals for the whole drawing.
  FieldRenderer(draw::DeviceContext& context, draw::Brush* brush) : context_(context), brush_(brush) {}
  void set_brush(draw::Brush* brush) { brush_ = brush; }

  HResult is_pixel_snapping_disabled(void*, bool* out) override { return *out = false, S_OK; }
  HResult get_current_transform(void*, text::Matrix* out) override {
    const draw::Matrix3x2 m = context_.get_transform();
    *out = text::Matrix{m.m11, m.m12, m.m21, m.m22, m.dx, m.dy};
    return S_OK;
  }
  // A DIP is 1/96 inch: a context at 144 dpi answers 1.5.
  HResult get_pixels_per_dip(void*, float* out) override { return *out = context_.dpi_x() / 96.0f, S_OK; }
  HResult draw_glyph_run(void*, float x, float y, text::MeasuringMode, const text::GlyphRun& run,
                         const text::GlyphRunDescription&, void*) override {
    context_.draw_glyph_run({x, y}, text::as_draw_run(run), *brush_);
    return S_OK;
  }
  // Underlines, strikethroughs and inline objects are accepted but draw nothing; S_OK keeps the
  // layout from seeing a failure.
  HResult draw_underline(void*, float, float, const text::Underline&, void*) override { return S_OK; }
  HResult draw_strikethrough(void*, float, float, const text::Strikethrough&, void*) override { return S_OK; }
  HResult draw_inline_object(void*, float, float, text::InlineObject&, bool, bool, void*) override { return S_OK; }

 private:
  draw::DeviceContext& context_;
  draw::Brush* brush_;
};

// Pixels the caller owns, as a bitmap's source.
class CallerPixels final : public draw::PixelSource {
 public:
  // Copies the description of the buffer, not its pixels, so the caller's memory must stay valid
  // for as long as the bitmap is drawn to.
  explicit CallerPixels(const PixelTarget& target)
      : view_{target.data, target.width, target.height, target.stride} {}
  draw::PixelView view() override { return view_; }

 private:
  draw::PixelView view_;
};

// The rectangles of [start, end) of one paragraph's layout, drawn at the
// origin.
std::vector<draw::RectF> range_rects(text::TextLayout& layout, uint32_t start, uint32_t end, float x, float y) {
  // The hit test runs twice: first with no room, just to learn the count, which is why its result
  // is ignored, then into a vector of that size. A range that wraps over several lines gives
  // several rectangles.
  std::vector<text::HitTestMetrics> metrics;
  uint32_t count = 0;
  (void)layout.hit_test_text_range(start, end - start, x, y, {}, &count);
  metrics.resize(count);
  if (count == 0 || !layout.hit_test_text_range(start, end - start, x, y, metrics, &count).succeeded()) return {};
  std::vector<draw::RectF> rects;
  for (const text::HitTestMetrics& m : metrics) {
    // Boxes without width would paint nothing, so they are left out.
    if (m.width > 0) rects.push_back(draw::RectF{m.left, m.top, m.left + m.width, m.top + m.height});
  }
  return rects;
}

// The device and context that draw_to_pixels draws with, one per thread.
struct PixelPath {
  Ref<gfx::Device> device;
  Ref<draw::DeviceContext> context;
};

HrResult<PixelPath*> pixel_path() {
  thread_local PixelPath path;
  // The device is looked at only when a context exists, since the two are set together. A lost
  // device makes both be created afresh.
  if (!path.context || path.device->lost()) {
    auto device = gfx::create_device(gfx::DriverType::hardware, 0);
    if (!device) return std::unexpected(device.error());
    auto context = draw::create_device_context(*device);
    if (!context) return std::unexpected(context.error());
    // Stored only after both creations succeeded, so the context always belongs to the device
    // beside it; after a failure the next call tries again.
    path = PixelPath{*device, *context};
  }
  return &path;
}

}  // namespace

// Draws the paragraphs that cross the visible band, each with its selection and composition
// underline. Coordinates are client units; scaling is left to the context's transform.
HrResult<void> TextServices::Impl::paint(draw::DeviceContext& context, const Rect& target, const Rect* update) {
  Rect clip = target;
  if (update) {
    clip = Rect{std::max(clip.left, update->left), std::max(clip.top, update->top),
                std::min(clip.right, update->right), std::min(clip.bottom, update->bottom)};
  }
  // An update rectangle that misses the target is a success with nothing drawn, and no brushes are
  // made for it.
  if (clip.empty()) return {};
  auto text_brush = context.create_solid_color_brush(text_color());
  auto back_brush = context.create_solid_color_brush(color_of(host->get_sys_color(window::COLOR_HIGHLIGHT)));
  auto front_brush = context.create_solid_color_brush(color_of(host->get_sys_color(window::COLOR_HIGHLIGHTTEXT)));
  if (!text_brush) return std::unexpected(text_brush.error());
  if (!back_brush) return std::unexpected(back_brush.error());
  if (!front_brush) return std::unexpected(front_brush.error());
  // Without the opaque selection the system's is a translucent wash over
  // the text.
  const bool opaque_selection = (edit_style_ex & SES_EX_NOACETATESELECTION) != 0;
  if (!opaque_selection) (*back_brush)->set_opacity(0.35f);

  // Pushed after the last early return, so each push in this function meets its pop.
  context.push_axis_aligned_clip(draw::RectF{static_cast<float>(clip.left), static_cast<float>(clip.top),
                                             static_cast<float>(clip.right), static_cast<float>(clip.bottom)},
                                 draw::AntialiasMode::aliased);
  // Where the text's own origin lands: with target.left 20, an inset of 1 and a scroll of 5 it is
  // 16, so scrolling right moves the text left.
  const float origin_x = static_cast<float>(target.left + inset.left - scroll.x);
  const float origin_y = static_cast<float>(target.top + inset.top - scroll.y);
  // The clip's edges in the text's coordinates, to compare with the running paragraph tops.
  const float visible_top = static_cast<float>(clip.top) - origin_y;
  const float visible_bottom = static_cast<float>(clip.bottom) - origin_y;
  const bool show_selection = !selection.empty() && ((bits & TXTBIT_HIDESELECTION) == 0 || focused || ui_active);
  FieldRenderer renderer(context, text_brush->get());
  float top = 0;
  for (uint32_t p = 0; p < model.paragraph_count(); ++p) {
    text::TextLayout& l = layout(p);
    const float height = model.paragraph(p).height;
    // Skipped paragraphs still add their height, or those below would draw too high. With heights
    // of 20 and a visible band of 20 to 60, paragraph 0 is skipped, 1 and 2 are drawn and 3 ends
    // the loop.
    if (top + height <= visible_top) {
      top += height;
      continue;
    }
    if (top >= visible_bottom) break;
    const uint32_t start = model.paragraph_start(p);
    const uint32_t length = model.paragraph_text_length(p);
    const float y = origin_y + top;
    std::vector<draw::RectF> selected;
    if (show_selection) {
      // The selection cut to this paragraph: for a paragraph at 10 of length 5 and a selection of
      // 12 to 20, a is 12 and b 15, so offsets 2 to 5. shown_position turns these into positions
      // of the laid-out text, which differs from the stored text for passwords.
      const uint32_t a = std::max(selection.min(), start), b = std::min(selection.max(), start + length);
      if (a < b) selected = range_rects(l, shown_position(p, a - start), shown_position(p, b - start), origin_x, y);
    }
    // The opaque fill has to go down before the text, or it would cover it.
    if (opaque_selection) {
      for (const draw::RectF& r : selected) context.fill_rectangle(r, **back_brush);
    }
    (void)l.draw(nullptr, renderer, origin_x, y);
    if (opaque_selection && !selected.empty()) {
      renderer.set_brush(front_brush->get());
      for (const draw::RectF& r : selected) {
        // The whole layout is drawn a second time, but the clip lets the highlight text colour
        // through in the selected cells alone.
        context.push_axis_aligned_clip(r, draw::AntialiasMode::aliased);
        (void)l.draw(nullptr, renderer, origin_x, y);
        context.pop_axis_aligned_clip();
      }
      renderer.set_brush(text_brush->get());
    } else {
      // The translucent wash goes over the finished text. An opaque selection with no rectangles
      // here also takes this branch, and the loop does nothing.
      for (const draw::RectF& r : selected) context.fill_rectangle(r, **back_brush);
    }
    if (composition.open && composition.length > 0) {
      const uint32_t a = std::max(composition.start, start);
      const uint32_t b = std::min(composition.start + composition.length, start + length);
      if (a < b) {
        for (const draw::RectF& r :
             range_rects(l, shown_position(p, a - start), shown_position(p, b - start), origin_x, y)) {
          // The composition's underline: a strip one unit high along the bottom of each of its
          // rectangles, in the text colour.
          context.fill_rectangle(draw::RectF{r.left, r.bottom - 1, r.right, r.bottom}, **text_brush);
        }
      }
    }
    top += height;
  }
  context.pop_axis_aligned_clip();
  return {};
}

HrResult<void> TextServices::draw_to_pixels(PixelTarget& target, Point viewport_origin, const Rect& client) {
  // Four bytes a pixel: a width of 120 needs a stride of at least 480, and a longer one is
  // accepted.
  if (target.data == nullptr || target.width == 0 || target.height == 0 || target.stride < target.width * 4) {
    return hr_error(E_INVALIDARG);
  }
  if (auto code = os::testing::take_fault(kFaultDrawToPixels, {})) return hr_error(HResult{static_cast<int32_t>(*code)});
  auto path = pixel_path();
  if (!path) return std::unexpected(path.error());
  draw::DeviceContext& context = *(*path)->context;
  draw::BitmapProperties properties;
  properties.options = draw::D2D1_BITMAP_OPTIONS_TARGET;
  // The bitmap wraps the caller's buffer, so the drawing goes to the caller's pixels.
  auto bitmap = make_ref<draw::Bitmap>((*path)->device, make_ref<CallerPixels>(target), properties);
  context.set_target(bitmap.get());
  // Client units to pixels: scaled, then moved to the viewport origin.
  const float scale = target.scale > 0 && std::isfinite(target.scale) ? target.scale : 1.0f;
  // The origin is in pixels and is not scaled: at scale 2 and origin (10, 5), the client point (3,
  // 4) lands on pixel (16, 13).
  context.set_transform(draw::Matrix3x2{scale, 0, 0, scale, static_cast<float>(viewport_origin.x),
                                        static_cast<float>(viewport_origin.y)});
  context.begin_draw();
  // An error is held back here, because begin_draw still needs its end_draw and the context must
  // be reset before returning.
  HrResult<void> painted = impl_->paint(context, client, nullptr);
  HrResult<void> ended = context.end_draw();
  // The context outlives this call and serves the thread's next one, so neither the caller's
  // pixels nor this transform may stay set on it.
  context.set_target(nullptr);
  context.set_transform({});
  // A painting error takes precedence over one from end_draw.
  if (!painted) return painted;
  return ended;
}

}  // namespace os::textedit
