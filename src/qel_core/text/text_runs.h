// Styled text: the runs of a text block, its layout key, text positions
// and copied text.
//
// Text is stored as UTF-8, while the platform's text positions (selections,
// carets, hit tests, IME) count UTF-16 code units: a character below U+10000
// counts 1 unit, any other 2. These helpers convert between the two, build
// the text that copying a range of a laid-out `StyledText` yields (inline
// objects stand in the text as U+FFFC and copy as their attachment's text;
// excluded runs copy as nothing), and compare blocks so that a changed text
// node relays out only when a layout input changed. The text block builders
// append styled pieces with `split_runs`; the text layout cache is keyed by
// `hash_text_key`.
//
// Pure functions, callable on any thread. Offsets past the text are clamped;
// a byte position off a character boundary is a broken invariant.
#pragma once

#include <array>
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
inline constexpr std::string_view kRunSplitsPairMessage = "a text run ends on a character boundary";

// The background box of the innermost element around a run's text whose
// background colour is visible.
struct InlineBackground {
  uint32_t background = 0;  // PackedColor
  float radius = 0;
  uint32_t node = 0;  // NodeId
  float padding_top = 0;
  float padding_bottom = 0;
  friend bool operator==(const InlineBackground&, const InlineBackground&) = default;
};

// The text shadow a nested text declares for its own runs (colour
// 0xRRGGBBAA, offset, blur radius): it takes the place of the text view's
// shadow over those runs.
struct RunShadow {
  uint32_t color = 0;
  float x = 0;
  float y = 0;
  float blur = 0;
  friend bool operator==(const RunShadow&, const RunShadow&) = default;
};

// The style of one run. The layout fields (family, size, line height,
// letter spacing, font features, weight, italic, variant) decide line
// breaking and metrics and enter the layout key; the others only decide how
// glyphs are drawn.
struct TextRunStyle {
  std::optional<uint32_t> family;  // index in the family table; none: the default family
  std::optional<uint32_t> decoration_color;  // PackedColor
  std::optional<float> decoration_thickness;
  std::optional<float> underline_offset;
  std::optional<InlineBackground> inline_background;
  std::optional<RunShadow> shadow;
  uint32_t color = 0x000000FF;  // PackedColor
  float size = 14.0f;
  float line_height = 0.0f;
  float letter_spacing = 0.0f;
  float line_height_factor = 0.0f;  // 0: the line height is absolute
  uint32_t font_features = 0;  // index in the feature table; 0: none
  std::array<uint8_t, 2> decoration_lines{};  // underline, line-through
  uint16_t weight = 400;
  uint8_t italic = 0;
  uint8_t hidden = 0;  // the text keeps its place but is not drawn
  uint8_t smoothing = 2;  // 0 auto, 1 antialiased, 2 not set
  uint8_t text_transform = 0;  // 0 none, 1 uppercase, 2 lowercase, 3 capitalize
  uint8_t decoration_style = 0;  // solid, double, dotted, dashed, wavy
  uint8_t variant = 0;  // as FontDescription::variant
  friend bool operator==(const TextRunStyle&, const TextRunStyle&) = default;
};

struct TextRun {
  TextRunStyle style;
  uint32_t start = 0;  // UTF-16
  uint32_t end = 0;
  uint8_t excluded = 0;  // the run's text takes no part in copied text
};

// The text that stands for an inline object when text is copied.
struct TextAttachment {
  std::shared_ptr<const std::string> text;
  uint32_t position = 0;  // UTF-16 offset of its U+FFFC
};

// An inline object: a box of that size placed at a text offset. A box
// whose second extent is not positive takes no room.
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

// A nested text with a link target: the UTF-16 range it covers (end
// exclusive) and its target text, in the order the nested texts end (a
// link inside another comes first).
struct TextLink {
  uint32_t start = 0;
  uint32_t end = 0;
  std::shared_ptr<const std::string> target;
};

// The textOverflow values, in their order.
enum class TextOverflow : uint8_t { Ellipsis = 0, EllipsisStart = 1, EllipsisMiddle = 2, Clip = 3 };

// A short language tag kept inline.
struct TextLocale {
  static constexpr size_t kCapacity = 15;
  std::array<char, kCapacity> bytes{};
  uint8_t length = 0;
  friend bool operator==(const TextLocale&, const TextLocale&) = default;
};

