/*
 * Draws a text field inside its view and keeps the layer and the service's client rectangle in
 * step with the view's size and content box. Each draw first refreshes the font and the client
 * rectangle, then paints the placeholder, the text, the caret and the scroll thumb, in that order.
 * The text comes from a cached bitmap, rendered again when its key differs or the host wants a
 * repaint; the placeholder keeps a cached layout of its own. Both caches live in the layer, while
 * the repaint flag, the caret position and the empty state are read from the field's host.
 */
#include "qel_platform_windows/text_input/field_layer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "os/status.h"
#include "os/textedit/text_services.h"
#include "os/textedit/textedit_values.h"
#include "qel_core/text/text_runs.h"
#include "qel_core/text/text_system.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/surface/caret_timer.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/draw_runs.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/text_input/field_font.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_util/log.h"

namespace qel_platform_windows::text_input {

namespace te = os::textedit;

// Written as a negated test so that a NaN size is turned away along with zero and negative ones.
void attach_field_host(view::View& view, TextField& field) {
  const float width = view.frame.width;
  const float height = view.frame.height;
  if (!(width > 0 && height > 0)) return;
  update_client_rect(field, width, height);
  if (field.layer) view::attach_host(view, field.layer, {0, 0, width, height});
}

// Hosting is told by identity: the field's own layer object must be among the view's hosted
// entries, so having a layer is not enough.
bool field_hosted(const view::View& view) {
  const TextField* field = view.text_field.get();
  return field != nullptr && field->layer && std::ranges::any_of(view.side->hosted, [&](const view::HostedEntry& e) {
           return e.content.get() == field->layer.get();
         });
}

void field_frame_changed(view::View& view) {
  TextField* field = view.text_field.get();
  if (field == nullptr) return;
  // While the box still has no size the attach does nothing, and the next frame change tries
  // again.
  if (!field_hosted(view)) {
    attach_field_host(view, *field);
    return;
  }
  // An attached layer follows every size, down to none.
  view::attach_host(view, field->layer, {0, 0, view.frame.width, view.frame.height});
  update_client_rect(*field, view.frame.width, view.frame.height);
  report_scroll_metrics(view, *field);
}

void set_content_box(view::View& view, const std::array<float, 4>& box) {
  TextField* field = view.text_field.get();
  // Before the first box arrives the optional is empty and equals no box, so that one goes
  // through. A repeated box stops here and costs no redraw.
  if (field == nullptr || field->content_box == box) return;
  field->content_box = box;
  update_client_rect(*field, view.frame.width, view.frame.height);
  report_scroll_metrics(view, *field);
  view::mark_dirty(view);
}

namespace {

// The thumb of a multi-line field's scroll indicator: 3 DIPs wide, 5 from
// the right edge, black at half alpha.
constexpr std::uint32_t kIndicatorRgba = 0x00000080;
constexpr float kIndicatorWidth = 3;
constexpr float kIndicatorRight = 5;
// The shortest thumb, unless the track itself is shorter.
constexpr float kIndicatorMinLength = 20;

// While a multi-line field's text is taller than the field, a thumb shows
// how much of it is seen and where (service units are DIPs here); not when
// the engine shows its built-in bar over the field instead.
void draw_scroll_indicator(render::RenderPass& pass, TextField& field, float width, float height) {
  // The height test keeps the track, which is 4 less, above zero.
  if (!field_multiline(field) || !(height > 4) || field.props->record.builtin_bar) return;
  const auto info = field.pair.services->get_vscroll();
  if (!info) return;
  const float content = static_cast<float>(info->max - info->min);
  const float visible = info->page > 0 ? static_cast<float>(info->page) : height;
  // Half a unit of slack: the service counts in whole units while the height may be fractional, so
  // a rounding difference alone shows no thumb.
  if (!(content > visible + 0.5f)) return;
  const float track = height - 4;
  // For height 104, content 400 and page 100, the track is 100 and the thumb 25; at position 150
  // the fraction is 150 / 300 and the top 2 + 75 * 0.5 = 39.5. The lower bound is cut to the track
  // because std::clamp needs its bounds in order.
  const float thumb = std::clamp(visible * track / content, std::min(track, kIndicatorMinLength), track);
  // The clamp holds the thumb on the track when the position lies outside the range, and the
  // divisor is at least 1 for content barely taller than the view.
  const float fraction =
      std::clamp(static_cast<float>(info->pos - info->min) / std::max(content - visible, 1.0f), 0.0f, 1.0f);
  const float top = 2 + (track - thumb) * fraction;
  const float left = width - kIndicatorRight;
  pass.context().fill_rounded_rectangle(
      {{left, top, left + kIndicatorWidth, top + thumb}, kIndicatorWidth / 2, kIndicatorWidth / 2},
      pass.brush(kIndicatorRgba));
}

}  // namespace

// Leaves the blink out: draw asks the caret timer separately. The pair is tested before its host
// is read, and a field without props counts as not hiding the caret.
bool caret_drawn(const TextField& field) {
  if (!field.active || !field.window_focused || !field.caret_on || !field.pair) return false;
  if (!field.pair.host->caret_shown || !field_editable(field)) return false;
  return !(field.props && field.props->record.caret_hidden != 0);
}

// Text of coverage a leaves c * a on black and c * a + 255 * (1 - a) on white, so 255 less the
// difference is the coverage. With 100 on black and 228 on white in each channel, the difference
// is 128, the alpha 127 and the stored colour 100.
void coverage_from_renderings(std::span<std::uint8_t> black, std::span<const std::uint8_t> white) {
  // Counts whole pixels that both buffers hold; leftover bytes are not touched.
  const std::size_t n = std::min(black.size(), white.size()) / 4;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* b = &black[i * 4];
    const std::uint8_t* w = &white[i * 4];
    int d[3];
    int sum = 0;
    for (int c = 0; c < 3; ++c) {
      // A channel darker on white than on black counts as fully covered instead of giving a
      // negative difference.
      d[c] = std::max(0, static_cast<int>(w[c]) - static_cast<int>(b[c]));
      sum += 255 - d[c];
    }
    // A sum of 0 or 1 would round to alpha 0 anyway; a sum of 2 already gives 1.
    if (sum <= 1) {
      b[0] = b[1] = b[2] = b[3] = 0;
      continue;
    }
    const int alpha = (sum + 1) / 3;
    for (int c = 0; c < 3; ++c) {
      // Channels may differ in coverage but share one alpha, so each is rescaled to it. Black
      // (200, 100, 0) against full white gives coverages 200, 100 and 0, alpha 100 and the pixel
      // (100, 100, 0). A difference of 255 means no coverage and would divide by zero; the minimum
      // keeps the pixel validly premultiplied.
      b[c] = d[c] == 255 ? 0 : static_cast<std::uint8_t>(std::min(alpha, b[c] * alpha / (255 - d[c])));
    }
    b[3] = static_cast<std::uint8_t>(alpha);
  }
}

