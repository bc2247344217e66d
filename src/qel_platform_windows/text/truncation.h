// Ellipsis truncation for line layout: the layout the line layout records
// in place of a block's own when the ellipsis must go where the layout's own
// trimming does not put it.
//
// Single-line text whose ellipsis mode asks for it at the start (mode 1) or
// in the middle (mode 2): the most characters that still fit around one
// U+2026 are found by bisection over one-line trial layouts. A text whose
// line limit ends exactly at a hard break: the text is cut after the last
// visible line and U+2026 appended in the style of the last kept
// character. Otherwise the block's own layout is recorded.
#pragma once

#include <optional>

#include "qel_platform_windows/text/block.h"

namespace qel_platform_windows::text {

struct RecordingSource {
  os::Ref<os::text::TextLayout> layout;
  std::vector<os::Ref<os::text::InlineObject>> placeholder_boxes;
  std::vector<std::pair<uint32_t, os::Ref<os::text::InlineObject>>> indent_boxes;
  std::u16string text;                 // the layout's string
  std::vector<uint32_t> position_map;  // empty: positions map to themselves
  bool truncated = false;

  uint32_t to_source(uint32_t p) const {
    return position_map.empty() || p >= position_map.size() ? p : position_map[p];
  }
};

// `lines` are the block's first n line metrics at `width`.
RecordingSource recording_source(TextSystem& system, Utf16Block& block, float width,
                                 std::span<const os::text::LineMetrics> lines);

}  // namespace qel_platform_windows::text
