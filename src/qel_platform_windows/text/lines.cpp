/*
 * Lays a block out at a width by drawing its layout into a recorder and rebuilding lines from what
 * was recorded. Recorded coordinates serve only to find each run's line and its x; tops and
 * baselines come from the block's own metrics. Positions stay in layout units through trimming and
 * ellipsis work and are mapped to source units just before a run is placed. The text system's face
 * cache and layout queue are shared between calls, and both are bounded.
 */
#include "qel_platform_windows/text/lines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "qel_platform_windows/text/measure.h"
#include "qel_platform_windows/text/truncation.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"
#include "qel_util/white_space.h"

namespace qel_platform_windows::text {
namespace {

inline constexpr size_t kFaceCacheLimit = 256;
inline constexpr size_t kLayoutQueueLimit = 128;
inline constexpr std::string_view kMoreLinesThanMetrics = "visible lines within the cached line metrics";

using qel_util::white_space::is_white_space;
bool is_line_break_unit(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

// ---- Recorder

os::HResult GlyphRunRecorder::draw_glyph_run(void*, float x, float y, os::text::MeasuringMode,
                                             const os::text::GlyphRun& run,
                                             const os::text::GlyphRunDescription& description, void*) {
  // Nothing to place, so the run is skipped, and success is returned for the draw to go on.
  if (!run.font_face || run.glyph_count == 0) return os::S_OK;
  RecordedRun r;
  r.face = os::Ref<os::text::FontFace>::retain(const_cast<os::text::FontFace*>(run.font_face));
  uint32_t n = run.glyph_count;
  r.glyphs.assign(run.glyph_indices, run.glyph_indices + n);
  if (run.glyph_advances) {
    r.advances.assign(run.glyph_advances, run.glyph_advances + n);
  } else {
    r.advances.assign(n, 0.0f);
  }
  if (run.glyph_offsets) {
    r.offsets.assign(run.glyph_offsets, run.glyph_offsets + n);
  } else {
    r.offsets.assign(n, os::text::GlyphOffset{});
  }
  r.positions.assign(n, 0);
  if (ellipsis_mode_) {
    std::fill(r.positions.begin(), r.positions.end(), ellipsis_position_);
  } else if (description.cluster_map) {
    // The cluster map gives the first glyph of each text unit's cluster. Walking it backwards lets
    // the lowest unit of a cluster write last and win. With text position 10, map {0, 0, 1} gives
    // glyph 0 position 10 and glyph 1 position 12.
    constexpr uint32_t kUnset = ~uint32_t{0};
    std::fill(r.positions.begin(), r.positions.end(), kUnset);
    for (uint32_t i = description.string_length; i-- > 0;) {
      uint16_t g = description.cluster_map[i];
      if (g < n) r.positions[g] = description.text_position + i;
    }
    // Glyphs that start no cluster take the position of the glyph before them: map {0, 2} over
    // three glyphs at text position 10 gives 10, 10, 11.
    for (uint32_t g = 0; g < n; ++g) {
      if (r.positions[g] == kUnset) r.positions[g] = g == 0 ? description.text_position : r.positions[g - 1];
    }
    // End of the furthest text drawn so far; it serves as the position for a trimming sign and for
    // runs without a cluster map.
    state_.highest_position = std::max(state_.highest_position, description.text_position + description.string_length);
  } else {
    std::fill(r.positions.begin(), r.positions.end(), state_.highest_position);
  }
  r.em_size = run.font_em_size;
  r.x = x;
  r.y = y;
  r.bidi_level = run.bidi_level;
  r.ellipsis = ellipsis_mode_;
  state_.runs.push_back(std::move(r));
  return os::S_OK;
}

os::HResult GlyphRunRecorder::draw_inline_object(void* context, float x, float y, os::text::InlineObject& object,
                                                 bool sideways, bool right_to_left, void* effect) {
  // Boxes are told apart by address. Indent boxes take up room in the layout but leave nothing in
  // the recording.
  for (auto* box : indent_boxes_) {
    if (box == &object) return os::S_OK;
  }
  for (size_t i = 0; i < placeholder_boxes_.size(); ++i) {
    if (placeholder_boxes_[i] == &object) {
      state_.inlines.push_back({i, x, y});
      return os::S_OK;
    }
  }
  // The trimming sign: its glyphs come back through draw_glyph_run.
  ellipsis_mode_ = true;
  // Must be read before the sign draws itself, and the mode must be reset afterwards, or later
  // text runs would be marked as ellipsis too.
  ellipsis_position_ = state_.highest_position;
  os::HResult hr = object.draw(context, *this, x, y, sideways, right_to_left, effect);
  ellipsis_mode_ = false;
  return hr;
}

RecordedLayout record_layout(os::text::TextLayout& layout,
                             std::span<const os::Ref<os::text::InlineObject>> placeholder_boxes,
                             std::span<const std::pair<uint32_t, os::Ref<os::text::InlineObject>>> indent_boxes) {
  std::vector<os::text::InlineObject*> placeholders, indents;
  for (const auto& box : placeholder_boxes) placeholders.push_back(box.get());
  for (const auto& [_, box] : indent_boxes) indents.push_back(box.get());
  GlyphRunRecorder recorder(std::move(placeholders), std::move(indents));
  // A failed draw is only logged; the caller gets whatever was recorded up to that point.
  if (auto drawn = layout.draw(nullptr, recorder, 0, 0); !drawn) {
    QEL_WARN(kLogTarget, "text: cannot record a layout: {}", os::system_message(drawn.error().hr));
  }
  return recorder.take();
}

// ---- Face metrics

SharedFaceInfo face_info(TextSystem& system, const os::Ref<os::text::FontFace>& face, float em_size) {
  // The em size is compared by its bits, so the key needs no float equality.
  TextSystem::FaceKey key{face.get(), std::bit_cast<uint32_t>(em_size)};
  if (auto hit = system.face_cache.find(key); hit != system.face_cache.end()) return hit->second;
  os::text::FontMetrics m = face->metrics();
  // Keeps a face that reports zero units per em from causing a division by zero below.
  float d = m.design_units_per_em <= 1 ? 1.0f : m.design_units_per_em;
  float scale = em_size / d;
  auto info = std::make_shared<FontFaceInfo>();
  // The entry holds a reference to the face, so the address in its key cannot pass to another face
  // while the entry is cached.
  info->face = face;
  info->underline_position = m.underline_position * scale;
  info->underline_thickness = m.underline_thickness * scale;
  info->strikethrough_position = m.strikethrough_position * scale;
  info->strikethrough_thickness = m.strikethrough_thickness * scale;
  // A face that reports no cap height or x-height gets 0.7 and 0.5 of the em: 11.2 and 8 at size
  // 16.
  info->cap_height = (m.cap_height == 0 ? 0.7f : m.cap_height / d) * em_size;
  info->x_height = (m.x_height == 0 ? 0.5f : m.x_height / d) * em_size;
  info->ascent = m.ascent / d * em_size;
  info->descent = m.descent / d * em_size;
  info->em_size = em_size;
  info->color_font = face->is_color_font();
  // At the limit the whole cache is emptied instead of single entries; runs already placed keep
  // their info through the shared pointer.
  if (system.face_cache.size() >= kFaceCacheLimit) system.face_cache.clear();
  system.face_cache.emplace(key, info);
  return info;
}

void clear_face_cache(TextSystem& system) { system.face_cache.clear(); }

std::vector<ColorLayer> color_layers(TextSystem& system, const os::text::GlyphRun& run) {
  return color_layers(*system.factory, run);
}

os::draw::GlyphRun layer_glyph_run(const ColorLayer& layer, uint32_t bidi_level) {
  os::draw::GlyphRun glyphs;
  // The face is passed without a reference of its own, so the layer must outlive the returned
  // value.
  glyphs.face = layer.face.get();
  glyphs.em_size = layer.em_size;
  glyphs.glyph_indices = layer.glyphs;
  glyphs.advances = layer.advances;
  glyphs.offsets = layer.offsets;
  glyphs.bidi_level = bidi_level;
  return glyphs;
}

std::vector<ColorLayer> color_layers(os::text::Factory& factory, const os::text::GlyphRun& run) {
  std::vector<ColorLayer> out;
  auto enumerator = factory.translate_color_glyph_run(0, 0, run, os::text::MeasuringMode::natural, 0);
  // Any failure here yields no layers, and the caller is left with the plain glyphs.
  if (!enumerator) return out;
  for (;;) {
    auto more = (*enumerator)->move_next();
    // An error midway ends the walk like a normal end, keeping the layers gathered so far.
    if (!more || !*more) break;
    auto current = (*enumerator)->current_run();
    if (!current) break;
    const os::text::ColorGlyphRun& c = **current;
    const os::text::GlyphRun& g = c.glyph_run;
    if (!g.font_face || g.glyph_count == 0) continue;
    ColorLayer layer;
    layer.face = os::Ref<os::text::FontFace>::retain(const_cast<os::text::FontFace*>(g.font_face));
    layer.glyphs.assign(g.glyph_indices, g.glyph_indices + g.glyph_count);
    layer.advances = g.glyph_advances ? std::vector<float>(g.glyph_advances, g.glyph_advances + g.glyph_count)
                                      : std::vector<float>(g.glyph_count, 0.0f);
    layer.offsets = g.glyph_offsets
                        ? std::vector<os::text::GlyphOffset>(g.glyph_offsets, g.glyph_offsets + g.glyph_count)
                        : std::vector<os::text::GlyphOffset>(g.glyph_count);
    layer.em_size = g.font_em_size;
    layer.x_offset = c.baseline_origin_x;
    layer.y_offset = c.baseline_origin_y;
    // The special index means the text's own colour, so own_color stays 0. Otherwise the channels
    // are clamped and packed: red 1, green 0.5, blue 0, alpha 1 gives 0xFF8000FF.
    if (c.palette_index != os::text::kTextColorPaletteIndex) {
      auto channel = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
      layer.own_color = 1;
      layer.color = channel(c.run_color.r) << 24 | channel(c.run_color.g) << 16 | channel(c.run_color.b) << 8 |
                    channel(c.run_color.a);
    }
    out.push_back(std::move(layer));
  }
  return out;
}

// ---- Line layout

uint64_t line_index(float y) {
  double v = std::round(static_cast<double>((y + (-kLineBaseline)) * 0.0009765625f));
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return ~uint64_t{0};
  return static_cast<uint64_t>(v);
}

namespace {

// A visible line as the block itself measures it; top, ascent and descent replace the uniform
// pitch of the recorded layout.
struct LineRecord {
  uint32_t start, end;  // layout positions, end without the break
  float top, ascent, descent;
  uint32_t source_start, source_end;
};

// Limits in the recorded layout's positions: visible_end leaves out trailing white space,
// break_start only the line break.
struct RecordedLine {
  uint32_t visible_end, break_start;
};

void remember(TextSystem& system, Utf16Block& block, float width) {
  // Turns -0.0 into 0.0, since widths are compared by their bits below.
  float stored = width == 0 ? 0.0f : width;
  // Decided before the memo is overwritten. It holds in memo mode 2, or when the width repeats and
  // the last constraint matches: both modes zero, or both non-zero with equal last widths.
  bool same = block.memo_mode == 2 ||
              (std::bit_cast<uint32_t>(block.memo_width) == std::bit_cast<uint32_t>(stored) &&
               ((block.memo_mode == 0 && block.last_mode == 0) ||
                (block.memo_mode != 0 && block.last_mode != 0 &&
                 std::bit_cast<uint32_t>(block.memo_constraint) == std::bit_cast<uint32_t>(block.last_width))));
  block.memo_width = stored;
  block.memo_mode = block.last_mode;
  block.memo_constraint = block.last_width;
  TextTime now = system.current_time();
  TextLayoutCell& cell = *block.cell;
  if (same) {
    // A repeated request clears the cell's layout at once; only a changed one goes on to be
    // queued.
    clear_layout(cell);
    if (!system.layout_queue.empty()) evict_stale_layouts(system, now);
    return;
  }
  evict_stale_layouts(system, now);
  auto& queue = system.layout_queue;
  // A cell that is already the newest entry only gets a fresh time, so repeated calls do not fill
  // the queue.
  if (cell.stamp != 0 && !queue.empty() && queue.back().stamp == cell.stamp) {
    queue.back().time = now;
    return;
  }
  // Stamp 0 is skipped on wrap-around because the test above treats it as a cell that was never
  // queued.
  if (++system.stamp_counter == 0) ++system.stamp_counter;
  // The new stamp invalidates older entries of this cell: requeued with 7, its entry stamped 5 no
  // longer matches and is dropped by the sweep below.
  cell.stamp = system.stamp_counter;
  queue.push_back({cell.stamp, block.cell, now});
  if (queue.size() > kLayoutQueueLimit) {
    std::erase_if(queue, [](const LayoutQueueEntry& e) {
      auto c = e.cell.lock();
      return !c || c->stamp != e.stamp;
    });
    // Entries still matching their cell are given up oldest first, and only once the outdated ones
    // are gone.
    while (queue.size() > kLayoutQueueLimit) {
      LayoutQueueEntry e = queue.front();
      queue.pop_front();
      if (auto c = e.cell.lock(); c && c->stamp == e.stamp) clear_layout(*c);
    }
  }
}

}  // namespace

// Without a usable layout the result has no lines, and the memo and queue are untouched. The steps
// below depend on their order, since they edit the recorded runs in place.
std::shared_ptr<const TextLines> layout_lines(TextSystem& system, Utf16Block& block, float width, bool remember_it) {
  auto out = std::make_shared<TextLines>();
  if (!ensure_layout(system, block) || !block.cell->entry) return out;
  TextLayoutCell& cell = *block.cell;
  TextLayoutEntry& entry = *cell.entry;
  os::text::TextLayout& layout = *entry.layout;
  const auto& params = *block.parameters;

  // 2. Visible lines.
  uint32_t n = apply_width(block, layout, 1, width);
  // The copy below would read past the cached metrics if the visible count exceeded them.
  if (n > cell.line_metrics.size()) qel_util::invariant_stop(kMoreLinesThanMetrics);
  std::vector<os::text::LineMetrics> block_lines(cell.line_metrics.begin(), cell.line_metrics.begin() + n);

  // 3, 4. Record the block's own layout, or the truncated one that carries
  // a hand-placed ellipsis.
  RecordingSource source = recording_source(system, block, width, block_lines);
  const std::u16string& layout_text = source.text;
  RecordedLayout recorded = record_layout(*source.layout, source.placeholder_boxes, source.indent_boxes);
  std::vector<os::text::LineMetrics> recorded_metrics;
  // The recorded layout may be the truncated one, so its lines are measured separately from the
  // block's.
  read_line_metrics(*source.layout, recorded_metrics);
  std::vector<RecordedLine> recorded_lines;
  {
    uint32_t end = 0;
    for (const auto& m : recorded_metrics) {
      end += m.length;
      // A line of length 4 with 2 trailing white-space units, 1 of them the break, gives
      // visible_end 2 and break_start 3.
      recorded_lines.push_back({end - m.trailing_whitespace_length, end - m.newline_length});
    }
  }

  // 5. Line records from the block's metrics.
  std::vector<LineRecord> records;
  {
    uint32_t start = 0;
    float top = 0;
    for (const auto& m : block_lines) {
      uint32_t e = start + m.length;
      auto [a, d] = line_extent(block, block.to_source(start), block.to_source(e));
      uint32_t end = e - m.newline_length;
      records.push_back({start, end, top, a, d, block.to_source(start), block.to_source(end)});
      // Extents of 12 + 4 and 15 + 5 put successive tops at 0, 16 and 36.
      top += a + d;
      start = e;
    }
  }

  auto placeholder_line = [&](const RecordedInline& r) {
    // An inline box is recorded at its top edge while line_index expects a baseline, hence the
    // added height. The index is not checked here, so callers check it first.
    return line_index(r.y + block.placeholder_metrics[r.placeholder].height);
  };

  // 6. Ellipsis lines: the sign moves next to the last visible character.
  bool any_ellipsis = std::any_of(recorded.runs.begin(), recorded.runs.end(), [](const RecordedRun& r) { return r.ellipsis; });
  if (any_ellipsis) {
    bool rtl_paragraph = block.paragraph_direction == 1;
    // The share of spare width left of the line: 0 is flush left, 0.5 centred, 1 flush right.
    float f = 0;
    switch (alignment_of(params)) {
      case 1: f = 0; break;
      case 2: f = 0.5f; break;
      case 3: f = 1; break;
      case 4: f = rtl_paragraph ? 1.0f : 0.0f; break;
      case 0: f = (params.styled.base_direction == 1 || rtl_paragraph) ? 1.0f : 0.0f; break;
    }
    for (uint32_t L = 0; L < n; ++L) {
      bool has = false;
      for (const auto& r : recorded.runs) has = has || (r.ellipsis && line_index(r.y) == L);
      if (!has) continue;
      bool line_has_placeholder = false;
      uint32_t A = 0;
      for (const auto& in : recorded.inlines) {
        if (in.placeholder < block.placeholder_metrics.size() && placeholder_line(in) == L) {
          line_has_placeholder = true;
          // The furthest placeholder on the line, as a source position. White space at or before
          // it does not touch the sign and must stay.
          A = std::max(A, block.placeholder_metrics[in.placeholder].position);
        }
      }
      std::vector<size_t> order;
      for (size_t k = 0; k < recorded.runs.size(); ++k) {
        const auto& r = recorded.runs[k];
        if (!r.ellipsis && !r.glyphs.empty() && line_index(r.y) == L) order.push_back(k);
      }
      auto largest = [&](size_t k) {
        const auto& p = recorded.runs[k].positions;
        return p.empty() ? 0u : *std::max_element(p.begin(), p.end());
      };
      // Runs may be recorded out of text order, as with mixed directions, so the walk back from
      // the end of the text needs them sorted by position.
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return largest(a) < largest(b); });
      float W = 0;
      bool removed = false;
      uint32_t P = 0;
      for (size_t o = order.size(); o-- > 0;) {
        RecordedRun& run = recorded.runs[order[o]];
        bool stop = false;
        while (!run.glyphs.empty()) {
          uint32_t p = run.positions.back();
          if (p >= layout_text.size()) { stop = true; break; }
          char16_t c = layout_text[p];
          // Half of a surrogate pair is no character by itself and counts as visible.
          if ((c >= 0xD800 && c <= 0xDFFF) || !is_white_space(c)) { stop = true; break; }
          if (line_has_placeholder && block.to_source(p) <= A) { stop = true; break; }
          W += run.advances.back();
          // Glyphs are removed from the back, so P ends as the position of the last one removed,
          // which the sign takes over below.
          P = p;
          removed = true;
          // The four arrays run in parallel and must shrink together.
          run.glyphs.pop_back();
          run.advances.pop_back();
          run.offsets.pop_back();
          run.positions.pop_back();
        }
        // An earlier run is reached only when this one was emptied completely.
        if (stop || !run.glyphs.empty()) break;
      }
      if (W > 0) {
        // Closes the gap of width W while keeping the alignment. With W 8 in a centred
        // left-to-right line the text moves 4 right and the sign 4 left; flush left, only the sign
        // moves, by 8.
        float text_shift = rtl_paragraph ? -(1 - f) * W : f * W;
        float sign_shift = rtl_paragraph ? f * W : -(1 - f) * W;
        for (auto& r : recorded.runs) {
          if (line_index(r.y) != L) continue;
          r.x += r.ellipsis ? sign_shift : text_shift;
        }
        for (auto& in : recorded.inlines) {
          if (in.placeholder < block.placeholder_metrics.size() && placeholder_line(in) == L) in.x += text_shift;
        }
      }
      // Kept apart from W > 0 because removed white space can have no width and still change the
      // sign's position.
      if (removed) {
        for (auto& r : recorded.runs) {
          if (r.ellipsis && line_index(r.y) == L) std::fill(r.positions.begin(), r.positions.end(), P);
        }
      }
    }
    std::erase_if(recorded.runs, [](const RecordedRun& r) { return r.glyphs.empty(); });
  }

