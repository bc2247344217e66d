#include "qel_core/frame/root_layout.h"

#include <algorithm>
#include <cmath>

namespace qel_core::core::inline layout {

bool lacks_final_layout(const LayoutTree& tree, NodeKey layout_key) {
  return !tree.node(layout_key).cache.final_valid;
}

qel_layout::LayoutStyle fixed_size_root_style(float width, float height) {
  qel_layout::LayoutStyle style = default_layout_style();
  style.size = {qel_layout::Length::px(width), qel_layout::Length::px(height)};
  return style;
}

std::vector<std::pair<std::uint32_t, std::uint8_t>> header_items(const CoreState& core,
                                                                 std::span<const std::uint32_t> child_keys) {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> out;
  const ElementTree& tree = core.tree();
  for (std::uint32_t key : child_keys) {
    const ElementNode& n = tree.element(key);
    if (n.node_kind != NodeKind::HeaderItem || !n.header_side || *n.header_side > 1 || !n.mounted) continue;
    out.emplace_back(key, *n.header_side);
  }
  return out;
}

float space_below(const CoreState& core, std::uint32_t key) {
  const ElementTree& tree = core.tree();
  float sum = 0;
  for (std::uint32_t at = key; at != kNoNode;) {
    if (at == core.root_key) return std::max(0.0f, core.root_bottom - sum);
    const ElementNode& n = tree.element(at);
    switch (n.node_kind) {
      case NodeKind::Screen:
      case NodeKind::HeaderItem:
      case NodeKind::InputAccessory:
      case NodeKind::Overlay:
        return std::max(0.0f, -sum);
      case NodeKind::Modal:
        return std::max(0.0f, n.modal_bottom.value_or(0.0f) - sum);
      default:
        break;
    }
    if (fixed_or_out_of_layout(tree, n)) return std::max(0.0f, -sum);
    if (!std::isnan(n.frame[1])) sum += n.frame[1];
    at = n.parent;
  }
  return 0;
}

std::optional<std::pair<float, float>> parent_stack_size(const CoreState& core, std::uint32_t key) {
  const ElementTree& tree = core.tree();
  const std::uint32_t parent = tree.element(key).parent;
  if (parent == kNoNode) return std::nullopt;
  const ElementNode& p = tree.element(parent);
  if (p.node_kind != NodeKind::Stack || !p.layout) return std::nullopt;
  const qel_layout::LayoutResult& r = tree.layout_tree().node(*p.layout).layout;
  return std::pair{r.size.width, r.size.height};
}

}  // namespace qel_core::core::layout
