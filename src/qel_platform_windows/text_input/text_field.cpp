/*
 * Runs an editable text field on top of a windowless text service: it pushes the engine's value,
 * selection and props into the service and reports what the person changes back as events. Input
 * reaches the service as messages, the host gathers the effects in a pending record, and
 * flush_host_changes turns that record into field state and events. The field's revision and
 * last_value tell the engine's own text from the person's. While a composition is open, a new
 * value, a language change or a change of drawing path waits for its end. max_length counts code
 * points, whereas the service's limit counts UTF-16 units.
 */
#include "qel_platform_windows/text_input/text_field.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "os/accessibility/accessibility_values.h"
#include "os/env/locale.h"
#include "os/icu/icu.h"
#include "os/ime/ime.h"
#include "os/ime/ime_values.h"
#include "os/textedit/text_services.h"
#include "os/textedit/textedit_values.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/text/text_edit.h"
#include "qel_core/text/text_runs.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/accessibility/providers.h"
#include "qel_platform_windows/surface/caret_timer.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/text_input/field_font.h"
#include "qel_platform_windows/text_input/field_layer.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/view.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::text_input {

namespace te = os::textedit;
namespace rec = qel_core::records;
namespace w = os::window;
using rec::EventKind;

namespace {

constexpr uint32_t kWmChar = 0x0102;
// Stands for no limit in the service; set_props compares host.text_limit with it to see whether a
// limit has to be lifted.
constexpr uint32_t kNoLimit = 0x7FFFFFFF;

// The number of code points of UTF-16 text (a pair counts once).
uint32_t code_points(std::u16string_view text) {
  uint32_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A surrogate counts as part of a pair only when a low one follows a high one. The units D83D
    // DC4D 0061 count 2, and a lone D83D at the end of the text counts 1.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    ++n;
  }
  return n;
}

uint32_t utf8_code_points(std::string_view text) {
  uint32_t n = 0;
  for (unsigned char c : text) n += qel_core::text::is_continuation(c) ? 0 : 1;
  return n;
}

// Drops the C0 and C1 control characters (U+0000 to U+001F, U+007F to
// U+009F); typing never inserts them.
std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x1F || c == 0x7F) continue;
    // In UTF-8 the C1 controls are the two bytes C2 80 to C2 9F, so the second byte decides. For
    // U+00A9 (C2 A9) the C2 is kept here and the A9 on the next round. Tab and line feed are below
    // 0x20 and go with the C0 controls.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string current_text(const TextField& field) { return qel_util::utf::utf16_to_utf8_lossy(read_text_lf(field)); }

// The committed text (the open composition left out) and the composition.
struct SplitText {
  std::u16string committed;
  std::u16string composition;
};

SplitText split_composition(const TextField& field) {
  std::u16string text = read_text_lf(field);
  // The composition is marked by its start from the front and by the number of units after it,
  // counted from the back, so it can grow between the two. With "abXYcd", start 2 and suffix 2,
  // end is 4: "abcd" is committed and "XY" is the composition. A suffix longer than the text makes
  // all of it count as committed.
  if (!field.composing || text.size() < field.composition_suffix) return {std::move(text), {}};
  const size_t end = text.size() - field.composition_suffix;
  const size_t start = std::min<size_t>(field.composition_start, end);
  SplitText out;
  out.committed = text.substr(0, start) + text.substr(end);
  out.composition = text.substr(start, end - start);
  return out;
}

bool emit_text_change(surface::Surface* surface, view::View& view, TextField& field) {
  std::string text = qel_util::utf::utf16_to_utf8_lossy(split_composition(field).committed);
  // last_value is the text the engine is known to have, so a flush that finds the same text sends
  // nothing. Otherwise the revision goes up by one, even without a surface, and an engine value
  // made for an earlier revision can then be told as stale.
  if (text == field.last_value) return false;
  ++field.revision;
  field.last_value = text;
  if (surface != nullptr) {
    surface::send_engine_event(*surface, view.node_id, EventKind::ChangeText,
                               rec::TextChange{std::move(text), static_cast<int32_t>(field.revision)});
  }
  return true;
}

void emit_composition(surface::Surface* surface, view::View& view, TextField& field) {
  std::optional<std::string> composition;
  if (field.composing) {
    std::u16string units = split_composition(field).composition;
    // An open composition with no text counts as none, and the listener gets composing false with
    // an empty text.
    if (!units.empty()) composition = qel_util::utf::utf16_to_utf8_lossy(units);
  }
  if (composition == field.last_composition) return;
  // Recorded before the listener check, so a listener added in the middle of a composition hears
  // the next change to it, not the state it already had.
  field.last_composition = composition;
  if (surface == nullptr || !view.side->event_flags.has(EventKind::CompositionChange)) return;
  rec::FieldList payload;
  payload.fields.push_back({"composing", composition.has_value()});
  payload.fields.push_back({"text", composition.value_or(std::string())});
  surface::send_engine_event(*surface, view.node_id, EventKind::CompositionChange, std::move(payload));
}

void emit_caret_move(surface::Surface* surface, view::View& view, TextField& field) {
  if (!field.active || surface == nullptr || !view.side->event_flags.has(EventKind::CaretMove)) return;
  const richedit::TextHost& host = *field.pair.host;
  // The host's caret is in window pixels and the event in DIPs from the mapping's origin: at scale
  // 1.5 a caret at x 130 with origin 100 is reported at 20. The floor of 0.01 keeps a zero scale
  // from dividing.
  const float s = std::max(field.scale, 0.01f);
  const std::array<float, 4> bounds{static_cast<float>(host.caret_x - host.mapping.origin_x) / s,
                                    static_cast<float>(host.caret_y - host.mapping.origin_y) / s,
                                    static_cast<float>(host.caret_width) / s,
                                    static_cast<float>(host.caret_height) / s};
  if (bounds == field.last_caret_bounds) return;
  field.last_caret_bounds = bounds;
  rec::FieldList payload;
  payload.fields.push_back({"bounds", rec::RectF{bounds[0], bounds[1], bounds[2], bounds[3]}});
  surface::send_engine_event(*surface, view.node_id, EventKind::CaretMove, std::move(payload));
}

