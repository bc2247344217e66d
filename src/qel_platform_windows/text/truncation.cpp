/*
 * Chooses the layout a block's lines are recorded from, building a shortened string where the
 * layout's own trimming would not do. `recording_source` looks at the line metrics and takes one
 * of two routes; when neither applies, or the chosen one comes back empty, the block's own layout
 * is used. One route lays out candidate strings until the longest fitting one is known, the other
 * cuts the existing layout string once. Both describe the kept pieces as segments, from which a
 * position map leads back to source offsets.
 */
#include "qel_platform_windows/text/truncation.h"

#include <algorithm>
#include <cmath>

#include "qel_platform_windows/text/measure.h"

namespace qel_platform_windows::text {
namespace {

inline constexpr char16_t kEllipsis = u'\u2026';
inline constexpr char16_t kMarker = u'\uFFFC';

// Takes the first run whose end lies past p, so runs must be ordered by end: with ends 2, 3 and 5,
// position 2 gives the second run. A position at or past the last end gets the last run's style.
const qel_core::text::TextRunStyle& style_holding(const qel_core::text::TextParams& params, uint32_t p) {
  const auto& runs = params.styled.runs;
  if (runs.empty()) return default_style();
  auto it = std::upper_bound(runs.begin(), runs.end(), p,
                             [](uint32_t v, const qel_core::text::TextRun& r) { return v < r.end; });
  return it == runs.end() ? runs.back().style : it->style;
}

struct Trial {
  std::u16string text;
  std::vector<LayoutSegment> segments;
  std::vector<os::Ref<os::text::InlineObject>> placeholder_boxes;
  std::vector<std::pair<uint32_t, os::Ref<os::text::InlineObject>>> indent_boxes;
  os::Ref<os::text::TextLayout> layout;
  bool fits = false;
};

struct TrialContext {
  TextSystem& system;
  Utf16Block& block;
  const TextLayoutEntry& entry;
  float width;
  uint8_t mode;
  std::vector<uint32_t> offsets;  // UTF-16 offset of each character, then the length
  bool marker;
};

std::vector<os::Ref<os::text::InlineObject>> new_placeholder_boxes(const Utf16Block& block) {
  std::vector<os::Ref<os::text::InlineObject>> boxes;
  for (const auto& p : block.placeholder_metrics) boxes.push_back(os::make_ref<InlineBox>(p.width, p.height));
  return boxes;
}

// Lays out the text with k characters kept, where k must not exceed the character count. An empty
// result means no layout could be made; one that is too wide is still returned, with `fits` false.
std::optional<Trial> try_truncation(TrialContext& c, uint32_t k) {
  const auto& text16 = c.block.text16;
  const uint32_t count = static_cast<uint32_t>(c.offsets.size() - 1);
  const uint32_t length = c.offsets.back();
  // The marker takes index 0 of the new string, so whatever follows moves right by one.
  const uint32_t lead = c.marker ? 1 : 0;
  Trial t;
  if (c.marker) t.text.push_back(kMarker);
  uint32_t style_position;
  if (c.mode == 1) {
    uint32_t from = c.offsets[count - k];
    t.text.push_back(kEllipsis);
    t.text.append(text16, from, length - from);
    t.segments.push_back({from, length, lead + 1});
    style_position = 0;
  } else {
    // An odd character goes to the head: ten letters with k = 5 and no marker keep three in front
    // and two behind, with segments {0, 3, 0} and {8, 10, 4}. Index 3, the ellipsis, belongs to
    // neither.
    uint32_t head = k - k / 2, tail = k / 2;
    uint32_t head_end = c.offsets[head], tail_from = c.offsets[count - tail];
    t.text.append(text16, 0, head_end);
    t.text.push_back(kEllipsis);
    t.text.append(text16, tail_from, length - tail_from);
    t.segments.push_back({0, head_end, lead});
    t.segments.push_back({tail_from, length, lead + head_end + 1});
    style_position = head_end;
  }
  uint32_t ellipsis_at = static_cast<uint32_t>(t.text.find(kEllipsis, lead));
  t.placeholder_boxes = new_placeholder_boxes(c.block);
  if (c.marker && !c.entry.indent_boxes.empty()) t.indent_boxes.push_back({0, c.entry.indent_boxes.front().second});
  LayoutRequest request{t.text, t.segments, t.placeholder_boxes, t.indent_boxes,
                        std::pair{ellipsis_at, style_holding(*c.block.parameters, style_position)}};
  t.layout = create_text_layout(c.system, *c.block.parameters, *c.entry.format, request);
  if (!t.layout) return std::nullopt;
  (void)t.layout->set_word_wrapping(os::text::WordWrapping::no_wrap);
  (void)t.layout->set_trimming({os::text::TrimmingGranularity::none, 0, 0}, nullptr);
  (void)t.layout->set_max_width(std::max(c.width, 0.0f));
  auto metrics = t.layout->get_metrics();
  float needed = metrics ? metrics->width_including_trailing_whitespace : 0.0f;
  t.fits = c.width >= needed;
  return t;
}

RecordingSource from_trial(Trial&& t) {
  RecordingSource source;
  // Reads the text's length, so it must come before the text is moved out.
  source.position_map = build_position_map(t.segments, static_cast<uint32_t>(t.text.size()));
  source.layout = std::move(t.layout);
  source.placeholder_boxes = std::move(t.placeholder_boxes);
  source.indent_boxes = std::move(t.indent_boxes);
  source.text = std::move(t.text);
  source.truncated = true;
  return source;
}

std::optional<RecordingSource> single_line(TextSystem& system, Utf16Block& block, const TextLayoutEntry& entry,
                                           float width) {
  TrialContext c{system, block, entry, width, ellipsis_mode_of(*block.parameters), {},
                 !block.indent_markers.empty() && block.indent_markers.front() == 0};
  const auto& text = block.text16;
  // A surrogate pair makes one entry, so no cut can split it; a lone surrogate is an entry of its
  // own.
  for (uint32_t i = 0; i < text.size();) {
    c.offsets.push_back(i);
    bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF;
    i += pair ? 2 : 1;
  }
  c.offsets.push_back(static_cast<uint32_t>(text.size()));
  uint32_t count = static_cast<uint32_t>(c.offsets.size() - 1);
  uint32_t lo = 0;
  // Without characters `count - 1` would wrap around; with one, k stays 0 and the ellipsis stands
  // alone.
  if (count >= 2) {
    uint32_t hi = count - 1;
    while (lo < hi) {
      // Rounded up so the range shrinks each time; rounded down, lo = 5 and hi = 6 could try 5
      // forever. Ten letters of width 5 in a width of 30 try k = 5 (30, fits), 7 (40) and 6 (35),
      // ending at 5.
      uint32_t mid = (lo + hi + 1) / 2;
      auto trial = try_truncation(c, mid);
      if (trial && trial->fits) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
  }
  // Laid out again because the last trial may have been too wide, and the loop never tries k = 0.
  // `fits` is not asked here, so an ellipsis wider than the line is still recorded.
  auto kept = try_truncation(c, lo);
  if (!kept) return std::nullopt;
  return from_trial(std::move(*kept));
}

// For "a\nb\nc" limited to two lines, with one segment starting at 0 in both strings, lengths 2 +
// 2 less the last break give 3: "a\nb" is kept and the ellipsis lands at index 3.
std::optional<RecordingSource> after_hard_break(TextSystem& system, Utf16Block& block, const TextLayoutEntry& entry,
                                                float width, std::span<const os::text::LineMetrics> lines) {
  uint32_t n = static_cast<uint32_t>(lines.size());
  uint32_t end = 0;
  for (const auto& m : lines) end += m.length;
  end -= lines.back().newline_length;
  uint32_t s = block.to_source(end);
  const auto& segments = block.segments;
  // The last segment starting at or before s holds it, which needs segments ordered by source
  // start.
  auto after = std::upper_bound(segments.begin(), segments.end(), s,
                                [](uint32_t v, const LayoutSegment& seg) { return v < seg.source_start; });
  if (after == segments.begin()) return std::nullopt;
  const LayoutSegment& holder = *(after - 1);
  uint32_t cut = s - holder.source_start + holder.layout_start;
  const std::u16string& layout_text = block.layout_string();
  if (cut > layout_text.size()) return std::nullopt;

  RecordingSource source;
  source.text = layout_text.substr(0, cut);
  source.text.push_back(kEllipsis);
  // A copy, so shortening its last segment leaves the block's own segments unchanged.
  std::vector<LayoutSegment> kept(segments.begin(), after);
  kept.back().source_end = s;
  source.placeholder_boxes = new_placeholder_boxes(block);
  for (const auto& [position, box] : entry.indent_boxes) {
    if (position < cut) source.indent_boxes.push_back({position, box});
  }
  // At s = 0 there is no kept character before the cut, and s - 1 would wrap around.
  const auto& style = style_holding(*block.parameters, s == 0 ? 0 : s - 1);
  LayoutRequest request{source.text, kept, source.placeholder_boxes, source.indent_boxes, std::pair{cut, style}};
  source.layout = create_text_layout(system, *block.parameters, *entry.format, request);
  if (!source.layout) return std::nullopt;
  (void)source.layout->set_max_width(std::max(width, 0.0f));
  (void)source.layout->set_max_height(n * kLinePitch);
  source.position_map = build_position_map(kept, static_cast<uint32_t>(source.text.size()));
  source.truncated = true;
  return source;
}

}  // namespace

RecordingSource recording_source(TextSystem& system, Utf16Block& block, float width,
                                 std::span<const os::text::LineMetrics> lines) {
  const TextLayoutEntry& entry = *block.cell->entry;
  if (block.single_line_ellipsis && !lines.empty() && lines.front().is_trimmed) {
    if (auto source = single_line(system, block, entry, width)) return std::move(*source);
  } else if (entry.ellipsis_width > 0 && !lines.empty() && block.cell->line_metrics.size() > lines.size() &&
             lines.back().newline_length > 0 && !lines.back().is_trimmed) {
    if (auto source = after_hard_break(system, block, entry, width, lines)) return std::move(*source);
  }
  RecordingSource own;
  own.layout = entry.layout;
  own.placeholder_boxes = entry.placeholder_boxes;
  own.indent_boxes = entry.indent_boxes;
  own.text = block.layout_string();
  own.position_map = block.position_map;
  return own;
}

}  // namespace qel_platform_windows::text
