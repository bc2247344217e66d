/*
 * Building a layout turns the styled text once into a flat list of glyphs with fixed advances and
 * heights; measuring, line layout and the first baseline then break that list into lines afresh on
 * each call. All three go through break_lines, so for the same width they agree on where lines
 * end. A TextLayout passed in must come from build_layout here, because the casts to Layout are
 * unchecked. After a layout is built, only the counters change.
 */
#include "qel_core/text/fixed_advance_text_fixture.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace qel_core::text {

struct FixedAdvanceTextSystem::Glyph {
  std::uint32_t position = 0;  // UTF-16
  float advance = 0;
  float height = 0;
  bool space = false;
  bool hard_break = false;
  // Index into the params' inline_objects, or -1 for ordinary text.
  int placeholder = -1;
};

class FixedAdvanceTextSystem::Layout final : public TextLayout {
 public:
  explicit Layout(SharedTextParams params) : params_(std::move(params)) {
    // Reads the member, not the constructor's argument, which has been moved from by now.
    const StyledText& p = params_->styled;
    const TextRunStyle fallback = p.base_style.value_or(TextRunStyle{});
    std::uint32_t position = 0;
    std::size_t next_placeholder = 0;
    for (std::size_t i = 0; i < p.text.size();) {
      const auto [c, length] = decode_at(p.text, i);
      const TextRunStyle* style = &fallback;
      for (const TextRun& run : p.runs) {
        // The loop does not stop at a match, so where runs overlap the last one in the list wins.
        if (position >= run.start && position < run.end) style = &run.style;
      }
      Glyph g;
      g.position = position;
      g.height = style->line_height > 0 ? style->line_height : style->size * 1.25f;
      g.hard_break = c == U'\n';
      g.space = c == U' ';
      // Objects are matched strictly in list order, so inline_objects must ascend by position: an
      // entry that meets no replacement character at its position holds back those after it. A
      // replacement character without an object is an ordinary half-size glyph.
      if (c == kObjectReplacement && next_placeholder < p.inline_objects.size() &&
          p.inline_objects[next_placeholder].position == position) {
        g.placeholder = static_cast<int>(next_placeholder);
        g.advance = p.inline_objects[next_placeholder].width;
        g.height = std::max(g.height, p.inline_objects[next_placeholder].height);
        ++next_placeholder;
      } else if (!g.hard_break) {
        g.advance = style->size * 0.5f;
      }
      glyphs.push_back(g);
      position += utf16_width(c);
      i += length;
    }
    end = position;
  }
  const SharedTextParams& params() const override { return params_; }
  std::vector<Glyph> glyphs;
  std::uint32_t end = 0;

 private:
  SharedTextParams params_;
};

struct FixedAdvanceTextSystem::Line {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  float width = 0;
  float height = 0;
  std::vector<std::pair<std::size_t, float>> placeholders;
};
struct FixedAdvanceTextSystem::Lines {
  std::vector<Line> visible;
};

// The spans it answers point into its own vectors, so they hold only while it lives and the
// vectors stay unchanged.
class FixedAdvanceTextSystem::Laid final : public LaidOutText {
 public:
  LaidOutKind kind() const override { return LaidOutKind::LineLayout; }
  std::span<const LineBox> lines() const override { return boxes; }
  std::span<const PlaceholderPlace> placeholder_places() const override { return places; }
  std::vector<LineBox> boxes;
  std::vector<PlaceholderPlace> places;
};

std::unique_ptr<TextLayout> FixedAdvanceTextSystem::build_layout(const SharedTextParams& params, const BuildOptions&) {
  ++counts.builds;
  return std::make_unique<Layout>(params);
}

TextSize FixedAdvanceTextSystem::measure_text(TextLayout& layout, std::uint32_t mode, float width) {
  ++counts.measures;
  const Lines lines = break_lines(static_cast<Layout&>(layout), (mode & kAtWidth) ? width : kUnbounded);
  TextSize size;
  for (const Line& line : lines.visible) {
    size.width = std::max(size.width, line.width);
    size.height += line.height;
  }
  size.width = std::ceil(size.width);
  // Rounding up can pass the width asked for: at width 50.5 a line of 50.2 becomes 51 and is cut
  // back to 50.5. With no_wrap set, the full width stands.
  if ((mode & kAtWidth) && layout.params()->styled.no_wrap == 0) size.width = std::min(size.width, std::max(width, 0.0f));
  return size;
}

SharedLaidOutText FixedAdvanceTextSystem::layout_lines(TextLayout& layout, float width, bool) {
  ++counts.line_layouts;
  const Layout& l = static_cast<Layout&>(layout);
  const Lines lines = break_lines(l, width);
  auto out = std::make_shared<Laid>();
  // One slot for each inline object, in params order; an object on a line cut off by line_limit
  // keeps the default place.
  out->places.resize(l.params()->styled.inline_objects.size());
  float top = 0;
  for (const Line& line : lines.visible) {
    out->boxes.push_back(LineBox{line.start, line.end, 0, top, line.width, line.height, line.height * 0.8f,
                                 line.height * 0.2f, 0, 0});
    for (const auto& [index, x] : line.placeholders) out->places[index] = {1, x, top};
    top += line.height;
  }
  return out;
}