// With max_length set, the service's own limit (UTF-16 units) is the text
// plus the code points still allowed, so input the service takes by itself
// stops there too.
void refresh_max_length(TextField& field) {
  const std::optional<uint32_t> max = field_max_length(field);
  if (!max || !field.pair) return;
  const std::u16string text = read_text_lf(field);
  // With a maximum of 5 and the text "a" plus one emoji (3 units, 2 code points), room is 3 and
  // the limit becomes 6 units. A text already over the maximum gets room 0, so its limit is its
  // present length: nothing is cut, but nothing can be added. The limit depends on the text and
  // has to be set again after each change.
  const uint64_t room = *max > code_points(text) ? *max - code_points(text) : 0;
  const uint64_t limit = std::min<uint64_t>(text.size() + room, kNoLimit);
  richedit::set_max_length(*field.pair.services, *field.pair.host, static_cast<uint32_t>(limit));
}

void send_message(TextField& field, uint32_t message, os::window::WParam wparam, os::window::LParam lparam) {
  if (!field.pair) return;
  (void)richedit::pre_edit_selection(*field.pair.services, *field.pair.host, message, wparam, lparam);
}

// The view's surface, or null (mount tests run without one).
surface::SurfaceRef surface_of(const TextField& field) { return surface::surface_for_window(field.surface_key); }

// Sets the text from the engine, the limit lifted around it, the caret at
// the end.
void apply_value(view::View& view, TextField& field, std::string text, uint32_t revision) {
  // The engine made this value before it heard the field's latest change, so the field keeps its
  // own text. last_value still takes the engine's text, and the next emit_text_change therefore
  // reports the field's text if the two differ.
  if (revision < field.revision) {
    field.last_value = std::move(text);
    return;
  }
  if (!field.pair) {
    field.value = text;
    field.last_value = std::move(text);
    return;
  }
  // Equal text is not set again, which leaves the caret, the scroll position and the undo steps as
  // they are.
  if (text == current_text(field)) {
    field.last_value = std::move(text);
    return;
  }
  // While this is set, a flush run from the service's change callback does not send plain text
  // changes, so the engine does not get its own value back as an edit.
  field.setting_text = true;
  te::TextServices& services = *field.pair.services;
  const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(text);
  if (field_max_length(field)) {
    richedit::set_max_length(services, *field.pair.host, kNoLimit);
    richedit::set_text(services, units);
    refresh_max_length(field);
  } else {
    richedit::set_text(services, units);
  }
  (void)services.send_message(te::EM_SETSEL, 0x7FFFFFFFFFFFFFFF, -1);
  field.setting_text = false;
  // Read back from the service rather than copied from the argument, because the service may hold
  // the text in another form, such as other line breaks. The flush below then compares like with
  // like and sends no change.
  field.last_value = current_text(field);
  field.value = field.last_value;
  surface::SurfaceRef surface = surface_of(field);
  // Events go out only for a field that its view already owns and that has a surface. Otherwise
  // the record of this change is dropped, so that it is not later reported as something the person
  // did.
  if (view.text_field.get() == &field && surface) {
    flush_host_changes(surface.get(), view, field);
  } else {
    field.pair.host->pending = {};
  }
  view::mark_dirty(view);
}

uint32_t service_bits(const TextField& field) {
  uint32_t bits = richedit::kFieldPropertyBits;
  if (field.gdi_draw) bits &= ~te::TXTBIT_D2DDWRITE;
  if (!field_editable(field)) bits |= te::TXTBIT_READONLY;
  if (field_secure(field)) bits |= te::TXTBIT_USEPASSWORD;
  if (field_multiline(field)) bits |= te::TXTBIT_MULTILINE | te::TXTBIT_WORDWRAP;
  return bits;
}

// An RGBA colour as the service's character format holds it (0x00BBGGRR).
uint32_t service_color(uint32_t rgba) {
  // 0x11223344 has red 0x11, green 0x22 and blue 0x33 and becomes 0x00332211; the alpha 0x44 is
  // lost here.
  return ((rgba >> 8) & 0xFF) << 16 | ((rgba >> 16) & 0xFF) << 8 | ((rgba >> 24) & 0xFF);
}

// The default character format from the props' text style: the face of
// the field's font, size and letter spacing (twips, 15 per DIP), colour,
// weight and slant.
te::CharFormat char_format_of(const TextField& field, const FieldFont& font) {
  te::CharFormat format;
  if (!field.props) return format;
  const qel_core::text::TextRunStyle& style = field.props->text_style;
  format.mask = te::CFM_FACE | te::CFM_SIZE | te::CFM_COLOR | te::CFM_WEIGHT | te::CFM_BOLD | te::CFM_ITALIC |
                te::CFM_SPACING | te::CFM_LCID;
  format.lcid = lcid_for_lang(field.props->record.lang).value_or(0);
  const float spacing = style.letter_spacing * 15.0f;
  // The format holds the spacing in 16 bits, hence the clamp, and a value that is not finite
  // becomes 0. A letter spacing of 2 DIPs gives 30 twips, and a text size of 14 gives a height of
  // 210.
  format.spacing = std::isfinite(spacing) ? static_cast<int16_t>(std::lround(std::clamp(spacing, -32768.0f, 32767.0f)))
                                          : int16_t{0};
  const std::u16string face = face_name_field(font.face_name);
  std::ranges::copy(face, format.face_name.begin());
  format.height = static_cast<int32_t>(std::lround(std::clamp(style.size, 0.0f, 1.0e5f) * 15.0f));
  format.text_color = service_color(field_text_color(field));
  format.weight = style.weight;
  format.effects = (style.weight >= 600 ? te::CFE_BOLD : 0u) | (style.italic != 0 ? te::CFE_ITALIC : 0u);
  return format;
}

// The paragraph format from the props' alignment (1 left, 2 centre, 3
// right, 4 justify, else the start side) and direction: justified only in
// a multi-line field, the start side on the left, or on the right of a
// right-to-left field, whose paragraphs run right to left.
te::ParaFormat para_format_of(const TextField& field) {
  te::ParaFormat format;
  if (!field.props) return format;
  const bool rtl = field.props->direction == 1;
  format.mask = te::PFM_ALIGNMENT | te::PFM_RTLPARA;
  format.effects = rtl ? te::PFE_RTLPARA : 0;
  switch (field.props->align) {
    case 1: format.alignment = te::PFA_LEFT; break;
    case 2: format.alignment = te::PFA_CENTER; break;
    case 3: format.alignment = te::PFA_RIGHT; break;
    case 4: format.alignment = field_multiline(field) ? te::PFA_JUSTIFY : te::PFA_LEFT; break;
    default: format.alignment = rtl ? te::PFA_RIGHT : te::PFA_LEFT; break;
  }
  return format;
}

