/*
 * Draws one fixed scene and holds the checks that tell whether an image of it came out right. The
 * window is made first, a swap chain on it is passed to the drawing step, and presenting is left
 * to the caller. The probe points are worked out from the box constants below, so moving a box or
 * changing its colour means changing the probes and the golden image too.
 */
#include "os/gfx/golden_scene_test.h"

#include <cstdlib>

#include "os/draw/device_context.h"
#include "os/text/factory.h"
#include "os/text/glyph_painter.h"
#include "os/text/testing.h"
#include "os/window/metrics.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::gfx::golden {
namespace {

constexpr draw::ColorF kBackground{0.9f, 0.9f, 0.9f, 1};     // #E6E6E6
constexpr draw::ColorF kOuter{0.2f, 0.4f, 0.8f, 1};          // #3366CC
constexpr draw::ColorF kInner{1.0f, 0.8f, 0.2f, 1};          // #FFCC33
constexpr draw::ColorF kBorder{0.8f, 0.2f, 0.2f, 1};         // #CC3333
constexpr draw::ColorF kPadding{1, 1, 1, 1};                 // #FFFFFF
constexpr draw::ColorF kText{0.1f, 0.1f, 0.1f, 1};

constexpr draw::RectF kOuterBox{10, 10, 230, 130};
constexpr draw::RectF kInnerBox{20, 20, 120, 120};
// Starts 10 pixels right of the inner box, which ends at x 120; the probe at x 125 reads the outer
// box through that gap.
constexpr draw::RoundedRect kBorderBox{{130, 20, 220, 120}, 16, 16};
constexpr float kBorderWidth = 6;
constexpr char16_t kParagraph[] = u"First line next line";

constexpr char16_t kClass[] = u"GoldenWindow";

}  // namespace

Hwnd create_window() {
  (void)window::register_class({kClass, 0, window::def_window_proc});
  // The rectangle starts as the wanted client area and is then widened by the window frame at 96
  // dpi, so the client area keeps the scene's size.
  window::Rect r{100, 100, 100 + static_cast<int32_t>(kWidth), 100 + static_cast<int32_t>(kHeight)};
  window::adjust_window_rect_for_dpi(r, window::WS_OVERLAPPEDWINDOW, false, 0, 96);
  auto hwnd = window::create_window(
      {0, kClass, u"Golden frame", window::WS_OVERLAPPEDWINDOW, r.left, r.top, r.width(), r.height()});
  if (!hwnd) return {};
  window::show_window(*hwnd, window::SW_SHOW);
  return *hwnd;
}

