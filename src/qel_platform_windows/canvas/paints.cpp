/*
 * Turns canvas paints, stroke settings and shadows into Direct2D brushes, stroke styles and draw
 * calls. The painting functions draw on the context at index state.layer; draw_shadow raises that
 * index while it records a step, then composites the recording's shadow one layer below.
 * make_brush builds solid, linear and radial paints, and hands a gradient of another shape back
 * for paint_conic to fill with wedges. Layer contexts and stroke styles live in state.cache and
 * are reused between calls.
 */
#include "qel_platform_windows/canvas/paints.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "qel_platform_windows/canvas/outline_renderer.h"

namespace qel_platform_windows::canvas {

namespace paint = qel_core::paint;
namespace draw = os::draw;

namespace {

// The colour channels are not multiplied by alpha: 0xFF000080 gives red 1 at alpha 0.502.
draw::ColorF straight(std::uint32_t rgba) {
  return {static_cast<float>((rgba >> 24) & 0xFF) / 255.0f, static_cast<float>((rgba >> 16) & 0xFF) / 255.0f,
          static_cast<float>((rgba >> 8) & 0xFF) / 255.0f, static_cast<float>(rgba & 0xFF) / 255.0f};
}

// A slot paint's value is a slot index, while a plain colour's value is the colour itself.
std::uint32_t paint_color(SlotTable slots, const paint::Paint& p) {
  return p.kind == paint::PaintKind::Slot ? slot_color(slots, p.value) : p.value;
}

bool linear_degenerate(const paint::LinearShape& s) { return s.x0 == s.x1 && s.y0 == s.y1; }

std::optional<RadialParams> radial_of(const paint::RadialShape& s) {
  return radial_brush_params(s.start_radius, s.x0, s.y0, s.end_radius, s.x1, s.y1);
}

os::HrResult<os::Ref<draw::GradientStopCollection>> stop_collection(draw::DeviceContext& context,
                                                                    std::span<const draw::GradientStop> stops) {
  auto made = context.create_gradient_stop_collection(stops, draw::Gamma::gamma_2_2, draw::ExtendMode::clamp);
  if (!made) return std::unexpected(made.error());
  if (!*made) return os::hr_error(os::E_POINTER);
  return std::move(*made);
}

// Opacity multiplies the paint's own alpha, so a colour at 0.5 under opacity 0.5 paints at 0.25.
// The transform maps the brush's coordinates into those of the drawing.
template <class B>
os::Ref<draw::Brush> finish_brush(os::Ref<B> brush, float opacity, const Matrix& transform) {
  brush->set_opacity(opacity);
  brush->set_transform(transform.narrow());
  return brush;
}

// Reach of the conic layer's content bounds, wide enough that the mask decides what is cut and not
// the bounds.
constexpr double kBigLayer = 10'000'000;

}  // namespace

// The negated comparisons are also true for NaN, so a NaN offset counts as an offset, while a NaN
// or negative blur does not count as blur.
bool shadow_shows(const CanvasStyle& s) {
  return (s.shadow_color & 0xFF) != 0 && (!(s.shadow_y == 0) || !(s.shadow_x == 0) || s.shadow_blur > 0);
}

// The order of the tests matters. A composite other than 0 is let through first, since some modes
// change the canvas even under a transparent source. Zero global alpha comes before the shadow
// test because draw_shadow multiplies the shadow's alpha by it too. The gradient cases mirror
// those in which make_brush returns an empty result.
bool draws_nothing(const DrawingState& state, const paint::Paint& p) {
  const CanvasStyle& s = state.style;
  if (s.composite != 0) return false;
  if (s.global_alpha == 0) return true;
  if (shadow_shows(s)) return false;
  switch (p.kind) {
    case paint::PaintKind::Color: return (p.value & 0xFF) == 0;
    case paint::PaintKind::Slot: return (slot_color(state.slots, p.value) & 0xFF) == 0;
    case paint::PaintKind::Gradient: {
      if (!p.gradient || p.gradient->stops.empty()) return true;
      if (const auto* l = std::get_if<paint::LinearShape>(&p.gradient->shape)) return linear_degenerate(*l);
      if (const auto* r = std::get_if<paint::RadialShape>(&p.gradient->shape)) return !radial_of(*r);
      return false;
    }
  }
  return false;
}

// Fits a two-circle gradient to a Direct2D radial brush: the larger circle gives the centre and
// radius, and the smaller circle's centre becomes the gradient origin, as an offset from that
// centre.
std::optional<RadialParams> radial_brush_params(double r0, double c0x, double c0y, double r1, double c1x,
                                                double c1y) {
  RadialParams out;
  // The larger circle must come second. Radii 50 and 10 are swapped to 10 and 50, giving radius
  // 50, inner 0.2 and reversed set, so that the stops are turned round as well.
  if (r0 > r1) {
    std::swap(r0, r1);
    std::swap(c0x, c1x);
    std::swap(c0y, c1y);
    out.reversed = true;
  }
  // Written so that NaN fails too: a NaN radius, a negative one, an infinite one or two zero radii
  // give no brush.
  if (!(r1 > 0) || !std::isfinite(r1) || !(r0 >= 0)) return std::nullopt;
  out.cx = c1x;
  out.cy = c1y;
  out.ox = c0x - c1x;
  out.oy = c0y - c1y;
  const double length = std::hypot(out.ox, out.oy);
  // Keeps the origin just inside the circle. With r1 = 100 and offset (300, 400) the length is
  // 500, so the offset becomes (59.94, 79.92), of length 99.9. The length is above zero here, so
  // the division is defined.
  if (length > 0.999 * r1) {
    out.ox *= 0.999 * r1 / length;
    out.oy *= 0.999 * r1 / length;
  }
  out.radius = r1;
  out.inner = r0 / r1;
  return out;
}

// Squeezes the stops into the range from d to 1, leaving the inner disc to the first colour
// through clamping. With d = 0.2, offsets 0, 0.5 and 1 land at 0.2, 0.6 and 1. Reversing walks the
// list from its end and mirrors each offset, so ascending stops stay ascending.
std::vector<draw::GradientStop> gradient_stops(const GradientStops& stops, bool reverse, float d) {
  std::vector<draw::GradientStop> out;
  out.reserve(stops.size());
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const auto& [offset, colour] = reverse ? stops[stops.size() - 1 - i] : stops[i];
    const float t = reverse ? 1 - offset : offset;
    float position = t * (1 - d) + d;
    // Keeps positions strictly rising. Two stops at 0.5 become 0.5 and 0.50001, which preserves
    // both the hard edge and the order of its colours.
    if (!out.empty() && !(position > out.back().position)) position = out.back().position + 0.00001f;
    out.push_back({position, straight(colour)});
  }
  return out;
}