// The props' language given to the whole text, default format included,
// when it changed; left for later while a composition is open (the
// composition's text keeps the input language). Not an undo step.
void apply_language(TextField& field) {
  if (field_composing(field)) return;
  const std::optional<std::uint32_t> lcid = lcid_for_lang(field.props ? field.props->record.lang : std::string());
  // Both sides are optional: a tag that names no usable locale equals the state of a service that
  // was never given a language, and nothing is sent. Going from a language back to none differs,
  // and sends the identifier 0.
  if (lcid == field.applied_lcid) return;
  te::TextServices& services = *field.pair.services;
  te::CharFormat format;
  format.mask = te::CFM_LCID;
  format.lcid = lcid.value_or(0);
  (void)services.document().undo(te::tomSuspend);
  (void)services.send_message(te::EM_SETCHARFORMAT, te::SCF_NOKBUPDATE | te::SCF_DEFAULT,
                              reinterpret_cast<te::LParam>(&format));
  (void)services.send_message(te::EM_SETCHARFORMAT, te::SCF_NOKBUPDATE | te::SCF_ALL,
                              reinterpret_cast<te::LParam>(&format));
  (void)services.document().undo(te::tomResume);
  field.applied_lcid = lcid;
  // The whole text has just taken the language, so the range of recent edits that
  // flush_host_changes would mark with it is no longer needed.
  field.pending_edit_range_set = false;
}

// The selection colours the service draws with: the props' selection
// colour behind the text in its own colour; none keeps the system's.
void apply_selection_colours(TextField& field) {
  richedit::TextHost& host = *field.pair.host;
  const std::optional<std::uint32_t> back = field.props ? field.props->selection_color : std::nullopt;
  // A colour with alpha 0 counts as none. back_ref is then a fixed 0, so going from one such
  // colour to another compares equal below and asks for no repaint.
  const bool own = back && (*back & 0xFF) != 0;
  const te::ColorRef back_ref = own ? service_color(*back) : 0;
  const te::ColorRef text_ref = service_color(field_text_color(field));
  if (host.selection_colours == own && host.selection_back == back_ref && host.selection_text == text_ref) return;
  host.selection_colours = own;
  host.selection_back = back_ref;
  host.selection_text = text_ref;
  host.needs_repaint = true;
}

}  // namespace

TextField::TextField() = default;

std::uint32_t field_caret_color(const TextField& field) {
  // Without a caret colour in the props the caret follows the text colour, a driven one included.
  if (field.props && field.props->caret_color) return *field.props->caret_color;
  return field_text_color(field);
}

std::optional<std::uint32_t> lcid_for_lang(std::string_view tag) {
  if (tag.empty()) return std::nullopt;
  const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(tag);
  // The system is asked for the closest locale name it knows; if it has none, the tag itself is
  // looked up. An empty optional means that no language applies, and the callers write the
  // identifier 0 for it.
  const auto resolved = os::env::resolve_locale_name(units);
  const std::uint32_t lcid = os::env::locale_name_to_lcid(resolved ? *resolved : units);
  // 0x1000 is the identifier of a custom locale that has none of its own.
  if (lcid == 0 || lcid == 0x1000) return std::nullopt;
  return lcid;
}

std::uint32_t field_text_color(const TextField& field) {
  // A driven colour goes before the props' colour, and a field with neither draws in opaque black
  // (RGBA).
  if (field.driven_color) return *field.driven_color;
  return field.props ? field.props->text_style.color : 0x000000FFu;
}

void set_driven_text_color(view::View& view, std::optional<std::uint32_t> rgba) {
  TextField* field = view.text_field.get();
  if (field == nullptr || field->driven_color == rgba) return;
  const std::uint32_t before = field_text_color(*field);
  field->driven_color = rgba;
  // A driven colour equal to the one already shown needs no repaint. It stays stored all the same
  // and goes on overriding the colour of later props.
  if (field_text_color(*field) == before) return;
  field->redraw_retries = 0;
  if (field->pair && field->props) {
    richedit::TextHost& host = *field->pair.host;
    // Only the colour of the format the props made changes; its alpha is
    // the layer's opacity, which the service does not see.
    host.needs_repaint = true;
    // A fade from 0x112233FF to 0x11223380 gives 0x00332211 both times, so the service is not told
    // and only the repaint shows the new alpha.
    const uint32_t color = service_color(field_text_color(*field));
    if (host.char_format.text_color != color) {
      host.char_format.text_color = color;
      (void)field->pair.services->property_bits_change(te::TXTBIT_CHARFORMATCHANGE, te::TXTBIT_CHARFORMATCHANGE);
    }
  }
  view::mark_dirty(view);
}

TextField::~TextField() {
  // The layer is held by reference count and was made with a plain pointer to the view, so another
  // holder may keep it longer than the field lives. It is detached before the host is torn down.
  if (layer) layer->detach();
  richedit::destroy_host(pair);
}

float text_height(TextField& field) {
  const std::uint64_t generation = text::custom_font_generation();
  // The height is kept for the same props object and the same generation of custom fonts. A newly
  // loaded font can change the line even when the props do not, so either one differing means a
  // new layout.
  if (field.line_height && field.line_height->props == field.props && field.line_height->generation == generation) {
    return field.line_height->height;
  }
  static const qel_core::text::TextRunStyle kDefault;
  qel_core::text::TextRunStyle style = field.props ? field.props->text_style : kDefault;
  // The line of the font itself: a single-line field has no line spacing.
  style.line_height = 0;
  auto params = std::make_shared<qel_core::text::TextParams>();
  qel_core::text::push_run(params->styled, " ", style);
  params->styled.line_limit = 1;
  params->styled.no_wrap = 1;
  text::TextSystem& system = ui_text_system();
  // The estimate for when no layout can be made or its line has no height: 18.2 for a size of 14.
  // A size below 1 counts as 1, so the height is never zero.
  float height = std::max(style.size, 1.0f) * 1.3f;
  if (std::unique_ptr<qel_core::text::TextLayout> layout = system.build_layout(params, {})) {
    const qel_core::text::SharedLaidOutText lines = system.layout_lines(*layout, 1e6f, false);
    if (lines && !lines->lines().empty() && lines->lines().front().height > 0) height = lines->lines().front().height;
  }
  field.line_height = TextField::LineHeight{field.props, generation, height};
  return height;
}

