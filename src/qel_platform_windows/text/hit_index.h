// Character positions of laid-out text under a point, and the word or
// paragraph around a position: what selecting text with the pointer rests
// on. Points are relative to the text's origin (DIPs); positions count
// UTF-16 units of the text, as the lines' glyph positions do.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "qel_platform_windows/text/lines.h"

namespace qel_platform_windows::text {

struct TextHit {
  bool inside = false;        // the point lies on a line's text
  std::uint32_t position = 0;  // the caret position nearest to the point
  std::uint32_t glyph = 0;     // inside: the text position of the cluster under the point
};

// The line nearest to y (above the first: the first; below the last: the
// last), and on it the caret position nearest to x: before a glyph when x
// lies in its leading half (by the run's direction), after it otherwise.
// `text` is the laid-out text (UTF-16), for the ends of lines.
TextHit hit_index(const TextLines& lines, std::u16string_view text, float x, float y);

// The word (granularity 1: the word click's range) or the line
// (granularity 2: `word_or_line_range`'s) around a position of a UTF-8 text.
std::pair<std::uint32_t, std::uint32_t> unit_at(std::string_view text, std::uint32_t position,
                                                std::uint8_t granularity);

}  // namespace qel_platform_windows::text
