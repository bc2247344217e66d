/*
 * Rewrites both ends of a selection range in place, turning an element and local offset into an
 * offset in the root's flat text.
 */
#include "qel_core/frame/requests/selection_ends.h"

#include <optional>

#include "qel_core/state/core_state.h"
#include "qel_core/tree/selection_offsets.h"

namespace qel_core::frame::requests {

namespace {

// One end: kept as it is without an element, else its flat offset.
bool flatten(const tree::ElementTree& tree, std::uint32_t root, records::NodeId& node, std::uint32_t& offset) {
  if (node == 0) return true;
  const std::optional<std::uint32_t> flat = tree::end_offset(tree, root, node, offset);
  if (!flat) return false;
  offset = *flat;
  // Zero marks the offset as flat, so a second pass would leave it unchanged.
  node = 0;
  return true;
}

}  // namespace

bool flatten_selection_ends(const state::CoreState& core, std::uint32_t root, messages::RangeCommand& range) {
  const tree::ElementTree& tree = core.tree();
  // If the end fails, the start may already be rewritten.
  return flatten(tree, root, range.start_node, range.start) && flatten(tree, root, range.end_node, range.end);
}

}  // namespace qel_core::frame::requests