void update_client_rect(TextField& field, float width, float height) {
  if (!field.pair) return;
  const auto whole = [](float v) { return std::isfinite(v) ? static_cast<int32_t>(std::lround(v)) : 0; };
  const std::array<float, 4> box = field.content_box.value_or(std::array<float, 4>{0, 0, width, height});
  float top = 0;
  // A single line is centred by moving only the top edge: in a box 40 high with a line of 20 the
  // text starts 10 below the box's top, and the bottom edge stays where it was. A line taller than
  // the box starts at the top. Multi-line text fills the box.
  if (!field_multiline(field)) top = std::max(0.0f, (box[3] - text_height(field)) / 2);
  const os::window::Rect rect{whole(box[0]), whole(box[1] + top), whole(box[0] + box[2]), whole(box[1] + box[3])};
  richedit::TextHost& host = *field.pair.host;
  // Setting the rectangle makes the service lay out again, so an equal one is left alone. A new
  // one is stored in the host before the service is told, so that what the service asks of the
  // host during the layout is already up to date.
  if (rect == host.client_rect) return;
  host.client_rect = rect;
  // The service lays out again; the host asks for no repaint meanwhile.
  host.suppress = true;
  (void)field.pair.services->property_bits_change(te::TXTBIT_CLIENTRECTCHANGE, te::TXTBIT_CLIENTRECTCHANGE);
  host.suppress = false;
}

bool field_composing(const TextField& field) {
  // The field's own flag is set and cleared in flush_host_changes and can lag behind the service,
  // so the host's two flags are asked as well.
  return field.composing || (field.pair && (field.pair.host->composition_open || field.pair.host->ime_composing));
}

// A field that has no props yet counts as editable, not secure, single-line and without a limit.
bool field_editable(const TextField& field) { return !field.props || field.props->record.editable != 0; }
bool field_secure(const TextField& field) { return field.props && field.props->record.masked != 0; }
bool field_multiline(const TextField& field) { return field.props && field.props->record.multiline != 0; }
std::optional<uint32_t> field_max_length(const TextField& field) {
  return field.props ? field.props->record.max_length : std::nullopt;
}

namespace {

// A service pair for the field of the view, on the window; its callbacks
// repaint the view and report the field's changes. The field is owned by
// the view and tears its host down first, so the callbacks never outlive
// either.
std::optional<richedit::HostPair> make_pair(view::View& view, TextField& field, os::window::Hwnd window,
                                            std::uint32_t bits) {
  view::View* v = &view;
  TextField* raw = &field;
  auto repaint = [v] { view::mark_dirty(*v); };
  // Without a surface the callback does nothing, and the changes stay in the host's pending record
  // for a later flush.
  auto change = [v, raw] {
    if (surface::SurfaceRef s = surface_of(*raw)) flush_host_changes(s.get(), *v, *raw);
  };
  return richedit::create_text_services(window, view.node_id, std::move(repaint), std::move(change), bits);
}

}  // namespace

// Replaces the field's service by one made for the other drawing path and carries over the text,
// selection, scroll position and focus. False means that this could not be done yet: the old
// service stays in use and rebuild_wanted keeps the request for another try. The new service is
// filled before the old one is destroyed, so a failure loses nothing.
bool rebuild_host(view::View& view, TextField& field, bool gdi) {
  if (gdi == field.gdi_draw) {
    field.rebuild_wanted.reset();
    return true;
  }
  field.rebuild_wanted = gdi;
  // An open composition lives in the old service: the new one waits for
  // its end.
  if (field_composing(field) || (field.pair && field.pair.host->pending.composition_state == 1)) return false;
  // A field of no surface (yet) is made on no window, as at its creation.
  const surface::SurfaceRef surface = surface_of(field);
  const os::window::Hwnd window = surface ? surface->window_cell->get() : os::window::Hwnd{};
  // Changes the old service still holds are reported first.
  if (field.pair && field.pair.host->pending.any()) (void)flush_host_changes(surface.get(), view, field);
  // With no service there is nothing to carry over, so only the wanted path is recorded.
  if (!field.pair) {
    field.gdi_draw = gdi;
    field.rebuild_wanted.reset();
    return true;
  }
  te::TextServices& old = *field.pair.services;
  // Read after the flush above, which may have put a waiting value into the field.
  const std::u16string text = read_text_lf(field);
  const te::CharRange selection = richedit::get_selection(old);
  os::window::Point scroll{0, 0};
  (void)old.send_message(te::EM_GETSCROLLPOS, 0, reinterpret_cast<os::window::LParam>(&scroll));
  // service_bits reads gdi_draw, so the flag changes before the service is made and goes back if
  // that fails.
  const bool was_gdi = std::exchange(field.gdi_draw, gdi);
  std::optional<richedit::HostPair> made = make_pair(view, field, window, service_bits(field));
  if (!made) {
    field.gdi_draw = was_gdi;
    return false;
  }
  te::TextServices& services = *made->services;
  if (!text.empty()) {
    // field.pair is still the old service at this point. The flag keeps a flush started by the new
    // service's callback from reporting the carried-over text as an edit.
    field.setting_text = true;
    richedit::set_text(services, text);
    field.setting_text = false;
  }
  te::CharRange range = selection;
  (void)services.send_message(te::EM_EXSETSEL, 0, reinterpret_cast<os::window::LParam>(&range));
  // The scroll position goes in after the selection, because setting a selection can scroll the
  // text to it.
  if (scroll.x != 0 || scroll.y != 0) {
    (void)services.send_message(te::EM_SETSCROLLPOS, 0, reinterpret_cast<os::window::LParam>(&scroll));
  }
  if (field.active && field.window_focused) {
    (void)services.ui_activate();
    (void)services.send_message(os::window::WM_SETFOCUS, 0, 0);
  }
  // Filling the new service left changes in its record that are no news to the engine, so they are
  // dropped before the pair is put in place.
  made->host->pending = {};
  richedit::destroy_host(field.pair);
  field.pair = std::move(*made);
  field.rebuild_wanted.reset();
  // The new service has not been given the language yet. Forgetting the applied one makes the next
  // apply_language send it again, as happens later in set_props.
  field.applied_lcid.reset();
  field.pending_edit_range_set = false;
  field.redraw_retries = 0;
  view::mark_dirty(view);
  return true;
}