// The stops must not be empty. The side settles which colour counts at a hard edge: with stops at
// 0, 0.5, 0.5 and 1, asking for 0.5 before gives the second stop's colour, and after gives the
// third's.
std::uint32_t gradient_colour_at(const GradientStops& stops, float t, StopSide side) {
  if (t < stops.front().first || (t == stops.front().first && side == StopSide::before)) return stops.front().second;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const auto& [o0, c0] = stops[i];
    const auto& [o1, c1] = stops[i + 1];
    if (!(o1 > t) && !(o1 == t && side == StopSide::before)) continue;
    // Equal offsets take the later colour, which also avoids dividing by zero.
    const float f = o1 == o0 ? 1.0f : (t - o0) / (o1 - o0);
    std::uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
      const float a = static_cast<float>((c0 >> shift) & 0xFF), b = static_cast<float>((c1 >> shift) & 0xFF);
      // Halfway from 0 to 255 is 127.5 and rounds to 128. Clamping keeps a fraction outside 0 to 1
      // from spilling into the neighbouring channel.
      const float v = std::clamp(std::round(a + f * (b - a)), 0.0f, 255.0f);
      out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
  }
  return stops.back().second;
}

// A successful result has three forms: a brush; neither brush nor gradient, meaning there is
// nothing to paint; or a null brush with the gradient in other, which the caller has to paint
// itself. That pointer is borrowed from the paint.
os::HrResult<BrushResult> make_brush(SlotTable slots, draw::DeviceContext& context, const paint::Paint& p,
                                     float opacity, const Matrix& transform) {
  if (p.kind != paint::PaintKind::Gradient) {
    auto brush = context.create_solid_color_brush(straight(paint_color(slots, p)));
    if (!brush) return std::unexpected(brush.error());
    if (!*brush) return os::hr_error(os::E_POINTER);
    return BrushResult{finish_brush(std::move(*brush), opacity, transform), nullptr};
  }
  const paint::CanvasGradient* g = p.gradient.get();
  if (g == nullptr || g->stops.empty()) return BrushResult{};
  if (const auto* l = std::get_if<paint::LinearShape>(&g->shape)) {
    if (linear_degenerate(*l)) return BrushResult{};
    const std::vector<draw::GradientStop> stops = gradient_stops(g->stops, false, 0);
    auto collection = stop_collection(context, stops);
    if (!collection) return std::unexpected(collection.error());
    auto brush = context.create_linear_gradient_brush({{l->x0, l->y0}, {l->x1, l->y1}}, **collection);
    if (!brush) return std::unexpected(brush.error());
    if (!*brush) return os::hr_error(os::E_POINTER);
    return BrushResult{finish_brush(std::move(*brush), opacity, transform), nullptr};
  }
  if (const auto* r = std::get_if<paint::RadialShape>(&g->shape)) {
    const std::optional<RadialParams> params = radial_of(*r);
    if (!params) return BrushResult{};
    const std::vector<draw::GradientStop> stops =
        gradient_stops(g->stops, params->reversed, static_cast<float>(params->inner));
    auto collection = stop_collection(context, stops);
    if (!collection) return std::unexpected(collection.error());
    const auto radius = static_cast<float>(params->radius);
    auto brush = context.create_radial_gradient_brush(
        {{static_cast<float>(params->cx), static_cast<float>(params->cy)},
         {static_cast<float>(params->ox), static_cast<float>(params->oy)},
         radius,
         radius},
        **collection);
    if (!brush) return std::unexpected(brush.error());
    if (!*brush) return os::hr_error(os::E_POINTER);
    return BrushResult{finish_brush(std::move(*brush), opacity, transform), nullptr};
  }
  return BrushResult{nullptr, g};
}

