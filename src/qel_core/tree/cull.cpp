#include "qel_core/tree/cull.h"

#include "qel_util/panic.h"

namespace qel_core::core::inline layout::cull {

bool own_layer_kind(NodeKind kind) {
  switch (kind) {
    case NodeKind::Screen:
    case NodeKind::Modal:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay: return true;
    default: return false;
  }
}

void invalid_child_key() { qel_util::invariant_stop(kInvalidKey); }

bool stays_in_box(const ElementNode& child) {
  if (!child.layout || own_layer_kind(child.node_kind) || child.outside_flow) return false;
  if (const auto& style = node_extra_or_default(child).computed_style) {
    if (style->position_fixed || style->transform_step_count() > 0) return false;
  }
  return true;
}

std::optional<AxisIndex> axis_index(const ElementTree& tree, std::uint32_t container, bool horizontal) {
  AxisIndex index;
  if (!fill_axis_index(
          tree, container, horizontal, index, [](const ElementNode& child) { return child.frame; },
          [](const ElementNode& child) { return child.view_created; })) {
    return std::nullopt;
  }
  return index;
}

}  // namespace qel_core::core::layout::cull