void create_field(view::View& view, std::uint64_t surface_key) {
  auto field = std::make_unique<TextField>();
  field->surface_key = surface_key;
  surface::SurfaceRef surface = surface::surface_for_window(surface_key);
  const os::window::Hwnd window = surface ? surface->window_cell->get() : os::window::Hwnd{};
  if (window) {
    const uint32_t dpi = os::window::get_dpi_for_window(window);
    // A window at 144 dpi gives a scale of 1.5, and a failed query, which answers 0, counts as 96
    // and gives 1.
    field->scale = static_cast<float>(dpi == 0 ? 96 : dpi) / 96.0f;
  }
  // A service that cannot be made leaves the pair empty. The field is still put on the view, and
  // set_value, set_selection and set_props then only store what they are given.
  if (auto pair = make_pair(view, *field, window, richedit::kFieldPropertyBits)) field->pair = std::move(*pair);
  field->layer = qel_util::Rc<FieldLayer>(new FieldLayer(&view));
  attach_field_host(view, *field);
  view.text_field = std::move(field);
}

// Takes a value from the engine and returns true only when it was stale, that is, made for a lower
// revision than the field's. A stale value is not made to wait for a composition, since
// apply_value does not touch the service for it.
bool set_value(view::View& view, std::string value, std::uint32_t revision) {
  TextField* field = view.text_field.get();
  if (field == nullptr) return false;
  const bool stale = revision < field->revision;
  // A value during a composition waits for its end.
  if (!stale && field->pair &&
      (field->composing || field->pair.host->composition_open || field->pair.host->ime_composing)) {
    // A later value replaces the one already waiting, so only the newest is applied when
    // flush_host_changes finds the composition over.
    field->pending_value = TextField::PendingValue{std::move(value), revision};
    return false;
  }
  apply_value(view, *field, std::move(value), revision);
  if (stale) return true;
  field->revision = std::max(field->revision, revision);
  const std::uint32_t length = qel_core::text::utf16_len(field->value);
  // A shorter text may leave the stored selection past its end, so both ends are cut to the new
  // length: (3, 9) in a text of 5 units becomes (3, 5).
  field->selection = {std::min(field->selection.first, length), std::min(field->selection.second, length)};
  return false;
}

void set_selection(view::View& view, std::uint32_t start, std::uint32_t end) {
  TextField* field = view.text_field.get();
  if (field == nullptr) return;
  const std::uint32_t length = qel_core::text::utf16_len(field->value);
  start = std::min(start, length);
  end = std::min(end, length);
  // Positions are UTF-16 units, cut to the text and put in order: start 9 and end 2 in a text of 5
  // units give (2, 5).
  field->selection = {std::min(start, end), std::max(start, end)};
  if (field->pair) {
    te::CharRange range{static_cast<int32_t>(field->selection.first), static_cast<int32_t>(field->selection.second)};
    (void)field->pair.services->send_message(te::EM_EXSETSEL, 0, reinterpret_cast<os::window::LParam>(&range));
    // The script hears the new range once, as after a selection the person
    // made: the flush reports it unless the services' own notice already did.
    field->pair.host->pending.selection_changed = true;
    if (surface::SurfaceRef surface = surface_of(*field)) flush_host_changes(surface.get(), view, *field);
  }
  // A focused field shows its caret at the new place at once.
  if (field->active) {
    field->caret_on = true;
    surface::restart_caret_blink();
  }
}

namespace {

// Spell checking and the typing predictions for an editable field that is
// not secure and whose keyboard is not one of numbers (kinds 3 and 4).
void apply_spelling(TextField& field) {
  const bool checked = field.props && field.props->record.auto_correct != 0 && !field_secure(field) &&
                       field_editable(field) && field.props->record.keyboard_type != 3 &&
                       field.props->record.keyboard_type != 4;
  te::TextServices& services = *field.pair.services;
  const auto options = static_cast<uint32_t>(services.send_message(te::EM_GETLANGOPTIONS, 0, 0).value_or(0));
  constexpr uint32_t kSpelling = te::IMF_SPELLCHECKING | te::IMF_TKBPREDICTION;
  // Only the two spelling bits are replaced. The service's other language options go back as they
  // were read, and nothing is sent when the result is the same.
  const uint32_t wanted = (options & ~kSpelling) | (checked ? kSpelling : 0);
  if (wanted != options) (void)services.send_message(te::EM_SETLANGOPTIONS, 0, static_cast<te::LParam>(wanted));
}

}  // namespace

void set_props(view::View& view, std::shared_ptr<const qel_core::tree::InputProps> props) {
  TextField* field = view.text_field.get();
  if (field == nullptr) return;
  // The props are stored first because the helpers below read them from the field. Without a
  // service that is all there is to do.
  field->props = std::move(props);
  field->redraw_retries = 0;
  if (!field->pair) return;
  auto [font, generation] = resolve_field_font(*field);
  // A font the service reaches only through the device-context path, or
  // one it no longer needs it for, takes a service made for that path;
  // while it cannot be made yet the field draws on as it was, and the
  // next draw tries again.
  (void)rebuild_host(view, *field, font.gdi);
  // The generation is recorded only when the service draws by the path this font needs. While a
  // rebuild is still waiting it stays empty, so the font does not pass for applied.
  field->font_generation = field->gdi_draw == font.gdi ? std::optional<std::uint64_t>(generation) : std::nullopt;
  // The host is looked up only after rebuild_host, which may have destroyed the earlier one; a
  // reference taken before it would dangle.
  richedit::TextHost& host = *field->pair.host;
  const uint32_t bits = service_bits(*field);
  // The bits that differ form the mask, so the service hears only of properties that really
  // changed. The host takes the new bits first, as it does the new formats below, so that it
  // answers the service with the new values.
  const uint32_t changed = bits ^ host.property_bits;
  host.property_bits = bits;
  if (changed != 0) (void)field->pair.services->property_bits_change(changed, bits);
  // New props may draw the text differently in ways the service does not
  // see (its colour's alpha, secure, the rendering path).
  host.needs_repaint = true;
  if (const te::CharFormat format = char_format_of(*field, font); !(format == host.char_format)) {
    host.char_format = format;
    (void)field->pair.services->property_bits_change(te::TXTBIT_CHARFORMATCHANGE, te::TXTBIT_CHARFORMATCHANGE);
  }
  if (const te::ParaFormat format = para_format_of(*field); !(format == host.para_format)) {
    host.para_format = format;
    (void)field->pair.services->property_bits_change(te::TXTBIT_PARAFORMATCHANGE, te::TXTBIT_PARAFORMATCHANGE);
  }
  apply_spelling(*field);
  apply_language(*field);
  apply_selection_colours(*field);
  update_client_rect(*field, view.frame.width, view.frame.height);
  if (field_max_length(*field)) {
    refresh_max_length(*field);
  } else if (host.text_limit != kNoLimit) {
    // The earlier props had a maximum and the new ones have none, so the limit left in the service
    // is lifted.
    richedit::set_max_length(*field->pair.services, host, kNoLimit);
  }
  report_scroll_metrics(view, *field);
  view::mark_dirty(view);
}

