#include "qel_core/state/windows.h"

namespace qel_core::state {

bool is_window_modal(const CoreState& core, const tree::ElementNode& node) {
  return node.node_kind == tree::NodeKind::Modal && node.id != records::kRootNode && core.windows.contains(node.id);
}

records::NodeId window_of(const CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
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

}  // namespace qel_core::state