std::expected<Drawn, std::string> draw_scene(Device& device, SwapChain& chain) {
  // Pinned before the factory is taken and the text laid out, because glyph widths decide where
  // the paragraph breaks.
  text::testing::pin_system_fonts(text::testing::test_font_files(QEL_SOURCE_DIR));
  auto context = draw::create_device_context(Ref<Device>::retain(&device));
  if (!context) return std::unexpected("no device context");
  auto target = (*context)->create_bitmap_from_swap_chain(chain, 0, {draw::AlphaMode::ignore});
  if (!target) return std::unexpected("no target bitmap");
  auto factory = text::Factory::shared();
  if (!factory) return std::unexpected("no text factory");
  auto format = (*factory)->create_text_format(u"DejaVu Sans", nullptr, text::FontWeight::normal,
                                               text::FontStyle::normal, text::FontStretch::normal, 14, u"en-us");
  if (!format) return std::unexpected("no text format");
  // Inset by 6 on each side: 26 to 114 both ways, so the paragraph wraps within 88 pixels.
  const draw::RectF text_box{kInnerBox.left + 6, kInnerBox.top + 6, kInnerBox.right - 6, kInnerBox.bottom - 6};
  auto layout = (*factory)->create_text_layout(kParagraph, **format, text_box.width(), text_box.height());
  if (!layout) return std::unexpected("no text layout");
  auto metrics = (*layout)->get_metrics();
  if (!metrics) return std::unexpected("no text metrics");

  draw::DeviceContext& c = **context;
  auto brush = *c.create_solid_color_brush(kBackground);
  auto factory2d = *draw::create_factory();
  auto mask = *factory2d->create_rounded_rectangle_geometry(kBorderBox);
  c.set_target(target->get());
  c.begin_draw();
  c.clear(kBackground);
  brush->set_color(kOuter);
  c.fill_rectangle(kOuterBox, *brush);
  brush->set_color(kInner);
  c.fill_rectangle(kInnerBox, *brush);
  // The rounded border: the box's border colour, then its padding colour
  // inset by the border width, both inside a layer masked by the rounded box.
  draw::LayerParameters layer;
  // The layer is given a bare pointer; the local mask outlives pop_layer.
  layer.geometric_mask = mask.get();
  layer.content_bounds = kBorderBox.rect;
  c.push_layer(layer);
  brush->set_color(kBorder);
  c.fill_rectangle(kBorderBox.rect, *brush);
  brush->set_color(kPadding);
  const draw::RectF& b = kBorderBox.rect;
  // With a border of 6 this fills 136,26 to 214,114 with radius 10, leaving a ring of the border
  // colour that the probes at x 132 and y 22 hit.
  c.fill_rounded_rectangle({{b.left + kBorderWidth, b.top + kBorderWidth, b.right - kBorderWidth, b.bottom - kBorderWidth},
                            kBorderBox.radius_x - kBorderWidth, kBorderBox.radius_y - kBorderWidth},
                           *brush);
  c.pop_layer();
  brush->set_color(kText);
  text::GlyphPainter renderer(c, *brush);
  // A failure is kept, not returned here, so that end_draw still closes begin_draw and the target
  // is still unset.
  const HResult drew = (*layout)->draw(nullptr, renderer, text_box.left, text_box.top).has_value() ? S_OK : E_FAIL;
  auto ended = c.end_draw();
  c.set_target(nullptr);
  if (!drew.succeeded()) return std::unexpected("the layout did not draw");
  if (!ended) return std::unexpected("end_draw failed");
  return Drawn{metrics->line_count};
}

const std::vector<Probe>& probes() {
  // The last point lies inside the border's rectangle but outside its 16-pixel corner arc, so it
  // shows the outer box only if the layer's mask clips.
  static const std::vector<Probe> list{
      {"background", 4, 4, 0xE6E6E6},
      {"outer box", 15, 125, 0x3366CC},
      {"outer box between the children", 125, 70, 0x3366CC},
      {"inner box below the text", 70, 112, 0xFFCC33},
      {"rounded border, left edge", 132, 70, 0xCC3333},
      {"rounded border, top edge", 175, 22, 0xCC3333},
      {"rounded border's padding", 175, 70, 0xFFFFFF},
      {"outside the rounded border's corner", 131, 21, 0x3366CC},
  };
  return list;
}

bool near_rgb(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    // Both channels become int before the subtraction, since an unsigned difference would wrap.
    // The top byte is not compared.
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
      return false;
    }
  }
  return true;
}

// Walks the size of the first frame, so the second must be at least as large; each frame's rows
// are stepped by its own stride.
Difference compare_rgba(const codec::Frame& a, const codec::Frame& b, int tolerance) {
  Difference d;
  for (uint32_t y = 0; y < a.height; ++y) {
    for (uint32_t x = 0; x < a.width; ++x) {
      const uint8_t* p = a.pixels.data() + y * a.stride + x * 4;
      const uint8_t* q = b.pixels.data() + y * b.stride + x * 4;
      for (int ch = 0; ch < 4; ++ch) {
        // The limit is inclusive: at a tolerance of 8, a difference of 8 passes and 9 counts.
        if (std::abs(p[ch] - q[ch]) > tolerance) {
          if (d.count == 0) {
            d.first_x = x;
            d.first_y = y;
          }
          ++d.count;
          // Leaves the channel loop, so a pixel counts once however many channels differ.
          break;
        }
      }
    }
  }
  return d;
}

}  // namespace os::gfx::golden
