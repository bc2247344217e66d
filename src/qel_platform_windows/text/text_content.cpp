/*
 * Paints a view's laid-out text in layers: span backgrounds, selection, shadows, then glyphs, each
 * over the one before. Stroke styles, a recording context and a brush are kept per thread and made
 * again when the device generation changes, while blurred shadows are kept with the view's text.
 * The lines hold positions relative to the text box, so ox and oy are added when drawing. Style
 * runs are found from each glyph's source position, which is how a span's background or the
 * selection follows text that was reordered on its line.
 */
#include "qel_platform_windows/text/text_content.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "os/window/metrics.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_util/log.h"

namespace qel_platform_windows::text {

namespace {

namespace draw = os::draw;
using qel_core::text::RunShadow;
using qel_core::text::TextRun;

// Belongs to the device of one generation; resources_for compares that number before handing it
// out. Shadows are recorded through a context of their own, so the pass's context keeps its
// target, scale and transform.
struct TextResources {
  StrokeStyles strokes;
  os::Ref<draw::DeviceContext> context;  // records shadows into command lists
  os::Ref<draw::SolidColorBrush> brush;
  std::uint64_t generation = 0;
};

// made and shadows only count upwards. They sit beside the resources, not inside them, so they
// survive a purge or a device change.
struct ResourceSlot {
  std::shared_ptr<TextResources> resources;
  std::uint64_t made = 0;
  std::uint64_t shadows = 0;
};

// One slot for each thread, so no lock is needed, and counts and purges concern the calling thread
// alone.
ResourceSlot& slot() {
  thread_local ResourceSlot s;
  return s;
}

// Answers null when any part cannot be made. The slot is then left empty and the next call tries
// again. The caller gets a share of its own, so a purge during drawing does not free what is in
// use.
std::shared_ptr<TextResources> resources_for(render::RenderPass& pass) {
  ResourceSlot& s = slot();
  const std::uint64_t generation = gfx::device_generation();
  if (s.resources && s.resources->generation == generation) return s.resources;
  // Lets go of the old device's objects before new ones are made, so they do not linger if the
  // making fails.
  s.resources.reset();
  auto made = std::make_shared<TextResources>();
  os::Error error{};
  std::optional<StrokeStyles> strokes = make_stroke_styles(pass.factory(), &error);
  if (!strokes) {
    QEL_WARN(kLogTarget, kNoDrawingResources, os::system_message(error.hr));
    return nullptr;
  }
  made->strokes = std::move(*strokes);
  auto context = draw::create_device_context(os::Ref<os::gfx::Device>::retain(&pass.context().device()));
  if (!context) {
    QEL_WARN(kLogTarget, kNoDrawingResources, os::system_message(context.error().hr));
    return nullptr;
  }
  made->context = *context;
  auto brush = made->context->create_solid_color_brush({0, 0, 0, 1});
  if (!brush) {
    QEL_WARN(kLogTarget, kNoDrawingResources, os::system_message(brush.error().hr));
    return nullptr;
  }
  made->brush = *brush;
  made->generation = generation;
  ++s.made;
  s.resources = std::move(made);
  return s.resources;
}

// Finds the first span that ends after the position, which needs the spans sorted by end. A
// position past the last span takes the last one's style; null means there are no spans at all.
const TextRun* span_at(std::span<const TextRun> spans, std::uint32_t p) {
  if (spans.empty()) return nullptr;
  auto it = std::upper_bound(spans.begin(), spans.end(), p, [](std::uint32_t v, const TextRun& r) { return v < r.end; });
  return it == spans.end() ? &spans.back() : &*it;
}


// One glyph or placeholder on a line. bg has meaning only when boxed is true. ascent and descent
// stay 0 for placeholders, so they add width to a background but no height.
struct Item {
  qel_core::text::InlineBackground bg;
  bool boxed = false;
  float x = 0, advance = 0, ascent = 0, descent = 0;
};

// Decides whether neighbours share one rectangle. The node is part of it, so two spans that look
// alike but come from different nodes keep separate boxes.
bool same_box(const qel_core::text::InlineBackground& a, const qel_core::text::InlineBackground& b) {
  return a.background == b.background && a.radius == b.radius && a.node == b.node &&
         a.padding_top == b.padding_top && a.padding_bottom == b.padding_bottom;
}

// The total order of floating-point values (-0 before +0, NaN last).
bool before(float a, float b) {
  // Two NaN values count as equal. A plain less-than would make NaN equal to every number and
  // break the ordering that the sort requires.
  if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
  if (a == b) return std::signbit(a) && !std::signbit(b);
  return a < b;
}

void draw_span_backgrounds(render::RenderPass& pass, const TextLines& lines, std::span<const TextRun> spans, float ox,
                           float oy) {
  if (!std::ranges::any_of(spans, [](const TextRun& r) { return r.style.inline_background.has_value(); })) return;
  std::vector<Item> items;
  for (std::size_t li = 0; li < lines.lines_.size() && li < lines.run_ranges.size(); ++li) {
    const qel_core::text::LineBox& line = lines.lines_[li];
    const auto [first, end] = lines.run_ranges[li];
    items.clear();
    for (std::size_t r = first; r < end && r < lines.runs.size(); ++r) {
      const PlacedRun& run = lines.runs[r];
      const float ascent = run.font ? run.font->ascent : 0, descent = run.font ? run.font->descent : 0;
      for_each_glyph(run, [&](std::size_t i, float x, float a) {
        const TextRun* span = i < run.positions.size() ? span_at(spans, run.positions[i]) : nullptr;
        Item item{{}, false, x, a, ascent, descent};
        if (span && span->style.inline_background) item.bg = *span->style.inline_background, item.boxed = true;
        items.push_back(item);
      });
    }
    for (const PlacedPlaceholder& box : lines.placed_placeholders) {
      if (box.position < line.start || box.position >= line.end) continue;
      const TextRun* span = span_at(spans, box.position);
      Item item{{}, false, box.x, box.width, 0, 0};
      if (span && span->style.inline_background) item.bg = *span->style.inline_background, item.boxed = true;
      items.push_back(item);
    }
    // Runs may come in an order other than left to right, and merging below only looks at the item
    // before, so items are put in visual order first.
    if (items.size() >= 2) std::ranges::stable_sort(items, before, &Item::x);
    const float baseline = first < end && first < lines.runs.size() ? lines.runs[first].baseline_y : 0;
    const float clip_left = line.left, clip_right = line.left + line.width;
    std::optional<Item> open;
    const auto flush = [&] {
      if (!open) return;
      // Cut to the line's own extent, so glyphs or spaces beyond it get no background.
      const float left = std::max(open->x, clip_left), right = std::min(open->x + open->advance, clip_right);
      // Height comes from the glyphs and the padding, not from the line. Ascent 12, descent 4 and
      // padding 2 on both sides give t = 14 and h = 20: from 14 above the baseline to 6 below it.
      const float t = open->ascent + open->bg.padding_top;
      const float h = t + open->descent + open->bg.padding_bottom;
      if (right - left > 0 && h > 0) {
        // At most half of the shorter side, and not negative: radius 50 on a box of 30 by 20
        // becomes 10.
        const float radius = std::max(std::min({open->bg.radius, (right - left) / 2, h / 2}), 0.0f);
        const draw::RectF rect{ox + left, oy + baseline - t, ox + right, oy + baseline - t + h};
        pass.context().fill_rounded_rectangle({rect, radius, radius}, pass.brush(open->bg.background));
      }
      open.reset();
    };
    for (const Item& item : items) {
      // An item without a background ends the open box, so equal backgrounds on both sides of it
      // stay apart.
      if (!item.boxed) {
        flush();
      } else if (open && same_box(open->bg, item.bg)) {
        const float right = std::max(open->x + open->advance, item.x + item.advance);
        open->advance = right - open->x;
        open->ascent = std::max(open->ascent, item.ascent);
        open->descent = std::max(open->descent, item.descent);
      } else {
        flush();
        open = item;
      }
    }
    // The last box of a line has no item after it to close it. Boxes do not carry over to the next
    // line.
    flush();
  }
}

// First cuts the selected source range around excluded spans, then fills, for each remaining range
// and line, the x intervals of the glyphs and placeholders inside it. Fills take the full line
// height, unlike span backgrounds.
void draw_selection(render::RenderPass& pass, const view::TextContent& t, const TextLines& lines,
                    std::span<const TextRun> spans, float ox, float oy) {
  if (!t.selection || !t.selection->active || !t.selection->range) return;
  const auto [start, stop] = *t.selection->range;
  if (start >= stop) return;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  const auto append = [&ranges](std::uint32_t a, std::uint32_t b) {
    if (a >= b) return;
    // Joins a range that starts where the last one ended, so that several spans in a row are
    // filled as one.
    if (!ranges.empty() && ranges.back().second == a) {
      ranges.back().second = b;
    } else {
      ranges.emplace_back(a, b);
    }
  };
  if (!std::ranges::any_of(spans, [](const TextRun& r) { return r.excluded != 0; })) {
    ranges.emplace_back(start, stop);
  } else {
    // Selection 2 to 12 over spans 0 to 5, 5 to 8 (excluded) and 8 to 20 leaves 2 to 5 and 8 to
    // 12. p moves past excluded spans too, and whatever lies beyond the last span counts as
    // selected.
    std::uint32_t p = start;
    auto it = std::upper_bound(spans.begin(), spans.end(), p, [](std::uint32_t v, const TextRun& r) { return v < r.end; });
    for (; it != spans.end() && p < stop; ++it) {
      const std::uint32_t e = std::min(it->end, stop);
      if (it->excluded == 0) append(p, e);
      p = std::max(p, e);
    }
    if (p < stop) append(p, stop);
  }
  if (ranges.empty()) return;
  draw::SolidColorBrush& brush = pass.brush(highlight_colour(t.paint.selection_color));
  std::vector<std::pair<float, float>> spans_x;
  for (const auto& [a, b] : ranges) {
    for (std::size_t li = 0; li < lines.lines_.size() && li < lines.run_ranges.size(); ++li) {
      const qel_core::text::LineBox& line = lines.lines_[li];
      const auto [first, end] = lines.run_ranges[li];
      spans_x.clear();
      for (std::size_t r = first; r < end && r < lines.runs.size(); ++r) {
        const PlacedRun& run = lines.runs[r];
        // Ellipsis glyphs do not stand for selected characters of their own and get no highlight.
        if (run.ellipsis) continue;
        for_each_glyph(run, [&](std::size_t i, float x, float adv) {
          if (i < run.positions.size() && run.positions[i] >= a && run.positions[i] < b) spans_x.emplace_back(x, x + adv);
        });
      }
      for (const PlacedPlaceholder& box : lines.placed_placeholders) {
        if (box.position >= line.start && box.position < line.end && box.position >= a && box.position < b) {
          spans_x.emplace_back(box.x, box.x + box.width);
        }
      }
      std::ranges::stable_sort(spans_x, before, &std::pair<float, float>::first);
      std::optional<std::pair<float, float>> merged;
      const auto fill = [&] {
        if (merged) {
          pass.context().fill_rectangle(
              {ox + merged->first, oy + line.top, ox + merged->second, oy + line.top + line.height}, brush);
        }
      };
      for (const auto& iv : spans_x) {
        // Closes gaps of up to half a unit: 10 to 20 and 20.4 to 30 become 10 to 30. Overlapping
        // intervals must be joined as well, since the highlight is translucent and painting twice
        // would darken the overlap.
        if (merged && iv.first <= merged->second + 0.5f) {
          merged->second = std::max(merged->second, iv.second);
        } else {
          fill();
          merged = iv;
        }
      }
      fill();
    }
  }
}

// The shadow effect over the recorded glyphs of the runs `runs_of` gives
// (asked only when the effect is made), made again when the device, the
// scale or the rendering parameters changed.
template <class RunsOf>
draw::Effect* shadow_effect(render::RenderPass& pass, view::TextContent& t, TextResources& res,
                            const RunShadow& sh, const RunsOf& runs_of, const TextLines& lines, float ox,
                            float oy) {
  // The lower bound keeps the recording's resolution above zero.
  const float s = std::max(pass.scale(), 0.01f);
  const std::optional<os::text::RenderingParams> params = pass.context().text_rendering_params();
  auto found = std::find_if(t.shadow_cache.begin(), t.shadow_cache.end(),
                            [&](const view::TextShadowCache& c) { return c.shadow == sh; });
  const std::uint64_t generation = gfx::device_generation();
  // All four conditions must hold. An entry that fails one is not removed here; it is overwritten
  // once the new effect is complete, so a failure leaves the cache as it was.
  if (found != t.shadow_cache.end() && found->effect && found->generation == generation && found->scale == s &&
      found->params == params) {
    return found->effect.get();
  }
  const auto fail = [](const os::Error& e) -> draw::Effect* {
    QEL_DEBUG(kLogTarget, kNoShadow, os::system_message(e.hr));
    return nullptr;
  };
  auto list = res.context->create_command_list();
  if (!list) return fail(list.error());
  draw::DeviceContext& rec = *res.context;
  rec.set_target(list->get());
  // Records at the pass's resolution: scale 1.5 gives 144 dots per inch.
  rec.set_dpi(96 * s, 96 * s);
  rec.set_text_rendering_params(params ? &*params : nullptr);
  rec.begin_draw();
  rec.set_transform({});
  TextTarget target{rec, *res.brush, s, &res.strokes};
  const auto runs = runs_of();
  // Recorded in opaque black, because the shadow effect takes only coverage from its input and
  // brings its own colour.
  draw_runs(target, runs, lines.runs, ox, oy, true, 0x000000FFu);
  auto ended = rec.end_draw();
  // Done before the result is checked, so the shared context does not hold on to the list after a
  // failed recording.
  rec.set_target(nullptr);
  if (!ended) return fail(ended.error());
  // Direct2D accepts a command list as an effect's input only after it has been closed.
  if (auto closed = (*list)->close(); !closed) return fail(closed.error());
  auto effect = pass.context().create_effect(draw::EffectKind::shadow);
  if (!effect) return fail(effect.error());
  (*effect)->set_input(0, list->get());
  // The deviation is half the blur radius: blur 8 gives 4.
  if (auto set = (*effect)->set_value(draw::D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION, sh.blur * 0.5f); !set) {
    return fail(set.error());
  }
  const draw::ColorF c = render::color_of(sh.color);
  if (auto set = (*effect)->set_value(draw::D2D1_SHADOW_PROP_COLOR, std::array<float, 4>{c.r, c.g, c.b, c.a}); !set) {
    return fail(set.error());
  }
  view::TextShadowCache& kept = found != t.shadow_cache.end() ? *found : t.shadow_cache.emplace_back();
  kept = {sh, *effect, generation, s, params};
  ++slot().shadows;
  // The pointer is borrowed; the cache entry owns the effect, so it must be used before that entry
  // is replaced.
  return kept.effect.get();
}

// One shadow under the glyphs of the runs `runs_of` gives: offset copies of
// the glyphs in the shadow's colour, or, blurred, the kept effect (the runs
// are then asked for only when it is made).
template <class RunsOf>
void draw_shadow(render::RenderPass& pass, TextTarget& target, view::TextContent& t, TextResources& res,
                 const RunShadow& sh, const RunsOf& runs_of, const TextLines& lines, float ox, float oy) {
  // The low byte is the alpha, so a fully transparent shadow costs nothing.
  if ((sh.color & 0xFF) == 0) return;
  // Written as a negation so that a NaN blur also takes the sharp path.
  if (!(sh.blur > 0)) {
    const auto runs = runs_of();
    draw_runs(target, runs, lines.runs, ox + sh.x, oy + sh.y, true, sh.color);
  } else if (draw::Effect* effect = shadow_effect(pass, t, res, sh, runs_of, lines, ox, oy)) {
    const draw::PointF offset{sh.x, sh.y};
    // The recording is made without the shadow's offset, which is added here when the image is
    // drawn.
    pass.context().draw_image(*effect->output(), &offset);
  }
}

// The style runs with every run hidden that `own` does not fall on: a
// span's shadow falls on the runs that carry it, the view's (`own` empty)
// on the runs without a shadow of their own.
std::vector<TextRun> runs_under(std::span<const TextRun> spans, const std::optional<RunShadow>& own) {
  // Works on a copy, as hiding runs must not touch the view's parameters. Hidden runs stay in the
  // list, so a search by position still finds the right one.
  std::vector<TextRun> out(spans.begin(), spans.end());
  for (TextRun& r : out) {
    if (r.style.shadow != own) r.style.hidden = 1;
  }
  return out;
}

// The text's shadows before its glyphs: the view's under the runs without
// a shadow of their own, then each span's own under its runs, in the order
// the spans come.
void draw_shadows(render::RenderPass& pass, TextTarget& target, view::TextContent& t, TextResources& res,
                  std::span<const TextRun> spans, const TextLines& lines, float ox, float oy) {
  const bool any_own = std::any_of(spans.begin(), spans.end(), [](const TextRun& r) { return r.style.shadow; });
  if (t.paint.shadow) {
    const qel_core::records::TextShadow& v = *t.paint.shadow;
    const RunShadow sh{v.color, v.x, v.y, v.blur};
    if (!any_own) {
      draw_shadow(pass, target, t, res, sh, [&] { return spans; }, lines, ox, oy);
    } else {
      draw_shadow(pass, target, t, res, sh, [&] { return runs_under(spans, std::nullopt); }, lines, ox, oy);
    }
  }
  if (!any_own) return;
  std::vector<RunShadow> drawn;
  for (const TextRun& r : spans) {
    // runs_under picks every run with an equal shadow, so each distinct shadow is drawn once.
    // Spans with shadows A, B, A draw A under the first and third, then B; drawing A twice would
    // make it darker.
    if (!r.style.shadow || std::find(drawn.begin(), drawn.end(), *r.style.shadow) != drawn.end()) continue;
    drawn.push_back(*r.style.shadow);
    draw_shadow(pass, target, t, res, *r.style.shadow, [&] { return runs_under(spans, r.style.shadow); }, lines, ox,
                oy);
  }
}

}  // namespace

// Windows stores the colour as 0x00BBGGRR; the result is red, green, blue, alpha from the high
// byte down, fully opaque. 0x00D77800 becomes 0x0078D7FF.
std::uint32_t system_highlight_colour() {
  const std::uint32_t bgr = os::window::get_sys_color(os::window::COLOR_HIGHLIGHT);
  return ((bgr & 0xFF) << 24) | (((bgr >> 8) & 0xFF) << 16) | (((bgr >> 16) & 0xFF) << 8) | 0xFF;
}

// Keeps the colour and scales its alpha to 30 percent, for a chosen colour as well as the
// system's: alpha 255 becomes 77, so 0x0078D7FF turns into 0x0078D74D.
std::uint32_t highlight_colour(std::optional<std::uint32_t> chosen) {
  const std::uint32_t c = chosen.value_or(system_highlight_colour());
  const float a = std::round(static_cast<float>(c & 0xFF) * 0.3f);
  return (c & 0xFFFFFF00u) | static_cast<std::uint32_t>(std::clamp(a, 0.0f, 255.0f));
}

void draw_text_content(render::RenderPass& pass, view::View& v) {
  if (!v.text || !v.text->layout || !v.text->params) return;
  // The cast below is valid only for this kind of layout.
  if (v.text->layout->kind() != qel_core::text::LaidOutKind::LineLayout) return;
  view::TextContent& t = *v.text;
  const auto& lines = static_cast<const TextLines&>(*t.layout);
  const std::span<const TextRun> spans = t.params->styled.runs;
  const float ox = t.box.x, oy = t.box.y;
  draw_span_backgrounds(pass, lines, spans, ox, oy);
  draw_selection(pass, t, lines, spans, ox, oy);
  // Comes after the backgrounds and the selection, because a text of placeholders alone has no
  // runs and can still show both.
  if (lines.runs.empty()) return;
  const std::shared_ptr<TextResources> res = resources_for(pass);
  if (!res) return;
  pass.brush(0x000000FFu);
  TextTarget target{pass.context(), pass.brush(), pass.scale(), &res->strokes};
  // The brush belongs to the pass and is shared, so the opacity set here is put back to 1 at the
  // end.
  target.brush.set_opacity(pass.primitive_opacity);
  draw_shadows(pass, target, t, *res, spans, lines, ox, oy);
  // A colour change in progress draws the text in its current colour.
  const std::optional<std::uint32_t> animated = view::animated_text_color(v);
  draw_runs(target, spans, lines.runs, ox, oy, animated.has_value(), animated.value_or(0));
  target.brush.set_opacity(1);
}

// Drops this thread's drawing resources; the next draw that needs them makes them again. Effects
// in a view's shadow cache are not touched.
void purge_text_resources() { slot().resources.reset(); }
std::uint64_t text_resources_made() { return slot().made; }
std::uint64_t text_shadows_made() { return slot().shadows; }

}  // namespace qel_platform_windows::text
