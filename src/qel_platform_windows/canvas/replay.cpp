/*
 * Replays a canvas's recorded operations into one command list. replay opens a recording segment
 * on context 0 and passes the operations to execute, which either changes the style, path, clips
 * or saves in DrawingState or draws through paint_step. Source-over steps record straight into the
 * open segment; for another composite mode paint_step closes the segment, records the source on
 * the next layer, combines the two in an effect and opens a new segment that begins with the
 * result. Clips are open layers mirrored in state.clips, so each segment pushes them on opening
 * and pops them on closing.
 */
#include "qel_platform_windows/canvas/replay.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "os/text/factory.h"
#include "os/utf.h"
#include "qel_core/image/source.h"
#include "qel_platform_windows/canvas/outline_renderer.h"
#include "qel_platform_windows/canvas/paints.h"
#include "qel_platform_windows/image/frame_bitmap.h"
#include "qel_platform_windows/image/view_loads.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_platform_windows::canvas {

namespace paint = qel_core::paint;
namespace draw = os::draw;

namespace {

constexpr std::string_view kCacheInUse = "canvas: the replay cache is already in use";
// Content bounds for clip layers, ten times kOutsideBounds, so the large rectangle in open_segment
// is limited by its mask and not by these bounds.
constexpr float kClipBounds = 1e7f;
constexpr float kOutsideBounds = 1e6f;
// The largest f32 below 2^127: a text layout that never wraps or clips.
constexpr float kUnlimitedLayout = 8.507059e37f;
// Must stay the number that composite_effect maps to destination_out; clear_rect passes it to
// paint_step.
constexpr std::uint8_t kDestinationOut = 6;
// The highest mode composite_effect knows. execute turns larger numbers into 0, so raise both
// together.
constexpr std::uint8_t kLastComposite = 25;

// in_use is kept apart from the cache because an empty cache is a normal state: before the first
// replay, after a reset, and while a replay has moved it out.
struct CacheSlot {
  std::optional<ReplayCache> cache;
  bool in_use = false;
};
CacheSlot& cache_slot() {
  // One slot per thread, so replays on different threads do not trip each other's in_use check.
  thread_local CacheSlot slot;
  return slot;
}

draw::LayerParameters clip_layer(draw::Geometry& mask) {
  draw::LayerParameters p;
  p.content_bounds = {-kClipBounds, -kClipBounds, kClipBounds, kClipBounds};
  p.geometric_mask = &mask;
  p.mask_antialias = draw::AntialiasMode::per_primitive;
  return p;
}

void push_clips(DrawingState& state, draw::DeviceContext& c) {
  for (const auto& clip : state.clips) c.push_layer(clip_layer(*clip));
}

// Pops one layer per recorded clip, so state.clips must hold as many entries as were pushed on
// this context.
void pop_clips(DrawingState& state, draw::DeviceContext& c) {
  for (std::size_t i = 0; i < state.clips.size(); ++i) c.pop_layer();
}

os::HrResult<os::Ref<draw::Geometry>> combine_geometries(draw::Geometry& a, draw::Geometry& b,
                                                         draw::CombineMode mode) {
  auto combined = a.combine(b, mode, nullptr, 0.05f);
  if (!combined) return std::unexpected(combined.error());
  // A call that succeeds without a geometry becomes an error, which lets callers dereference the
  // result.
  if (!*combined) return os::hr_error(os::E_POINTER);
  return std::move(*combined);
}

// Modes whose result is empty wherever the source is empty: source-in, source-out, destination-in,
// destination-atop and copy. These numbers must agree with composite_effect.
bool clears_outside_source(std::uint8_t mode) { return mode == 1 || mode == 2 || mode == 5 || mode == 7 || mode == 9; }

float number(const CanvasOp& op, std::size_t i, SlotTable slots) { return resolve(op_operand(op, i), slots); }

os::HrResult<os::Ref<draw::Geometry>> rect_geometry(DrawingState& state, float x, float y, float w, float h) {
  // A negative size extends the other way: x = 10 and w = -4 cover 6 to 10, so left never exceeds
  // right for ordinary numbers.
  const float left = w < 0 ? x + w : x;
  const float top = h < 0 ? y + h : y;
  return state.device->factory->create_rectangle_geometry({left, top, left + std::abs(w), top + std::abs(h)});
}

// The Path2D (placed by the current matrix now) or the current path, as a
// geometry under `m`.
os::HrResult<os::Ref<draw::Geometry>> op_path_geometry(DrawingState& state, const paint::CanvasPath* path2d,
                                                       const Matrix& m, std::uint8_t fill_rule) {
  // The current path was mapped as it was built, so only m applies to it. A Path2D still holds
  // user-space elements and first goes through the current transform below.
  if (path2d == nullptr) return path_geometry(*state.device->factory, state.path.segments, m, fill_rule);
  DevicePath path;
  for (const PathElement& e : path2d->elements) {
    append_segment(path, state.style.ctm, Segment{&e}, state.slots);
  }
  return path_geometry(*state.device->factory, path.segments, m, fill_rule);
}

os::HrResult<void> draw_path(DrawingState& state, const CanvasOp& op, bool stroke) {
  const CanvasStyle& s = state.style;
  if (s.transform_invalid) return {};
  const std::optional<Matrix> inverse = s.ctm.inverse();
  if (!inverse) return {};
  if (draws_nothing(state, stroke ? s.stroke : s.fill)) return {};
  const std::uint8_t rule = !stroke && op.rule == 1 ? 1 : 0;
  // paint_geometry takes user-space geometry, as draw_rect also gives it, while the path is in
  // device space; the inverse brings it back. A point stored at x = 6 becomes 1.5 under a scale of
  // 4.
  auto geometry = op_path_geometry(state, op_path2d(op), *inverse, rule);
  if (!geometry) return std::unexpected(geometry.error());
  // The mode passed on is 0 for a non-zero fill, 1 for even-odd and 2 for a stroke.
  const std::uint8_t mode = stroke ? 2 : rule;
  return paint_step(state, true, s.composite, s.global_alpha, [&](DrawingState& st, double opacity) {
    return paint_geometry(st, **geometry, mode, opacity);
  });
}

os::HrResult<void> draw_rect(DrawingState& state, const CanvasOp& op, bool stroke) {
  const CanvasStyle& s = state.style;
  if (s.transform_invalid) return {};
  if (draws_nothing(state, stroke ? s.stroke : s.fill)) return {};
  auto geometry = rect_geometry(state, number(op, 0, state.slots), number(op, 1, state.slots),
                                number(op, 2, state.slots), number(op, 3, state.slots));
  if (!geometry) return std::unexpected(geometry.error());
  return paint_step(state, true, s.composite, s.global_alpha, [&](DrawingState& st, double opacity) {
    return paint_geometry(st, **geometry, stroke ? 2 : 0, opacity);
  });
}

os::HrResult<void> clear_rect(DrawingState& state, const CanvasOp& op) {
  if (state.style.transform_invalid) return {};
  auto geometry = rect_geometry(state, number(op, 0, state.slots), number(op, 1, state.slots),
                                number(op, 2, state.slots), number(op, 3, state.slots));
  if (!geometry) return std::unexpected(geometry.error());
  const Matrix transform = state.style.ctm;
  // Clearing is a destination-out step without shadow, so the style's composite mode, global alpha
  // and shadow play no part. The clips still limit it, because paint_step records the source under
  // them.
  return paint_step(state, false, kDestinationOut, 1.0, [&](DrawingState& st, double) {
    return clear_geometry(st, transform, **geometry);
  });
}

os::HrResult<void> clip(DrawingState& state, const CanvasOp& op) {
  if (state.style.transform_invalid) return {};
  // The identity matrix keeps the clip in device space, so later transform changes do not move it.
  auto geometry = op_path_geometry(state, op_path2d(op), Matrix{}, op.rule == 1 ? 1 : 0);
  if (!geometry) return std::unexpected(geometry.error());
  // The transform is reset before the push so that the current matrix does not move the
  // device-space mask.
  auto c = layer_context(state, 0);
  if (!c) return std::unexpected(c.error());
  (*c)->set_transform({});
  (*c)->push_layer(clip_layer(**geometry));
  // Recorded after the push, so the list matches the open layers. Later segments push it again
  // from here.
  state.clips.push_back(std::move(*geometry));
  return {};
}

os::HrResult<void> draw_image(DrawingState& state, const CanvasOp& op) {
  const CanvasStyle& s = state.style;
  const paint::CanvasImageDraw* d = op_image(op);
  if (s.transform_invalid || d == nullptr || !d->uri) return {};
  // Only source-over may be skipped at alpha 0. A mode such as source-in erases the destination
  // even with an empty source.
  if (s.composite == 0 && s.global_alpha == 0) return {};
  if (state.images == nullptr || state.images->empty()) return {};
  const auto found = state.images->find(*d->uri);
  // An image that is missing or not yet decoded draws nothing and is not an error.
  if (found == state.images->end() || !found->second.decoded) return {};
  // The cast is unchecked: decoded values in this map must be image::CanvasImage.
  const auto& loaded = *static_cast<const image::CanvasImage*>(found->second.decoded.get());
  if (!loaded.frame) return {};
  const float n = qel_core::image::scale_from_name(*d->uri);
  auto c0 = layer_context(state, 0);
  if (!c0) return std::unexpected(c0.error());
  os::Ref<draw::Bitmap> bitmap = image::frame_bitmap(*loaded.frame, **c0);
  if (!bitmap) return {};
  const draw::SizeU pixels = bitmap->pixel_size();
  const float density = loaded.scale > 0 ? loaded.scale : 1.0f;
  // The source rectangle is in image units, pixels divided by density: 200 pixels at density 2 are
  // 100 units. It is multiplied back to pixels below.
  std::array<float, 4> src{0, 0, static_cast<float>(pixels.width) / density,
                           static_cast<float>(pixels.height) / density};
  if (d->source) src = *d->source;
  if (src[2] == 0 || src[3] == 0) return {};
  float dw = number(op, 2, state.slots), dh = number(op, 3, state.slots);
  // NaN stands for a size that was not given, and each side is filled in alone: a source width of
  // 100 with n = 2 draws 50 wide.
  if (std::isnan(dw)) dw = src[2] / n;
  if (std::isnan(dh)) dh = src[3] / n;
  if (dw == 0 || dh == 0) return {};
  // Negative sizes cover the area on the other side of the origin; the image is not mirrored.
  auto normalised = [](float x, float y, float w, float h) {
    const float left = w < 0 ? x + w : x, top = h < 0 ? y + h : y;
    return draw::RectF{left, top, left + std::abs(w), top + std::abs(h)};
  };
  const draw::RectF source =
      normalised(src[0] * density, src[1] * density, src[2] * density, src[3] * density);
  const draw::RectF dest = normalised(number(op, 0, state.slots), number(op, 1, state.slots), dw, dh);
  return paint_step(state, true, s.composite, s.global_alpha, [&](DrawingState& st, double opacity) {
    // st.layer is the context paint_step is recording into, which is not 0 while a composite
    // source is being drawn.
    auto c = layer_context(st, st.layer);
    if (!c) return os::HrResult<void>(std::unexpected(c.error()));
    (*c)->set_transform(st.style.ctm.narrow());
    (*c)->draw_bitmap(*bitmap, &dest, static_cast<float>(opacity), draw::InterpolationMode::linear, &source);
    return os::HrResult<void>();
  });
}

// The entry of the text in the state's font, from the canvas's cache or
// laid out and kept; none when the layout cannot be made (logged).
const TextEntry* text_entry(DrawingState& state, const std::shared_ptr<const std::string>& text) {
  const CanvasStyle& s = state.style;
  // Holds what changes the layout. The size is compared by its bits, and alignment, baseline and
  // max width are left out because draw_text applies them when placing the layout.
  TextKey key{text, s.font_family, std::bit_cast<std::uint32_t>(s.font_size), s.font_weight, s.font_italic,
              s.font_variant};
  CanvasTextCache& cache = *state.text;
  // The pointer refers into the cache and lasts until the entry is replaced or the cache is
  // cleared by a later miss.
  if (auto it = cache.entries.find(key); it != cache.entries.end()) return &it->second;
  std::u16string family;
  if (s.font_family) {
    family = os::utf16_lossy(*s.font_family);
  } else {
    if (!cache.default_family) cache.default_family = text::system_message_font();
    family = *cache.default_family;
  }
  // A failed layout is logged and returned as null; draw_text then draws nothing and the replay
  // goes on.
  auto fail = [&](const os::Error& error) -> const TextEntry* {
    QEL_DEBUG(kLogTarget, kNoLayout, *text, os::system_message(error.hr));
    return nullptr;
  };
  text::init_text_system_once();
  auto factory = os::text::Factory::shared();
  if (!factory) return fail(factory.error());
  const std::u16string utf16 = os::utf16_lossy(*text);
  auto format = (*factory)->create_text_format(
      family, nullptr, static_cast<os::text::FontWeight>(s.font_weight),
      s.font_italic ? os::text::FontStyle::italic : os::text::FontStyle::normal, os::text::FontStretch::normal,
      std::max(s.font_size, 0.1f), u"");
  if (!format) return fail(format.error());
  (void)(*format)->set_word_wrapping(os::text::WordWrapping::no_wrap);
  auto layout = (*factory)->create_text_layout(utf16, **format, kUnlimitedLayout, kUnlimitedLayout);
  if (!layout) return fail(layout.error());
  if (s.font_variant != 0) {
    // Without a typography object the layout simply keeps its default features. The range counts
    // UTF-16 units, hence the size of utf16 and not of the UTF-8 text.
    if (os::Ref<os::text::Typography> t = text::create_typography(**factory, 0, s.font_variant)) {
      (void)(*layout)->set_typography(t.get(), {0, static_cast<std::uint32_t>(utf16.size())});
    }
  }
  auto metrics = (*layout)->get_metrics();
  if (!metrics) return fail(metrics.error());
  // One line is the usual case. Text with line breaks has more even without wrapping, so the call
  // is repeated with the count it reported; the entry still uses the first line alone.
  std::vector<os::text::LineMetrics> lines(1);
  std::uint32_t count = 0;
  os::HResult hr = (*layout)->get_line_metrics(lines, &count);
  if (hr == os::E_NOT_SUFFICIENT_BUFFER && count > 1) {
    lines.resize(count);
    hr = (*layout)->get_line_metrics(lines, &count);
  }
  if (!hr.succeeded()) return fail(os::Error{hr, {}});
  // A full cache is emptied whole, which invalidates entry pointers handed out earlier.
  if (cache.entries.size() >= kMaxCanvasTextLayouts) cache.entries.clear();
  auto [it, inserted] = cache.entries.insert_or_assign(
      std::move(key), TextEntry{std::move(*layout), metrics->width_including_trailing_whitespace,
                                lines[0].baseline, lines[0].height});
  return &it->second;
}

os::HrResult<void> draw_text(DrawingState& state, const CanvasOp& op, bool stroke) {
  const CanvasStyle& s = state.style;
  const paint::CanvasText* t = op_text(op);
  if (t == nullptr || !t->text || t->text->empty() || s.transform_invalid) return {};
  if (draws_nothing(state, stroke ? s.stroke : s.fill)) return {};
  const TextEntry* entry = text_entry(state, t->text);
  if (entry == nullptr) return {};
  const os::Ref<os::text::TextLayout> layout = entry->layout;  // the cache may drop it while drawing
  // The width, the part above the baseline and the part below it: height 20 with baseline 15 gives
  // A = 15 and D = 5.
  const double W = entry->width, A = entry->baseline, D = entry->height - entry->baseline;
  // The offset from x to the text's left edge, before squeezing: the full width back unless the
  // alignment is 0 or 2 (none) or 4 (half).
  double a = -W;
  if (s.text_align == 0 || s.text_align == 2) a = 0;
  if (s.text_align == 4) a = -W / 2;
  double squeeze = 1;
  // Text wider than max_width is narrowed, not cut: W = 200 with a limit of 100 gives 0.5.
  if (t->max_width && W > *t->max_width) squeeze = W <= 0 ? 1 : *t->max_width / W;
  // A zero or negative limit on text with some width draws nothing.
  if (!(squeeze > 0)) return {};
  // The baseline's offset from y. With A = 15 and D = 5 the numbered cases give 0, 15, 12 and 5,
  // and other values give -5.
  double b = -D;
  switch (s.text_baseline) {
    case 0: b = 0; break;
    case 1: b = A; break;
    case 2: b = 0.8 * A; break;
    case 3: b = (A - D) * 0.5; break;
    default: break;
  }
  const double x = number(op, 0, state.slots), y = number(op, 1, state.slots);
  // The layout's origin is its top left, so A is subtracted to put the baseline at y + b: y = 100,
  // A = 15 and b = 0 place the top at 85. The alignment offset is squeezed too, so the text
  // narrows about its anchor x.
  const Matrix placement{squeeze, 0, 0, 1, x + a * squeeze, y - A + b};
  const bool conic = s.fill.kind == paint::PaintKind::Gradient && s.fill.gradient &&
                     std::holds_alternative<paint::ConicShape>(s.fill.gradient->shape);
  // Strokes and conic gradient fills need the glyphs as a geometry, which goes down the same route
  // as shapes; other fills draw the layout itself.
  if (stroke || conic) {
    auto outline = layout_outline(*state.device->factory, *layout);
    if (!outline) return std::unexpected(outline.error());
    auto placed = transform_geometry(*state.device->factory, **outline, placement.narrow());
    if (!placed) return std::unexpected(placed.error());
    return paint_outline(state, **placed, stroke ? 2 : 0);
  }
  const std::optional<Matrix> inverse = placement.inverse();
  // The determinant here equals squeeze, so a squeeze under 1e-12 also draws nothing.
  if (!inverse) return {};
  return paint_step(state, true, s.composite, s.global_alpha, [&](DrawingState& st, double opacity) {
    return paint_text_layout(st, placement, *inverse, *layout, opacity);
  });
}

// Applies a transform candidate: taken when valid, else the transform is
// invalid and keeps its last valid value.
void set_candidate(CanvasStyle& s, const Matrix& candidate) {
  // Once the flag is set the relative transforms return early, so it lasts until a valid
  // SetTransform or a Restore of a valid style.
  if (candidate.invertible()) {
    s.ctm = candidate;
  } else {
    s.transform_invalid = true;
  }
}

os::HrResult<void> execute(DrawingState& state, const CanvasOp& op) {
  CanvasStyle& s = state.style;
  const SlotTable slots = state.slots;
  auto n = [&](std::size_t i) { return static_cast<double>(number(op, i, slots)); };
  switch (op.kind) {
    // Saves the number of clips, not the clips. The current path is not part of the style, so
    // Restore leaves it alone.
    case OpKind::Save: state.saves.push_back({s, state.clips.size()}); return {};
    case OpKind::Restore: {
      if (state.saves.empty()) return {};
      SavedStyle saved = std::move(state.saves.back());
      state.saves.pop_back();
      s = std::move(saved.style);
      // Clips added since the save are removed from the list and from context 0 together: saved at
      // 1 with 3 now open, two layers are popped.
      if (state.clips.size() > saved.clip_depth) {
        auto c = layer_context(state, 0);
        if (!c) return std::unexpected(c.error());
        while (state.clips.size() > saved.clip_depth) {
          state.clips.pop_back();
          (*c)->pop_layer();
        }
      }
      return {};
    }
    case OpKind::Translate: {
      if (s.transform_invalid) return {};
      Matrix m = s.ctm;
      // The offset goes through the linear part: under a scale of 2, translating by 3 adds 6 to
      // dx.
      m.dx += s.ctm.m11 * n(0) + s.ctm.m21 * n(1);
      m.dy += s.ctm.m12 * n(0) + s.ctm.m22 * n(1);
      set_candidate(s, m);
      return {};
    }
    case OpKind::Scale: {
      if (s.transform_invalid) return {};
      Matrix m = s.ctm;
      m.m11 *= n(0), m.m12 *= n(0), m.m21 *= n(1), m.m22 *= n(1);
      set_candidate(s, m);
      return {};
    }
    case OpKind::Rotate: {
      if (s.transform_invalid) return {};
      const double sn = std::sin(n(0)), c = std::cos(n(0));
      const Matrix& o = s.ctm;
      // o refers to the live matrix, but the candidate is complete before set_candidate assigns
      // it, so no half-updated value is read.
      set_candidate(s, {c * o.m11 + sn * o.m21, c * o.m12 + sn * o.m22, c * o.m21 - sn * o.m11,
                        c * o.m22 - sn * o.m12, o.dx, o.dy});
      return {};
    }
    case OpKind::Transform: {
      if (s.transform_invalid) return {};
      // The new matrix applies to points first and the current one after it.
      set_candidate(s, Matrix{n(0), n(1), n(2), n(3), n(4), n(5)}.then(s.ctm));
      return {};
    }
    case OpKind::SetTransform: {
      // Replaces the matrix outright, so unlike the relative operations it also works while the
      // transform is invalid.
      const Matrix candidate{n(0), n(1), n(2), n(3), n(4), n(5)};
      if (candidate.invertible()) {
        s.ctm = candidate;
        s.transform_invalid = false;
      } else {
        s.transform_invalid = true;
      }
      return {};
    }
    case OpKind::BeginPath: state.path.clear(); return {};
    case OpKind::Path:
      if (s.transform_invalid) return {};
      if (const std::optional<Segment> seg = op_segment(op)) append_segment(state.path, s.ctm, *seg, slots);
      return {};
    case OpKind::Fill: return draw_path(state, op, false);
    case OpKind::Stroke: return draw_path(state, op, true);
    case OpKind::Clip: return clip(state, op);
    case OpKind::FillRect: return draw_rect(state, op, false);
    case OpKind::StrokeRect: return draw_rect(state, op, true);
    case OpKind::ClearRect: return clear_rect(state, op);
    case OpKind::FillStyle: s.fill = op.paint; return {};
    case OpKind::StrokeStyle: s.stroke = op.paint; return {};
    case OpKind::LineWidth:
      // Zero, negative, infinite and NaN widths keep the previous one.
      if (n(0) > 0 && std::isfinite(n(0))) s.line_width = n(0);
      return {};
    case OpKind::LineCap: s.line_cap = op.rule; return {};
    case OpKind::LineJoin: s.line_join = op.rule; return {};
    case OpKind::MiterLimit: s.miter_limit = op.values[0]; return {};
    case OpKind::LineDash: s.dash = op.dash; return {};
    case OpKind::LineDashOffset: s.dash_offset = n(0); return {};
    case OpKind::GlobalAlpha:
      // Out-of-range values are ignored, not clamped; NaN fails both comparisons and is ignored
      // too.
      if (n(0) >= 0 && n(0) <= 1) s.global_alpha = n(0);
      return {};
    // An operation the canvas does not name draws as source-over.
    case OpKind::Composite: s.composite = op.rule <= kLastComposite ? op.rule : 0; return {};
    case OpKind::ShadowColor: s.shadow_color = op.paint.value; return {};
    case OpKind::ShadowBlur: s.shadow_blur = op.values[0]; return {};
    case OpKind::ShadowOffset:
      s.shadow_x = op.values[0];
      s.shadow_y = op.values[1];
      return {};
    case OpKind::Font:
      if (const paint::CanvasFont* f = op_font(op)) {
        s.font_family = f->family;
        s.font_size = f->size;
        s.font_weight = f->weight;
        s.font_italic = f->italic;
      }
      return {};
    case OpKind::FontVariantNumeric: s.font_variant = op.rule; return {};
    case OpKind::TextAlign: s.text_align = op.rule; return {};
    case OpKind::TextBaseline: s.text_baseline = op.rule; return {};
    case OpKind::FillText: return draw_text(state, op, false);
    case OpKind::StrokeText: return draw_text(state, op, true);
    case OpKind::DrawImage: return draw_image(state, op);
  }
  return {};
}

}  // namespace

