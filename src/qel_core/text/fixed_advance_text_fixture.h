// A deterministic text system for tests and benchmarks: every character is
// half its run's font size wide, every line 1.25 times the largest font
// size on it tall (or the run's line height when set), a placeholder is its
// box, lines wrap greedily at spaces and break at line feeds. It counts its
// builds, measurements and line layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "qel_core/text/text_runs.h"
#include "qel_core/text/text_system.h"

namespace qel_core::text {

class FixedAdvanceTextSystem final : public TextSystem {
 public:
  struct Counts {
    int builds = 0;
    int measures = 0;
    int line_layouts = 0;
  };

  std::unique_ptr<TextLayout> build_layout(const SharedTextParams& params, const BuildOptions&) override;
  TextSize measure_text(TextLayout& layout, std::uint32_t mode, float width) override;
  SharedLaidOutText layout_lines(TextLayout& layout, float width, bool) override;
  float min_content_width(TextLayout& layout) override;
  std::optional<float> first_baseline(TextLayout& layout, float width) override;
  float zero_width(const TextRunStyle& style) override;

  Counts counts;

 private:
  struct Glyph;
  class Layout;
  struct Line;
  struct Lines;
  class Laid;

  static constexpr float kUnbounded = 1e30f;

  static Lines break_lines(const Layout& layout, float width);
  static std::uint32_t glyphs_position_of(const std::vector<Glyph>& glyphs, std::size_t placeholder);
  static float trimmed_width(const std::vector<Glyph>& glyphs, std::uint32_t start, std::uint32_t end);
  static void add(Line& line, const Glyph& g, float& pen);
};

}  // namespace qel_core::text