// Relies on draw having checked the view, the field and its service pair. An empty result means
// nothing was rendered.
os::Ref<os::draw::Bitmap> FieldLayer::render_text(render::RenderPass& pass, const TextKey& key) {
  TextField& field = *view_->text_field;
  os::draw::DeviceContext& outer = pass.context();
  // Lets the service draw in DIPs: at scale 1.5 the bitmap has 144 DPI and one DIP covers 1.5
  // pixels.
  const float dpi = 96.0f * key.scale;
  const os::draw::BitmapProperties properties{
      .alpha = os::draw::AlphaMode::premultiplied, .dpi_x = dpi, .dpi_y = dpi, .options = os::draw::D2D1_BITMAP_OPTIONS_TARGET};
  if (key.width == 0 || key.height == 0) return {};
  if (key.gdi) {
    // Device-context path: the text on black, then on white; their
    // difference is its coverage.
    const std::size_t bytes = std::size_t{key.width} * key.height * 4;
    std::vector<std::uint8_t> black(bytes, 0), white(bytes, 255);
    os::textedit::PixelTarget on_black{black.data(), key.width, key.height, key.width * 4, key.scale};
    os::textedit::PixelTarget on_white{white.data(), key.width, key.height, key.width * 4, key.scale};
    auto drawn = field.pair.services->draw_to_pixels(on_black, {0, 0}, key.client);
    if (drawn) drawn = field.pair.services->draw_to_pixels(on_white, {0, 0}, key.client);
    if (!drawn) {
      QEL_DEBUG(richedit::kLogTarget, "TxDraw failed: {}", os::system_message(drawn.error().hr));
      return {};
    }
    // The result replaces the black rendering, which is then what the bitmap is made from.
    coverage_from_renderings(black, white);
    auto made = outer.create_bitmap({key.width, key.height}, black, key.width * 4,
                                    {.alpha = os::draw::AlphaMode::premultiplied, .dpi_x = dpi, .dpi_y = dpi});
    return made ? *made : os::Ref<os::draw::Bitmap>{};
  }
  auto made = outer.create_bitmap({key.width, key.height}, {}, 0, properties);
  if (!made) return {};
  // A second context does the rendering, so the pass's own context keeps its target and drawing
  // state. Once taken, it is handed back before any return.
  std::optional<decor::layer::TakenContext> taken = decor::layer::take_context(outer.device());
  if (!taken) return {};
  os::draw::DeviceContext& context = *taken->context;
  context.set_target(made->get());
  context.set_dpi(dpi, dpi);
  // Text settings are copied from the pass so the cached text is antialiased like text drawn
  // straight into it.
  context.set_text_antialias_mode(outer.text_antialias_mode());
  const std::optional<os::text::RenderingParams> params = outer.text_rendering_params();
  context.set_text_rendering_params(params ? &*params : nullptr);
  context.begin_draw();
  context.set_transform({});
  context.clear(os::draw::ColorF{0, 0, 0, 0});
  // The outcome is only looked at after the drawing has ended and the context is back, so a
  // failure leaves neither open.
  auto drawn = field.pair.services->draw(context, key.client, nullptr);
  auto ended = context.end_draw();
  // Unbound first, so the returned context holds no reference to this bitmap.
  context.set_target(nullptr);
  decor::layer::give_back_context(std::move(*taken));
  // A failed rendering is not kept: the field would stay blank with no
  // retry.
  if (!drawn) {
    QEL_DEBUG(richedit::kLogTarget, "TxDrawD2D failed: {}", os::system_message(drawn.error().hr));
    return {};
  }
  if (!ended) return {};
  return *made;
}

