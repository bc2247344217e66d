/*
 * Draws a notification count as a round badge icon. The text is rendered white on a transparent
 * bitmap to get one coverage byte per pixel, the coverage is blended into a coloured disc, and the
 * disc is premultiplied and turned into an icon. The steps share only the side length and the
 * text, and the first that fails ends the work with its error.
 */
#include "qel_platform_windows/notifications/badge_icon.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/text/factory.h"
#include "os/utf.h"
#include "os/window/icon.h"
#include "qel_platform_windows/text/renderer_base.h"
#include "qel_platform_windows/tray/tray.h"

namespace qel_platform_windows::notifications {

namespace {

constexpr uint32_t kMaxExact = 99;

// Paints each glyph run the layout hands over in the brush.
class CoverageRenderer final : public text::TextRendererBase {
 public:
  CoverageRenderer(os::draw::DeviceContext& context, os::draw::Brush& brush) : context_(context), brush_(brush) {}
  os::HResult draw_glyph_run(void*, float x, float y, os::text::MeasuringMode, const os::text::GlyphRun& run,
                             const os::text::GlyphRunDescription&, void*) override {
    os::draw::GlyphRun glyphs;
    glyphs.face = run.font_face;
    glyphs.em_size = run.font_em_size;
    glyphs.glyph_indices = {run.glyph_indices, run.glyph_count};
    glyphs.advances = {run.glyph_advances, run.glyph_count};
    // The run's offsets may be null; the glyph run then keeps its default offsets.
    if (run.glyph_offsets != nullptr) {
      glyphs.offsets = {run.glyph_offsets, run.glyph_count};
    }
    glyphs.bidi_level = run.bidi_level;
    context_.draw_glyph_run({x, y}, glyphs, brush_);
    return os::S_OK;
  }

 private:
  os::draw::DeviceContext& context_;
  os::draw::Brush& brush_;
};

uint8_t channel(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

// 99 gives "99" and 100 gives "99+", so the text never exceeds three characters.
std::string badge_text(uint32_t count) { return count <= kMaxExact ? fmt::format("{}", count) : "99+"; }

uint32_t badge_side(os::window::Hwnd hwnd) { return std::max(kMinBadgeSide, tray::tray_side(hwnd)); }

// Whole-number arithmetic, rounded down: at side 32 one or two characters get 22, and "99+" gets
// 16.
uint32_t badge_em_size(uint32_t side, std::string_view text) { return side * (text.size() <= 2 ? 7 : 5) / 10; }

// The result has straight alpha, four bytes a pixel. Pixels beyond the end of `coverage` count as
// uncovered, so an empty span gives the plain disc.
std::vector<uint8_t> badge_pixels(uint32_t side, std::span<const uint8_t> coverage) {
  std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
  const double radius = side / 2.0;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      const size_t i = static_cast<size_t>(y) * side + x;
      const double c = (i < coverage.size() ? coverage[i] : 0) / 255.0;
      // Measured from the pixel's centre, hence the halves.
      const double distance = std::hypot(x + 0.5 - radius, y + 0.5 - radius);
      uint8_t* p = pixels.data() + i * 4;
      // Coverage blends the disc's colour towards white: the first byte is 28 at none and 28 + 227
      // = 255 at full.
      p[0] = channel(28 + 227 * c);
      p[1] = channel(43 + 212 * c);
      p[2] = channel(196 + 59 * c);
      // The edge fades over one pixel: with radius 16, a distance of 15.5 gives 255, 16 gives 128
      // and 16.5 gives 0.
      p[3] = channel(255 * std::clamp(radius - distance + 0.5, 0.0, 1.0));
    }
  }
  return pixels;
}

os::HrResult<std::vector<uint8_t>> text_coverage(uint32_t side, std::string_view text) {
  namespace t = os::text;
  auto factory = t::Factory::shared();
  if (!factory) return std::unexpected(factory.error());
  auto format = (*factory)->create_text_format(kBadgeFont, nullptr, t::FontWeight::bold, t::FontStyle::normal,
                                               t::FontStretch::normal, static_cast<float>(badge_em_size(side, text)),
                                               u"en-us");
  if (!format) return std::unexpected(format.error());
  (void)(*format)->set_text_alignment(t::TextAlignment::center);
  (void)(*format)->set_paragraph_alignment(t::ParagraphAlignment::center);
  (void)(*format)->set_word_wrapping(t::WordWrapping::no_wrap);
  // The layout box is the whole badge, so centring the text in the box centres it on the disc.
  const float extent = static_cast<float>(side);
  auto layout = (*factory)->create_text_layout(os::utf16_lossy(text), **format, extent, extent);
  if (!layout) return std::unexpected(layout.error());
  auto device = os::gfx::create_device(os::gfx::DriverType::hardware, 0);
  if (!device) return std::unexpected(device.error());
  auto context = os::draw::create_device_context(*device);
  if (!context) return std::unexpected(context.error());
  auto target = (*context)->create_bitmap({side, side}, {}, 0, os::draw::BitmapProperties{});
  if (!target) return std::unexpected(target.error());
  auto white = (*context)->create_solid_color_brush({1, 1, 1, 1});
  if (!white) return std::unexpected(white.error());
  (*context)->set_target(target->get());
  (*context)->begin_draw();
  (*context)->clear(os::draw::ColorF{0, 0, 0, 0});
  CoverageRenderer renderer(**context, **white);
  const auto drawn = (*layout)->draw(nullptr, renderer, 0, 0);
  // Drawing is ended before the layout's result is checked, so `begin_draw` is matched on failure
  // as well.
  auto ended = (*context)->end_draw();
  if (!drawn) return std::unexpected(drawn.error());
  if (!ended) return std::unexpected(ended.error());
  // White on nothing: a pixel's premultiplied green is its coverage.
  const os::draw::PixelView view = (*target)->pixels();
  std::vector<uint8_t> coverage(static_cast<size_t>(side) * side);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) coverage[static_cast<size_t>(y) * side + x] = view.row(y)[x * 4 + 1];
  }
  return coverage;
}

os::HrResult<os::window::Hicon> make_badge_icon(uint32_t side, std::string_view text) {
  auto coverage = text_coverage(side, text);
  if (!coverage) return std::unexpected(coverage.error());
  std::vector<uint8_t> pixels = badge_pixels(side, *coverage);
  // The icons of this layer hold premultiplied pixels.
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // Adding 127 rounds to nearest: 196 at alpha 128 becomes 25215 / 255 = 98. Alpha 255 leaves a
    // value unchanged and alpha 0 makes it 0.
    const uint32_t a = pixels[i + 3];
    for (size_t c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>((pixels[i + c] * a + 127) / 255);
  }
  const os::window::icon::IconImage image{side, side, std::move(pixels)};
  // One bit a pixel, with each row rounded up to whole bytes: side 20 takes 3 bytes a row, 60 in
  // all.
  const os::window::icon::Mask mask{side, side, std::vector<uint8_t>(((side + 7) / 8) * side, 0)};
  auto icon = os::window::icon::create_icon(image, mask);
  // The icon call reports a Win32 code, converted here so that callers get an HRESULT from every
  // step.
  if (!icon) return os::hr_error(os::hresult_from_win32(icon.error().code));
  return *icon;
}

}  // namespace qel_platform_windows::notifications
