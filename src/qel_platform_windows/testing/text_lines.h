// Laid-out text for tests that hit-test or select text without the text
// engine: one line of `count` glyphs, each 10 DIPs wide, the line 20 DIPs
// high with its baseline at 16, glyph i standing for UTF-16 unit i.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "qel_platform_windows/text/lines.h"

namespace qel_platform_windows::testing {

inline constexpr float kGlyphWidth = 10;

inline std::shared_ptr<text::TextLines> one_line_of_glyphs(std::uint32_t count) {
  auto lines = std::make_shared<text::TextLines>();
  text::PlacedRun r;
  for (std::uint32_t i = 0; i < count; ++i) {
    r.glyphs.push_back(1);
    r.advances.push_back(kGlyphWidth);
    r.offsets.push_back({});
    r.positions.push_back(i);
  }
  r.baseline_y = 16;
  lines->run_ranges.push_back({0, 1});
  lines->runs.push_back(std::move(r));
  lines->lines_.push_back(
      {.start = 0, .end = count, .left = 0, .top = 0, .width = kGlyphWidth * static_cast<float>(count), .height = 20});
  return lines;
}

}  // namespace qel_platform_windows::testing
