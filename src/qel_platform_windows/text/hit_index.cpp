/*
 * Finds the caret position for a point by choosing a line from y, then scanning that line's glyphs
 * for the one nearest to x. It reads the finished TextLines and changes nothing in it. The line
 * comes first because run_ranges is indexed by line. The unit lookup is separate and works on a
 * position in UTF-8 text.
 */
#include "qel_platform_windows/text/hit_index.h"

#include <algorithm>
#include <limits>
#include <string>

#include "qel_core/text/selection.h"
#include "qel_platform_windows/text/word_or_line.h"

namespace qel_platform_windows::text {

namespace {

bool is_break(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2029' || c == u'\u2028'; }

// Where the line's caret may go last: its end, less the line break that
// ends it.
std::uint32_t line_last(const qel_core::text::LineBox& line, std::u16string_view text) {
  // The clamp keeps the loop below from reading past a shorter text. For "ab\n" with start 0 and
  // end 3 the result is 2.
  std::uint32_t end = std::min<std::uint32_t>(line.end, static_cast<std::uint32_t>(text.size()));
  while (end > line.start && is_break(text[end - 1])) --end;
  return end;
}

}  // namespace

TextHit hit_index(const TextLines& lines, std::u16string_view text, float x, float y) {
  const auto boxes = lines.lines();
  if (boxes.empty()) return {false, 0};
  std::size_t li = 0;
  bool on_line = false;
  // Above the first line li stays 0. Otherwise it starts at the last line, which stands when y is
  // below it, with on_line still false.
  if (y >= boxes.front().top) {
    li = boxes.size() - 1;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (y < boxes[i].top + boxes[i].height) {
        li = i;
        on_line = y >= boxes[i].top;
        break;
      }
    }
  }
  const qel_core::text::LineBox& line = boxes[li];
  const std::uint32_t last = line_last(line, text);
  // The glyph nearest to x, with its position and the one after it.
  float best = std::numeric_limits<float>::infinity();
  std::uint32_t position = line.start;
  bool inside = false;
  std::uint32_t glyph = 0;
  if (li < lines.run_ranges.size()) {
    const auto [first, end] = lines.run_ranges[li];
    for (std::size_t r = first; r < end && r < lines.runs.size(); ++r) {
      const PlacedRun& run = lines.runs[r];
      if (run.ellipsis) continue;
      const bool rtl = (run.bidi_level & 1) != 0;
      for_each_glyph(run, [&](std::size_t i, float gx, float advance) {
        if (i >= run.positions.size()) return;
        const std::uint32_t at = run.positions[i];
        if (at >= last) return;
        const float distance = x < gx ? gx - x : x > gx + advance ? x - (gx + advance) : 0;
        // Equal distances pass, so on an edge shared by two glyphs the later one visited wins.
        if (distance > best) return;
        best = distance;
        inside = distance == 0;
        glyph = at;
        // After the glyph: the next position of a later glyph, else the
        // line's last position.
        std::uint32_t after = last;
        // The whole run is searched because positions can repeat or descend: with 4, 4, 6 the
        // glyph at 4 gets 6.
        for (std::size_t j = 0; j < run.positions.size(); ++j) {
          if (run.positions[j] > at) after = std::min(after, run.positions[j]);
        }
        const bool leading = rtl ? x > gx + advance / 2 : x < gx + advance / 2;
        position = leading ? at : after;
      });
    }
  }
  // No glyph qualified, as on an empty line.
  if (best == std::numeric_limits<float>::infinity()) position = std::min(line.start, last);
  return {on_line && inside, position, glyph};
}

std::pair<std::uint32_t, std::uint32_t> unit_at(std::string_view text, std::uint32_t position,
                                                std::uint8_t granularity) {
  if (granularity == 1) return qel_core::text::word_range_at(text, position, false);
  return word_or_line_range(text, position, kLineMode);
}

}  // namespace qel_platform_windows::text