// A text element with its nested text children as one text: the UTF-8
// text, its runs (contiguous, the first at 0), and what the text block
// builders attach for the text layout, copying and hit testing.
struct StyledText {
  std::string text;
  std::vector<TextRun> runs;
  std::optional<TextRunStyle> base_style;  // none: from the first run
  std::vector<InlineBox> inline_objects;
  std::vector<TextAttachment> attachments;  // sorted by position
  std::vector<TextSpan> spans;
  std::vector<TextLink> links;
  // Paragraph settings.
  uint8_t text_align = 0;  // 1 left, 2 center, 3 right, 4 justify; else the start side
  std::optional<uint8_t> writing_direction;  // 0 LTR, 1 RTL; none: from the first strong character
  uint8_t base_direction = 0;  // 1: right-to-left
  std::optional<TextLocale> locale;
  uint32_t line_limit = 0;  // 0: no limit
  TextOverflow text_overflow = TextOverflow::Clip;
  uint8_t no_wrap = 0;
};

// Sorted by offset, at most one pair per offset, never the mark 0.
using OffsetMarks = std::vector<std::pair<uint32_t, uint8_t>>;

// Appends a UTF-8 piece with its style: applies its text transform, gives
// emoji in italic text upright runs of their own, and merges runs whose
// styles are equal. Allocates nothing beyond the growth of `styled`.
void split_runs(StyledText& styled, std::string_view piece, const TextRunStyle& style);
// Appends a piece unchanged as one run, merging with the last run when the
// styles are equal.
void push_run(StyledText& styled, std::string_view piece, const TextRunStyle& style);
// Field-by-field equality (floats by value, so a NaN never equals).
bool layout_params_equal(const TextRunStyle& a, const TextRunStyle& b);
// Sets, replaces or (with mark 0) clears the mark at an offset.
void set_offset_mark(OffsetMarks& marks, uint32_t offset, uint8_t mark);

// The text layout cache key: SipHash-1-3 with zero keys over what moves
// glyphs (text, reference style, paragraph settings, the runs' layout
// fields, inline objects), so colour and decoration changes keep the key.
uint64_t hash_text_key(const StyledText& styled);

// Whether the code point has the Unicode Alphabetic property or a numeric
// type.
bool is_alphanumeric(char32_t c);

// The UTF-16 length; an all-ASCII text is measured a word at a time.
uint32_t utf16_len(std::string_view text);

// From the character boundary `byte_pos` at UTF-16 offset `utf16_pos`,
// walks whole characters while the UTF-16 offset stays <= target, and
// answers (byte offset, UTF-16 offset) where it stopped.
std::pair<size_t, uint32_t> utf16_to_byte(std::string_view text, size_t byte_pos, uint32_t utf16_pos, uint32_t target);

// The text that copying the UTF-16 range start..end yields.
std::string range_text(const StyledText& block, uint32_t start, uint32_t end);
// The whole block's copied text; none when it equals the stored text.
std::optional<std::string> plain_text(const StyledText& block);
// The offset in the copied text of `offset` in the stored text.
uint32_t visible_offset(const StyledText& block, uint32_t offset);

// Appends `text` with ", &, < and > replaced by HTML character references.
void escape_html(std::string& out, std::string_view text);
// CR LF and lone CR become LF; a single-line text also loses its trailing
// line feeds and has every other one replaced by a space.
std::string normalize_line_endings(std::string_view text, bool multiline);

bool spans_equal(const std::vector<TextSpan>& a, const std::vector<TextSpan>& b);
// Equal ranges with byte-equal targets.
bool links_equal(const std::vector<TextLink>& a, const std::vector<TextLink>& b);
// Whether the span takes presses: its handler flags hold one of the press
// kinds (onPress, onLongPress, onPressIn, onPressOut: bits 0, 1, 13, 14).
bool span_takes_press(const TextSpan& span);
bool inline_objects_equal(const std::vector<InlineBox>& a, const std::vector<InlineBox>& b);
// Pairwise layout equality of runs; the caller checks the counts.
bool runs_layout_equal(const std::vector<TextRun>& a, const std::vector<TextRun>& b);
// Whether two texts lay out the same: equal in every field that enters
// their layout key (floats compared exactly).
bool layout_inputs_equal(const StyledText& a, const StyledText& b);
// Whether the two run lists style every overlapping stretch the same.
bool run_styles_equal(const std::vector<TextRun>& a, const std::vector<TextRun>& b);

// Decodes the character at byte `i` of valid UTF-8: (scalar, byte length).
std::pair<char32_t, size_t> decode_at(std::string_view text, size_t i);
inline uint32_t utf16_width(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// Whether the code point has the Unicode White_Space property: U+0009 to
// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);
// The last character of valid UTF-8 text (0 for empty text).
char32_t last_char(std::string_view text);
// Appends one blank (U+0020) unless `out` is empty or ends with a
// White_Space character: the break between the words of separate texts.
void push_separator(std::string& out);
// Cuts the White_Space characters at the end of `text`.
void trim_end_whitespace(std::string& text);

}  // namespace qel_core::text