// Looks the style up by everything that shapes it and creates it on a miss. Dashes are kept
// relative to the line width, so a dash of 8 at width 4 and a dash of 4 at width 2 share one
// entry.
os::HrResult<os::Ref<draw::StrokeStyle>> stroke_style(DrawingState& state) {
  const CanvasStyle& s = state.style;
  // The miter limit is keyed by its bits, so that even a NaN compares equal to itself.
  StrokeStyleKey key{s.line_cap, s.line_join, std::bit_cast<std::uint32_t>(static_cast<float>(s.miter_limit)),
                     std::nullopt};
  const auto width = static_cast<float>(s.line_width);
  // Without a positive width or at least one positive dash the line is stroked solid; this also
  // guards the divisions below.
  if (s.dash && width > 0 && std::ranges::any_of(*s.dash, [](float d) { return d > 0; })) {
    std::vector<float> dashes;
    dashes.reserve(s.dash->size() + 1);
    // Direct2D measures dashes in stroke widths. Width 4 with dashes 8, 4 and offset 2 is stored
    // as 2, 1, 0.5, the offset last.
    for (float d : *s.dash) dashes.push_back(d / width);
    dashes.push_back(static_cast<float>(s.dash_offset) / width);
    key.dashes = std::move(dashes);
  }
  auto& cache = state.cache->stroke_styles;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  draw::StrokeStyleProperties props;
  const draw::CapStyle cap = s.line_cap == 1   ? draw::CapStyle::round
                             : s.line_cap == 2 ? draw::CapStyle::square
                                               : draw::CapStyle::flat;
  props.start_cap = props.end_cap = props.dash_cap = cap;
  props.line_join = s.line_join == 1   ? draw::LineJoin::round
                    : s.line_join == 2 ? draw::LineJoin::bevel
                                       : draw::LineJoin::miter_or_bevel;
  props.miter_limit = static_cast<float>(s.miter_limit);
  std::span<const float> dashes;
  if (key.dashes) {
    props.dash_style = draw::DashStyle::custom;
    props.dash_offset = key.dashes->back();
    // Drops the offset from the end again. The span points into the key, so the key may be moved
    // into the cache only after the style has been created.
    dashes = std::span<const float>(*key.dashes).first(key.dashes->size() - 1);
  }
  auto made = state.device->factory->create_stroke_style(props, dashes);
  if (!made) return std::unexpected(made.error());
  if (!*made) return os::hr_error(os::E_POINTER);
  // A full cache is emptied whole; styles already handed out survive through their own references.
  if (cache.size() >= kMaxStrokeStyles) cache.clear();
  cache.emplace(std::move(key), *made);
  return std::move(*made);
}