std::optional<ReplayCache>& replay_cache_slot() { return cache_slot().cache; }

// Drops the cached objects but leaves in_use alone. During a replay the slot is already empty, and
// the replay puts its own cache back at the end.
void reset_replay_cache() { cache_slot().cache.reset(); }

// Maps 1 to 10 to composite effects and 11 to 25 to blend effects. Mode 0 has none because
// paint_step draws source-over directly.
std::optional<CompositeEffect> composite_effect(std::uint8_t m) {
  using CM = draw::CompositeMode;
  using BM = draw::BlendMode;
  auto composite = [](CM mode) {
    return CompositeEffect{draw::EffectKind::composite, static_cast<std::uint32_t>(mode)};
  };
  auto blend = [](BM mode) { return CompositeEffect{draw::EffectKind::blend, static_cast<std::uint32_t>(mode)}; };
  switch (m) {
    case 1: return composite(CM::source_in);
    case 2: return composite(CM::source_out);
    case 3: return composite(CM::source_atop);
    case 4: return composite(CM::destination_over);
    case 5: return composite(CM::destination_in);
    case 6: return composite(CM::destination_out);
    case 7: return composite(CM::destination_atop);
    case 8: return composite(CM::plus);
    case 9: return composite(CM::source_copy);
    case 10: return composite(CM::xor_);
    case 11: return blend(BM::multiply);
    case 12: return blend(BM::screen);
    case 13: return blend(BM::overlay);
    case 14: return blend(BM::darken);
    case 15: return blend(BM::lighten);
    case 16: return blend(BM::color_dodge);
    case 17: return blend(BM::color_burn);
    case 18: return blend(BM::hard_light);
    case 19: return blend(BM::soft_light);
    case 20: return blend(BM::difference);
    case 21: return blend(BM::exclusion);
    case 22: return blend(BM::hue);
    case 23: return blend(BM::saturation);
    case 24: return blend(BM::color);
    case 25: return blend(BM::luminosity);
    default: return std::nullopt;
  }
}

