/*
 * Finds the narrowest width a text can take without breaking inside a piece, and the baseline of
 * its first line. The precise width comes from building a small block for each piece and sending
 * it through measure_text, with the measure cache consulted first; an estimate-only block gets
 * arithmetic on font sizes instead. Both results are kept in the block, so later calls with the
 * same question return early.
 */
#include "qel_platform_windows/text/min_content.h"

#include <cmath>
#include <vector>

#include "os/text/line_breaks.h"
#include "os/utf.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/text/measure.h"
#include "qel_util/white_space.h"

namespace qel_platform_windows::text {
namespace {

// Vertical tab and the no-break space are not in the set, so they stay part of a piece's width.
bool is_trimmed_ascii_space(char16_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

}  // namespace

// Uses the largest font size of all runs for the whole text. At size 20, two Latin letters make 22
// and two wide characters 40, so the widest word is 40 if white space separates them.
float estimate_min_content(const qel_core::text::TextParams& params) {
  float s = params.styled.runs.empty() ? 14.0f : 0.0f;
  for (const auto& run : params.styled.runs) {
    // A NaN size counts as 1, because it would otherwise spoil the maximum.
    float size = std::isnan(run.style.size) ? 1.0f : std::max(run.style.size, 1.0f);
    s = std::max(s, size);
  }
  std::u16string text = to_utf16(params.styled.text);
  float widest = 0, word = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c = text[i];
    size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      units = 2;
    }
    i += units;
    if (qel_util::white_space::is_white_space(c)) {
      word = 0;
      continue;
    }
    word += c >= 0x2E80 ? s : 0.55f * s;
    widest = std::max(widest, word);
  }
  return widest;
}

// A kept answer wins even over the estimate-only mark, and an estimate is returned without being
// stored, so the precise width can still be found once the mark is gone.
float min_content_width(TextSystem& system, Utf16Block& block) {
  if (block.min_content_present) return block.min_content;
  const auto& params = *block.parameters;
  if (block.estimate_only) return estimate_min_content(params);
  const std::u16string& text = block.text16;
  const uint32_t n = static_cast<uint32_t>(text.size());
  float result = 0;
  std::vector<uint32_t> boundaries;
  if (n > 0) os::text::line_boundaries(text, "", boundaries);
  uint32_t previous = 0;
  for (uint32_t b : boundaries) {
    // Each boundary ends one piece and starts the next. For "hello big world" the boundaries 6, 10
    // and 15 give the pieces 0 to 5, 6 to 9 and 10 to 15 once trailing spaces are cut; measuring
    // would count those spaces otherwise.
    uint32_t s = previous;
    uint32_t e = b;
    previous = b;
    while (e > s && is_trimmed_ascii_space(text[e - 1])) --e;
    if (s >= e) continue;
    auto segment = std::make_shared<qel_core::text::TextParams>();
    for (const auto& run : params.styled.runs) {
      uint32_t rs = std::max(run.start, s), re = std::min(run.end, e);
      if (rs >= re) continue;
      qel_core::text::split_runs(segment->styled, os::utf8_lossy(std::u16string_view(text).substr(rs, re - rs)),
                                 run.style);
    }
    for (const auto& box : params.styled.inline_objects) {
      // Positions become relative to the piece, since its text starts at 0.
      if (box.position >= s && box.position < e) segment->styled.inline_objects.push_back({box.position - s, box.width, box.height});
    }
    segment->styled.base_direction = params.styled.base_direction;
    segment->styled.locale = params.styled.locale;
    segment->styled.writing_direction = params.styled.writing_direction;
    segment->styled.no_wrap = 1;
    segment->styled.text_overflow = qel_core::text::TextOverflow::Ellipsis;  // mode 0
    // Taken after all the fields are set, because the key must cover everything that the piece's
    // width depends on.
    uint64_t key = qel_core::text::hash_text_key(segment->styled);
    float width = 0;
    if (auto hit = system.measure_cache.get(key, false, 0)) {
      width = hit->width;
    } else {
      auto piece = build_block(system, segment, {});
      auto size = measure_text(system, *piece, qel_core::text::kUnconstrained, 0);
      system.measure_cache.put(key, MeasureCache::unconstrained(), size.width, size.height);
      width = size.width;
    }
    if (!std::isnan(width)) result = std::max(result, width);
  }
  block.min_content_present = true;
  block.min_content = result;
  return result;
}

// baseline_memo_state is 2 while nothing is kept, 0 when the kept answer is that there are no
// lines, and 1 when baseline_memo holds a value. A kept answer serves only the width stored beside
// it.
std::optional<float> first_baseline(TextSystem& system, Utf16Block& block, float width) {
  if (block.estimate_only) return std::nullopt;
  if (block.baseline_memo_state != 2 && block.baseline_memo_width == width) {
    if (block.baseline_memo_state == 0) return std::nullopt;
    return block.baseline_memo;
  }
  auto measured = measure_text(system, block, qel_core::text::kAtWidth, width);
  // Lines are laid out at the width the text took up, not at the available width passed in.
  auto lines = layout_lines(system, block, measured.width, false);
  // Stored before the check for lines, so that the answer for a text without lines is kept too.
  block.baseline_memo_width = width;
  if (lines->lines().empty()) {
    block.baseline_memo_state = 0;
    return std::nullopt;
  }
  const auto& first = lines->lines().front();
  block.baseline_memo_state = 1;
  block.baseline_memo = first.top + first.ascent;
  return block.baseline_memo;
}

}  // namespace qel_platform_windows::text