// Creates contexts up to the index on first use and keeps them for later calls. The caller gets
// its own reference, which stays valid when a deeper layer makes the vector grow.
os::HrResult<os::Ref<draw::DeviceContext>> layer_context(DrawingState& state, std::size_t index) {
  auto& layers = state.cache->layers;
  while (layers.size() <= index) {
    auto made = draw::create_device_context(state.device->d3d_device);
    if (!made) return std::unexpected(made.error());
    if (!*made) return os::hr_error(os::E_POINTER);
    layers.push_back(std::move(*made));
  }
  return layers[index];
}

// Leaves the context between begin_draw and end_draw with the list as its target. The caller must
// end the draw, release the target and close the list, in that order, before using the list as an
// image.
os::HrResult<os::Ref<draw::CommandList>> begin_recording(DrawingState& state, draw::DeviceContext& context) {
  auto list = context.create_command_list();
  if (!list) return std::unexpected(list.error());
  if (!*list) return os::hr_error(os::E_POINTER);
  context.set_target(list->get());
  const bool aliased = state.params && state.params->rendering_mode == os::text::RenderingMode::aliased;
  // ClearType needs an opaque surface beneath the text, which a transparent recording lacks, hence
  // grayscale.
  context.set_text_antialias_mode(aliased ? draw::TextAntialiasMode::aliased : draw::TextAntialiasMode::grayscale);
  context.set_text_rendering_params(state.params ? &*state.params : nullptr);
  context.begin_draw();
  context.set_transform({});
  return std::move(*list);
}

// Records the step on the next layer's context and draws the recording's shadow on the current
// one. The offset is a bare translation, so the canvas transform neither scales nor turns it. The
// current context is left with that translation, and later painting has to set its own transform.
os::HrResult<void> draw_shadow(DrawingState& state, DrawStep step) {
  auto next = layer_context(state, state.layer + 1);
  if (!next) return std::unexpected(next.error());
  draw::DeviceContext& c = **next;
  auto list = begin_recording(state, c);
  if (!list) return std::unexpected(list.error());
  // The raised index is what sends the step's painting to the recording context. It is lowered
  // before any error is looked at, so a failed step cannot leave it raised.
  ++state.layer;
  // The step runs at full opacity because the global alpha goes into the shadow's colour below;
  // using it here too would apply it twice.
  os::HrResult<void> drawn = step(state, 1.0);
  --state.layer;
  // Ending the draw and releasing the target happen even when the step failed, so the cached
  // context can be used again.
  os::HrResult<void> ended = c.end_draw();
  c.set_target(nullptr);
  if (!drawn) return drawn;
  if (!ended) return ended;
  if (auto closed = (*list)->close(); !closed) return closed;
  auto current = layer_context(state, state.layer);
  if (!current) return std::unexpected(current.error());
  auto effect = (*current)->create_effect(draw::EffectKind::shadow);
  if (!effect) return std::unexpected(effect.error());
  if (!*effect) return os::hr_error(os::E_POINTER);
  (*effect)->set_input(0, list->get());
  const CanvasStyle& s = state.style;
  const draw::ColorF colour = straight(s.shadow_color);
  // The standard deviation is half the canvas blur: a blur of 10 gives 5.
  if (auto set = (*effect)->set_value(draw::D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION,
                                      static_cast<float>(s.shadow_blur * 0.5));
      !set) {
    return set;
  }
  if (auto set = (*effect)->set_value(draw::D2D1_SHADOW_PROP_COLOR,
                                      std::array<float, 4>{colour.r, colour.g, colour.b,
                                                           static_cast<float>(colour.a * s.global_alpha)});
      !set) {
    return set;
  }
  (*current)->set_transform(
      draw::Matrix3x2::translation(static_cast<float>(s.shadow_x), static_cast<float>(s.shadow_y)));
  os::Ref<draw::Image> out = (*effect)->output();
  if (!out) return os::hr_error(os::E_POINTER);
  (*current)->draw_image(*out, nullptr, nullptr, draw::InterpolationMode::linear, draw::CompositeMode::source_over);
  return {};
}

