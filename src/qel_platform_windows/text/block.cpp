/*
 * Turns a text element's text and styles into the block its layout is later made from. build_block
 * converts the text to UTF-16 first, because direction, indent markers and segments are worked out
 * on those units, then derives run, base and placeholder metrics from font ratios times the font
 * size. With an indent it also builds a second string holding the markers, and the segments and
 * position map lead from that string back to the source. Without one the map stays empty and
 * to_source returns positions unchanged.
 */
#include "qel_platform_windows/text/block.h"

#include <algorithm>

#include "os/icu/icu.h"
#include "os/utf.h"
#include "qel_platform_windows/text/fonts.h"
#include "qel_platform_windows/text/measure.h"

namespace qel_platform_windows::text {

const qel_core::text::TextRunStyle& default_style() {
  static const qel_core::text::TextRunStyle style;  // no family, 14, normal line height, 400, upright
  return style;
}

// The result refers into `params` or to the static default, so it must not be kept longer than
// `params`.
const qel_core::text::TextRunStyle& base_style_of(const qel_core::text::TextParams& params) {
  if (params.styled.base_style) return *params.styled.base_style;
  if (!params.styled.runs.empty()) return params.styled.runs.front().style;
  return default_style();
}

std::u16string to_utf16(std::string_view utf8) { return os::utf16_lossy(utf8); }

uint32_t Utf16Block::to_source(uint32_t p) const {
  // A position past the map's last entry also comes back as it is, so the lookup stays in range.
  if (position_map.empty() || p >= position_map.size()) return p;
  return position_map[p];
}

// Needs the segments in layout order. For "ab\ncd" with an indent the layout has 7 units and the
// segments are {0,3,1} and {3,5,5}, which gives 0 0 1 2 3 3 4 5: each marker maps to the start of
// its paragraph, and the extra last entry maps the end of the layout to the end of the source.
std::vector<uint32_t> build_position_map(const std::vector<LayoutSegment>& segments, uint32_t layout_length) {
  std::vector<uint32_t> map(size_t{layout_length} + 1, 0);
  uint32_t p = 0;
  uint32_t previous_end = 0;
  for (const auto& s : segments) {
    for (; p < s.layout_start && p <= layout_length; ++p) map[p] = previous_end;
    uint32_t length = s.source_end - s.source_start;
    for (; p < s.layout_start + length && p <= layout_length; ++p) map[p] = s.source_start + (p - s.layout_start);
    previous_end = s.source_end;
  }
  for (; p <= layout_length; ++p) map[p] = previous_end;
  return map;
}

uint8_t detect_direction(std::u16string_view text, uint8_t base_direction) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = text[i];
    size_t units = 1;
    // Joins a surrogate pair: D83A DD00 becomes 0x10000 + 0xE800 + 0x100 = U+1E900. A lone
    // surrogate keeps its own value and counts as one unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      units = 2;
    }
    i += units;
    // The right-to-left blocks are tested before the alphabetic property, because their letters
    // are alphabetic too and would otherwise answer 0.
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF)) {
      return 1;
    }
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) return 0;
    // U+00AA is the first alphabetic character after the ASCII letters, so digits, spaces and
    // common punctuation skip the ICU query. Text without a letter falls through to
    // `base_direction`.
    if (c > 0xA9 && os::icu::has_binary_property(static_cast<char32_t>(c), os::icu::Property::kAlphabetic)) return 0;
  }
  return base_direction;
}

namespace {

bool is_paragraph_break(char16_t c) { return c == u'\n' || c == 0x2029 || c == u'\r'; }

// Finds the run covering `p`: the first whose end is above it, or the last.
const qel_core::text::TextRunStyle& style_at(const qel_core::text::TextParams& params, uint32_t p) {
  if (params.styled.runs.empty()) return default_style();
  // The search relies on runs sorted by their ends, which are exclusive: with ends 3 and 7,
  // position 3 takes the second run.
  auto it = std::upper_bound(params.styled.runs.begin(), params.styled.runs.end(), p,
                             [](uint32_t v, const qel_core::text::TextRun& r) { return v < r.end; });
  return it == params.styled.runs.end() ? params.styled.runs.back().style : it->style;
}

// Looks for an exact position in a table sorted by position; null means no entry. The pointer
// leads into the table.
template <class Table>
auto find_entry(const Table& table, uint32_t position) -> decltype(&table.front().second) {
  auto it = std::lower_bound(table.begin(), table.end(), position,
                             [](const auto& e, uint32_t v) { return e.first < v; });
  if (it == table.end() || it->first != position) return nullptr;
  return &it->second;
}

}  // namespace