os::HrResult<void> open_segment(DrawingState& state, const SegmentCarry* carry) {
  auto c0 = layer_context(state, 0);
  if (!c0) return std::unexpected(c0.error());
  draw::DeviceContext& c = **c0;
  auto list = begin_recording(state, c);
  if (!list) return std::unexpected(list.error());
  // Stored before anything below can fail, so that close_segment can still end this recording.
  state.open_list = std::move(*list);
  if (carry == nullptr) {
    push_clips(state, c);
    return {};
  }
  if (clears_outside_source(carry->mode) && !state.clips.empty()) {
    // These modes also change the destination where the source is empty;
    // outside the clip the drawing so far stays as it was.
    os::Ref<draw::Geometry> inside = state.clips.front();
    // Nested clip layers show their intersection, so the clips are reduced to one geometry whose
    // complement is the area to keep.
    for (std::size_t i = 1; i < state.clips.size(); ++i) {
      auto next = combine_geometries(*inside, *state.clips[i], draw::CombineMode::intersect);
      if (!next) return std::unexpected(next.error());
      inside = std::move(*next);
    }
    auto everything = state.device->factory->create_rectangle_geometry(
        {-kOutsideBounds, -kOutsideBounds, kOutsideBounds, kOutsideBounds});
    if (!everything) return std::unexpected(everything.error());
    auto outside = combine_geometries(**everything, *inside, draw::CombineMode::exclude);
    if (!outside) return std::unexpected(outside.error());
    // The old drawing goes outside the clip and the composited picture inside it, so the two areas
    // complement each other.
    c.push_layer(clip_layer(**outside));
    c.draw_image(*carry->destination, nullptr, nullptr, draw::InterpolationMode::linear,
                 draw::CompositeMode::source_over);
    c.pop_layer();
    push_clips(state, c);
    c.draw_image(*carry->picture, nullptr, nullptr, draw::InterpolationMode::linear,
                 draw::CompositeMode::source_over);
    return {};
  }
  // In the other modes an empty source leaves the destination alone, and the source was recorded
  // under the clips. The picture is therefore right everywhere and goes down before the clips;
  // pushed first, they would cut off earlier drawing outside them.
  c.draw_image(*carry->picture, nullptr, nullptr, draw::InterpolationMode::linear, draw::CompositeMode::source_over);
  push_clips(state, c);
  return {};
}

