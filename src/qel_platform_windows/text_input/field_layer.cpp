#include "qel_platform_windows/text_input/field_layer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "os/textedit/textedit_values.h"
#include "qel_core/text/text_runs.h"
#include "qel_core/text/text_system.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/surface/caret_timer.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/draw_runs.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/text_input/field_font.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_util/log.h"

namespace qel_platform_windows::text_input {

namespace te = os::textedit;

void field_frame_changed(view::View& view) {
  TextField* field = view.text_field.get();
  if (field == nullptr) return;
  if (field->layer) view::attach_host(view, field->layer, {0, 0, view.frame.width, view.frame.height});
  update_client_rect(*field, view.frame.width, view.frame.height);
}

void set_content_box(view::View& view, const std::array<float, 4>& box) {
  TextField* field = view.text_field.get();
  if (field == nullptr || field->content_box == box) return;
  field->content_box = box;
  update_client_rect(*field, view.frame.width, view.frame.height);
  view::mark_dirty(view);
}

namespace {

// The thumb of a multi-line field's scroll indicator: 3 DIPs wide, 5 from
// the right edge, black at half alpha.
constexpr std::uint32_t kIndicatorRgba = 0x00000080;
constexpr float kIndicatorWidth = 3;
constexpr float kIndicatorRight = 5;
constexpr float kIndicatorMinLength = 20;

// While a multi-line field's text is taller than the field, a thumb shows
// how much of it is seen and where (service units are DIPs here).
void draw_scroll_indicator(render::RenderPass& pass, TextField& field, float width, float height) {
  if (!field_multiline(field) || !(height > 4)) return;
  const auto info = field.pair.services->get_vscroll();
  if (!info) return;
  const float content = static_cast<float>(info->max - info->min);
  const float visible = info->page > 0 ? static_cast<float>(info->page) : height;
  if (!(content > visible + 0.5f)) return;
  const float track = height - 4;
  const float thumb = std::clamp(visible * track / content, std::min(track, kIndicatorMinLength), track);
  const float fraction =
      std::clamp(static_cast<float>(info->pos - info->min) / std::max(content - visible, 1.0f), 0.0f, 1.0f);
  const float top = 2 + (track - thumb) * fraction;
  const float left = width - kIndicatorRight;
  pass.context().fill_rounded_rectangle(
      {{left, top, left + kIndicatorWidth, top + thumb}, kIndicatorWidth / 2, kIndicatorWidth / 2},
      pass.brush(kIndicatorRgba));
}

}  // namespace

bool caret_drawn(const TextField& field) {
  if (!field.active || !field.window_focused || !field.caret_on || !field.pair) return false;
  if (!field.pair.host->caret_shown || !field_editable(field)) return false;
  return !(field.props && field.props->record.caret_hidden != 0);
}

void FieldLayer::draw(render::RenderPass& pass, float width, float height) {
  if (view_ == nullptr || !view_->text_field) return;
  TextField& field = *view_->text_field;
  if (!field.pair) return;
  // Fonts registered since the field's face name was resolved may hold it.
  refresh_field_font(*view_);
  update_client_rect(field, width, height);
  draw_placeholder(pass, width, height);
  richedit::TextHost& host = *field.pair.host;
  const os::window::Rect client = host.client_rect;
  // The text colour's alpha is the text's opacity: the service draws opaque
  // text, so a translucent colour draws it in a layer, and a transparent
  // one draws none.
  const std::uint32_t alpha = field.props ? field.props->text_style.color & 0xFF : 0xFF;
  if (alpha > 0) {
    if (alpha < 0xFF) pass.push_layer(static_cast<float>(alpha) / 255.0f, nullptr, {0, 0, width, height}, false);
    auto drawn = field.pair.services->draw(pass.context(), client, nullptr);
    if (alpha < 0xFF) pass.pop();
    if (!drawn) {
      // Logged and left marked, so that the next frame draws again; the
      // caret still shows.
      QEL_WARN(richedit::kLogTarget, "drawing the text of input {} failed: 0x{:08X}", view_->node_id,
               static_cast<uint32_t>(drawn.error().hr.value));
      host.needs_repaint = true;
    } else {
      host.needs_repaint = false;
    }
  }
  if (caret_drawn(field) && surface::caret_visible()) {
    const uint32_t rgba = field.props ? field.props->text_style.color : 0x000000FF;
    // On whole device pixels, at least one device pixel wide.
    const float scale = pass.scale() > 0 ? pass.scale() : 1.0f;
    const float x = std::round(static_cast<float>(host.caret_x) * scale) / scale;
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
  if (host.empty_state == 2) host.empty_state = read_text_lf(field).empty() ? 1 : 0;
  if (host.empty_state != 1) return;
  const bool multiline = field_multiline(field);
  // The placeholder stands where the text does: in the content box.
  const std::array<float, 4> box = field.content_box.value_or(std::array<float, 4>{0, 0, width, height});
  width = box[2];
  const std::uint64_t generation = text::custom_font_generation();
  if (!placeholder_ || placeholder_->props != field.props || placeholder_->width != width ||
      placeholder_->font_generation != generation) {
    auto params = std::make_shared<qel_core::text::TextParams>();
    qel_core::text::TextRunStyle style = field.props->text_style;
    const std::uint32_t alpha = style.color & 0xFF;
    style.color = (style.color & 0xFFFFFF00u) | ((alpha + 1) / 2);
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
    Placeholder made{field.props, width, generation, params, nullptr, 0};
    if (layout) made.lines = system.layout_lines(*layout, std::max(width, 1.0f), false);
    if (made.lines && !made.lines->lines().empty()) {
      const qel_core::text::LineBox& last = made.lines->lines().back();
      made.height = last.top + last.height;
    }
    placeholder_ = std::move(made);
  }
  const Placeholder& p = *placeholder_;
  if (!p.lines || p.lines->kind() != qel_core::text::LaidOutKind::LineLayout) return;
  const auto& lines = static_cast<const text::TextLines&>(*p.lines);
  if (lines.runs.empty()) return;
  const float y = box[1] + (multiline ? 0 : std::max(0.0f, (box[3] - p.height) / 2));
  text::TextTarget target{pass.context(), pass.brush(0x000000FFu), pass.scale(), nullptr};
  text::draw_runs(target, p.params->styled.runs, lines.runs, box[0], y, false, 0);
}

}  // namespace qel_platform_windows::text_input