void FieldLayer::draw(render::RenderPass& pass, float width, float height) {
  if (view_ == nullptr || !view_->text_field) return;
  TextField& field = *view_->text_field;
  if (!field.pair) return;
  // Fonts registered since the field's face name was resolved may hold it.
  refresh_field_font(*view_);
  // Must come before the key is built, since the key includes the client rectangle.
  update_client_rect(field, width, height);
  draw_placeholder(pass, width, height);
  // Taken after the font refresh, which can give the field a new service.
  richedit::TextHost& host = *field.pair.host;
  // The floor keeps the divisions by scale below finite.
  const float scale = std::max(pass.scale(), 0.01f);
  // Sizes that are not finite or not positive become 0 pixels, which render_text answers with no
  // bitmap; others are rounded and capped at 65536.
  const auto pixels = [&](float v) {
    return std::isfinite(v) && v > 0 ? static_cast<std::uint32_t>(std::min(std::lround(v * scale), 1L << 16)) : 0u;
  };
  const TextKey key{gfx::device_generation(), gfx::text_epoch(), text::custom_font_generation(), scale,
                    field.gdi_draw, field_secure(field), field.active, pixels(width), pixels(height),
                    host.client_rect};
  bool rendered = false;
  // These differences drop the old picture before rendering; after others it stays until the new
  // result replaces or clears it.
  if (!text_ || text_->key.device_generation != key.device_generation || text_->key.gdi != key.gdi ||
      text_->key.secure != key.secure) {
    text_.reset();
  }
  if (host.needs_repaint || !text_ || !(text_->key == key)) {
    // The service draws without asking the view for another frame.
    const bool suppressed = std::exchange(host.suppress, true);
    os::Ref<os::draw::Bitmap> bitmap = render_text(pass, key);
    // Puts back the earlier value, not plain false, so a suppression already in force outlasts
    // this rendering.
    host.suppress = suppressed;
    rendered = true;
    if (bitmap) {
      text_ = TextPicture{key, std::move(bitmap)};
      // Cleared on success only, so a failed rendering leaves the request standing.
      host.needs_repaint = false;
    } else {
      text_.reset();
    }
  }
  // The text colour's alpha is the text's opacity: the service draws opaque
  // text, so a translucent colour draws it at that opacity, and a
  // transparent one draws none.
  const std::uint32_t alpha = field_text_color(field) & 0xFF;
  if (alpha > 0 && text_) {
    // Sized back from the rounded pixels, not from the layer's width, so bitmap and device pixels
    // match one to one: 100.4 DIPs at scale 1.5 make 151 pixels, drawn 100.67 wide.
    const os::draw::RectF dest{0, 0, static_cast<float>(key.width) / scale, static_cast<float>(key.height) / scale};
    pass.context().draw_bitmap(*text_->bitmap, &dest, static_cast<float>(alpha) / 255.0f,
                               os::draw::InterpolationMode::linear, nullptr);
  }
  if (rendered) {
    // A rendering that failed, or a service still wanting a repaint, asks
    // for one more frame, at most twice in a row (not while composing, and
    // not for a field with no pixels).
    if ((!text_ || host.needs_repaint) && !field_composing(field) && key.width > 0 && key.height > 0 &&
        field.redraw_retries < 2) {
      ++field.redraw_retries;
      // The reference keeps the view alive until the timer fires; the field may be gone by then,
      // so the callback checks for it again.
      const view::ViewRef again(view_);
      if (!timer::start(0, [again] {
            if (again->text_field) view::mark_dirty(*again);
          })) {
        QEL_WARN(richedit::kTextInputLogTarget, "{}", timer::kSetTimerFailed);
      }
    } else if (text_ && !host.needs_repaint) {
      // A good rendering restores the full allowance of retries for a later failure.
      field.redraw_retries = 0;
    }
  }
  if (caret_drawn(field) && surface::caret_visible()) {
    const uint32_t rgba = field_caret_color(field);
    // On whole device pixels, at least one device pixel wide.
    const float x = std::round(static_cast<float>(host.caret_x) * scale) / scale;
    // At scale 2 the least width is 0.5 DIP, so a caret of width 0 still shows as one pixel.
    const float w = std::max(static_cast<float>(host.caret_width), 1.0f / scale);
    pass.context().fill_rectangle(
        {x, static_cast<float>(host.caret_y), x + w, static_cast<float>(host.caret_y + host.caret_height)},
        pass.brush(rgba));
  }
  draw_scroll_indicator(pass, field, width, height);
}

