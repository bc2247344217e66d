// Text positions and copied text.
//
// Text is stored as UTF-8, while the platform's text positions (selections,
// carets, hit tests, IME) count UTF-16 code units: a character below U+10000
// counts 1 unit, any other 2. These helpers convert between the two, build
// the text that copying a range of a laid-out `TextBlock` yields (inline
// objects stand in the text as U+FFFC and copy as their attachment's text;
// excluded runs copy as nothing), and compare blocks so that a changed text
// node relays out only when a layout input changed.
//
// Pure functions, callable on any thread. Offsets past the text are clamped;
// a byte position off a character boundary is a broken invariant.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel_core::text {

inline constexpr char32_t kObjectReplacement = 0xFFFC;
inline constexpr std::string_view kBoundaryMessage = "a text position on a character boundary";

// How a character takes part in word selection.
enum class CharClass : uint8_t { Word = 0, Space = 1, Other = 2 };

// Word: letters, digits, the low line and other alphabetic or numeric
// characters. Space: white space other than line breaks. Other: line breaks,
// punctuation, symbols, and each kana or CJK ideograph (selected alone).
CharClass char_class(char32_t c);

// The style fields of a run. Layout fields decide line breaking and
// metrics; paint fields only how glyphs are drawn.
struct TextStyle {
  // Layout fields.
  std::shared_ptr<const std::string> family;  // none: the default family
  float size = 14.0f;
  float line_height = 0.0f;  // the second size value; 0: from the font
  uint16_t weight = 400;
  uint8_t slant = 0;
  float letter_spacing = 0.0f;
  std::uint8_t feature_flags = 0;  // bit 0 smcp, 1 onum, 2 lnum, 3 tnum, 4 pnum
  std::uint32_t feature_list = 0;  // interned font-feature-settings, 0 none
  // Paint fields.
  uint32_t color = 0x000000FF;
  uint8_t decoration = 0;  // bit 0 underline, bit 1 line-through
  std::optional<uint32_t> decoration_color;
  std::optional<uint32_t> background;
  // Decoration details: thickness and underline offset (below the baseline)
  // in pixels, none for the font's; style 0 solid, 1 double, 2 dotted,
  // 3 dashed, 4 wavy.
  std::optional<float> decoration_thickness;
  std::optional<float> underline_offset;
  uint8_t decoration_style = 0;
  // The run's glyphs are laid out but not drawn (its owner draws them).
  uint8_t skip = 0;
};
inline constexpr uint8_t kUnderline = 1;
inline constexpr uint8_t kLineThrough = 2;

struct TextRun {
  uint32_t start = 0;  // UTF-16
  uint32_t end = 0;
  uint8_t excluded = 0;  // the run's text takes no part in copied text
  TextStyle style;
};

// The text that stands for an inline object when text is copied.
struct TextAttachment {
  std::shared_ptr<const std::string> text;
  uint32_t position = 0;  // UTF-16 offset of its U+FFFC
};

// One per U+FFFC of the text, in order. A box whose second extent is not
// positive takes no room.
struct InlineBox {
  uint32_t position = 0;
  float width = 0;
  float height = 0;
};

// A nested text that carries event handlers.
struct TextSpan {
  uint8_t identity[16] = {};  // the first u16 holds the handler flags
  uint32_t start = 0;         // UTF-16, end exclusive
  uint32_t end = 0;
  uint32_t node = 0;
  uint8_t flags = 0;
};

// The laid-out text of a text node: the fields that copying, offsets and
// the relayout test read.
struct TextBlock {
  std::string text;
  std::vector<TextRun> runs;
  std::vector<TextAttachment> attachments;  // sorted by position
  std::vector<InlineBox> boxes;
  std::vector<TextSpan> spans;
  std::optional<TextStyle> base_style;  // none: from the first run
  uint32_t layout_flags = 0;
  // The remaining block layout fields.
  uint32_t max_lines = 0;
  uint8_t align = 0;
};

// The UTF-16 length; an all-ASCII text is measured a word at a time.
uint32_t utf16_len(std::string_view text);

// From the character boundary `byte_pos` at UTF-16 offset `utf16_pos`,
// walks whole characters while the UTF-16 offset stays <= target, and
// answers (byte offset, UTF-16 offset) where it stopped.
std::pair<size_t, uint32_t> utf16_to_byte(std::string_view text, size_t byte_pos, uint32_t utf16_pos, uint32_t target);

// The text that copying the UTF-16 range start..end yields.
std::string range_text(const TextBlock& block, uint32_t start, uint32_t end);
// The whole block's copied text; none when it equals the stored text.
std::optional<std::string> plain_text(const TextBlock& block);
// The offset in the copied text of `offset` in the stored text.
uint32_t visible_offset(const TextBlock& block, uint32_t offset);

// Appends `text` with ", &, < and > replaced by HTML character references.
void escape_html(std::string& out, std::string_view text);
// CR LF and lone CR become LF; a single-line text also loses its trailing
// line feeds and has every other one replaced by a space.
std::string normalize_line_endings(std::string_view text, bool multiline);

// Whether two styles lay out the same (layout fields), or also paint the
// same (every field). Families compare by text.
bool style_layout_equal(const TextStyle& a, const TextStyle& b);
bool style_equal(const TextStyle& a, const TextStyle& b);

bool spans_equal(const std::vector<TextSpan>& a, const std::vector<TextSpan>& b);
bool boxes_equal(const std::vector<InlineBox>& a, const std::vector<InlineBox>& b);
// Pairwise layout equality of runs; the caller checks the counts.
bool runs_layout_equal(const std::vector<TextRun>& a, const std::vector<TextRun>& b);
// Whether two blocks lay out the same (floats compared exactly).
bool layout_inputs_equal(const TextBlock& a, const TextBlock& b);
// Whether the two run lists style every overlapping stretch the same.
bool run_styles_equal(const std::vector<TextRun>& a, const std::vector<TextRun>& b);

// Decodes the character at byte `i` of valid UTF-8: (scalar, byte length).
std::pair<char32_t, size_t> decode_at(std::string_view text, size_t i);
inline uint32_t utf16_width(char32_t c) { return c >= 0x10000 ? 2 : 1; }

}  // namespace qel_core::text