std::u16string read_text_lf(const TextField& field) {
  if (!field.pair) return {};
  std::u16string text = richedit::get_text(*field.pair.services, field.pair.host->property_bits);
  // One unit replaces one unit, so positions in this text are also positions in the service, and
  // selections and composition ranges need no conversion.
  std::ranges::replace(text, u'\r', u'\n');
  return text;
}

// Takes the host's record of changes, brings the field's state up to date and sends the events. A
// composition that ended is handled before one that started, then plain text changes, then a
// waiting value; the limit, selection, caret and scroll position come last because they depend on
// the final text. Returns whether a text change was found, which on_char uses to decide on its key
// event. A null surface updates the state without sending.
bool flush_host_changes(surface::Surface* surface, view::View& view, TextField& field) {
  if (!field.pair) return false;
  richedit::TextHost& host = *field.pair.host;
  const richedit::PendingChanges record = host.take_pending();
  // The number of units after the composition: a text end of 10 and a composition end of 7 give 3.
  // split_composition takes it off the end of the text.
  const uint32_t suffix =
      record.composition_text_end > record.composition_end ? record.composition_text_end - record.composition_end : 0;
  if (record.edit_range_set) {
    if (field.pending_edit_range_set) {
      // Edits from several flushes grow into one range that covers them all: 2 to 4 and 6 to 8
      // become 2 to 8. It is kept until no composition is open.
      field.pending_edit_start = std::min(field.pending_edit_start, record.edit_start);
      field.pending_edit_end = std::max(field.pending_edit_end, record.edit_end);
    } else {
      field.pending_edit_range_set = true;
      field.pending_edit_start = record.edit_start;
      field.pending_edit_end = record.edit_end;
    }
  }
  bool sent = false;
  const bool start_pending = record.composition_state == 1;
  if (record.composition_ended) {
    // One record can hold the end of a composition and the start of the next. The flag is then
    // true while the text is reported, so the new composition's units are left out of the
    // committed text. It is cleared right after, so the listener hears the end before the block
    // below opens the new one.
    field.composing = start_pending;
    field.composition_start = record.composition_start;
    field.composition_suffix = suffix;
    // The call stands before the ||, so it runs even when sent is already true.
    sent = emit_text_change(surface, view, field) || sent;
    field.composing = false;
    emit_composition(surface, view, field);
  }
  if (start_pending) {
    field.composing = true;
    field.composition_start = record.composition_start;
    field.composition_suffix = suffix;
  }
  if ((start_pending || record.text_changed) && !field.setting_text) {
    if (field.composing) {
      emit_composition(surface, view, field);
    } else {
      sent = emit_text_change(surface, view, field) || sent;
    }
  }
  if (!field.composing && !host.composition_open && !host.ime_composing) {
    // A value waiting at revision 5 goes in if the composition's end changed no text. If
    // emit_text_change above raised the revision to 6, apply_value treats it as stale and keeps
    // the field's text. apply_value flushes again from inside, and the exchange has already
    // emptied the slot, so the value is not applied twice.
    if (std::optional<TextField::PendingValue> parked = std::exchange(field.pending_value, std::nullopt)) {
      apply_value(view, field, std::move(parked->text), parked->revision);
    }
    // Text typed, pasted or composed since takes the field's language,
    // whatever the keyboard's was.
    if (field.pending_edit_range_set && field.applied_lcid && field.pending_edit_start < field.pending_edit_end) {
      // Undo is suspended around the marking, so that the person's next undo takes back their text
      // and not its language.
      te::TextDocument& document = field.pair.services->document();
      (void)document.undo(te::tomSuspend);
      (void)document
          .range(static_cast<int32_t>(field.pending_edit_start), static_cast<int32_t>(field.pending_edit_end))
          .font()
          .set_language_id(*field.applied_lcid);
      (void)document.undo(te::tomResume);
    }
    field.pending_edit_range_set = false;
  }
  const bool text_changed = record.text_changed || record.composition_ended || record.composition_ended_early;
  if (text_changed) {
    host.empty_state = 2;
    refresh_max_length(field);
  }
  // The value leaves an open composition out, while the selection read below counts positions in
  // the service's whole text.
  field.value = qel_util::utf::utf16_to_utf8_lossy(split_composition(field).committed);
  const te::CharRange selection = richedit::get_selection(*field.pair.services);
  field.selection = {static_cast<uint32_t>(std::max(0, std::min(selection.cp_min, selection.cp_max))),
                     static_cast<uint32_t>(std::max(0, std::max(selection.cp_min, selection.cp_max)))};
  if (record.text_changed || record.selection_changed) {
    // A focused field shows its caret at the new place at once.
    if (field.active) {
      field.caret_on = true;
      surface::restart_caret_blink();
    }
    if (surface != nullptr && view.side->event_flags.has(EventKind::SelectionChange) && field.selection != field.last_selection) {
      // Updated only when the event is sent, so a repeated notice of the same selection stays
      // silent, and a listener added later still hears of a selection that moved before it came.
      field.last_selection = field.selection;
      rec::FieldList payload;
      payload.fields.push_back({"start", static_cast<double>(field.selection.first)});
      payload.fields.push_back({"end", static_cast<double>(field.selection.second)});
      surface::send_engine_event(*surface, view.node_id, EventKind::SelectionChange, std::move(payload));
    }
  }
  emit_caret_move(surface, view, field);
  report_scroll_metrics(view, field);
  view::mark_dirty(view);
  return sent;
}