void FieldLayer::draw_placeholder(render::RenderPass& pass, float width, float height) {
  TextField& field = *view_->text_field;
  if (!field.props || field.props->record.placeholder.empty()) return;
  richedit::TextHost& host = *field.pair.host;
  // State 2 means not known: the text is read once and the answer kept as 1 for empty or 0 for
  // filled.
  if (host.empty_state == 2) host.empty_state = read_text_lf(field).empty() ? 1 : 0;
  if (host.empty_state != 1) return;
  const bool multiline = field_multiline(field);
  // The placeholder stands where the text does: in the content box.
  const std::array<float, 4> box = field.content_box.value_or(std::array<float, 4>{0, 0, width, height});
  // From here on the width is the content box's, used both for wrapping and for judging the cached
  // layout.
  width = box[2];
  const std::uint64_t generation = text::custom_font_generation();
  // The placeholder's own colour, else the text's at half its opacity.
  const std::uint32_t text = field_text_color(field);
  // Halving rounds up: alpha 255 gives 128, 1 stays 1 and 0 stays 0.
  const std::uint32_t color = field.props->placeholder_color.value_or((text & 0xFFFFFF00u) | (((text & 0xFF) + 1) / 2));
  // Props are compared by pointer, so another object with equal contents is laid out again.
  if (!placeholder_ || placeholder_->props != field.props || placeholder_->width != width ||
      placeholder_->font_generation != generation || placeholder_->color != color ||
      placeholder_->text_epoch != gfx::text_epoch()) {
    auto params = std::make_shared<qel_core::text::TextParams>();
    qel_core::text::TextRunStyle style = field.props->text_style;
    style.color = color;
    qel_core::text::push_run(params->styled, qel_core::text::normalize_line_endings(field.props->record.placeholder,
                                                                                   multiline),
                             style);
    params->styled.text_align = field.props->align;
    if (!multiline) {
      params->styled.line_limit = 1;
      params->styled.no_wrap = 1;
      params->styled.text_overflow = qel_core::text::TextOverflow::Ellipsis;
    }
    text::TextSystem& system = ui_text_system();
    std::unique_ptr<qel_core::text::TextLayout> layout = system.build_layout(params, {});
    // Kept even when no layout comes back, so a failure is not repeated on each frame but waits
    // for one of the compared values to change.
    Placeholder made{field.props, width, generation, color, gfx::text_epoch(), params, nullptr, 0};
    if (layout) made.lines = system.layout_lines(*layout, std::max(width, 1.0f), false);
    if (made.lines && !made.lines->lines().empty()) {
      const qel_core::text::LineBox& last = made.lines->lines().back();
      made.height = last.top + last.height;
    }
    placeholder_ = std::move(made);
  }
  const Placeholder& p = *placeholder_;
  // The cast below is valid for this kind only.
  if (!p.lines || p.lines->kind() != qel_core::text::LaidOutKind::LineLayout) return;
  const auto& lines = static_cast<const text::TextLines&>(*p.lines);
  if (lines.runs.empty()) return;
  const float y = box[1] + (multiline ? 0 : std::max(0.0f, (box[3] - p.height) / 2));
  text::TextTarget target{pass.context(), pass.brush(0x000000FFu), pass.scale(), nullptr};
  text::draw_runs(target, p.params->styled.runs, lines.runs, box[0], y, false, 0);
}

}  // namespace qel_platform_windows::text_input
