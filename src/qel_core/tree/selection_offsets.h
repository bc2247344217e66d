// Selection ends in the flat text of a selectable text tree. The script
// names each end of a selection by a node id and a UTF-16 offset in that
// node's text; the platform works with one text per selectable root, the
// text that copying produces: the root's laid-out texts in reading order,
// each led by the short non-selectable marker before it (a list bullet),
// with one character between texts on a line, one for a line break and one
// more for a blank line between two one-text lines at least 8 apart. This
// turns an end into an offset in that text. Nothing is kept between calls.
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/records/element_event.h"
#include "qel_core/text/selection.h"
#include "qel_core/text/text_system.h"

namespace qel_core::tree {

class ElementTree;

// The vertical gap between two lines from which a blank line lies between
// them, when each holds one text.
inline constexpr float kBlankLineGap = 8.0f;

// One laid-out selectable text of the tree.
struct TextFragment {
  // The trimmed marker text met just before it.
  std::optional<std::string> prefix;
  // Holds the text alive.
  text::SharedTextParams params;
  float origin_x = 0;
  float origin_y = 0;
  float scale = 1;
  // In the root's coordinates.
  records::RectF box;
  std::uint32_t key = 0;
  records::NodeId node = 0;
  // The text goes on the previous one's without a separator.
  bool joined = false;

  std::string_view text() const { return params ? std::string_view(params->styled.text) : std::string_view(); }
};

// Appends the fragments of the subtree under `key`, visited at origin
// (ox, oy) and scale `scale`, in reading order. A text that is not
// selectable becomes the pending marker (`pending`) for the next one.
// Elements without a layout node, hidden list rows and elements not laid
// out (a NaN frame) are skipped with their subtrees.
void collect_fragments(const ElementTree& tree, std::uint32_t key, float ox, float oy, float scale,
                       std::vector<TextFragment>& fragments, std::optional<text::PendingLabel>& pending);

// The flat offset of fragment `index` (clamped to the last) at UTF-16
// offset `offset` (none: the whole text); with `partial` false the last
// counted fragment adds no length of its own, only its separator.
std::uint32_t flat_offset(const std::vector<TextFragment>& fragments, std::size_t index,
                          std::optional<std::uint32_t> offset, bool partial);

// The offset of a selection end (node id, UTF-16 offset in its text) in the
// flat text of the tree under `root`; none when no fragment belongs to the
// node. A key that names no element stops the thread ("invalid key").
std::optional<std::uint32_t> end_offset(const ElementTree& tree, std::uint32_t root, records::NodeId node,
                                        std::uint32_t offset);

}  // namespace qel_core::tree
