// Painting the dialogs the runner draws (system_dialog.h): the backdrop,
// the cards with their shadows, the texts and the buttons in the window's
// theme, faded and scaled by the dialog's progress.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "os/draw/device_context.h"
#include "os/text/font.h"
#include "os/window/monitors.h"
#include "os/window/window.h"
#include "qel_platform_windows/dialogs/dialogs.h"
#include "qel_platform_windows/dialogs/palette.h"
#include "qel_platform_windows/dialogs/system_dialog.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/text/renderer_base.h"
#include "qel_platform_windows/transform/matrix.h"

namespace qel_platform_windows::dialogs {

namespace {

namespace od = os::draw;

// Covers line feed, vertical tab, form feed and carriage return (0x0A to 0x0D), next line (0x85),
// and the line and paragraph separators.
bool line_break(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The host covers its window's content: the client area in DIPs (the
// host's own size when the window cannot tell).
std::pair<float, float> content_size(os::window::Hwnd hwnd, float width, float height) {
  if (!hwnd) return {width, height};
  const os::window::Rect client = os::window::get_client_rect(hwnd);
  const std::uint32_t dpi = os::window::get_dpi_for_window(hwnd);
  // Client pixels become DIPs: at 144 dpi the scale is 1.5, so 1500 pixels give 1000. A dpi of 0
  // leaves the size unscaled.
  const float scale = dpi > 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;
  const float w = static_cast<float>(client.right - client.left) / scale;
  const float h = static_cast<float>(client.bottom - client.top) / scale;
  // An empty client area, as a minimised window has, falls back to the given size. The negated
  // tests reject NaN too.
  if (!(w > 0) || !(h > 0)) return {width, height};
  return {w, h};
}

// Draws a layout's glyph runs in one colour.
class SolidTextRenderer final : public text::TextRendererBase {
 public:
  // Keeps references only, so a renderer must not outlive the context and brush. draw_text makes
  // one on the stack for a single draw.
  SolidTextRenderer(od::DeviceContext& context, od::Brush& brush) : context_(context), brush_(brush) {}
  // A line's run ends with the glyphs of its line break, which draw
  // nothing: they are left out.
  os::HResult draw_glyph_run(void*, float x, float y, os::text::MeasuringMode, const os::text::GlyphRun& run,
                             const os::text::GlyphRunDescription& description, void*) override {
    // The run is const, so the shorter glyph count goes into a copy that still points at the
    // caller's glyph arrays.
    os::text::GlyphRun shown = run;
    if (description.string != nullptr && description.cluster_map != nullptr) {
      std::uint32_t units = description.string_length;
      while (units > 0 && line_break(description.string[units - 1])) --units;
      if (units < description.string_length) {
        // The cluster map gives the first glyph of a text unit, which equals the number of glyphs
        // before it. For "ab" followed by CR and LF, units drops from 4 to 2, and an entry of 2
        // there keeps two glyphs.
        shown.glyph_count = std::min<std::uint32_t>(run.glyph_count, description.cluster_map[units]);
      }
    }
    if (shown.glyph_count == 0) return os::S_OK;
    context_.draw_glyph_run({x, y}, os::text::as_draw_run(shown), brush_);
    return os::S_OK;
  }

 private:
  od::DeviceContext& context_;
  od::Brush& brush_;
};

void draw_text(render::RenderPass& pass, os::text::TextLayout* layout, float x, float y, std::uint32_t rgba) {
  if (layout == nullptr) return;
  SolidTextRenderer renderer(pass.context(), pass.brush(rgba));
  (void)layout->draw(nullptr, renderer, x, y);
}

od::RoundedRect rounded(float left, float top, float right, float bottom, float radius) {
  return {{left, top, right, bottom}, radius, radius};
}

void fill_box(render::RenderPass& pass, const Box& b, float radius, std::uint32_t rgba) {
  pass.context().fill_rounded_rectangle(rounded(b.x, b.y, b.x + b.width, b.y + b.height, radius), pass.brush(rgba));
}

// An inset of half the stroke keeps the line within the box: with x 100, inset 0.5 and stroke 1 it
// covers 100 to 101. The callers reduce the radius by the same half, 4 to 3.5 and 8 to 7.5, so the
// corners follow the fill.
void stroke_box(render::RenderPass& pass, const Box& b, float inset, float radius, float stroke, std::uint32_t rgba) {
  pass.context().draw_rounded_rectangle(
      rounded(b.x + inset, b.y + inset, b.x + b.width - inset, b.y + b.height - inset, radius), pass.brush(rgba),
      stroke);
}

void draw_card(render::RenderPass& pass, const Box& card, const Palette& palette) {
  // The shadow is a stack of translucent boxes, drawn from the widest to the narrowest. Ring 14
  // reaches 28 beyond the card and ring 1 reaches 2, so the overlaps add up and the shade is
  // darkest next to the card. All rings sit 8 lower than the card.
  for (int k = 14; k >= 1; --k) {
    const float f = static_cast<float>(k);
    const std::uint32_t alpha = shadow_alpha(palette.shadow_strength, k);
    // The faintest outer rings round to nothing: ring 14 at strength 0.6, rings 13 and 14 at 0.25.
    if (alpha == 0) continue;
    // The bare alpha serves as a colour here: its red, green and blue bytes are zero, which is
    // black.
    pass.context().fill_rounded_rectangle(rounded(card.x - 2 * f, card.y + 8 - 2 * f, card.x + card.width + 2 * f,
                                                  card.y + card.height + 8 + 2 * f, 2 * f + 8),
                                          pass.brush(alpha));
  }
  // The card goes on last and covers the middle of the rings.
  fill_box(pass, card, 8, palette.card_fill);
}

}  // namespace

// The input field: a box with the focus ring's border (it has the typing
// focus while the dialog is open), its text (the placeholder in the
// secondary colour while empty) on one line 8 from its left, the whole
// text on the accent's highlight while selected, else the caret after it.
void SystemDialog::draw_field(render::RenderPass& pass, const Box& box, const Palette& palette) {
  fill_box(pass, box, 4, palette.card_fill);
  stroke_box(pass, box, 0.5f, 3.5f, 1, palette.focus_ring);
  os::text::TextLayout* shown = field_layout();
  const bool empty = field_->text.empty();
  float text_width = 0;
  // Stands in when there is no layout to measure, as with no text and no placeholder: 17.5 at
  // scale 1, so the caret still has a height.
  float line_height = 14 * texts_.scale * 1.25f;
  if (shown != nullptr) {
    (void)shown->set_max_width(std::max(box.width - 16, 1.0f));
    (void)shown->set_max_height(box.height);
    if (os::HrResult<os::text::TextMetrics> metrics = shown->get_metrics()) {
      // A placeholder counts as width 0, which keeps the caret at the left edge instead of after
      // the hint.
      text_width = empty ? 0 : metrics->width;
      if (metrics->height > 0) line_height = metrics->height;
    }
  }
  const float top = box.y + std::round((box.height - line_height) / 2);
  const float left = box.x + 8;
  // Long text is cut just inside the border. The pop at the end must stay paired with this push.
  pass.push_clip_rect(box.x + 1, box.y + 1, box.width - 2, box.height - 2);
  if (field_->selected && !empty) {
    // The accent's own alpha is replaced by 0x55, a third of full strength. The highlight is
    // filled before the text so that the glyphs stay on top.
    pass.context().fill_rectangle({left, top, left + text_width, top + line_height},
                                  pass.brush((palette.accent & 0xFFFFFF00u) | 0x55u));
  }
  if (shown != nullptr) draw_text(pass, shown, left, top, empty ? palette.secondary_text : palette.primary_text);
  if (!field_->selected || empty) {
    // The caret is one DIP wide on whole coordinates: an end at 108.3 rounds to 108, and the bar
    // covers 108 to 109.
    const float x = std::round(left + text_width) + 0.5f;
    pass.context().fill_rectangle({x - 0.5f, top, x + 0.5f, top + line_height}, pass.brush(palette.primary_text));
  }
  pass.pop();
}

void SystemDialog::draw(render::RenderPass& pass, float width, float height) {
  const Dialog* dialog = find(key_);
  const float progress = dialog != nullptr ? dialog->opacity : 0;
  // A dialog whose entry is gone has progress 0 and stops here, so `dialog` is not null below this
  // line.
  if (!(progress > 0)) return;
  std::tie(width, height) = content_size(dialog->hwnd, width, height);
  // This also fits the text layouts to their boxes, so it must run before any text is drawn.
  // Pointer events are tested against the same stored layout.
  const DialogLayout& layout = layout_for(width, height);
  const Palette palette = palette_for(pass.dark, surface::thread_conditions().accent);
  const bool fading = progress < 1;
  // One layer fades the whole dialog together. Fading each shape by itself would let the backdrop
  // and the shadows show through the cards.
  if (fading) pass.push_layer(progress);
  // Filled before the scaling is set, so the backdrop keeps covering exactly the window while the
  // cards shrink into place.
  pass.context().fill_rectangle({0, 0, width, height}, pass.brush(palette.backdrop));
  const transform::Mat4 saved = pass.matrix();
  if (fading && !layout.cards.empty()) {
    // The cards start 4 percent too large and settle at their own size: progress 0.5 gives 1.02.
    const float s = 1 + 0.04f * (1 - progress);
    const Box& first = layout.cards.front();
    const Box& last = layout.cards.back();
    const float cx = first.x + first.width / 2;
    // The centre spans all the cards: with the first at y 100 and the last at y 300 and 60 high,
    // it is 230, so they scale as one group.
    const float cy = (first.y + last.y + last.height) / 2;
    // Moves the centre to the origin, scales, and moves it back; the pass's earlier matrix is
    // applied after that.
    const transform::Mat4 about = transform::mul_mat4(
        transform::mul_mat4(transform::Mat4::translation(-cx, -cy), transform::Mat4::scale(s, s)),
        transform::Mat4::translation(cx, cy));
    pass.set_matrix(transform::mul_mat4(about, saved));
  }
  for (const Box& card : layout.cards) {
    draw_card(pass, card, palette);
    if (!sheet_ && layout.footer) {
      // The footer is a plain rectangle, so the card's rounded shape has to clip its lower
      // corners. It lies between the card's fill and its border, which keeps the border unbroken.
      pass.push_rounded_clip(card.x, card.y, card.width, card.height, {8, 8, 8, 8}, false);
      pass.context().fill_rectangle(
          {layout.footer->x, layout.footer->y, layout.footer->x + layout.footer->width,
           layout.footer->y + layout.footer->height},
          pass.brush(palette.footer));
      pass.pop();
    }
    stroke_box(pass, card, 0.5f, 7.5f, 1, palette.card_border);
  }
  if (sheet_ && layout.separator) fill_box(pass, *layout.separator, 0, palette.separator);
  const std::uint32_t text_colour = sheet_ ? palette.secondary_text : palette.primary_text;
  if (layout.title) draw_text(pass, texts_.title.get(), layout.title->x, layout.title->y, text_colour);
  if (layout.message) draw_text(pass, texts_.message.get(), layout.message->x, layout.message->y, text_colour);
  if (layout.field && field_) draw_field(pass, *layout.field, palette);
  // Stops at the shorter list, so a label without a box or a box without a label is not drawn.
  const std::size_t count = std::min(texts_.buttons.size(), layout.buttons.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Box& b = layout.buttons[i];
    const bool hovered = hovered_ == i;
    // The pressed look needs the pointer to be over the button it went down on. It goes when the
    // pointer is dragged off and returns when it comes back, matching what a release would choose.
    const bool pressed = hovered && pressed_ && pressed_->place == Place::Button && pressed_->button == i;
    const bool destructive = roles_[i] == kRoleDestructive;
    std::uint32_t label = palette.primary_text;
    if (sheet_) {
      if (hovered) fill_box(pass, b, 4, pressed ? doubled_alpha(palette.sheet_highlight) : palette.sheet_highlight);
      if (destructive) label = palette.destructive;
    } else if (destructive || indices_.primary == i) {
      const std::uint32_t fill = destructive ? palette.destructive : palette.accent;
      fill_box(pass, b, 4, hovered ? toward(fill, palette.card_fill, pressed ? 0.2f : 0.1f) : fill);
      label = destructive ? palette.on_destructive : palette.on_accent;
    } else {
      fill_box(pass, b, 4, pressed ? palette.button_pressed : hovered ? palette.button_hovered : palette.button_rest);
      stroke_box(pass, b, 0.5f, 3.5f, 1, palette.button_border);
      if (pressed) label = palette.secondary_text;
    }
    // The 12 at the left is half of the 24 that layout_for takes off the label's width.
    draw_text(pass, texts_.buttons[i].get(), b.x + 12, b.y, label);
    if (focus_visible_ && focus_ == i) {
      // The ring's line is centred 2 outside the button and is 2 wide, so it covers 1 to 3 beyond
      // the edge.
      stroke_box(pass, Box{b.x - 2, b.y - 2, b.width + 4, b.height + 4}, 0, 6, 2, palette.focus_ring);
    }
  }
  // The matrix goes back before the layer is popped, which leaves the pass as it was found.
  pass.set_matrix(saved);
  if (fading) pass.pop();
}

}  // namespace qel_platform_windows::dialogs
