/*
 * Decides from the element tree whether a text joins the one before it, checking the element, then
 * its parent's flex direction, then its neighbour in the parent's child list.
 */
#include "qel_core/tree/paragraph_continuation.h"

#include <algorithm>

#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {

namespace {

// The flex directions that put siblings on one line.
constexpr std::uint8_t kRow = 0;
constexpr std::uint8_t kRowReverse = 2;

bool is_text_piece(const ElementNode& n) { return n.node_kind == NodeKind::Text && !n.inline_text; }

}  // namespace

bool continues_paragraph(const ElementTree& tree, std::uint32_t key) {
  const ElementNode& n = tree.element(key);
  if (!is_text_piece(n) || n.parent == layout::kNoNode || !tree.contains(n.parent)) return false;
  const ElementNode& parent = tree.element(n.parent);
  // A parent without a computed style counts as 1, which is neither row value, so the answer is
  // false.
  const std::uint8_t direction = parent.computed_style ? parent.computed_style->flex_direction : 1;
  if (direction != kRow && direction != kRowReverse) return false;
  const auto at = std::ranges::find(parent.children, key);
  // A first child or a key the list lacks stops here, which keeps at - 1 inside the list.
  if (at == parent.children.begin() || at == parent.children.end()) return false;
  const std::uint32_t previous = *(at - 1);
  return tree.contains(previous) && is_text_piece(tree.element(previous));
}

}  // namespace qel_core::tree
