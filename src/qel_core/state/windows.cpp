#include "qel_core/state/windows.h"

namespace qel_core::core {

bool is_window_modal(const CoreState& core, const ElementNode& node) {
  return node.node_kind == NodeKind::Modal && node.id != node_id::kRootNode && core.windows.contains(node.id);
}

node_id::NodeId window_of(const CoreState& core, std::uint32_t key) {
  const ElementTree& tree = core.tree();
  std::uint32_t at = tree.element(key).parent;
  // The main window's own entry does not count.
  if (core.windows.size() <= (core.windows.contains(node_id::kRootNode) ? 1u : 0u)) {
    return node_id::kRootNode;
  }
  while (at != kNoNode && at != core.root_key) {
    const ElementNode& n = tree.element(at);
    if (is_window_modal(core, n)) return n.id;
    at = n.parent;
  }
  return node_id::kRootNode;
}

}  // namespace qel_core::core