float FixedAdvanceTextSystem::min_content_width(TextLayout& layout) {
  const Layout& l = static_cast<Layout&>(layout);
  float widest = 0, word = 0;
  for (const Glyph& g : l.glyphs) {
    // A placeholder is no space, so it forms one word with the letters beside it. At size 10, "ab
    // cde" answers 15.
    if (g.space || g.hard_break) {
      word = 0;
    } else {
      word += g.advance;
      widest = std::max(widest, word);
    }
  }
  return widest;
}

std::optional<float> FixedAdvanceTextSystem::first_baseline(TextLayout& layout, float width) {
  const Lines lines = break_lines(static_cast<Layout&>(layout), width);
  if (lines.visible.empty()) return std::nullopt;
  return lines.visible.front().height * 0.8f;
}

// The same half size that Layout gives an ordinary character; the two must change together.
float FixedAdvanceTextSystem::zero_width(const TextRunStyle& style) { return style.size * 0.5f; }

FixedAdvanceTextSystem::Lines FixedAdvanceTextSystem::break_lines(const Layout& layout, float width) {
  const StyledText& p = layout.params()->styled;
  const float limit = p.no_wrap != 0 ? kUnbounded : std::max(width, 0.0f);
  const float base_height = p.base_style ? (p.base_style->line_height > 0 ? p.base_style->line_height
                                                                          : p.base_style->size * 1.25f)
                                         : 14.0f * 1.25f;
  Lines out;
  Line line;
  float pen = 0;
  std::size_t word_start = 0;  // first glyph of the current word
  auto finish = [&](std::uint32_t end) {
    line.end = end;
    // A line without glyphs still has height 0 here and takes the base style's height instead of
    // collapsing.
    if (line.height == 0) line.height = base_height;
    out.visible.push_back(std::move(line));
    line = Line{};
    line.start = end;
    pen = 0;
  };
  const auto& glyphs = layout.glyphs;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    if (g.hard_break) {
      finish(g.position);
      // The line feed belongs to neither line, so the next one starts one unit past where finish
      // put it.
      line.start = g.position + 1;
      word_start = i + 1;
      continue;
    }
    // A space never wraps; it hangs past the limit. The word must start after its line does, so a
    // word wider than the limit overflows instead of being split. At size 10 and width 20, "ab
    // cde" reaches d with the pen at 20: the break falls at 3, giving [0, 3) of width 10, then
    // "cde" of width 15.
    if (!g.space && pen + g.advance > limit && pen > 0 && word_start > 0 &&
        glyphs[word_start].position > line.start) {
      // The word moves to a new line.
      const std::uint32_t break_at = glyphs[word_start].position;
      float moved = 0;
      std::vector<std::pair<std::size_t, float>> kept;
      for (const auto& ph : line.placeholders) {
        // Objects inside the moved word are dropped here because add records them again with their
        // x on the new line.
        if (glyphs_position_of(glyphs, ph.first) < break_at) kept.push_back(ph);
      }
      for (std::size_t j = word_start; j < i; ++j) moved += glyphs[j].advance;
      line.placeholders = std::move(kept);
      line.width = trimmed_width(glyphs, line.start, break_at);
      finish(break_at);
      for (std::size_t j = word_start; j < i; ++j) add(line, glyphs[j], pen);
    }
    add(line, g, pen);
    if (g.space) word_start = i + 1;
  }
  line.width = trimmed_width(glyphs, line.start, layout.end);
  // Empty text still gets one line, and a final line feed opens an empty last one: "a\n" gives [0,
  // 1) and [2, 2).
  if (!glyphs.empty() || out.visible.empty()) finish(layout.end);
  // Cut only after wrapping, so the lines that remain are the same as without a limit; 0 means no
  // limit.
  if (p.line_limit != 0 && out.visible.size() > p.line_limit) out.visible.resize(p.line_limit);
  return out;
}

std::uint32_t FixedAdvanceTextSystem::glyphs_position_of(const std::vector<Glyph>& glyphs, std::size_t placeholder) {
  for (const Glyph& g : glyphs) {
    if (g.placeholder == static_cast<int>(placeholder)) return g.position;
  }
  return 0;
}

float FixedAdvanceTextSystem::trimmed_width(const std::vector<Glyph>& glyphs, std::uint32_t start, std::uint32_t end) {
  float width = 0, trailing = 0;
  for (const Glyph& g : glyphs) {
    if (g.position < start || g.position >= end || g.hard_break) continue;
    width += g.advance;
    // A glyph that is not a space clears the count, so only spaces at the end come off: "ab  " at
    // 5 each is 20 - 10 = 10.
    trailing = g.space ? trailing + g.advance : 0;
  }
  return width - trailing;
}

void FixedAdvanceTextSystem::add(Line& line, const Glyph& g, float& pen) {
  // Recorded before the pen moves, so x is the object's left edge.
  if (g.placeholder >= 0) line.placeholders.emplace_back(static_cast<std::size_t>(g.placeholder), pen);
  pen += g.advance;
  line.width = pen;
  line.height = std::max(line.height, g.height);
}

}  // namespace qel_core::text