  // 7. Placed runs.
  struct Bounds {
    // Stays false for a run with nothing visible, which must not widen its line.
    bool any = false;
    float left = 0, right = 0;
  };
  std::vector<std::pair<uint64_t, std::pair<PlacedRun, Bounds>>> placed;
  for (auto& run : recorded.runs) {
    uint64_t L = line_index(run.y);
    // Runs below the last visible line are dropped, which also keeps the indexing of records in
    // range.
    if (L >= n) continue;
    bool has_recorded_line = L < recorded_lines.size();
    if (!run.ellipsis) {
      while (!run.glyphs.empty()) {
        uint32_t p = run.positions.back();
        // Still a layout position here, comparable with recorded_lines and layout_text; the
        // mapping to source comes later.
        bool at_break = has_recorded_line && p >= recorded_lines[L].break_start;
        bool break_unit = p < layout_text.size() && is_line_break_unit(layout_text[p]);
        if (!at_break && !break_unit) break;
        run.glyphs.pop_back();
        run.advances.pop_back();
        run.offsets.pop_back();
        run.positions.pop_back();
      }
      if (run.glyphs.empty()) continue;
    }
    PlacedRun p;
    p.font = face_info(system, run.face, run.em_size);
    if (p.font->color_font) {
      // Borrows the run's arrays, so the layers must be made before those arrays are moved into
      // the placed run.
      os::text::GlyphRun glyph_run{run.face.get(), run.em_size, static_cast<uint32_t>(run.glyphs.size()),
                                   run.glyphs.data(), run.advances.data(), run.offsets.data(), false, run.bidi_level};
      p.color_layers = color_layers(system, glyph_run);
    }
    Bounds b;
    float pen = 0;
    bool odd = (run.bidi_level & 1) != 0;
    for (size_t g = 0; g < run.glyphs.size(); ++g) {
      float advance = run.advances[g];
      // Trailing white space moves the pen but does not widen the bounds. The sign always counts,
      // since its position does not tell where it is drawn.
      bool counts = run.ellipsis || !has_recorded_line || run.positions[g] < recorded_lines[L].visible_end;
      if (counts) {
        // An odd level runs leftwards from x: x 100 with advances 10 and 6 covers 84 to 100, an
        // even level 100 to 116.
        float s = odd ? run.x - pen - advance : run.x + pen;
        float e = odd ? run.x - pen : run.x + pen + advance;
        // A NaN taken as the first edge would stick, because later comparisons with it are false.
        if (!std::isnan(s) && !std::isnan(e)) {
          if (!b.any) {
            b = {true, s, e};
          } else {
            b.left = std::min(b.left, s);
            b.right = std::max(b.right, e);
          }
        }
      }
      pen += advance;
    }
    for (auto& position : run.positions) position = source.to_source(position);
    p.glyphs = std::move(run.glyphs);
    p.advances = std::move(run.advances);
    p.offsets = std::move(run.offsets);
    p.positions = std::move(run.positions);
    p.x = run.x;
    p.baseline_y = records[L].top + records[L].ascent;
    p.bidi_level = run.bidi_level;
    p.ellipsis = run.ellipsis;
    placed.push_back({L, {std::move(p), b}});
  }
  // Step 9 consumes the runs line by line, so they must be grouped; the stable sort keeps recorded
  // order within a line.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // 8. Placeholders.
  const auto& metrics = block.placeholder_metrics;
  // One entry per placeholder of the block; those cut off or below the last visible line keep the
  // default.
  out->places_.assign(metrics.size(), {});
  std::vector<std::vector<std::pair<float, float>>> placeholder_spans(n);
  for (const auto& in : recorded.inlines) {
    if (in.placeholder >= metrics.size()) continue;
    uint64_t L = placeholder_line(in);
    if (L >= n) continue;
    const auto& m = metrics[in.placeholder];
    // Aligns the placeholder's baseline with the line's: top 16, ascent 12 and a placeholder
    // baseline of 10 give y 18.
    out->places_[in.placeholder] = {1, in.x, records[L].top + records[L].ascent - m.baseline};
    out->placed_placeholders.push_back({m.position, in.x, m.width});
    placeholder_spans[L].push_back({in.x, in.x + m.width});
  }