os::HrResult<os::Ref<draw::CommandList>> close_segment(DrawingState& state) {
  os::Ref<draw::CommandList> list = std::move(state.open_list);
  state.open_list = nullptr;
  if (!list) return os::hr_error(kUnexpected);
  auto c0 = layer_context(state, 0);
  if (!c0) return std::unexpected(c0.error());
  // Layers have to be popped before end_draw, and the list closed before it can serve as an image.
  // The end_draw result is checked after the target is detached, so a failure does not leave the
  // list attached.
  pop_clips(state, **c0);
  os::HrResult<void> ended = (*c0)->end_draw();
  (*c0)->set_target(nullptr);
  if (!ended) return std::unexpected(ended.error());
  if (auto closed = list->close(); !closed) return std::unexpected(closed.error());
  return list;
}

// Runs the step with shadow and composite mode applied. The step may be called twice, once for the
// shadow and once for the shape, so it must not use up what it captures.
os::HrResult<void> paint_step(DrawingState& state, bool shadow, std::uint8_t m, double opacity, DrawStep step) {
  const bool shows = shadow && shadow_shows(state.style);
  if (m == 0) {
    if (shows) {
      if (auto drawn = draw_shadow(state, step); !drawn) return drawn;
    }
    return step(state, opacity);
  }
  // An effect reads its inputs as images, so what has been drawn so far must become a closed list.
  auto destination = close_segment(state);
  if (!destination) return std::unexpected(destination.error());
  os::HrResult<void> result;
  os::Ref<draw::Image> picture;
  auto layer = layer_context(state, state.layer + 1);
  if (!layer) {
    result = std::unexpected(layer.error());
  } else {
    draw::DeviceContext& c = **layer;
    auto source = begin_recording(state, c);
    if (!source) {
      result = std::unexpected(source.error());
    } else {
      push_clips(state, c);
      // Steps find their context through state.layer, so raising it sends their drawing to this
      // layer. Errors are kept in result and not returned here, so that the level, clips and
      // target are restored after a failure too.
      ++state.layer;
      if (shows) result = draw_shadow(state, step);
      if (result) result = step(state, opacity);
      --state.layer;
      pop_clips(state, c);
      os::HrResult<void> ended = c.end_draw();
      c.set_target(nullptr);
      // The first error wins; a later one from end_draw does not replace it.
      if (result && !ended) result = ended;
      if (result) {
        if (auto closed = (*source)->close(); !closed) result = closed;
      }
      if (result) {
        const std::optional<CompositeEffect> kind = composite_effect(m);
        auto c0 = layer_context(state, 0);
        if (!c0) {
          result = std::unexpected(c0.error());
        } else if (kind) {
          auto effect = (*c0)->create_effect(kind->kind);
          if (!effect) {
            result = std::unexpected(effect.error());
          } else if (!*effect) {
            // Property 0 is the mode for both effect kinds, so one call serves both. Input 0 is
            // the destination and input 1 the source.
            result = os::hr_error(os::E_POINTER);
          } else if (auto set = (*effect)->set_value(0, kind->mode); !set) {
            result = set;
          } else {
            (*effect)->set_input(0, destination->get());
            (*effect)->set_input(1, source->get());
            picture = (*effect)->output();
            if (!picture) result = os::hr_error(os::E_POINTER);
          }
        } else {
          result = os::hr_error(os::E_INVALIDARG);
        }
      }
    }
  }
  // The mode goes along with both images because open_segment has to treat the area outside the
  // clips differently for some modes.
  if (result) {
    const SegmentCarry carry{*destination, picture, m};
    if (auto opened = open_segment(state, &carry); !opened) return opened;
    return result;
  }
  // The drawing so far survives the failure.
  const SegmentCarry carry{*destination, *destination, 0};
  (void)open_segment(state, &carry);
  // Returns the step's own error, even when reopening the segment has failed as well.
  return result;
}