void report_scroll_metrics(view::View& view, TextField& field) {
  const bool wanted =
      field.props && (field.props->record.builtin_bar || field.props->record.report_scroll) && field.pair;
  if (!wanted) {
    // Forgetting the last metrics makes the field report again as soon as the props ask for it,
    // even if nothing has scrolled since.
    field.last_scroll_metrics.reset();
    return;
  }
  const surface::SurfaceRef surface = surface_of(field);
  if (!surface) return;
  te::TextServices& services = *field.pair.services;
  os::window::Point at{0, 0};
  (void)services.send_message(te::EM_GETSCROLLPOS, 0, reinterpret_cast<os::window::LParam>(&at));
  te::VScrollInfo info;
  if (auto got = services.get_vscroll()) info = *got;
  const os::window::Rect& client = field.pair.host->client_rect;
  const float width = static_cast<float>(std::max(0, client.width()));
  // The service's page size is the visible height; without one the client rectangle's is used. The
  // content is never reported smaller than that: a range of 60 with a page of 100 gives a content
  // height of 100, so there is nothing to scroll.
  const float height = static_cast<float>(info.page > 0 ? info.page : std::max(0, client.height()));
  const float content = std::max(static_cast<float>(info.max - info.min), height);
  // In order: scroll offset, content size, visible size. The width appears twice because the
  // content is taken to be as wide as the view.
  const std::array<float, 6> metrics{static_cast<float>(at.x), static_cast<float>(at.y), width, content, width, height};
  if (field.last_scroll_metrics == metrics) return;
  field.last_scroll_metrics = metrics;
  surface::send_engine_message(*surface, qel_core::messages::TextFieldMetrics{view.node_id,
                                                                              {metrics[0], metrics[1]},
                                                                              {metrics[2], metrics[3]},
                                                                              {metrics[4], metrics[5]}});
}

namespace {

// The UI thread's character break iterator, made on first use; null when it
// cannot be made.
os::icu::BreakIterator* character_breaks() {
  struct Holder {
    os::icu::BreakIterator* it = nullptr;
    Holder() {
      os::icu::ErrorCode status = os::icu::kZeroError;
      it = os::icu::break_open(os::icu::BreakKind::kCharacter, "", &status);
      if (os::icu::failed(status)) it = nullptr;
    }
    ~Holder() {
      if (it != nullptr) os::icu::break_close(it);
    }
  };
  // Made once in a thread and closed when the thread ends. A failed open is not tried again, and
  // clip_to_max_length then uses the text code's own clusters.
  thread_local Holder holder;
  return holder.it;
}

}  // namespace

std::string_view clip_to_max_length(const TextField& field, std::string_view text) {
  const std::optional<uint32_t> max = field_max_length(field);
  if (!max) return text;
  // The selected text is replaced, so it does not count.
  const std::u16string current = read_text_lf(field);
  const auto [start, end] = field.selection;
  const size_t a = std::min<size_t>(start, current.size());
  const size_t b = std::min<size_t>(std::max(start, end), current.size());
  const uint32_t kept = code_points(std::u16string_view(current).substr(0, a)) +
                        code_points(std::u16string_view(current).substr(b));
  // With a maximum of 5 and "abcd" whose "cd" is selected, 2 code points are kept and there is
  // room for 3.
  uint32_t room = *max > kept ? *max - kept : 0;
  size_t taken = 0;
  const auto keep = [&](size_t next) {
    const uint32_t points = utf8_code_points(text.substr(taken, next - taken));
    // A cluster goes in whole or not at all: with room for 1, an e followed by a combining accent
    // (2 code points) is refused, and the clipping ends there instead of leaving the bare letter.
    if (points > room) return false;
    room -= points;
    taken = next;
    return true;
  };
  // Extended grapheme clusters, as the character break iterator finds them
  // (Hangul syllables, CR LF, prepended and spacing marks, emoji sequences).
  os::icu::ErrorCode status = os::icu::kZeroError;
  os::icu::Text* ut = nullptr;
  os::icu::BreakIterator* breaks = character_breaks();
  // The iterator gives byte positions as 32-bit integers, so a longer text takes the fallback
  // below.
  if (breaks != nullptr && text.size() < static_cast<size_t>(INT32_MAX)) {
    ut = os::icu::text_open_utf8(text.data(), static_cast<int64_t>(text.size()), &status);
    os::icu::break_set_utext(breaks, ut, &status);
  }
  if (breaks != nullptr && os::icu::succeeded(status) && text.size() < static_cast<size_t>(INT32_MAX)) {
    for (int32_t next = os::icu::break_following(breaks, 0); next != os::icu::kBreakDone;
         next = os::icu::break_next(breaks)) {
      if (!keep(static_cast<size_t>(next))) break;
    }
  } else {
    // Without the iterator, the text code's own clusters.
    while (taken < text.size() && keep(qel_core::text::next_grapheme_boundary(text, taken))) {
    }
  }
  os::icu::text_close(ut);
  return text.substr(0, taken);
}

void send_chars(TextField& field, std::string_view text) {
  if (!field.pair) return;
  // One message for each UTF-16 unit: U+1F44D goes as D83D and then DC4D.
  for (char16_t unit : qel_util::utf::utf8_to_utf16_lossy(text)) send_message(field, kWmChar, unit, 1);
}

void emit_key_press(surface::Surface& surface, view::View& view, std::string_view key) {
  if (!view.side->event_flags.has(EventKind::KeyPress)) return;
  rec::FieldList payload;
  payload.fields.push_back({"key", std::string(key)});
  surface::send_engine_event(surface, view.node_id, EventKind::KeyPress, std::move(payload));
}

