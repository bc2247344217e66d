#include "qel_core/core/components/reorder.h"

namespace qel_core::core::components {

std::optional<size_t> find_child_index(std::span<const uint32_t> children, uint32_t key) {
  size_t front = 0;
  size_t back = children.size();
  while (front < back) {
    if (children[front] == key) return front;
    --back;
    if (back > front && children[back] == key) return back;
    ++front;
  }
  return std::nullopt;
}

bool batched_reorder(ComponentState&, NodeId, std::span<const NodeId>, std::optional<NodeId>) { return false; }

}  // namespace qel_core::core::components
