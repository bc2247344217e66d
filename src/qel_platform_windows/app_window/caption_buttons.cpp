/*
 * Lays out, colours and draws the caption buttons, and asks for their area to be painted again
 * when their state changes. Drawing, the area and the early font load share one gate,
 * button_attributes, which yields nothing for a window without drawn buttons. Past it, drawing
 * turns the attributes into boxes, each box and the window's state into a look, and the look into
 * a fill and a glyph. The glyph format lives in a slot of the thread, so its first user does the
 * font lookup and later ones reuse the result, even an empty one.
 */
#include "qel_platform_windows/app_window/caption_buttons.h"

#include <cmath>

#include "os/text/factory.h"
#include "os/text/font.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/canvas/outline_renderer.h"
#include "qel_platform_windows/chrome/non_client.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/window_state/state.h"

namespace qel_platform_windows::app_window {

namespace w = os::window;
namespace draw = os::draw;

namespace {

thread_local CaptionGlyphFormat t_glyph_format;

// Glyph alphas: full, and faint for an inactive window or a disabled close.
constexpr std::uint32_t kOpaque = 0xFF;
constexpr std::uint32_t kFaint = 0x70;

// Takes the first family of kIconFonts that the collection holds. A failure after that match gives
// an empty format; the next family is not tried.
os::Ref<os::text::TextFormat> make_glyph_format() {
  text::init_text_system_once();
  auto factory = os::text::Factory::shared();
  if (!factory) return {};
  auto fonts = (*factory)->system_font_collection(false);
  if (!fonts) return {};
  for (const std::u16string_view family : kIconFonts) {
    if (!(*fonts)->find_family_name(family)) continue;
    auto format = (*factory)->create_text_format(family, fonts->get(), os::text::FontWeight::normal,
                                                 os::text::FontStyle::normal, os::text::FontStretch::normal,
                                                 kCaptionGlyphSize, u"");
    if (!format) return {};
    // Centred both ways, the glyph sits in the middle of its layout, which draw_glyph makes as
    // large as the button.
    if (!(*format)->set_text_alignment(os::text::TextAlignment::center) ||
        !(*format)->set_paragraph_alignment(os::text::ParagraphAlignment::center) ||
        !(*format)->set_word_wrapping(os::text::WordWrapping::no_wrap)) {
      return {};
    }
    return *format;
  }
  return {};
}

os::text::TextFormat* glyph_format() {
  CaptionGlyphFormat& slot = caption_glyph_format();
  if (!slot.made) {
    // Set before the attempt, so that a failed lookup is remembered too and not repeated at each
    // paint.
    slot.made = true;
    slot.format = make_glyph_format();
  }
  return slot.format.get();
}

// The attributes of a window that gets drawn buttons.
std::optional<shell::ResolvedAttributes> button_attributes(w::Hwnd hwnd) {
  // A window without app window data ends here, which lets draw_caption_buttons dereference its
  // data once this has succeeded.
  if (!window_data_of(hwnd)) return std::nullopt;
  std::optional<shell::ResolvedAttributes> a = window_state::chrome_attributes(hwnd);
  if (!a || !chrome::title_bar_in_client(*a)) return std::nullopt;
  return a;
}

// One button's glyph in the icon font, in its rectangle.
void draw_glyph(draw::DeviceContext& context, os::text::TextFormat& format, const draw::RectF& box, char16_t glyph,
                draw::Brush& brush) {
  auto factory = os::text::Factory::shared();
  if (!factory) return;
  const char16_t text[1] = {glyph};
  auto layout = (*factory)->create_text_layout(std::u16string_view(text, 1), format, box.width(), box.height());
  if (!layout) return;
  const draw::Matrix3x2 saved = context.get_transform();
  // The layout starts at the origin, so it is moved to the box first and the context's own
  // transform applies after that.
  context.set_transform(draw::Matrix3x2::translation(box.left, box.top).then(saved));
  (void)canvas::draw_layout_glyphs(context, **layout, brush);
  // Without this the next button's fill and glyph would be shifted by this box's offset.
  context.set_transform(saved);
}

// The line drawings, with lines one pixel wide on pixel centres.
void draw_lines(draw::DeviceContext& context, const draw::RectF& box, std::int64_t code, bool zoomed, float scale,
                draw::Brush& brush) {
  // One device pixel in DIPs: 0.8 at scale 1.25.
  const float p = 1 / scale;
  const float t = box.top, h = box.height();
  // Rounds to a pixel edge, then adds half a pixel, as a one pixel line is sharp only when centred
  // on a pixel. At scale 1.25, 11 is 13.75 pixels, rounds to 14, and gives 11.2 + 0.4 = 11.6 DIPs,
  // which is pixel 14.5.
  const auto snap = [scale, p](float v) { return std::round(v * scale) / scale + p / 2; };
  // The drawing is 10 DIPs square: 18 on either side of it fill the button's 46.
  const float x0 = snap(box.left + 18), y0 = snap(t + (h - 10) / 2), ym = snap(t + h / 2);
  if (code == w::HTMINBUTTON) {
    context.draw_line({x0, ym}, {x0 + 10, ym}, brush, p);
  } else if (code == w::HTMAXBUTTON && !zoomed) {
    // The corners are stroke centres, so the far ones stop a pixel short and the outer edges span
    // 10 DIPs.
    context.draw_rectangle({x0, y0, x0 + 10 - p, y0 + 10 - p}, brush, p);
  } else if (code == w::HTMAXBUTTON) {
    context.draw_rectangle({x0, y0 + 2, x0 + 8 - p, y0 + 10 - p}, brush, p);
    // The visible part of the window behind: up from the front square's top edge, round the
    // corner, and back to its right edge.
    const draw::PointF back[] = {{x0 + 2, y0 + 2}, {x0 + 2, y0}, {x0 + 10 - p, y0}, {x0 + 10 - p, y0 + 8 - p},
                                 {x0 + 8 - p, y0 + 8 - p}};
    for (std::size_t i = 1; i < std::size(back); ++i) context.draw_line(back[i - 1], back[i], brush, p);
  } else {
    context.draw_line({x0, y0}, {x0 + 10, y0 + 10}, brush, p);
    context.draw_line({x0 + 10, y0}, {x0, y0 + 10}, brush, p);
  }
}

}  // namespace

CaptionGlyphFormat& caption_glyph_format() { return t_glyph_format; }

// Slots follow the index, so a button left out leaves no gap. With width 1000 and a right offset
// of 12, the first button starts at 1000 - 12 - 46 = 942 and the second at 896.
std::vector<CaptionButtonBox> caption_button_boxes(const shell::ResolvedAttributes& a, float width) {
  const chrome::CaptionBand band = chrome::caption_button_band(a);
  const chrome::CaptionButtons buttons = chrome::caption_buttons(a);
  std::vector<CaptionButtonBox> boxes;
  boxes.reserve(buttons.count);
  for (std::size_t i = 0; i < buttons.count; ++i) {
    const float x = (width - band.right_offset) - chrome::kCaptionButtonWidth * static_cast<float>(i + 1);
    boxes.push_back(
        {buttons.codes[i], {x, band.top, x + chrome::kCaptionButtonWidth, band.top + band.height}});
  }
  return boxes;
}

// The order of the tests is the precedence: disabled beats hovered, and hovered beats inactive, so
// a hovered button in an inactive window has a full-strength glyph.
CaptionButtonLook caption_button_look(std::int64_t code, const CaptionState& s) {
  const bool close = code == w::HTCLOSE;
  const bool disabled = close && !s.closable;
  // The alpha byte is left at zero for kFaint or kOpaque to be ORed in: dark and faint gives
  // 0xFFFFFF70.
  const std::uint32_t ink = s.dark ? 0xFFFFFF00u : 0x00000000u;
  CaptionButtonLook look;
  if (disabled) {
    look.glyph = ink | kFaint;
    return look;
  }
  if (s.hovered == code) {
    // Pressed counts only under the pointer; a button pressed and then left shows its resting
    // look.
    const bool pressed = s.pressed == code;
    if (close) {
      look.fill = pressed ? kClosePressed : kCloseHover;
    } else if (s.dark) {
      look.fill = pressed ? 0xFFFFFF0Cu : 0xFFFFFF14u;
    } else {
      look.fill = pressed ? 0x0000001Cu : 0x00000012u;
    }
    look.glyph = close || s.dark ? 0xFFFFFFFFu : 0x000000FFu;
    return look;
  }
  look.glyph = ink | (s.inactive ? kFaint : kOpaque);
  return look;
}

// Any code other than minimise and maximise gets the close glyph, as draw_lines gives it the
// cross.
char16_t caption_glyph(std::int64_t code, bool zoomed) {
  if (code == w::HTMINBUTTON) return kMinimiseGlyph;
  if (code == w::HTMAXBUTTON) return zoomed ? kRestoreGlyph : kMaximiseGlyph;
  return kCloseGlyph;
}

bool draws_caption_buttons(w::Hwnd hwnd) { return button_attributes(hwnd).has_value(); }

bool window_is_dark(w::Hwnd hwnd) {
  const WindowDataRef data = window_data_of(hwnd);
  if (!data) return false;
  // The surface is held weakly; once it is gone the window counts as light.
  const surface::SurfaceRef surface = data->surface.lock();
  return surface && surface->dark != 0;
}

void prepare_caption_glyphs(w::Hwnd hwnd) {
  if (draws_caption_buttons(hwnd)) (void)glyph_format();
}

void draw_caption_buttons(w::Hwnd hwnd, draw::DeviceContext& context, float scale, float width) {
  const std::optional<shell::ResolvedAttributes> a = button_attributes(hwnd);
  if (!a) return;
  const WindowDataRef data = window_data_of(hwnd);
  const CaptionState state{data->hovered_caption_button, data->pressed_caption_button, data->inactive,
                           window_is_dark(hwnd), a->closable};
  const bool zoomed = w::is_zoomed(hwnd);
  os::text::TextFormat* format = glyph_format();
  for (const CaptionButtonBox& box : caption_button_boxes(*a, width)) {
    const CaptionButtonLook look = caption_button_look(box.code, state);
    if (look.fill) {
      if (auto brush = context.create_solid_color_brush(render::color_of(*look.fill))) {
        context.fill_rectangle(box.rect, **brush);
      }
    }
    auto brush = context.create_solid_color_brush(render::color_of(look.glyph));
    if (!brush) continue;
    if (format) {
      draw_glyph(context, *format, box.rect, caption_glyph(box.code, zoomed), **brush);
    } else {
      draw_lines(context, box.rect, box.code, zoomed, scale, **brush);
    }
  }
}

std::optional<draw::RectF> caption_buttons_area(w::Hwnd hwnd) {
  const std::optional<shell::ResolvedAttributes> a = button_attributes(hwnd);
  if (!a) return std::nullopt;
  // The client width is in pixels, while the boxes are in DIPs.
  const float width = static_cast<float>(w::get_client_rect(hwnd).width()) / render::window_scale(hwnd);
  const std::vector<CaptionButtonBox> boxes = caption_button_boxes(*a, width);
  if (boxes.empty()) return std::nullopt;
  // Boxes run right to left, so the last gives the left edge and the first the right one: 862 to
  // 1000 for three buttons in a width of 1000.
  return draw::RectF{boxes.back().rect.left, boxes.front().rect.top, boxes.front().rect.right,
                     boxes.front().rect.bottom};
}

void repaint_caption_buttons(w::Hwnd hwnd) {
  const WindowDataRef data = window_data_of(hwnd);
  const std::optional<draw::RectF> area = caption_buttons_area(hwnd);
  if (!data || !data->render || !area) return;
  render::WindowRender& render = *data->render;
  view::RepaintRequest request;
  request.kind = view::RepaintRequest::Kind::WindowArea;
  request.window_area = {area->left, area->top, area->right, area->bottom};
  if (!render::collect_repaint(render, request)) return;
  // While the flag is set, a further change is only collected. The null rectangle invalidates the
  // whole client area; the narrower area travels in the request.
  if (!render.invalidated) {
    render.invalidated = true;
    (void)w::invalidate_rect(hwnd, nullptr, false);
  }
}

}  // namespace qel_platform_windows::app_window