void on_char(surface::Surface& surface, std::string_view typed) {
  view::ViewRef target;
  {
    // The borrow ends with this block, before messages to the service and events can lead back to
    // code that needs the tables. The reference in target keeps the view alive meanwhile.
    auto tables = surface.window_tables.borrow();
    target = tables->focused_field;
  }
  if (!target || !target->text_field) return;
  TextField& field = *target->text_field;
  const std::string text = without_controls(typed);
  if (text.empty() || !field_editable(field)) return;
  // The selection the clip counts against is the service's own.
  if (field.pair) {
    const te::CharRange selection = richedit::get_selection(*field.pair.services);
    field.selection = {static_cast<uint32_t>(std::max(0, selection.cp_min)),
                       static_cast<uint32_t>(std::max(0, selection.cp_max))};
  }
  const std::string_view allowed = clip_to_max_length(field, text);
  if (field_max_length(field) && field.pair) {
    // The text is already clipped in code points, and the service's unit limit could wrongly
    // refuse it: with a maximum of 1 and "a" selected the limit is 1 unit, but an emoji that
    // replaces it needs 2.
    richedit::set_max_length(*field.pair.services, *field.pair.host, kNoLimit);
    send_chars(field, allowed);
    refresh_max_length(field);
  } else {
    send_chars(field, allowed);
  }
  // The key event follows the text change and is sent only if there was one, so a character that
  // the limit or the service refused is not reported.
  if (flush_host_changes(&surface, *target, field)) emit_key_press(surface, *target, allowed);
}

// Turns CR LF and a lone CR into a line feed. In a single-line field the breaks at the end are
// dropped and the others become spaces: "a\r\nb\rc\n" gives "a b c", and a text of nothing but
// breaks becomes empty.
std::string field_line_breaks(std::string_view text, bool multiline) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  if (multiline) return out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  std::ranges::replace(out, '\n', ' ');
  return out;
}

namespace {

// Replaces the service's selection with `text` (its line breaks already the
// field's) as one undo step, within max_length: the service's own limit is
// lifted around the replacement and set again for the new text. Then the
// changes are reported.
void replace_selection(view::View& view, TextField& field, std::string_view text) {
  te::TextServices& services = *field.pair.services;
  const te::CharRange selection = richedit::get_selection(services);
  field.selection = {static_cast<uint32_t>(std::max(0, std::min(selection.cp_min, selection.cp_max))),
                     static_cast<uint32_t>(std::max(0, std::max(selection.cp_min, selection.cp_max)))};
  (void)services.send_message(te::EM_STOPGROUPTYPING, 0, 0);
  std::u16string units = qel_util::utf::utf8_to_utf16_lossy(clip_to_max_length(field, text));
  // The service separates paragraphs with a carriage return; read_text_lf turns it back into a
  // line feed on the way out.
  std::ranges::replace(units, u'\n', u'\r');
  const bool limited = field_max_length(field).has_value();
  if (limited) richedit::set_max_length(services, *field.pair.host, kNoLimit);
  send_message(field, te::EM_REPLACESEL, 1, reinterpret_cast<os::window::LParam>(units.c_str()));
  if (limited) refresh_max_length(field);
  surface::SurfaceRef surface = surface_of(field);
  flush_host_changes(surface.get(), view, field);
}

}  // namespace

void insert_text(view::View& view, std::string_view text) {
  TextField* field = view.text_field.get();
  if (field == nullptr || !field->pair || !field_editable(*field) || field_composing(*field)) return;
  const std::string normalized = field_line_breaks(text, field_multiline(*field));
  const te::CharRange selection = richedit::get_selection(*field->pair.services);
  // Empty text still deletes a selection; with only a caret there is nothing to do, and no undo
  // step is made.
  if (normalized.empty() && selection.cp_min == selection.cp_max) return;
  replace_selection(view, *field, normalized);
}

os::HResult set_value(std::uint64_t surface_key, qel_core::records::NodeId node, std::u16string_view text) {
  auto found = uia::resolve_element(surface_key, node, true);
  if (!found) return found.error().hr;
  // The text ends at its first NUL, as the client's string does.
  text = text.substr(0, std::min(text.find(u'\0'), text.size()));
  // The strict conversion is used here, so text that is not valid UTF-16 is refused rather than
  // changed.
  const auto utf8 = qel_util::utf::utf16_to_utf8(text);
  if (!utf8) return os::accessibility::UIA_E_NOTSUPPORTED;
  view::View& view = *found->view;
  TextField* field = view.text_field.get();
  if (field == nullptr || !field_editable(*field)) return os::accessibility::UIA_E_ELEMENTNOTENABLED;
  if (!field->pair) return os::S_OK;
  const std::string normalized = field_line_breaks(*utf8, field_multiline(*field));
  (void)field->pair.services->send_message(te::EM_SETSEL, 0, -1);
  // Unlike a value from the engine, this goes in as an edit by the person: max_length clips it, it
  // can be undone, and the flush reports it as a text change.
  replace_selection(view, *field, normalized);
  return os::S_OK;
}

void commit_composition(view::View& view) {
  TextField* field = view.text_field.get();
  if (field == nullptr || !field_composing(*field)) return;
  if (surface::SurfaceRef surface = surface_of(*field)) {
    // If a value is waiting, the composition is cancelled, so its text does not raise the revision
    // and the value is not taken for stale in the flush. Otherwise the composed text is kept.
    notify_composition(*surface, field->pending_value ? os::ime::CPS_CANCEL : os::ime::CPS_COMPLETE);
    flush_host_changes(surface.get(), view, *field);
  }
  view::mark_dirty(view);
}

ImeAnswer handle_ime_message(surface::Surface& surface, os::window::Hwnd hwnd, uint32_t message,
                             std::uint64_t wparam, std::int64_t lparam) {
  namespace w = os::window;
  view::ViewRef target = surface.window_tables.borrow()->focused_field;
  if (!target || !target->text_field || !target->text_field->pair) return {};
  TextField& field = *target->text_field;
  // The empty answer leaves the message to the caller. Past this point the message counts as
  // handled, with the service's result or, if the service did not take it, the default window
  // procedure's.
  if (field_secure(field) || !field_editable(field)) return {};
  // The field draws the composition itself: the input method's own
  // composition window stays hidden.
  if (message == w::WM_IME_SETCONTEXT) lparam &= ~os::ime::ISC_SHOWUICOMPOSITIONWINDOW;
  // The composition's messages come in a row (a result, then the end);
  // the host's deferred notification reports them together.
  const richedit::SendResult sent =
      richedit::pre_edit_selection(*field.pair.services, *field.pair.host, message, wparam, lparam);
  if (sent.ok) return {true, sent.result};
  return {true, w::def_window_proc(hwnd, message, wparam, lparam)};
}

}  // namespace qel_platform_windows::text_input