namespace {

// The conic gradient over `area` (user space, under the context's current
// matrix): wedges of two-stop linear gradients, at least one per 1/64 turn
// and one more per stop, masked by the area.
os::HrResult<void> paint_conic(DrawingState& state, draw::DeviceContext& c, const paint::CanvasGradient& g,
                               const paint::ConicShape& conic, draw::Geometry& area, double opacity) {
  auto bounds = area.get_bounds(nullptr);
  if (!bounds) return std::unexpected(bounds.error());
  const double cx = conic.cx, cy = conic.cy;
  // Starts at 1 so that the wedges keep a positive radius even for an area that is a single point
  // at the centre.
  double reach = 1;
  for (const auto& [x, y] : {std::pair{bounds->left, bounds->top}, std::pair{bounds->right, bounds->top},
                            std::pair{bounds->left, bounds->bottom}, std::pair{bounds->right, bounds->bottom}}) {
    reach = std::max(reach, std::hypot(x - cx, y - cy));
  }
  const double R = reach + 1;
  draw::LayerParameters layer;
  layer.content_bounds = {-kBigLayer, -kBigLayer, kBigLayer, kBigLayer};
  layer.geometric_mask = &area;
  layer.mask_antialias = draw::AntialiasMode::per_primitive;
  // Opacity is applied once to the whole layer, so the wedge brushes are made without it.
  layer.opacity = static_cast<float>(opacity);
  c.push_layer(layer);
  // Smoothed wedge edges would leave faint seams between neighbours. The outer edge stays smooth
  // because the mask has its own antialiasing.
  c.set_antialias_mode(draw::AntialiasMode::aliased);
  const std::vector<float> positions = conic_positions(g.stops);
  os::HrResult<void> result;
  // Failures leave the loop through result and break instead of returning, because the pushed
  // layer must be popped and the antialias mode restored.
  for (std::size_t i = 0; i + 1 < positions.size() && result; ++i) {
    const double a0 = conic.start_angle + 2 * std::numbers::pi * positions[i];
    const double a1 = conic.start_angle + 2 * std::numbers::pi * positions[i + 1];
    // Pushes the outer corners out so that the straight edge between them stays at least R from
    // the centre. For 1/64 turn the half angle is 2.8125 degrees and L is about 1.0012 R.
    const double L = R / std::cos((a1 - a0) / 2);
    auto pt = [&](double a, double r) {
      return draw::PointF{static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))};
    };
    auto wedge = state.device->factory->create_path_geometry();
    if (!wedge) {
      result = std::unexpected(wedge.error());
      break;
    }
    auto sink = (*wedge)->open();
    if (!sink) {
      result = std::unexpected(sink.error());
      break;
    }
    (*sink)->begin_figure({static_cast<float>(cx), static_cast<float>(cy)}, draw::FigureBegin::filled);
    (*sink)->add_line(pt(a0, L));
    (*sink)->add_line(pt(a1, L));
    (*sink)->end_figure(draw::FigureEnd::closed);
    if (auto closed = (*sink)->close(); !closed) {
      result = closed;
      break;
    }
    // The start takes the colour after its position and the end the colour before its own, so a
    // hard stop falls exactly between two wedges.
    const draw::GradientStop two[2] = {
        {0, straight(gradient_colour_at(g.stops, positions[i], StopSide::after))},
        {1, straight(gradient_colour_at(g.stops, positions[i + 1], StopSide::before))}};
    auto collection = stop_collection(c, two);
    if (!collection) {
      result = std::unexpected(collection.error());
      break;
    }
    auto brush = c.create_linear_gradient_brush({pt(a0, R), pt(a1, R)}, **collection);
    if (!brush) {
      result = std::unexpected(brush.error());
      break;
    }
    if (!*brush) {
      result = os::hr_error(os::E_POINTER);
      break;
    }
    c.fill_geometry(**wedge, **brush);
  }
  c.set_antialias_mode(draw::AntialiasMode::per_primitive);
  c.pop_layer();
  return result;
}

}  // namespace

