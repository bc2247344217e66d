/*
 * Stateless helpers that change neither the element tree nor the layout tree. space_below works
 * from the frames stored on the elements, while lacks_final_layout and parent_stack_size read the
 * layout nodes, so their answers depend on which layout passes have already run.
 */
#include "qel_core/frame/root_layout.h"

#include <algorithm>
#include <cmath>

namespace qel_core::frame {

bool lacks_final_layout(const layout::LayoutTree& tree, layout::NodeKey layout_key) {
  return !tree.node(layout_key).cache.final_valid;
}

qel_layout::LayoutStyle fixed_size_root_style(float width, float height) {
  qel_layout::LayoutStyle style = layout::default_layout_style();
  style.size = {qel_layout::Length::px(width), qel_layout::Length::px(height)};
  return style;
}

std::vector<std::pair<std::uint32_t, std::uint8_t>> header_items(const state::CoreState& core,
                                                                 std::span<const std::uint32_t> child_keys) {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> out;
  const tree::ElementTree& tree = core.tree();
  for (std::uint32_t key : child_keys) {
    const tree::ElementNode& n = tree.element(key);
    // The layer is tested before its mode is read, since an item may have none.
    if (n.node_kind != tree::NodeKind::HeaderItem || !n.layer() || n.layer()->mode > tree::kBarSideEnd || !n.mounted) {
      continue;
    }
    out.emplace_back(key, n.layer()->mode);
  }
  return out;
}

float space_below(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  float sum = 0;
  for (std::uint32_t at = key; at != layout::kNoNode;) {
    // Tested before the root's own y is added: with root_bottom 800 and offsets of 100 and 50 on
    // the way up, the result is 650.
    if (at == core.root_key) return std::max(0.0f, core.root_bottom - sum);
    const tree::ElementNode& n = tree.element(at);
    switch (n.node_kind) {
      case tree::NodeKind::Screen:
      case tree::NodeKind::HeaderItem:
      case tree::NodeKind::InputAccessory:
      case tree::NodeKind::Overlay:
        // The bottom line counts as 0 here, so offsets totalling zero or more leave no space.
        return std::max(0.0f, -sum);
      case tree::NodeKind::Modal:
        return std::max(0.0f, tree::node_extra_or_default(n).modal_bottom.value_or(0.0f) - sum);
      default:
        break;
    }
    if (tree::fixed_or_out_of_layout(tree, n)) return std::max(0.0f, -sum);
    // A single NaN would make the whole sum NaN, and the max would then return 0.
    if (!std::isnan(n.frame[1])) sum += n.frame[1];
    at = n.parent;
  }
  // The parents ran out before a root or modal was met, as in a detached subtree.
  return 0;
}

std::optional<std::pair<float, float>> parent_stack_size(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const std::uint32_t parent = tree.element(key).parent;
  if (parent == layout::kNoNode) return std::nullopt;
  const tree::ElementNode& p = tree.element(parent);
  if (p.node_kind != tree::NodeKind::Stack || !p.layout) return std::nullopt;
  const layout::PlacedBox& r = tree.layout_tree().node(*p.layout).layout;
  return std::pair{r.size.width, r.size.height};
}

}  // namespace qel_core::frame