std::unique_ptr<Utf16Block> build_block(TextSystem& system, const qel_core::text::SharedTextParams& shared,
                                        const qel_core::text::BuildOptions& options) {
  auto block = std::make_unique<Utf16Block>();
  const auto& params = *shared;
  block->text16 = to_utf16(params.styled.text);
  const auto& text = block->text16;
  const uint32_t length = static_cast<uint32_t>(text.size());

  const auto& written = params.styled.writing_direction;
  // A written direction wins over detection; 1 is right to left and other values are left to
  // right.
  block->paragraph_direction = written ? static_cast<uint8_t>(*written == 1 ? 1 : 0)
                                       : detect_direction(text, params.styled.base_direction);

  for (const auto& run : params.styled.runs) {
    auto font = find_font(system, run.style);
    block->run_metrics.push_back(
        {run.start, run.end, font->ascent_ratio * run.style.size, font->descent_ratio * run.style.size,
         run.style.line_height});
  }

  const auto& base = base_style_of(params);
  {
    auto font = find_font(system, base);
    float a = font->ascent_ratio * base.size, d = font->descent_ratio * base.size, l = base.line_height;
    if (l > 0) {
      // The spare height is split evenly above and below: ascent 14, descent 4 and line height 24
      // give 3 each, so 17 and 7. A line height below the font's makes `half` negative and trims
      // both sides.
      float half = (l - a - d) / 2;
      block->base_ascent = block->strut_ascent = a + half;
      block->base_descent = block->strut_descent = d + half;
      block->strut = true;
    } else {
      block->base_ascent = a;
      block->base_descent = d;
    }
  }

  if (options.indent && options.indent_width > 0 && length > 0) {
    uint32_t start = 0;
    // Each pass takes one paragraph with its break, so `end` moves on even for an empty one and
    // the loop ends.
    while (start < length) {
      uint32_t end = start;
      while (end < length && !is_paragraph_break(text[end])) ++end;
      uint32_t content_end = end;
      // "\r\n" is one break; taken as two, it would add an empty paragraph.
      if (end < length) end += (text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n') ? 2 : 1;
      if (content_end > start) {
        // The marker's index is read before the push, while the segment's layout start is read
        // after it, so the segment begins behind the marker. Text of breaks alone gets no marker,
        // and layout_string then uses the equal text16.
        block->indent_markers.push_back(static_cast<uint32_t>(block->layout_text.size()));
        block->layout_text.push_back(u'\uFFFC');
      }
      block->segments.push_back({start, end, static_cast<uint32_t>(block->layout_text.size())});
      block->layout_text.append(text, start, end - start);
      start = end;
    }
    block->indent_width = options.indent_width;
    block->position_map = build_position_map(block->segments, static_cast<uint32_t>(block->layout_text.size()));
  } else {
    block->segments.push_back({0, length, 0});
  }

  // Searches the UTF-8 source, where U+2029 is the three bytes E2 80 A9, for the same breaks as
  // is_paragraph_break.
  block->has_hard_break = params.styled.text.find_first_of("\n\r") != std::string::npos ||
                          params.styled.text.find("\xE2\x80\xA9") != std::string::npos;

  if (!system.layout_queue.empty()) evict_stale_layouts(system, system.current_time());
  block->cell = std::make_shared<TextLayoutCell>();
  block->parameters = shared;

  for (const auto& placeholder : params.styled.inline_objects) {
    uint32_t p = placeholder.position;
    float h = placeholder.height;
    const uint8_t* mode_entry = find_entry(options.placeholder_align.modes, p);
    uint8_t mode = mode_entry ? *mode_entry : 0;
    float a = 0, d = 0, x = 0;
    if (mode != 0) {
      const auto& style = style_at(params, p);
      auto font = find_font(system, style);
      a = font->ascent_ratio * style.size;
      d = font->descent_ratio * style.size;
      x = font->x_height_ratio * style.size;
    }
    float b = h;
    const float* baseline = find_entry(options.placeholder_align.baselines, p);
    // In mode 0 a given baseline is held between 0 and the height; without one the box stands on
    // the text baseline.
    if (mode == 0 && baseline) b = std::min(h, std::max(*baseline, 0.0f));
    // With height 30, ascent 16, descent 4 and x-height 8: mode 1 puts the box's top at the ascent
    // (16), mode 2 its bottom at the descent (26), and mode 3 its centre half an x-height above
    // the baseline (19).
    if (mode == 1) b = a;
    if (mode == 2) b = h - d;
    if (mode == 3) b = (h + x) / 2;
    // The baseline may lie outside the box, so both parts stop at 0: height 10 with baseline 16
    // gives 16 above and 0 below.
    block->placeholder_metrics.push_back({p, placeholder.width, h, b, std::max(b, 0.0f), std::max(h - b, 0.0f)});
  }

  block->line_limit = params.styled.line_limit;
  block->base_font_size = base.size;
  block->no_wrap = params.styled.no_wrap;
  block->ellipsis_active = ellipsis_mode_of(params) != kNoEllipsis && params.styled.line_limit != 0;
  // A limit of 3 still qualifies when wrapping is off, since text without a hard break then fills
  // just one line.
  block->single_line_ellipsis = (ellipsis_mode_of(params) == 1 || ellipsis_mode_of(params) == 2) && params.styled.line_limit != 0 &&
                                (params.styled.line_limit == 1 || params.styled.no_wrap) && !block->has_hard_break;
  return block;
}

}  // namespace qel_platform_windows::text
