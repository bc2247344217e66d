/*
 * Paints placed glyph runs with their colours and decorations through a target that holds the
 * drawing context, one shared brush and optional stroke styles. Each run is cut into stretches by
 * the text style at its glyphs' positions. Plain stretches are drawn as glyph runs, while runs
 * with colour layers take a path of their own unless an override colour is given. The brush is
 * recoloured before each use, so no drawing step relies on the colour left by an earlier one.
 */
#include "qel_platform_windows/text/draw_runs.h"

#include <algorithm>
#include <cmath>

namespace qel_platform_windows::text {
namespace {

// Red is in the highest byte and alpha in the lowest: 0xFF000080 gives red 1, green and blue 0 and
// alpha 128/255, about 0.5.
os::draw::ColorF to_color(uint32_t rgba) {
  return {((rgba >> 24) & 0xFF) / 255.0f, ((rgba >> 16) & 0xFF) / 255.0f, ((rgba >> 8) & 0xFF) / 255.0f,
          (rgba & 0xFF) / 255.0f};
}

// Static, so the reference stays valid after the call and has the same address each time, which
// the grouping by address in draw_runs relies on.
const qel_core::text::TextRunStyle& default_paint() {
  static const qel_core::text::TextRunStyle style;  // opaque black, no decorations
  return style;
}

// Needs the runs sorted by end, which is exclusive. With ends 5 and 9, position 4 takes the first
// run, 5 the second, and 12, past them all, the last.
const qel_core::text::TextRunStyle& style_of(std::span<const qel_core::text::TextRun> runs, uint32_t position) {
  if (runs.empty()) return default_paint();
  auto it = std::upper_bound(runs.begin(), runs.end(), position,
                             [](uint32_t p, const qel_core::text::TextRun& r) { return p < r.end; });
  return it == runs.end() ? runs.back().style : it->style;
}

void fill(TextTarget& target, float left, float top, float right, float bottom) {
  target.context.fill_rectangle({left, top, right, bottom}, target.brush);
}

}  // namespace

// All four styles or none: the first failure gives nullopt and, when the caller passed a place for
// it, the error.
std::optional<StrokeStyles> make_stroke_styles(os::draw::Factory& factory, os::Error* error) {
  using os::draw::CapStyle;
  using os::draw::DashStyle;
  using os::draw::LineJoin;
  const auto make = [&](CapStyle cap, DashStyle dash, std::span<const float> dashes) -> os::Ref<os::draw::StrokeStyle> {
    auto made = factory.create_stroke_style(
        {.start_cap = cap, .end_cap = cap, .dash_cap = cap, .line_join = LineJoin::round, .miter_limit = 10,
         .dash_style = dash, .dash_offset = 0},
        dashes);
    if (!made) {
      if (error) *error = made.error();
      return {};
    }
    return *made;
  };
  static constexpr float kDashed[] = {3, 2};
  // Dashes of no length leave only their round caps: dots one thickness wide, with centres two
  // thicknesses apart.
  static constexpr float kDotted[] = {0, 2};
  static constexpr float kFine[] = {1, 1};
  StrokeStyles s;
  if (!(s.dashed = make(CapStyle::flat, DashStyle::custom, kDashed))) return std::nullopt;
  if (!(s.dotted = make(CapStyle::round, DashStyle::custom, kDotted))) return std::nullopt;
  if (!(s.fine_dashed = make(CapStyle::flat, DashStyle::custom, kFine))) return std::nullopt;
  if (!(s.round_solid = make(CapStyle::round, DashStyle::solid, {}))) return std::nullopt;
  return s;
}

// Moves y to the nearest device pixel row and maps it back through the transform. With a vertical
// scale of 1, an offset of 0.3 and a device scale of 1.5, y = 10 lands at 15.45 pixels, rounds to
// 15 and comes back as 9.7. Under rotation or skew, or with a vertical scale near zero, which
// could not be divided out, y is returned unchanged.
float snap_y(const TextTarget& target, float y) {
  os::draw::Matrix3x2 m = target.context.get_transform();
  if (!(std::abs(m.m12) < 1e-5f && std::abs(m.m21) < 1e-5f && std::abs(m.m22) > 1e-5f)) return y;
  float s = target.device_scale;
  return (std::round((y * m.m22 + m.dy) * s) / s - m.dy) / m.m22;
}

void draw_decoration(TextTarget& target, float x, float w, float y, float font_thickness, uint32_t rgba,
                     const qel_core::text::TextRunStyle& style) {
  float p = 1 / target.device_scale;
  float t0 = style.decoration_thickness ? *style.decoration_thickness : font_thickness;
  // Rounds to whole device pixels, with one as the least. At a scale of 1.5 a thickness of 1.2 is
  // 1.8 pixels, so it becomes 2 pixels, or 1.33 units.
  float t = std::max(std::round(t0 / p), 1.0f) * p;
  y = snap_y(target, y);
  // Filled lines hang down from y, but a stroke spreads to both sides of its path, so stroked
  // styles run along the middle.
  float c = y + t / 2;
  target.brush.set_color(to_color(rgba));
  switch (style.decoration_style) {
    case 1:  // double
      // The two bars lie one thickness above and one below the place of a solid line, which leaves
      // a gap of one thickness between them.
      fill(target, x, y - t, x + w, y);
      fill(target, x, y + t, x + w, y + 2 * t);
      break;
    case 2:  // dotted: round dots from 3 device pixels, fine dashes below
      if (target.strokes) {
        const os::draw::StrokeStyle& style = t >= 3 * p ? *target.strokes->dotted : *target.strokes->fine_dashed;
        target.context.draw_line({x, c}, {x + w, c}, target.brush, t, &style);
      }
      break;
    case 3:  // dashed
      // Without stroke styles the dotted, dashed and wavy lines are left out; solid and double
      // ones are filled and need none.
      if (target.strokes) target.context.draw_line({x, c}, {x + w, c}, target.brush, t, target.strokes->dashed.get());
      break;
    case 4: {  // wavy: quarter waves of amplitude a, stroked
      if (!target.strokes) break;
      // The amplitude is 1.5 thicknesses but at least 2 device pixels, rounded to whole pixels. At
      // scale 1 a thickness of 1 gives 2, and a thickness of 3 gives 4.5, rounded to 5.
      float a = std::max(std::round(std::max(2 * p, 1.5f * t) / p), 1.0f) * p;
      os::draw::PointF from{x, c};
      float g = -a;
      // Each pass draws one half wave, 2a long, as four straight pieces; 0.7071 is the sine of 45
      // degrees. The sign of g flips for the next half wave. The last one is squeezed to end
      // exactly at x + w.
      for (float f = x; f < x + w;) {
        float e = std::min(f + 2 * a, x + w), j = e - f;
        const os::draw::PointF points[4] = {
            {f + j / 4, c + 0.70710677f * g}, {f + j / 2, c + g}, {f + 3 * j / 4, c + 0.70710677f * g}, {e, c}};
        for (const os::draw::PointF& to : points) {
          target.context.draw_line(from, to, target.brush, t, target.strokes->round_solid.get());
          from = to;
        }
        g = -g;
        f = e;
      }
      break;
    }
    default:  // solid
      fill(target, x, y, x + w, y + t);
      break;
  }
}

// A layer without a colour of its own takes the text colour. Layers that are empty or fully
// transparent are skipped.
void draw_color_layers(TextTarget& target, const PlacedRun& run, float origin_x, float baseline_y,
                       const qel_core::text::TextRunStyle& style) {
  for (const ColorLayer& layer : run.color_layers) {
    if (layer.glyphs.empty()) continue;
    uint32_t rgba = layer.own_color ? layer.color : style.color;
    if ((rgba & 0xFF) == 0) continue;
    target.brush.set_color(to_color(rgba));
    target.context.draw_glyph_run({origin_x + run.x + layer.x_offset, baseline_y + layer.y_offset},
                                  layer_glyph_run(layer, run.bidi_level), target.brush);
  }
}

namespace {

void draw_decorations(TextTarget& target, const PlacedRun& run, const qel_core::text::TextRunStyle& style, float x,
                      float advance, float baseline, bool override_color, uint32_t override_rgba) {
  bool underline = style.decoration_lines[0] != 0;
  bool line_through = style.decoration_lines[1] != 0;
  // Written as a negated comparison so that an advance that is not a number is turned away along
  // with zero and negative ones.
  if (!(advance > 0) || !(underline || line_through)) return;
  uint32_t rgba = override_color ? override_rgba : style.decoration_color.value_or(style.color);
  if ((rgba & 0xFF) == 0) return;
  const FontFaceInfo& font = *run.font;
  if (underline) {
    float offset = style.underline_offset ? *style.underline_offset : -font.underline_position;
    draw_decoration(target, x, advance, baseline + offset, font.underline_thickness, rgba, style);
  }
  if (line_through) {
    draw_decoration(target, x, advance, baseline - font.strikethrough_position, font.strikethrough_thickness, rgba,
                    style);
  }
}

// The colour-font path: layers drawn once, or per stretch under a clip when
// some style run is skipped.
void draw_color_run(TextTarget& target, std::span<const qel_core::text::TextRun> style_runs, const PlacedRun& run,
                    float origin_x, float baseline) {
  bool rtl = (run.bidi_level & 1) != 0;
  // Looks at all the style runs passed in, so one hidden run elsewhere in the text also sends this
  // run down the clipped path.
  bool any_skip = std::any_of(style_runs.begin(), style_runs.end(),
                              [](const qel_core::text::TextRun& r) { return r.style.hidden != 0; });
  float total = 0;
  for (float a : run.advances) total += a;
  if (!any_skip) {
    // With nothing hidden, the style at the run's first position serves the whole run, for the
    // layers as well as the decorations.
    const auto& style = style_of(style_runs, run.positions.empty() ? 0 : run.positions.front());
    draw_color_layers(target, run, origin_x, baseline, style);
    // A right-to-left run has its x at the right edge, so its decorations start a full run width
    // to the left.
    draw_decorations(target, run, style, origin_x + (rtl ? run.x - total : run.x), total, baseline, false, 0);
    return;
  }
  float before = 0;
  float em = run.font->em_size;
  for (size_t g = 0; g < run.glyphs.size();) {
    const auto& style = style_of(style_runs, run.positions[g]);
    bool skip = style.hidden != 0;
    size_t end = g + 1;
    while (end < run.glyphs.size() && (style_of(style_runs, run.positions[end]).hidden != 0) == skip) ++end;
    float w = 0;
    for (size_t k = g; k < end; ++k) w += run.advances[k];
    if (!skip) {
      // With run.x = 100, 20 already passed and a stretch 30 wide, the stretch covers 120 to 150
      // left to right, and 50 to 80 right to left.
      float x0 = rtl ? run.x - before - w : run.x + before;
      // The layers are drawn whole each time and the clip keeps just this stretch, with two em
      // sizes of room above and below the baseline. It must be popped before the decorations,
      // which are not meant to be cut by it.
      target.context.push_axis_aligned_clip({origin_x + x0, baseline - 2 * em, origin_x + x0 + w, baseline + 2 * em},
                                            os::draw::AntialiasMode::aliased);
      draw_color_layers(target, run, origin_x, baseline, style);
      target.context.pop_axis_aligned_clip();
      draw_decorations(target, run, style, origin_x + x0, w, baseline, false, 0);
    }
    // Hidden stretches advance too, so what follows keeps its place.
    before += w;
    g = end;
  }
}

}  // namespace

void draw_runs(TextTarget& target, std::span<const qel_core::text::TextRun> style_runs,
               std::span<const PlacedRun> runs, float origin_x, float origin_y, bool override_color,
               uint32_t override_rgba) {
  for (const PlacedRun& run : runs) {
    // Snapped once per run, so all its stretches and their decorations share one baseline.
    float baseline = snap_y(target, run.baseline_y + origin_y);
    // An override colour must replace the colours of the layers too, so such runs are drawn below
    // as plain glyphs.
    if (!run.color_layers.empty() && !override_color) {
      draw_color_run(target, style_runs, run, origin_x, baseline);
      continue;
    }
    bool rtl = (run.bidi_level & 1) != 0;
    size_t count = run.glyphs.size();
    float before = 0;  // advances of the earlier stretches
    for (size_t g = 0; g < count;) {
      const auto& style = style_of(style_runs, run.positions[g]);
      // Compares the addresses of the styles, not their values: neighbouring style runs stay
      // separate stretches even when they look the same.
      size_t end = g + 1;
      while (end < count && &style_of(style_runs, run.positions[end]) == &style) ++end;
      float advance = 0;
      for (size_t k = g; k < end; ++k) advance += run.advances[k];
      float l = rtl ? run.x - before : run.x + before;
      if (!style.hidden) {
        uint32_t rgba = override_color ? override_rgba : style.color;
        // Transparent text skips only its glyphs; a decoration with a visible colour of its own is
        // still drawn.
        if ((rgba & 0xFF) != 0) {
          target.brush.set_color(to_color(rgba));
          os::draw::GlyphRun glyphs;
          glyphs.face = run.font->face.get();
          glyphs.em_size = run.font->em_size;
          // These spans point into the run's own arrays, all cut at the same glyphs g to end, so
          // indices, advances and offsets stay in step.
          glyphs.glyph_indices = {run.glyphs.data() + g, end - g};
          glyphs.advances = {run.advances.data() + g, end - g};
          glyphs.offsets = {run.offsets.data() + g, end - g};
          glyphs.bidi_level = run.bidi_level;
          target.context.draw_glyph_run({origin_x + l, baseline}, glyphs, target.brush);
        }
        // Right-to-left glyphs are drawn leftwards from l, but a decoration needs its left edge:
        // with l = 100 and an advance of 30 it starts at 70.
        draw_decorations(target, run, style, origin_x + (rtl ? l - advance : l), advance, baseline, override_color,
                         override_rgba);
      }
      before += advance;
      g = end;
    }
  }
}

}  // namespace qel_platform_windows::text
