/*
 * Finds an element's window by following parent links until a modal listed in the core's window
 * table turns up, with the root's id as the fallback.
 */
#include "qel_core/state/windows.h"

namespace qel_core::state {

bool is_window_modal(const CoreState& core, const tree::ElementNode& node) {
  return node.node_kind == tree::NodeKind::Modal && node.id != records::kRootNode && core.windows.contains(node.id);
}

records::NodeId window_of(const CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  // Read ahead of the early return, so a dead key stops here even when no secondary window exists.
  std::uint32_t at = tree.element(key).parent;
  // The main window's own entry does not count.
  if (core.windows.size() <= (core.windows.contains(records::kRootNode) ? 1u : 0u)) {
    return records::kRootNode;
  }
  while (at != layout::kNoNode && at != core.root_key) {
    const tree::ElementNode& n = tree.element(at);
    if (is_window_modal(core, n)) return n.id;
    at = n.parent;
  }
  return records::kRootNode;
}

std::optional<records::NodeId> window_showing(const CoreState& core, records::NodeId host) {
  const std::optional<std::uint32_t> key = core.tree().find(host);
  if (!key) return std::nullopt;
  if (*key == core.root_key) return records::kRootNode;
  // Tested before window_of, whose walk starts at the parent and would miss the host itself.
  if (is_window_modal(core, core.tree().element(*key))) return host;
  return window_of(core, *key);
}

}  // namespace qel_core::state