os::HrResult<void> paint_outline(DrawingState& state, draw::Geometry& geometry, std::uint8_t mode) {
  return paint_step(state, true, state.style.composite, state.style.global_alpha,
                    [&](DrawingState& st, double opacity) { return paint_geometry(st, geometry, mode, opacity); });
}

os::HrResult<os::Ref<draw::CommandList>> replay(const ReplayInput& input) {
  CacheSlot& slot = cache_slot();
  // A replay started from within another on the same thread would find the cache moved out, so it
  // stops here.
  if (slot.in_use) qel_util::invariant_stop(kCacheInUse);
  slot.in_use = true;
  // Held locally during the replay, so a reset of the slot cannot free layers that are in use.
  ReplayCache cache = slot.cache ? std::move(*slot.cache) : ReplayCache{};
  slot.cache.reset();
  const std::uint64_t generation = gfx::device_generation();
  // Layers and stroke styles belong to the device they were made with, so a change in either the
  // generation or the device pointer discards them.
  if (cache.generation != generation || cache.device != input.device.d3d_device.get()) {
    cache.layers.clear();
    cache.stroke_styles.clear();
    cache.generation = generation;
    cache.device = input.device.d3d_device.get();
  }
  os::HrResult<os::Ref<draw::CommandList>> out = os::hr_error(kUnexpected);
  {
    // The inner scope destroys the state, which points at the local cache, before that cache is
    // moved back into the slot.
    DrawingState state;
    state.device = &input.device;
    state.cache = &cache;
    state.slots = input.slots;
    state.images = input.images;
    state.text = &input.text;
    state.params = input.params;
    os::HrResult<void> run = open_segment(state, nullptr);
    for (std::size_t i = 0; run && i < input.ops.size(); ++i) {
      const CanvasOp& op = input.ops[i];
      // Among the first input.drawn operations the drawing ones are skipped, but the others still
      // run, so style and path are right for the first operation that draws.
      if (i < input.drawn && is_drawing(op.kind)) continue;
      run = execute(state, op);
    }
    // Closed after a failure too, to end the recording and detach the target; the error from run
    // then takes precedence over this result.
    auto closed = close_segment(state);
    if (!run) {
      out = std::unexpected(run.error());
    } else {
      out = std::move(closed);
    }
  }
  // Reached on success and on failure alike, as nothing above returns early once in_use is set.
  slot.cache = std::move(cache);
  slot.in_use = false;
  return out;
}

}  // namespace qel_platform_windows::canvas
