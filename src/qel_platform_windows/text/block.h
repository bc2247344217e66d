// Text blocks: a text element's prepared text.
//
// `build_layout` turns the core's `TextParams` into a `Utf16Block`: the
// text as UTF-16, the paragraph direction, the first-line indent of every
// paragraph (an U+FFFC marker before each non-empty paragraph, with the
// segments and position map between layout and source positions), the run,
// placeholder, base and strut metrics, and flags. No os/text object is made
// here; the block's layout lives in its `TextLayoutCell`, made on first need
// (`ensure_layout`) and shared with the text system's queue of recently
// used layouts, which holds it weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "os/ref.h"
#include "os/text/layout.h"
#include "qel_core/text/text_system.h"
#include "qel_platform_windows/text/text_system.h"

namespace qel_platform_windows::text {

struct LayoutSegment {
  uint32_t source_start = 0;
  uint32_t source_end = 0;
  uint32_t layout_start = 0;
  friend bool operator==(const LayoutSegment&, const LayoutSegment&) = default;
};

struct RunMetrics {
  uint32_t start = 0;
  uint32_t end = 0;
  float ascent = 0;
  float descent = 0;
  float line_height = 0;
};

struct PlaceholderMetrics {
  uint32_t position = 0;
  float width = 0;
  float height = 0;
  float baseline = 0;  // from the box's top down to the text baseline
  float above = 0;
  float below = 0;
};

// The layout of a block and what it was made from.
struct TextLayoutEntry {
  std::vector<os::Ref<os::text::InlineObject>> placeholder_boxes;
  std::vector<std::pair<uint32_t, os::Ref<os::text::InlineObject>>> indent_boxes;
  os::Ref<os::text::TextLayout> layout;
  os::Ref<os::text::TextFormat> format;
  float ellipsis_width = 0;
};

// Shared between a block (strongly) and the layout queue (weakly).
struct TextLayoutCell {
  std::vector<os::text::LineMetrics> line_metrics;
  std::optional<TextLayoutEntry> entry;
  uint64_t stamp = 0;
  bool busy = false;  // a guarded part in use: a nested use stops
};

class Utf16Block final : public qel_core::text::TextLayout {
 public:
  const qel_core::text::SharedTextParams& params() const override { return parameters; }

  std::u16string text16;
  std::u16string layout_text;  // with indent markers; empty without
  std::vector<LayoutSegment> segments;
  std::vector<uint32_t> position_map;  // empty: positions map to themselves
  std::vector<uint32_t> indent_markers;
  float indent_width = 0;
  std::vector<RunMetrics> run_metrics;
  std::vector<PlaceholderMetrics> placeholder_metrics;
  std::shared_ptr<TextLayoutCell> cell;
  qel_core::text::SharedTextParams parameters;
  uint32_t last_mode = 0;
  float last_width = 0;
  float base_ascent = 0;
  float base_descent = 0;
  bool strut = false;
  float strut_ascent = 0;
  float strut_descent = 0;
  float memo_width = 0;  // the line layout's memo; mode 2: none
  uint32_t memo_mode = 2;
  float memo_constraint = 0;
  uint32_t line_limit = 0;
  float base_font_size = 14;
  uint8_t paragraph_direction = 0;  // 0 left to right, 1 right to left
  bool has_hard_break = false;
  bool ellipsis_active = false;
  bool no_wrap = false;
  bool single_line_ellipsis = false;
  // The element's memos (min-content and first baseline; state 2: none).
  bool min_content_present = false;
  float min_content = 0;
  float baseline_memo_width = 0;
  uint32_t baseline_memo_state = 2;
  float baseline_memo = 0;

  // The string the layout is made of.
  const std::u16string& layout_string() const { return indent_markers.empty() ? text16 : layout_text; }
  // A layout position as a source position.
  uint32_t to_source(uint32_t layout_position) const;
};

inline constexpr uint8_t kNoEllipsis = 3;  // TextOverflow::Clip
inline uint8_t ellipsis_mode_of(const qel_core::text::TextParams& p) {
  return static_cast<uint8_t>(p.styled.text_overflow);
}
// 0 start (automatic), 1 left, 2 centre, 3 right, 4 justified.
inline uint8_t alignment_of(const qel_core::text::TextParams& p) {
  uint8_t a = p.styled.text_align;
  return a >= 1 && a <= 4 ? a : 0;
}
inline std::string_view locale_text(const qel_core::text::TextLocale& locale) {
  return {locale.bytes.data(), locale.length};
}

// The built-in style of text without runs or base style.
const qel_core::text::TextRunStyle& default_style();
// The base style: the params' own, else the first run's, else the default.
const qel_core::text::TextRunStyle& base_style_of(const qel_core::text::TextParams& params);

std::unique_ptr<Utf16Block> build_block(TextSystem& system, const qel_core::text::SharedTextParams& params,
                                        const qel_core::text::BuildOptions& options);
std::u16string to_utf16(std::string_view utf8);
std::vector<uint32_t> build_position_map(const std::vector<LayoutSegment>& segments, uint32_t layout_length);
// The paragraph direction of automatic text: the first strong character.
uint8_t detect_direction(std::u16string_view text, uint8_t base_direction);

}  // namespace qel_platform_windows::text