  // 9. Line boxes.
  size_t next = 0;
  for (uint32_t L = 0; L < n; ++L) {
    size_t first = out->runs.size();
    float left = std::numeric_limits<float>::infinity(), right = -std::numeric_limits<float>::infinity();
    for (; next < placed.size() && placed[next].first == L; ++next) {
      auto& [run, b] = placed[next].second;
      if (b.any) {
        left = std::min(left, b.left);
        right = std::max(right, b.right);
      }
      out->runs.push_back(std::move(run));
    }
    // The line's run with the largest em size (the earliest on ties).
    const PlacedRun* tallest = nullptr;
    // Runs after the line's runs are appended, because the pointer would dangle if the vector
    // grew; it is not used past this line.
    for (size_t r = first; r < out->runs.size(); ++r) {
      const auto& run = out->runs[r];
      if (run.font->em_size > 0 && (!tallest || run.font->em_size > tallest->font->em_size)) tallest = &run;
    }
    for (auto [s, e] : placeholder_spans[L]) {
      left = std::min(left, s);
      right = std::max(right, e);
    }
    // Nothing visible set the bounds, so the box gets zero width at the caret. The block's own
    // layout is asked, since records hold its positions.
    if (left > right) {
      auto caret = layout.hit_test_text_position(records[L].start, false);
      left = right = caret ? caret->x : 0.0f;
    }
    qel_core::text::LineBox box;
    box.start = records[L].source_start;
    box.end = records[L].source_end;
    box.left = left;
    box.top = records[L].top;
    box.width = right - left;
    box.height = records[L].ascent + records[L].descent;
    box.ascent = records[L].ascent;
    box.descent = records[L].descent;
    // A line without a sized run falls back to the same fractions that face_info uses, taken from
    // the block's base font size.
    box.cap_height = tallest ? tallest->font->cap_height : 0.7f * block.base_font_size;
    box.x_height = tallest ? tallest->font->x_height : 0.5f * block.base_font_size;
    out->lines_.push_back(box);
    out->run_ranges.push_back({first, out->runs.size()});
  }

  // Comes last because it may clear the cell whose layout was used for the caret above.
  if (remember_it) remember(system, block, width);
  return out;
}

}  // namespace qel_platform_windows::text