// Merges the 65 even positions with the stops' offsets. Stops at 0, 0.3 and 1 add only 0.3, giving
// 66 positions and so 65 wedges.
std::vector<float> conic_positions(const GradientStops& stops) {
  std::vector<float> positions;
  positions.reserve(65 + stops.size());
  for (int k = 0; k <= 64; ++k) positions.push_back(static_cast<float>(k) / 64.0f);
  for (const auto& stop : stops) positions.push_back(stop.first);
  // The total order of floats (-0 before +0, NaN at the ends).
  auto key = [](float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    // A negative float has its lower 31 bits flipped, so that -2 sorts below -1 as an integer;
    // positive values are unchanged.
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
  };
  // A plain less-than is not a valid sort order once a NaN is present; the integer keys always
  // are.
  std::ranges::sort(positions, [&](float a, float b) { return key(a) < key(b); });
  positions.erase(std::unique(positions.begin(), positions.end(), [&](float a, float b) { return key(a) == key(b); }),
                  positions.end());
  return positions;
}

// Mode 2 strokes and any other mode fills. The geometry and the paint are both in user space, so
// the brush gets an identity transform and the canvas transform sits on the context.
os::HrResult<void> paint_geometry(DrawingState& state, draw::Geometry& geometry, std::uint8_t mode, double opacity) {
  auto context = layer_context(state, state.layer);
  if (!context) return std::unexpected(context.error());
  draw::DeviceContext& c = **context;
  c.set_transform(state.style.ctm.narrow());
  const bool stroke = mode == 2;
  const paint::Paint& p = stroke ? state.style.stroke : state.style.fill;
  auto brush = make_brush(state.slots, c, p, static_cast<float>(opacity), Matrix{});
  if (!brush) return std::unexpected(brush.error());
  os::Ref<draw::StrokeStyle> style;
  if (stroke) {
    auto made = stroke_style(state);
    if (!made) return std::unexpected(made.error());
    style = std::move(*made);
  }
  if (brush->brush) {
    if (stroke) {
      c.draw_geometry(geometry, *brush->brush, static_cast<float>(state.style.line_width), style.get());
    } else {
      c.fill_geometry(geometry, *brush->brush);
    }
    return {};
  }
  // No brush and no gradient means the paint shows nothing, which counts as success.
  if (brush->other == nullptr) return {};
  const auto* conic = std::get_if<paint::ConicShape>(&brush->other->shape);
  if (conic == nullptr) return {};
  // Takes a reference of its own, so that area can hold either the caller's geometry or the
  // widened one.
  os::Ref<draw::Geometry> area = os::Ref<draw::Geometry>::retain(&geometry);
  if (stroke) {
    // The wedges can only fill, so the stroke is first turned into its outline, flattened to a
    // tolerance of 0.05.
    auto widened = geometry.widen(static_cast<float>(state.style.line_width), style.get(), nullptr, 0.05f);
    if (!widened) return std::unexpected(widened.error());
    area = std::move(*widened);
  }
  return paint_conic(state, c, *brush->other, *conic, *area, opacity);
}

// The layout is drawn at its own origin and moved by placement, then by the canvas transform. The
// brush gets the inverse of placement, which cancels that move for the paint and keeps gradients
// fixed in user space.
os::HrResult<void> paint_text_layout(DrawingState& state, const Matrix& placement, const Matrix& inverse,
                                     os::text::TextLayout& layout, double opacity) {
  auto context = layer_context(state, state.layer);
  if (!context) return std::unexpected(context.error());
  draw::DeviceContext& c = **context;
  c.set_transform(placement.then(state.style.ctm).narrow());
  auto brush = make_brush(state.slots, c, state.style.fill, static_cast<float>(opacity), inverse);
  if (!brush) return std::unexpected(brush.error());
  // Conic fills end here undrawn, since they need the text's outlines instead of a brush.
  if (!brush->brush) return {};
  return draw_layout_glyphs(c, layout, *brush->brush);
}

// Lays down opaque black on the current layer under the given transform, not the style's, and
// takes no account of the fill paint or the global alpha.
os::HrResult<void> clear_geometry(DrawingState& state, const Matrix& transform, draw::Geometry& geometry) {
  auto context = layer_context(state, state.layer);
  if (!context) return std::unexpected(context.error());
  draw::DeviceContext& c = **context;
  c.set_transform(transform.narrow());
  auto brush = c.create_solid_color_brush({0, 0, 0, 1});
  if (!brush) return std::unexpected(brush.error());
  if (!*brush) return os::hr_error(os::E_POINTER);
  c.fill_geometry(geometry, **brush);
  return {};
}

}  // namespace qel_platform_windows::canvas
